/*
 * Tests which files pass as this program's installer, and whether the computed SHA-256 digests
 * match the system tool's. The first test starts from a package built for the fixture, then cuts,
 * repacks or rebuilds it, and expects one shared error from every refusal. The second hashes a
 * blob in one go, then again as a hashed first part plus the remaining bytes. Both work inside the
 * fixture's temporary folder and are skipped where the packaging tools are missing.
 */
#include "updates/installer_file.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/updates/debian_packages.h"
#include "fakes/temp_folder.h"

namespace quorvelle::updates {
namespace {

namespace fs = std::filesystem;
using testing::build_package;
using testing::PackageFields;

// The good package sets just the architecture, so the builder's default name and version have to
// equal these for the accepted cases to pass.
const PackageExpectation kExpected{"quorvelle", "1.2.0", "amd64"};

// Unpacks a package's members and packs them again with `ar`, in the order and with the contents given.
fs::path repack(const fs::path& folder, const fs::path& package, const std::string& name,
                const std::vector<std::string>& members, const std::function<void(const fs::path&)>& edit = {}) {
    const fs::path work = folder / (name + ".members");
    fs::create_directories(work);
    // `ar x` unpacks into the current folder, hence the `cd`. A failure gives an empty path, which
    // the test stops on rather than take it for a refusal.
    if (std::system(fmt::format("cd '{}' && ar x '{}'", work.string(), package.string()).c_str()) != 0)
        return {};
    if (edit)
        edit(work);
    std::string list;
    for (const std::string& member : members)
        list += " '" + member + "'";
    const fs::path out = folder / name;
    // The archive is new, so `ar rc` stores the members in the order listed. One left off the list
    // stays out, although its file is still in the work folder.
    if (std::system(fmt::format("cd '{}' && ar rc '{}'{}", work.string(), out.string(), list).c_str()) != 0)
        return {};
    return out;
}

class InstallerFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        good = build_package(folder.path(), {.arch = "amd64"});
        if (good.empty() || std::system("command -v ar >/dev/null") != 0)
            GTEST_SKIP() << "dpkg-deb and ar are needed to make test packages";
    }
    fakes::TempFolder folder;
    fs::path good;
};

TEST_F(InstallerFileTest, OnlyThisProgramsPackageForThisMachinePasses) {
    struct Case {
        std::string what;
        std::function<fs::path()> make;
        bool accepted;
    };
    const auto truncated = [&](std::size_t keep) {
        const std::string bytes = fakes::read_file(good);
        const fs::path out = folder / fmt::format("cut-{}.deb", keep);
        fakes::write_file(out, bytes.substr(0, keep));
        return out;
    };
    // The cut lengths follow the format: 8 bytes of archive magic, 60 per member header, 4 for the
    // contents of `debian-binary`. So 38 bytes end halfway through the first header, and 152 end
    // 20 bytes into the control member's contents.
    const std::vector<Case> cases = {
        {"the machine's architecture", [&] { return good; }, true},
        {"architecture all", [&] { return build_package(folder.path(), {.arch = "all"}, "all.deb"); }, true},
        {"repacked in the right order", [&] {
             return repack(folder.path(), good, "same.deb", {"debian-binary", "control.tar.gz", "data.tar.gz"});
         }, true},
        {"a missing file", [&] { return folder / "absent.deb"; }, false},
        {"an empty file", [&] { return truncated(0); }, false},
        {"a Windows program", [&] {
             fakes::write_file(folder / "setup.deb", std::string("MZ") + std::string(200, '\0'));
             return folder / "setup.deb";
         }, false},
        {"the ar header cut short", [&] { return truncated(8 + 30); }, false},
        {"cut inside the control member", [&] { return truncated(8 + 60 + 4 + 60 + 20); }, false},
        {"debian-binary not first", [&] {
             return repack(folder.path(), good, "order.deb", {"control.tar.gz", "debian-binary", "data.tar.gz"});
         }, false},
        {"debian-binary holding 3.0", [&] {
             return repack(folder.path(), good, "three.deb", {"debian-binary", "control.tar.gz", "data.tar.gz"},
                           [](const fs::path& work) { fakes::write_file(work / "debian-binary", "3.0\n"); });
         }, false},
        {"no data member", [&] { return repack(folder.path(), good, "nodata.deb", {"debian-binary", "control.tar.gz"}); },
         false},
        {"data before control", [&] {
             return repack(folder.path(), good, "swapped.deb", {"debian-binary", "data.tar.gz", "control.tar.gz"});
         }, false},
        {"another package", [&] { return build_package(folder.path(), {.package = "quorvelle-evil", .arch = "amd64"}, "p.deb"); },
         false},
        {"another version", [&] { return build_package(folder.path(), {.version = "1.1.9", .arch = "amd64"}, "v.deb"); },
         false},
        {"architecture i386", [&] { return build_package(folder.path(), {.arch = "i386"}, "i386.deb"); }, false},
    };
    for (const Case& c : cases) {
        const fs::path path = c.make();
        ASSERT_FALSE(path.empty()) << c.what;
        const auto checked = check_installer_executable(path, kExpected);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.what;
        // The error is read just when there is one; a file wrongly accepted has already failed the
        // check above.
        if (!c.accepted && !checked) {
            EXPECT_EQ(checked.error(), kNotAnInstaller) << c.what;
        }
    }
}

// The digest the system's own tool gives, for the file and for a resumed run over its first part.
TEST_F(InstallerFileTest, DigestsEqualSha256sumWholeAndResumed) {
    // Longer than a hashing block and not a multiple of one, so the block loop's end is crossed.
    std::string bytes;
    // 251 is prime and does not divide 65536, so neighbouring blocks differ and a skipped or
    // swapped block would change the digest.
    for (std::size_t i = 0; i < 65536 * 3 + 17; ++i)
        bytes.push_back(static_cast<char>(i * 131 % 251));
    fakes::write_file(folder / "blob", bytes);
    ASSERT_EQ(std::system(fmt::format("sha256sum '{}' | cut -c1-64 > '{}'", (folder / "blob").string(),
                                      (folder / "sum").string()).c_str()), 0);
    const std::string expected = fakes::read_file(folder / "sum").substr(0, 64);

    auto whole = hash_installer_file(folder / "blob");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, expected);
    // The first parts are nothing, a single byte, exactly 65536 bytes, and all but the last byte.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, bytes.size() - 1}) {
        fakes::write_file(folder / "part", bytes.substr(0, split));
        auto partial = hash_partial_file(folder / "part");
        ASSERT_TRUE(partial) << partial.error();
        EXPECT_EQ(partial->length, split);
        partial->digest.update(std::string_view(bytes).substr(split));
        EXPECT_EQ(partial->digest.finish(), expected) << split;
    }
    EXPECT_EQ(hash_installer_file(folder / "absent").error(), kInstallerUnreadable);
    // Linux lets a folder be opened for reading but fails the read, hence a different error from
    // the absent file's.
    EXPECT_EQ(hash_installer_file(folder.path()).error(), kInstallerReadFailed);
}

}  // namespace
}  // namespace quorvelle::updates
