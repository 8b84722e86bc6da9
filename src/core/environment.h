#pragma once

// The environment seam: process variables and the user's locale.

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

} // namespace core
