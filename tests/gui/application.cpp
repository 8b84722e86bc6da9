#include "support/qt_application.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// One application for the whole run, gone before the process exits.
[[maybe_unused]] const auto* const application =
    ::testing::AddGlobalTestEnvironment(new ka_test::QtApplication<QApplication>("ka_gui_tests"));

} // namespace
