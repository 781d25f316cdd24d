// Malformed archives made from good ones by seeded mutations. Each must open or fail with a text, and
// must leave every file outside its working folder as it was; the working folder goes with the record.
//
// QUORVELLE_ARCHIVE_FUZZ_CASES sets how many cases run (a few hundred by default) and
// QUORVELLE_ARCHIVE_FUZZ_SEED the seed; a case depends only on the seed and its number. A failing case
// is written to QUORVELLE_ARCHIVE_FUZZ_FAILURES (default "archive-fuzz-failures" in the working folder);
// keep it in tests/fixtures/backup_archives/, whose files every run opens again.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "backup/archive_opening.h"
#include "backup/archive_writer.h"
#include "core/backup/hand_made_zip.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/folder_tree.h"
#include "util/text_files.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;
using hand_made::ZipEntry;
using Json = nlohmann::json;

const std::string kOwner(64, 'a');
const std::string kPassword = "fuzz 密码";
constexpr std::size_t kDefaultCases = 300;
constexpr std::uint64_t kDefaultSeed = 20250301;
constexpr std::size_t kNpos = std::string::npos;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

std::uint64_t get_le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void put_le(std::string& bytes, std::size_t at, int width, std::uint64_t value) {
    if (at + static_cast<std::size_t>(width) > bytes.size())
        return;
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
}

// Where the end record and the central directory's entries are; `end` is kNpos without an end record.
struct Layout {
    std::size_t end = kNpos;
    std::vector<std::size_t> central;
};

Layout layout_of(const std::string& bytes) {
    Layout layout;
    if (bytes.size() < 22)
        return layout;
    for (std::size_t at = bytes.size() - 22;; --at) {
        if (bytes.compare(at, 4, "PK\x05\x06") == 0) {
            layout.end = at;
            break;
        }
        if (at == 0 || bytes.size() - at > 22 + 0xffff)
            return layout;
    }
    std::size_t at = get_le(bytes, layout.end + 16, 4);
    for (std::uint64_t i = 0, count = get_le(bytes, layout.end + 10, 2); i < count; ++i) {
        if (at + 46 > bytes.size() || bytes.compare(at, 4, "PK\x01\x02") != 0)
            break;
        layout.central.push_back(at);
        at += 46 + get_le(bytes, at + 28, 2) + get_le(bytes, at + 30, 2) + get_le(bytes, at + 32, 2);
    }
    return layout;
}

// The local header of a central entry, or kNpos.
std::size_t local_of(const std::string& bytes, std::size_t central) {
    const std::size_t local = get_le(bytes, central + 42, 4);
    return local + 30 <= bytes.size() && bytes.compare(local, 4, "PK\x03\x04") == 0 ? local : kNpos;
}

// The body of the AES extra field in `count` bytes of extra fields at `at`, or kNpos.
std::size_t aes_field_in(const std::string& bytes, std::size_t at, std::size_t count) {
    const std::size_t stop = std::min(bytes.size(), at + count);
    while (at + 4 <= stop) {
        const std::uint64_t id = get_le(bytes, at, 2);
        const std::uint64_t size = get_le(bytes, at + 2, 2);
        if (id == 0x9901 && size >= 7 && at + 4 + 7 <= stop)
            return at + 4;
        at += 4 + size;
    }
    return kNpos;
}

// Sets `name` (of the same length) in both headers of the entry called `from`.
void rename_entry(std::string& bytes, std::string_view from, std::string_view name) {
    for (std::size_t central : layout_of(bytes).central) {
        if (get_le(bytes, central + 28, 2) != from.size() || bytes.compare(central + 46, from.size(), from) != 0)
            continue;
        bytes.replace(central + 46, name.size(), name);
        if (const std::size_t local = local_of(bytes, central); local != kNpos)
            bytes.replace(local + 30, name.size(), name);
        return;
    }
}

// Sets the declared uncompressed size of the entry called `name` in both its headers.
void declare_size(std::string& bytes, std::string_view name, std::uint64_t size) {
    for (std::size_t central : layout_of(bytes).central) {
        if (get_le(bytes, central + 28, 2) != name.size() || bytes.compare(central + 46, name.size(), name) != 0)
            continue;
        put_le(bytes, central + 24, 4, size);
        if (const std::size_t local = local_of(bytes, central); local != kNpos)
            put_le(bytes, local + 22, 4, size);
    }
}

