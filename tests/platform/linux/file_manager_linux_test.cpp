#include "platform/linux/file_manager_linux.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "fakes/temp_folder.h"
#include "platform/linux/fake_dbus_service.h"
#include "platform/linux/private_bus.h"

namespace quorvelle::platform {
namespace {

using fakes::TempFolder;

// PATH replaced for one test, put back afterwards.
class PathOverride {
  public:
    explicit PathOverride(const std::string& value) {
        // getenv gives null for an unset variable, from which no std::string may be built. The
        // value is copied because the setenv below may invalidate the pointer.
        if (const char* old = ::getenv("PATH"))
            old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(XdgFileManager, StartsTheOpenerFromPathWithTheFolderAsItsOnlyArgument) {
    TempFolder bin;
    TempFolder data;
    const auto report = bin / "report.txt";
    const auto opener = bin / "xdg-open";
    // The count comes first, so a path split at its space would show as args=2. The word done
    // comes last and tells the waiting test that the report is complete.
    std::ofstream(opener) << "#!/bin/sh\n{ echo \"args=$#\"; echo \"$1\"; echo done; } > '" << report.string()
                          << "'\n";
    ::chmod(opener.c_str(), 0755);
    const auto folder = data / "数据 目录";
    std::filesystem::create_directories(folder);

    // The first entry does not exist, so the lookup has to go on to the second to find the script.
    PathOverride path("/nonexistent:" + bin.path().string());
    XdgFileManager manager;
    auto opened = manager.open_folder(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(fakes::wait_for_file_holding(report, "done"), "args=1\n" + folder.string() + "\ndone\n");
}

TEST(XdgFileManager, AMissingOpenerIsTheSystemsText) {
    TempFolder bin;
    // PATH names just this folder, which gets no opener, so an xdg-open installed on the machine
    // cannot be found instead.
    PathOverride path(bin.path().string());
    XdgFileManager manager;
    auto opened = manager.open_folder(bin.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "No such file or directory");
}

// A file is shown selected by the session's file manager when one offers it; every other answer sends
// the caller to open the folder instead.
TEST(XdgFileManager, ShowsAFileThroughTheFileManagerServiceWhereOneAnswers) {
    if (!linux_x11::dbus_daemon_available())
        GTEST_SKIP() << "dbus-daemon is needed";
    // QCoreApplication keeps a reference to argc, so the variable has to outlive app.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    linux_x11::PrivateBus bus;
    const std::filesystem::path file = "/tmp/导出 文件/周报#1.pdf";
    const QString name = QStringLiteral("org.freedesktop.FileManager1");
    const QString path = QStringLiteral("/org/freedesktop/FileManager1");
    struct Case {
        std::string name;
        std::optional<linux_x11::FakeService::Answer> answer;  // none: no file manager on the bus
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no file manager", std::nullopt, false},
        {"a file manager that shows it", [](const QDBusMessage& call) { return call.createReply(); }, true},
        {"a file manager that fails",
         [](const QDBusMessage& call) { return call.createErrorReply(QStringLiteral("org.example.Failed"), "no"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed at the end of its case, which frees the bus name before the next case
        // registers the same one.
        std::unique_ptr<linux_x11::FakeService> service;
        if (c.answer) {
            service = std::make_unique<linux_x11::FakeService>(bus.address(), name, path, *c.answer);
            ASSERT_TRUE(service->registered());
        }
        XdgFileManager manager("xdg-open", bus.address());
        EXPECT_EQ(manager.show_item(file), c.shown);
        if (!service)
            continue;
        const auto received = service->received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].member, QStringLiteral("ShowItems"));
        ASSERT_EQ(received[0].arguments.size(), 2);
        // In a URI a bare # would start a fragment and cut the name short, so it must arrive as
        // %23, and the space as %20.
        EXPECT_EQ(received[0].arguments[0].toStringList(),
                  QStringList{QStringLiteral("file:///tmp/%E5%AF%BC%E5%87%BA%20%E6%96%87%E4%BB%B6/%E5%91%A8%E6%8A%A5%231.pdf")});
        EXPECT_EQ(received[0].arguments[1].toString(), QString());
    }
    // Here the connection itself fails, unlike the first case, where the bus answers but nobody
    // owns the name.
    XdgFileManager unreachable("xdg-open", "unix:path=/nonexistent/quorvelle-bus");
    EXPECT_FALSE(unreachable.show_item(file));
}

}  // namespace
}  // namespace quorvelle::platform
