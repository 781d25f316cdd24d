/*
 * Drives the tray icon by hand: blink() makes one step of the blinking, and left_clicked() and the
 * menu actions stand in for the user. Blinking and the recording badge both decide whether the
 * image is shown, so the tests look at them alone and together. Handlers write what they hear into
 * local lists, which shows the order of calls and the blinking state at the moment of each.
 */
#include "app/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QImage>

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
    EXPECT_FALSE(tray.showing_image()) << "blinking starts without the image";
    tray.blink();
    EXPECT_TRUE(tray.showing_image());
    // The image is showing at this point and a fresh start would hide it, so the next check can
    // tell the two apart.
    tray.set_tray_blinking(true);
    EXPECT_TRUE(tray.showing_image()) << "a second start does not restart the blinking";
    tray.set_tray_blinking(false);
    EXPECT_FALSE(tray.blinking());
    EXPECT_TRUE(tray.showing_image());
}

TEST(TrayIcon, ACallFromAnotherThreadIsMadeOnTheTraysThread) {
    testing::test_application();
    TrayIcon tray(application_icon());
    // After the join the call has returned, yet blinking is still off: the change waits until this
    // thread processes events.
    std::thread([&] { tray.set_tray_blinking(true); }).join();
    EXPECT_FALSE(tray.blinking());
    // The limit of 1000 rounds turns a lost call into a failure instead of a hang.
    for (int round = 0; round < 1000 && !tray.blinking(); ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(tray.blinking());
}

TEST(TrayIcon, ALeftClickStopsTheBlinkingAndTellsWhetherItBlinked) {
    testing::test_application();
    TrayIcon tray(application_icon());
    std::vector<bool> clicks;
    int quits = 0;
    tray.set_handlers([&](bool was_blinking) { clicks.push_back(was_blinking); }, [&] { ++quits; });
    // Start, stop and start again: a stop must not keep a later start from working.
    tray.set_tray_blinking(true);
    tray.set_tray_blinking(false);
    tray.set_tray_blinking(true);
    EXPECT_TRUE(tray.blinking());
    tray.left_clicked();
    EXPECT_FALSE(tray.blinking());
    EXPECT_TRUE(tray.showing_image());
    tray.left_clicked();
    // The handler gets the state from before the click: the first click finds blinking and ends
    // it, so the second reports false.
    EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
    EXPECT_EQ(quits, 0);
}

TEST(TrayIcon, TheMenuHoldsQuickAddSettingsAndQuit) {
    testing::test_application();
    TrayIcon tray(application_icon());
    std::vector<std::string> heard;
    // Each handler notes whether blinking is still on when it runs, which shows whether the action
    // stopped it beforehand.
    tray.set_handlers({}, [&] { heard.push_back(tray.blinking() ? "quit while blinking" : "quit"); });
    tray.set_quick_add_handler([&] { heard.push_back(tray.blinking() ? "quick-add while blinking" : "quick-add"); });
    tray.set_settings_handler([&] { heard.push_back(tray.blinking() ? "settings while blinking" : "settings"); });
    ASSERT_EQ(tray.tray().contextMenu(), &tray.menu());
    const auto actions = tray.menu().actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->objectName(), "quick-add");
    EXPECT_EQ(actions[0]->text(), "快速添加待办");
    EXPECT_EQ(actions[1]->objectName(), "settings");
    EXPECT_EQ(actions[1]->text(), "设置");
    EXPECT_EQ(actions[2]->objectName(), "quit");
    EXPECT_EQ(actions[2]->text(), "退出");
    for (QAction* action : actions) {
        // Started anew for each action because quick-add and quit stop the blinking before their
        // handlers run, while settings leaves it on.
        tray.set_tray_blinking(true);
        action->trigger();
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"quick-add", "settings while blinking", "quit"}));
}

TEST(TrayIcon, TheRecordingBadgeStaysSteadyWhileItBlinks) {
    testing::test_application();
    TrayIcon tray(application_icon());
    tray.set_tray_recording_badge(true);
    const QImage badged = tray.tray().icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
    // The badge's red in the bottom-right corner, the icon's own colour elsewhere.
    EXPECT_EQ(badged.pixelColor(22, 18), QColor(176, 42, 49, 255));
    // This point lies outside the badge, so it must match the plain icon.
    EXPECT_EQ(badged.pixelColor(8, 8), application_icon().pixmap(32, 32).toImage().pixelColor(8, 8));
    tray.set_tray_blinking(true);
    // Without the badge the steps would go shown, hidden, shown, and the second pass would fail.
    for (int pass = 0; pass < 3; ++pass) {
        tray.blink();
        EXPECT_TRUE(tray.showing_image());
    }
    // The badge goes while blinking is still on; the stop after it brings the image back, and the
    // corner pixel must have the icon's own colour again.
    tray.set_tray_recording_badge(false);
    tray.set_tray_blinking(false);
    EXPECT_EQ(tray.tray().icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888).pixelColor(22, 18),
              application_icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888).pixelColor(22, 18));
}

TEST(ApplicationIcon, IsThirtyTwoPixelsSquare) {
    testing::test_application();
    // QIcon may return a pixmap smaller than the size asked for, so the size is worth checking.
    EXPECT_EQ(application_icon().pixmap(32, 32).size(), QSize(32, 32));
}

}  // namespace
}  // namespace quorvelle::app