class Mutator {
  public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
    bool coin() { return below(2) == 0; }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }
    // A value a parser is likely to trip on, for a field of `width` bytes that now holds `now`.
    std::uint64_t odd_value(int width, std::uint64_t now) {
        const std::uint64_t all = width >= 8 ? ~0ULL : (1ULL << (8 * width)) - 1;
        switch (below(7)) {
            case 0: return 0;
            case 1: return all;
            case 2: return (now + 1) & all;
            case 3: return (now - 1) & all;
            case 4: return all / 2 + 1;
            case 5: return now ^ (1ULL << below(8 * static_cast<std::uint64_t>(width)));
            default: return random_() & all;
        }
    }

  private:
    std::mt19937_64 random_;
};

// One change of the bytes of a whole archive, of the kind `kind` (0 to 4).
void mutate_bytes(Mutator& m, std::string& bytes, std::uint64_t kind) {
    switch (kind) {
        case 0: {  // flipped bytes
            for (std::uint64_t i = 0, n = 1 + m.below(16); i < n && !bytes.empty(); ++i)
                bytes[m.below(bytes.size())] ^= static_cast<char>(1 + m.below(255));
            break;
        }
        case 1:  // cut short
            bytes.resize(m.below(bytes.size()));
            break;
        case 2: {  // the end record's counts, size and offset
            const Layout layout = layout_of(bytes);
            if (layout.end == kNpos)
                break;
            const std::vector<std::pair<std::size_t, int>> fields = {{8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 2}};
            const auto& [at, width] = m.pick(fields);
            put_le(bytes, layout.end + at, width, m.odd_value(width, get_le(bytes, layout.end + at, width)));
            break;
        }
        case 3: {  // a central entry's method, checksum, sizes, name and extra lengths, mode or offset
            const Layout layout = layout_of(bytes);
            if (layout.central.empty())
                break;
            const std::size_t central = m.pick(layout.central);
            const std::vector<std::pair<std::size_t, int>> fields = {{8, 2},  {10, 2}, {16, 4}, {20, 4}, {24, 4},
                                                                     {28, 2}, {30, 2}, {38, 4}, {42, 4}};
            const auto& [at, width] = m.pick(fields);
            const std::uint64_t value = at == 10 && m.coin()
                                            ? m.pick(std::vector<std::uint64_t>{0, 8, 9, 12, 14, 93, 99})
                                            : m.odd_value(width, get_le(bytes, central + at, width));
            put_le(bytes, central + at, width, value);
            // The local header too, for the fields it repeats.
            const std::size_t local = local_of(bytes, central);
            if (local != kNpos && m.coin() && at >= 8 && at <= 30)
                put_le(bytes, local + at - 2, width, value);
            break;
        }
        case 4: {  // the AES field: vendor version, strength, real method
            const Layout layout = layout_of(bytes);
            if (layout.central.empty())
                break;
            const std::size_t central = m.pick(layout.central);
            std::size_t field = aes_field_in(bytes, central + 46 + get_le(bytes, central + 28, 2),
                                             get_le(bytes, central + 30, 2));
            if (const std::size_t local = local_of(bytes, central); local != kNpos && m.coin())
                field = aes_field_in(bytes, local + 30 + get_le(bytes, local + 26, 2), get_le(bytes, local + 28, 2));
            if (field == kNpos)
                break;
            const std::vector<std::pair<std::size_t, int>> fields = {{0, 2}, {2, 2}, {4, 1}, {5, 2}};
            const auto& [at, width] = m.pick(fields);
            const std::uint64_t value = at == 4 ? m.below(6) : m.odd_value(width, get_le(bytes, field + at, width));
            put_le(bytes, field + at, width, value);
            break;
        }
    }
}

class ArchiveFuzzTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakes::FakeRestoreJournal journal;
        {
            store::Store store = store::testing::open_ok(temp / "source", journal);
            store::testing::exec(store.connection(),
                                 "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,"
                                 "category_id,steps_json,deleted_at) VALUES('t1','写报告',0,'t',0,'',0,0,'list','[]',NULL)");
            store::leave_wal_mode(store);
        }
        database = read_file(temp / "source/tivelark.db");
        write_file(temp / "in/profile.sqlite", database);
        write_file(temp / "in/preferences.json", preferences);
        manifest.owner = kOwner;
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = {true, true};
        manifest.counts = {{"todos", 1}, {"notes", 0}, {"lists", 0}, {"images", 0}};
        plain = pack(database, "");
        encrypted = pack(database, kPassword);
        fs::create_directories(root / "data");
        write_file(root / "beside/keep.txt", "not to be touched");
        fs::create_directories(root / "in");
    }

    // The archive the writer makes of `payload` as the database, with `password`.
    std::string pack(const std::string& payload, const std::string& password) {
        const fs::path source = temp / "pack/profile.sqlite";
        const fs::path target = temp / "pack/out.qvlbackup";
        write_file(source, payload);
        fs::remove(target);
        auto packed = pack_backup_archive(target, manifest,
                                          {{"profile.sqlite", source}, {"preferences.json", temp / "in/preferences.json"}},
                                          password);
        EXPECT_TRUE(packed.has_value()) << packed.error();
        if (packed)
            written = *packed;
        return read_file(target);
    }

    // The written manifest, as the manifest of an archive without a password.
    Json plain_manifest() const {
        Json value = Json::parse(manifest_to_json(written));
        value["encrypted"] = false;
        return value;
    }
    std::string zip_bytes(const std::vector<ZipEntry>& entries) {
        const fs::path target = temp / "pack/hand.qvlbackup";
        hand_made::make_zip_of(target, entries);
        return read_file(target);
    }
    // A hand-made plain archive of `payloads` with the manifest `edit` leaves.
    std::string hand_made(std::vector<ZipEntry> payloads, const std::function<void(Json&)>& edit) {
        Json value = plain_manifest();
        edit(value);
        payloads.push_back({"manifest.json", value.dump()});
        return zip_bytes(payloads);
    }
    std::vector<ZipEntry> good_payloads() const {
        return {{"payload/preferences.json", preferences}, {"payload/profile.sqlite", database}};
    }

    // Case `number` of the run with `seed`: the bytes of the archive and the password to open it with.
    std::pair<std::string, std::string> make_case(std::uint64_t seed, std::uint64_t number) {
        Mutator m(seed * 1000003 + number);
        const bool aes = m.coin();
        std::string bytes = aes ? encrypted : plain;
        std::string password = aes ? kPassword : "";
        if (aes && m.below(8) == 0)
            password = m.coin() ? "" : "wrong";
        const std::uint64_t kind = m.below(11);
        switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                mutate_bytes(m, bytes, kind);
                break;
            case 5: {  // a payload under a dangerous name, listed as such
                const std::vector<std::string> names = {"/etc/passwd", "/tmp/profile.sqlite", "payload/../../escape",
                                                        "../profile.sqlite", "payload\\profile.sqlite",
                                                        "payload/" + std::string(4000, 'a'), "payload//profile.sqlite",
                                                        "C:/profile.sqlite", "payload/./profile.sqlite"};
                const std::string name = m.pick(names);
                const bool as_path = m.coin();
                bytes = hand_made({{"payload/preferences.json", preferences}, {name, database}}, [&](Json& value) {
                    value["entries"][1]["name"] = name;
                    if (as_path)
                        value["entries"][1]["path"] = name.substr(name.find('/') + 1);
                });
                password.clear();
                break;
            }
            case 6: {  // a payload stored as a symbolic link
                const bool to_target = m.coin();
                std::vector<ZipEntry> payloads = good_payloads();
                payloads[m.below(2)].mode = 0120777;
                if (to_target)
                    payloads[1].content = "../../beside/keep.txt";
                bytes = hand_made(payloads, [&](Json& value) {
                    if (to_target) {
                        value["entries"][1]["size"] = payloads[1].content.size();
                        write_file(temp / "pack/link", payloads[1].content);
                        value["entries"][1]["sha256"] = *file_sha256(temp / "pack/link");
                    }
                });
                password.clear();
                break;
            }
            case 7: {  // two entries of one name
                const bool manifest_twice = m.coin();
                std::vector<ZipEntry> payloads = good_payloads();
                payloads.push_back(manifest_twice ? ZipEntry{"manifest.jsoX", "{}"}
                                                  : ZipEntry{"payload/profile.sqlitX", preferences});
                bytes = hand_made(payloads, [](Json&) {});
                rename_entry(bytes, manifest_twice ? "manifest.jsoX" : "payload/profile.sqlitX",
                             manifest_twice ? "manifest.json" : "payload/profile.sqlite");
                password.clear();
                break;
            }
            case 8: {  // a deflate bomb whose declared size is small
                const bool in_manifest = m.coin();
                const std::uint64_t declared = m.below(4096);
                std::vector<ZipEntry> payloads = good_payloads();
                std::string name = "payload/preferences.json";
                if (in_manifest) {
                    // The manifest inflates to 16 MiB of spaces past a valid manifest.
                    payloads.push_back({"manifest.json", plain_manifest().dump() + std::string(16 << 20, ' ')});
                    bytes = zip_bytes(payloads);
                    name = "manifest.json";
                } else {
                    payloads[0].content = std::string(16 << 20, ' ');
                    bytes = hand_made(payloads, [&](Json& value) { value["entries"][0]["size"] = declared; });
                }
                declare_size(bytes, name, declared);
                password.clear();
                break;
            }
            case 9: {  // a damaged database inside a sound archive
                std::string damaged = database;
                for (std::uint64_t i = 0, n = 1 + m.below(32); i < n; ++i) {
                    const std::size_t at = m.coin() ? m.below(100) : m.below(damaged.size());
                    damaged[at] ^= static_cast<char>(1 + m.below(255));
                }
                if (m.below(4) == 0)
                    damaged.resize(m.below(damaged.size()));
                bytes = pack(damaged, password == kPassword ? kPassword : "");
                break;
            }
            default: {  // a damaged manifest text
                std::string text = plain_manifest().dump();
                for (std::uint64_t i = 0, n = 1 + m.below(4); i < n; ++i) {
                    const std::size_t at = m.below(text.size());
                    switch (m.below(3)) {
                        case 0: text[at] = static_cast<char>(m.below(256)); break;
                        case 1: text.erase(at, 1 + m.below(8)); break;
                        default: text.insert(at, m.pick(std::vector<std::string>{"\"", "{", "]", "\\u0000", "\xff", ",", "1e999"}));
                    }
                }
                std::vector<ZipEntry> payloads = good_payloads();
                payloads.push_back({"manifest.json", text});
                bytes = zip_bytes(payloads);
                password.clear();
                break;
            }
        }
        // Now and then a change of the bytes on top.
        for (std::uint64_t more = m.below(4) == 0 ? 1 + m.below(2) : 0; more > 0; --more)
            mutate_bytes(m, bytes, m.below(5));
        return {bytes, password};
    }

    // Opens `bytes` from "in/" of the tree: a record (dropped at once) or a clear text, and the tree the
    // same before and after. Empty when the case passed, else what went wrong.
    std::string check(const std::string& bytes, const std::string& password) {
        const fs::path file = root / "in/case.qvlbackup";
        write_file(file, bytes);
        const auto before = fakes::tree_of(root);
        std::string fault;
        {
            auto opened = open_backup_archive(file, password, kOwner, root / "data");
            if (opened) {
                if (opened->work_folder().parent_path() != root / "data" || !fs::is_directory(opened->work_folder()))
                    fault = "a record without its working folder";
            } else if (opened.error().empty() || opened.error().size() > 2000 || !util::is_valid_utf8(opened.error())) {
                fault = "an unclear text: " + opened.error();
            }
        }
        if (fault.empty() && fakes::tree_of(root) != before)
            fault = "files outside the working folder changed";
        return fault;
    }

    void keep_failure(const std::string& name, const std::string& bytes) {
        const char* folder = std::getenv("QUORVELLE_ARCHIVE_FUZZ_FAILURES");
        const fs::path target = fs::path(folder != nullptr && *folder != '\0' ? folder : "archive-fuzz-failures") / name;
        write_file(target, bytes);
        ADD_FAILURE() << "kept as " << fs::absolute(target);
    }

    fakes::TempFolder temp;
    fs::path root = temp / "tree";
    Manifest manifest;
    Manifest written;
    std::string database;
    std::string preferences = R"({"settings":{"zoom":2},"device":{}})";
    std::string plain;
    std::string encrypted;
};

