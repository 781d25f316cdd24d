#include "app/tray.h"

#include <gtest/gtest.h>

#include <thread>

#include <QCoreApplication>

#include "app_test_support.h"

namespace quorvelle::app {
namespace {

TEST(TrayIcon, BlinkingAlternatesAndStoppingShowsTheImage) {
    testing::test_application();
    TrayIcon tray(application_icon());
    EXPECT_EQ(tray.objectName(), "tivelark-tray");
    EXPECT_EQ(tray.tray().toolTip(), "Quorvelle");
    tray.set_tray_blinking(true);
    EXPECT_TRUE(tray.blinking());
    tray.blink();
    EXPECT_FALSE(tray.showing_image());
    tray.set_tray_blinking(true);
    EXPECT_FALSE(tray.showing_image()) << "a second start does not restart the blinking";
    tray.set_tray_blinking(false);
    EXPECT_FALSE(tray.blinking());
    EXPECT_TRUE(tray.showing_image());
}

TEST(TrayIcon, ACallFromAnotherThreadIsMadeOnTheTraysThread) {
    testing::test_application();
    TrayIcon tray(application_icon());
    std::thread([&] { tray.set_tray_blinking(true); }).join();
    EXPECT_FALSE(tray.blinking());
    for (int round = 0; round < 1000 && !tray.blinking(); ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(tray.blinking());
}

TEST(ApplicationIcon, IsThirtyTwoPixelsSquare) {
    testing::test_application();
    EXPECT_EQ(application_icon().pixmap(32, 32).size(), QSize(32, 32));
}

}  // namespace
}  // namespace quorvelle::app
