// Archives as the writer packs them, checked byte by byte and by 7-Zip.
#include "backup/archive_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;

// Zip stores numbers low byte first, so the bytes 01 99 give 0x9901. The casts to unsigned char
// keep a byte of 0x80 or more from being sign-extended, and at() throws past the end, so a cut-off
// archive fails the test instead of being read out of bounds.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}
// The high half is widened before the shift: a u16 would be promoted to int, and a mode such as
// 0x8180 moved up 16 bits does not fit in a signed 32-bit int.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    return u16(bytes, at) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

// A command's exit code and output (stderr included).
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, output};
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    // A child that did not exit normally gives -1, which is outside the 0 to 255 of a real exit
    // code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// One central-directory record of the archive.
struct CentralEntry {
    std::string name;
    std::uint16_t made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t external = 0;
    std::string extra;
};

// Reads the archive without the writer's help: the end record gives the number of entries (offset
// 10) and where the directory starts (offset 16), then the records are walked one after another.
// An archive with no end record gives an empty list, which the size assertions in the tests
// report.
std::vector<CentralEntry> central_directory(const std::string& zip) {
    // The end record closes the archive, so the search runs from the back; the same four bytes
    // could also turn up earlier inside packed data.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::vector<CentralEntry> entries;
    if (end == std::string::npos)
        return entries;
    std::size_t at = u32(zip, end + 16);
    for (std::uint16_t i = 0; i < u16(zip, end + 10); ++i) {
        CentralEntry entry;
        entry.made_by = u16(zip, at + 4);
        entry.flags = u16(zip, at + 8);
        entry.method = u16(zip, at + 10);
        entry.time = u16(zip, at + 12);
        entry.date = u16(zip, at + 14);
        entry.crc = u32(zip, at + 16);
        const std::uint16_t name_length = u16(zip, at + 28);
        const std::uint16_t extra_length = u16(zip, at + 30);
        const std::uint16_t comment_length = u16(zip, at + 32);
        entry.external = u32(zip, at + 38);
        entry.name = zip.substr(at + 46, name_length);
        entry.extra = zip.substr(at + 46 + name_length, extra_length);
        entries.push_back(entry);
        // A record is 46 fixed bytes and three variable parts. "manifest.json" with an 11-byte
        // extra field and no comment takes 46 + 13 + 11 = 70 bytes.
        at += 46U + name_length + extra_length + comment_length;
    }
    return entries;
}

class ArchiveWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 70000 repeated bytes and the 14 of the tail make the 70014 that the manifest must
        // report, a size that no longer fits in 16 bits.
        write_file(temp / "in/profile.sqlite", std::string(70000, 'd') + "database bytes");
        write_file(temp / "in/preferences.json", R"({"settings":{"zoom":2},"device":{}})");
        manifest.owner = std::string(64, 'a');
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = {true, true};
    }
    // The payloads are passed with the database first, while the tests expect the preferences
    // first, so the order in the archive is the writer's own. An empty password asks for a plain
    // archive.
    Result<Manifest> pack(const fs::path& target, std::string_view password = {}) {
        return pack_backup_archive(target, manifest,
                                   {{"profile.sqlite", temp / "in/profile.sqlite"},
                                    {"preferences.json", temp / "in/preferences.json"}},
                                   password);
    }

    fakes::TempFolder temp;
    Manifest manifest;
};

TEST_F(ArchiveWriterTest, PlainEntriesAreDeflatedPrivateAndDatedAtTheEpochOfDos) {
    auto written = pack(temp / "plain.qvlbackup");
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_FALSE(written->encrypted);
    ASSERT_EQ(written->entries.size(), 2U);
    EXPECT_EQ(written->entries[0].name, "payload/preferences.json");
    EXPECT_EQ(written->entries[1].size, 70014U);
    EXPECT_EQ(written->entries[1].sha256.size(), 64U);

    const auto entries = central_directory(read_file(temp / "plain.qvlbackup"));
    // The manifest is the third entry of the archive but is not listed among its own two entries.
    // It comes last.
    ASSERT_EQ(entries.size(), 3U);
    const std::vector<std::string> names = {"payload/preferences.json", "payload/profile.sqlite", "manifest.json"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].method, 8);
        // Bit 0 of the flags marks an encrypted entry.
        EXPECT_EQ(entries[i].flags & 1, 0);
        EXPECT_EQ(entries[i].made_by >> 8, 3);  // Unix
        // With Unix as the maker, the upper 16 bits hold the file mode: 0100600 is a regular file
        // that only its owner may read and write.
        EXPECT_EQ(entries[i].external, 0100600U << 16);
        EXPECT_EQ(entries[i].time, 0);
        // A DOS date packs the years since 1980, the month and the day as year << 9 | month << 5 |
        // day, so 1980-01-01 is 0 | 32 | 1 = 0x21.
        EXPECT_EQ(entries[i].date, 0x21);
        EXPECT_NE(entries[i].crc, 0U);
    }
    // 7-Zip lists, tests and unpacks it; the manifest says what the writer wrote.
    auto [code, listing] = run("7zz l -slt " + (temp / "plain.qvlbackup").string());
    EXPECT_EQ(code, 0) << listing;
    EXPECT_NE(listing.find("Method = Deflate"), std::string::npos) << listing;
    EXPECT_EQ(run("7zz t " + (temp / "plain.qvlbackup").string()).first, 0);
    ASSERT_EQ(run("7zz x -o" + (temp / "out").string() + " " + (temp / "plain.qvlbackup").string()).first, 0);
    auto read = manifest_from_json(read_file(temp / "out/manifest.json"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *written);
    EXPECT_EQ(read_file(temp / "out/payload/profile.sqlite"), read_file(temp / "in/profile.sqlite"));
}