TEST_F(ArchiveFuzzTest, MutatedArchivesOpenOrFailWithATextAndTouchNothingOutside) {
    // The good archives themselves open.
    ASSERT_EQ(check(plain, ""), "");
    ASSERT_EQ(check(encrypted, kPassword), "");
    const std::uint64_t seed = env_number("QUORVELLE_ARCHIVE_FUZZ_SEED", kDefaultSeed);
    const std::uint64_t cases = env_number("QUORVELLE_ARCHIVE_FUZZ_CASES", kDefaultCases);
    for (std::uint64_t number = 0; number < cases; ++number) {
        const auto [bytes, password] = make_case(seed, number);
        if (const std::string fault = check(bytes, password); !fault.empty()) {
            ADD_FAILURE() << "seed " << seed << ", case " << number << ": " << fault;
            keep_failure(fmt::format("seed-{}-case-{}{}.qvlbackup", seed, number, password.empty() ? "" : "-aes"), bytes);
        }
    }
}

TEST_F(ArchiveFuzzTest, KeptCasesOpenOrFailWithATextAndTouchNothingOutside) {
    const fs::path kept = fs::path(QUORVELLE_FIXTURES) / "backup_archives";
    for (const auto& entry : fs::directory_iterator(kept)) {
        if (entry.path().extension() != ".qvlbackup")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        // Cases made with a password say so in their name.
        const bool aes = entry.path().stem().string().ends_with("-aes");
        EXPECT_EQ(check(read_file(entry.path()), aes ? kPassword : ""), "");
    }
}

}  // namespace
}  // namespace quorvelle::backup
