// Revealing and playing a saved recording through the Linux desktop as it is: a stub "xdg-open" and
// "xdg-mime" that write down how they were called, and a stub file manager service on a private bus.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/temp_folder.h"
#include "platform/linux/fake_dbus_service.h"
#include "platform/linux/file_manager_linux.h"
#include "platform/linux/opener_linux.h"
#include "platform/linux/private_bus.h"
#include "recording/recording_files.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using commands::Json;

// These constants are path parts: the recording lies at `data`/录音/kPhone/kDay/kFile.
constexpr const char* kPhone = "13800000000";
constexpr const char* kDay = "2026-01-05";
constexpr const char* kFile = "Quorvelle录音_20260105_093012.m4a";

// A script that appends its arguments, one a line, and "done" to `report`.
void write_stub(const fs::path& script, const fs::path& report, const std::string& answer = {}) {
    // "done" is written after the arguments, so a reader that waits for it sees the whole call:
    // `xdg-open /a` leaves "/a\ndone\n". The stream is a temporary that closes at the end of the
    // statement, before the script can be run. The report path stands in single quotes in the
    // script, so it must not contain one.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << report.string()
                          << "'\necho done >> '" << report.string() << "'\n"
                          << (answer.empty() ? "" : "echo " + answer + "\n");
    ::chmod(script.c_str(), 0755);
}

class RecordingLocationLinuxTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        fs::create_directories(data);
        state->set_data_dir(data);
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{temp / "app-data"}));
        app.registry.manage(service);
        fs::create_directories(tools);
        write_stub(tools / "xdg-open", tools / "opened.txt");
        write_stub(tools / "xdg-mime", tools / "mime.txt", "audio/mp4");
        // The opener is given the folder of the stubs, so it has to be filled with both scripts
        // before a command runs. The conversion passes the interface type to `manage()` instead of
        // XdgOpener.
        app.registry.manage(std::shared_ptr<platform::Opener>(std::make_shared<platform::XdgOpener>(tools.string())));
        serve({open_recording_location_command(lock, files)});
        DataSpaceFixture::SetUp();
        fakes::write_file(account / ".owner", std::string(commands::fixtures::kDataSpace));
        fakes::write_file(account / kDay / kFile, "audio");
    }

    // Members are built in this order, before SetUp: `account` reads `data`, `lock` reads
    // `service`, and `files` reads the address of `bus`. Moving one above what it reads would use
    // an object not yet built.
    fs::path data = temp / "data";
    fs::path tools = temp / "bin";
    fs::path account = data / "录音" / kPhone;
    std::shared_ptr<RecordingService> service = new_recording_service();
    RecordingOperationsLock lock{service};
    platform::linux_x11::PrivateBus bus;
    // Takes the path of the xdg-open stub, which SetUp writes later but before the first call.
    platform::XdgFileManager files{(temp / "bin" / "xdg-open").string(), bus.address()};
};

TEST_F(RecordingLocationLinuxTest, TheFileManagerShowsTheFileAndTheDefaultPlayerPlaysIt) {
    if (!platform::linux_x11::dbus_daemon_available())
        GTEST_SKIP() << "dbus-daemon is needed";
    int argc = 0;
    // Qt keeps a reference to `argc`, so both stay in scope for the whole test. Declared ahead of
    // `manager`, the application object also outlives the D-Bus service.
    QCoreApplication qt(argc, nullptr);
    const fs::path file = account / kDay / kFile;

    // No file manager on the bus: the day folder opens instead.
    auto folder = call("open_recording_location", Json{{"phone", kPhone}, {"day", kDay}, {"fileName", kFile}, {"play", false}});
    ASSERT_TRUE(folder.ok) << folder.value;
    // The stub's report is waited for, not read at once, and must hold the day folder instead of
    // the file.
    EXPECT_EQ(fakes::wait_for_file_holding(tools / "opened.txt", "done"), (account / kDay).string() + "\ndone\n");
    // The stub appends, so a leftover report would break both the check that the fallback stayed
    // unused and the exact text expected after playing.
    fs::remove(tools / "opened.txt");

    platform::linux_x11::FakeService manager(bus.address(), QStringLiteral("org.freedesktop.FileManager1"),
                                             QStringLiteral("/org/freedesktop/FileManager1"),
                                             [](const QDBusMessage& call) { return call.createReply(); });
    ASSERT_TRUE(manager.registered());
    auto shown = call("open_recording_location", Json{{"phone", kPhone}, {"day", kDay}, {"fileName", kFile}, {"play", false}});
    ASSERT_TRUE(shown.ok) << shown.value;
    const auto received = manager.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].member, QStringLiteral("ShowItems"));
    // The service receives a percent-encoded file URI and not a plain path: 录音 in it becomes
    // %E5%BD%95%E9%9F%B3.
    EXPECT_EQ(received[0].arguments[0].toStringList(),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)});
    // With a file manager on the bus the folder fallback must not run as well.
    EXPECT_FALSE(fs::exists(tools / "opened.txt"));

    auto played = call("open_recording_location", Json{{"phone", kPhone}, {"day", kDay}, {"fileName", kFile}, {"play", true}});
    ASSERT_TRUE(played.ok) << played.value;
    EXPECT_EQ(fakes::wait_for_file_holding(tools / "opened.txt", "done"), file.string() + "\ndone\n");
    // Playing goes through xdg-open with the file itself; the count stays at the one ShowItems
    // call from before.
    EXPECT_EQ(manager.received().size(), 1u);
}

}  // namespace
}  // namespace quorvelle::recording
