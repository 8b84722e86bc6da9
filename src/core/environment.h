#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace core {

// Process environment and the user's locale, behind a seam so tests can
// choose languages without touching the real environment.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    virtual void set(const std::string& name, const std::string& value) = 0;
    // Name of the user's default locale, language code first ("fr_FR");
    // empty when the system reports none.
    virtual std::string system_locale_name() const = 0;
};

class SystemEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
    void set(const std::string& name, const std::string& value) override;
    std::string system_locale_name() const override;
};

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
