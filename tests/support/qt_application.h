#pragma once

// The one Qt application object of a test process, made before the first
// test and gone before the process exits: Qt's objects must not outlive it
// into the exit handlers.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace ka_test {

// A test environment that makes an `App` (QCoreApplication, or QApplication
// for widgets) named `name` unless one exists, and destroys it after the last
// test. Register it once per test program:
//   const auto* env = ::testing::AddGlobalTestEnvironment(new QtApplication<QApplication>("x"));
template <typename App> class QtApplication : public ::testing::Environment {
public:
    explicit QtApplication(const char* name) : name_(name) {}
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            argv_[0] = const_cast<char*>(name_);
            app_ = std::make_unique<App>(argc_, argv_);
        }
    }
    void TearDown() override { app_.reset(); }

private:
    const char* name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<App> app_;
};

} // namespace ka_test
