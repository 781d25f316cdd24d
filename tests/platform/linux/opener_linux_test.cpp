#include "platform/linux/opener_linux.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::platform {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;

// The desktop's configuration replaced by a temporary one for one test.
class DesktopOverride {
  public:
    DesktopOverride(const fs::path& data, const fs::path& config) {
        set("XDG_DATA_HOME", data.string());
        set("XDG_DATA_DIRS", data.string());
        set("XDG_CONFIG_HOME", config.string());
        // xdg-open chooses a desktop file only with a display; none is opened.
        set("DISPLAY", ::getenv("DISPLAY") ? ::getenv("DISPLAY") : ":987");
        set("XDG_CURRENT_DESKTOP", "");
    }
    ~DesktopOverride() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

  private:
    void set(const std::string& name, const std::string& value) {
        const char* old = ::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        ::chmod(path.c_str(), 0755);
}

// A stub application for application/pdf that records its arguments, one per line, and one that fails for
// text/plain; nothing is the default for zip files.
class XdgOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write(folder / "record.sh", recorder_script(), true);
        write(folder / "fail.sh", "#!/bin/sh\nexit 9\n", true);
        write(folder / "data" / "applications" / "stub.desktop",
              "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + (folder / "record.sh").string() +
                  " %f\nMimeType=application/pdf;\n");
        write(folder / "data" / "applications" / "fail.desktop",
              "[Desktop Entry]\nType=Application\nName=Fail\nExec=" + (folder / "fail.sh").string() +
                  " %f\nMimeType=text/plain;\n");
        write(folder / "config" / "mimeapps.list",
              "[Default Applications]\napplication/pdf=stub.desktop\ntext/plain=fail.desktop\n");
    }
    fs::path got() const { return folder / "got"; }
    // Writes its argument count and arguments, one per line, then renames the file into place, so the
    // test never reads it half written.
    std::string recorder_script() const {
        return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + got().string() + ".part' && mv '" + got().string() +
               ".part' '" + got().string() + "'\n";
    }
    // The recorded arguments, once the stub has written them.
    std::string recorded() const {
        for (int i = 0; i < 200 && !fs::exists(got()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return read_text(got());
    }

    TempFolder temp;
    fs::path folder = temp.path();
    DesktopOverride desktop{folder / "data", folder / "config"};
};

TEST_F(XdgOpenerTest, OpensAFileWithTheDefaultApplicationOfItsType) {
    const fs::path copy = folder / "Quorvelle-attachment-x" / "Quorvelle-报告 ; $(rm).pdf";
    write(copy, "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
    XdgOpener opener;
    auto opened = opener.open_file(copy);
    ASSERT_TRUE(opened) << static_cast<int>(opened.error().kind) << " " << opened.error().status;
    EXPECT_EQ(recorded(), "1\n" + copy.string() + "\n");
}

TEST_F(XdgOpenerTest, TellsAMissingApplicationFromAFailingOne) {
    write(folder / "a.zip", std::string("PK\x03\x04", 4) + std::string(100, '\0'));
    write(folder / "a.txt", "plain words\n");
    XdgOpener opener;
    auto zip = opener.open_file(folder / "a.zip");
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind, OpenFailure::Kind::NoApplication);
    auto csv = opener.open_file(folder / "a.txt");
    ASSERT_FALSE(csv);
    EXPECT_EQ(csv.error().kind, OpenFailure::Kind::Status);
    EXPECT_NE(csv.error().status, 0);
    EXPECT_FALSE(fs::exists(got()));
    // Without xdg-utils nothing can be asked: a failure of the system, not a missing application.
    XdgOpener without((folder / "nowhere").string());
    auto nothing = without.open_file(folder / "a.txt");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, OpenFailure::Kind::System);
    EXPECT_EQ(nothing.error().status, ENOENT);
}

TEST_F(XdgOpenerTest, HandsAnAddressOverAsItsOnlyArgument) {
    write(folder / "bin" / "xdg-open", recorder_script(), true);
    XdgOpener opener((folder / "bin").string());
    ASSERT_TRUE(opener.open_url("https://example.com/a b?c=1&d=$(x)"));
    EXPECT_EQ(recorded(), "1\nhttps://example.com/a b?c=1&d=$(x)\n");
    XdgOpener missing((folder / "nowhere").string());
    EXPECT_FALSE(missing.open_url("https://example.com"));
}

}  // namespace
}  // namespace quorvelle::platform
