#include "platform/linux_platform.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

namespace {

TEST(Clipboard, WithoutADisplayConnectionIsAClearFailure)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    platform::LinuxPlatform platform;
    const auto result = platform.set_clipboard_text("texte");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no clipboard"), std::string::npos) << result.error;
}

TEST(Clipboard, HoldsTheTextUnchanged)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "clipboard_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    platform::LinuxPlatform platform;
    for (const std::string& text :
         {std::string("Résume ce \"bilan\" ;\nligne 2\ttabulée 👍"), std::string()}) {
        QGuiApplication::clipboard()->setText("previous");
        EXPECT_TRUE(platform.set_clipboard_text(text).ok);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
    }
}

} // namespace
