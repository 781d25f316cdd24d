#include "platform/linux/file_manager_linux.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::platform {
namespace {

using fakes::TempFolder;

// PATH replaced for one test, put back afterwards.
class PathOverride {
  public:
    explicit PathOverride(const std::string& value) {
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
    std::ofstream(opener) << "#!/bin/sh\n{ echo \"args=$#\"; echo \"$1\"; echo done; } > '" << report.string()
                          << "'\n";
    ::chmod(opener.c_str(), 0755);
    const auto folder = data / "数据 目录";
    std::filesystem::create_directories(folder);

    PathOverride path("/nonexistent:" + bin.path().string());
    XdgFileManager manager;
    auto opened = manager.open_folder(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(fakes::wait_for_file_holding(report, "done"), "args=1\n" + folder.string() + "\ndone\n");
}

TEST(XdgFileManager, AMissingOpenerIsTheSystemsText) {
    TempFolder bin;
    PathOverride path(bin.path().string());
    XdgFileManager manager;
    auto opened = manager.open_folder(bin.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "No such file or directory");
}

}  // namespace
}  // namespace quorvelle::platform
