#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

// One application for the whole run, gone before the process exits (Qt's
// objects must not outlive it into the exit handlers).
class Application : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ka_gui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] const auto* const application =
    ::testing::AddGlobalTestEnvironment(new Application);

} // namespace
