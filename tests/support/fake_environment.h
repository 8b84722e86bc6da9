#pragma once

// The tests' environment: variables and a locale the test chooses, nothing
// read from the process.

#include "core/environment.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace core {

// Variables and locale held in memory; safe to use from several threads.
class FakeEnvironment final : public Environment {
public:
    explicit FakeEnvironment(std::map<std::string, std::string> vars = {}, std::string locale = "")
        : vars_(std::move(vars)), locale_(std::move(locale))
    {
    }
    std::optional<std::string> get(const std::string& name) const override
    {
        std::lock_guard lock(mutex_);
        auto it = vars_.find(name);
        if (it == vars_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    void set(const std::string& name, const std::string& value) override
    {
        std::lock_guard lock(mutex_);
        vars_[name] = value;
    }
    void unset(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        vars_.erase(name);
    }
    std::string system_locale_name() const override
    {
        std::lock_guard lock(mutex_);
        return locale_;
    }
    void set_locale(std::string locale)
    {
        std::lock_guard lock(mutex_);
        locale_ = std::move(locale);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> vars_;
    std::string locale_;
};

} // namespace core