TEST_F(ArchiveWriterTest, WithAPasswordEveryEntryIsWinZipAesWithoutACrcAndSevenZipOpensIt) {
    const std::string password = "correct horse 马";
    auto written = pack(temp / "aes.qvlbackup", password);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_TRUE(written->encrypted);

    const std::string zip = read_file(temp / "aes.qvlbackup");
    const auto entries = central_directory(zip);
    ASSERT_EQ(entries.size(), 3U);
    for (const CentralEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // 99 only says that the entry is AES-encrypted; the real compression method moves into the
        // extra field checked below. Version 2 of that scheme stores a zero CRC and relies on its
        // authentication code.
        EXPECT_EQ(entry.method, 99);
        EXPECT_EQ(entry.flags & 1, 1);
        EXPECT_EQ(entry.crc, 0U);
        EXPECT_EQ(entry.made_by >> 8, 3);
        EXPECT_EQ(entry.external, 0100600U << 16);
        EXPECT_EQ(entry.time, 0);
        EXPECT_EQ(entry.date, 0x21);
        // 0x9901, 7 bytes: vendor version 2, "AE", strength 3 (256 bits), deflate.
        EXPECT_EQ(entry.extra, std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x08\x00", 11));
    }
    // The manifest's bytes never appear in the clear.
    EXPECT_EQ(zip.find("quorvelle-backup-v2"), std::string::npos);

    const std::string archive = (temp / "aes.qvlbackup").string();
    // The password holds a space, so it stands in single quotes for the shell.
    auto [code, listing] = run("7zz l -slt '-p" + password + "' " + archive);
    EXPECT_EQ(code, 0) << listing;
    EXPECT_NE(listing.find("Method = AES-256 Deflate"), std::string::npos) << listing;
    EXPECT_EQ(run("7zz t '-p" + password + "' " + archive).first, 0);
    // Standard input is empty, so a prompt meets end of input instead of blocking the test.
    EXPECT_NE(run("7zz t -pwrong " + archive + " </dev/null").first, 0);
    EXPECT_NE(run("7zz x -pwrong -o" + (temp / "nope").string() + " " + archive + " </dev/null").first, 0);
    // 7-Zip may create the file before it finds the password wrong, so a missing file and an empty
    // one both pass; only unpacked content fails.
    EXPECT_FALSE(fs::exists(temp / "nope/manifest.json") && !read_file(temp / "nope/manifest.json").empty());
    ASSERT_EQ(run("7zz x '-p" + password + "' -o" + (temp / "out").string() + " " + archive).first, 0);
    auto read = manifest_from_json(read_file(temp / "out/manifest.json"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *written);
    EXPECT_EQ(read_file(temp / "out/payload/profile.sqlite"), read_file(temp / "in/profile.sqlite"));
    EXPECT_EQ(read_file(temp / "out/payload/preferences.json"), read_file(temp / "in/preferences.json"));
}

TEST_F(ArchiveWriterTest, AnExistingTargetOrAMissingPayloadLeavesNoArchive) {
    write_file(temp / "taken.qvlbackup", "someone's file");
    EXPECT_FALSE(pack(temp / "taken.qvlbackup").has_value());
    EXPECT_EQ(read_file(temp / "taken.qvlbackup"), "someone's file");
    EXPECT_FALSE(pack(temp / "taken.qvlbackup", "secret").has_value());
    EXPECT_EQ(read_file(temp / "taken.qvlbackup"), "someone's file");
    // This comes last because, with the database gone, pack fails for whatever target it is given.
    fs::remove(temp / "in/profile.sqlite");
    EXPECT_FALSE(pack(temp / "new.qvlbackup").has_value());
    EXPECT_FALSE(fs::exists(temp / "new.qvlbackup"));
}

}  // namespace
}  // namespace quorvelle::backup
