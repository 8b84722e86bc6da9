/*
 * Checks how SystemEnvironment picks the locale name from the process's real variables, and that a
 * value set can be read back.
 */
#include "core/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Clears the three locale variables before the test and restores them after it, so the result does
// not depend on the machine's language.
class SystemEnvironmentLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* v = std::getenv(var)) {
                // Copied into a string before the variable is removed; one that was unset is not
                // recorded and stays unset afterwards.
                saved_[var] = v;
            }
            ::unsetenv(var);
        }
    }
    void TearDown() override
    {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            ::unsetenv(var);
        }
        for (const auto& [k, v] : saved_) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
    }
    std::map<std::string, std::string> saved_;
};

TEST_F(SystemEnvironmentLocale, FollowsTheVariablesInPrecedenceOrder)
{
    // Variables are added from weakest to strongest, so each must override those already set.
    core::SystemEnvironment env;
    EXPECT_EQ(env.system_locale_name(), "");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(env.system_locale_name(), "de_DE.UTF-8");
    ::setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
    EXPECT_EQ(env.system_locale_name(), "fr_CA.UTF-8");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(env.system_locale_name(), "") << "the C locale names no language";
}

TEST(SystemEnvironment, SetThenGetRoundTrips)
{
    core::SystemEnvironment env;
    env.set("KA_TEST_VARIABLE", "fr");
    EXPECT_EQ(env.get("KA_TEST_VARIABLE"), "fr");
    ::unsetenv("KA_TEST_VARIABLE");
    EXPECT_EQ(env.get("KA_TEST_VARIABLE"), std::nullopt);
}

} // namespace
