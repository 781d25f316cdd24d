#include "platform/linux/file_manager_linux.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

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

std::string wait_for_report(const std::filesystem::path& path) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find("done") != std::string::npos)
            return content.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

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
    EXPECT_EQ(wait_for_report(report), "args=1\n" + folder.string() + "\ndone\n");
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
