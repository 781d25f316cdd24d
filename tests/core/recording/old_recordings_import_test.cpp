/*
 * Checks import_old_recordings, which copies recordings from an older folder into the day folders
 * of an account and leaves the originals as they are. A JSON record in the account folder maps
 * each older name to the place of its copy, and on later runs it decides what is already done. A
 * table of cases compares files and record on real folders; further tests repeat the import, run
 * it against a growing file and kill it in a child process. Whole folders are read into maps, so
 * one comparison also catches files that should not be there.
 */
#include "recording/old_recordings_import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/temp_folder.h"
#include "recording/account_folders.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` (links as themselves), by path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A folder that does not exist counts as empty, which the case without an older folder relies
    // on.
    if (!fs::exists(folder))
        return files;
    // The iterator does not enter linked folders by default, but is_regular_file follows a link to
    // its target, hence the second condition.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = fakes::read_file(entry.path());
    return files;
}

std::map<std::string, std::string> record_of(const fs::path& account) {
    // Empty text has to be caught before parsing, because the JSON parser throws on it.
    const std::string text = fakes::read_file(account / std::string(kImportRecordFileName));
    return text.empty() ? std::map<std::string, std::string>{} : nlohmann::json::parse(text).get<std::map<std::string, std::string>>();
}

// Noon of a local day, as a file's modification time.
void set_local_mtime(const fs::path& file, int year, int month, int day) {
    std::tm local{};
    // tm counts years from 1900 and months from zero, so 2024, 6, 15 becomes 124, 5, 15.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // Noon is far from both ends of the day, so an hour of daylight saving cannot change the date;
    // the -1 below leaves it to mktime whether that hour applies.
    local.tm_hour = 12;
    local.tm_isdst = -1;
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const std::string kCurrent = "Quorvelle录音_20250301_101010.wav";
const std::string kDone = std::string(kImportRecordFileName);

struct ImportCase {
    const char* name;
    // Runs when the account folder exists and the older one does not, just before the import.
    std::function<void(const fs::path& older, const fs::path& account)> arrange;
    // Counts the copies made by this run, not the entries in the record: an equal file already in
    // place gives 0 and still gets its entry.
    Result<std::size_t> result;
    // Files of the account folder afterwards, the record apart.
    std::map<std::string, std::string> files;
    // Compared only after a success. After an error the record must still have the text it had
    // before the run.
    std::map<std::string, std::string> record;
};

TEST(ImportOldRecordingsTest, EachCaseEndsWithItsFilesAndRecord) {
    const std::vector<ImportCase> cases = {
        {"first run", [](const fs::path& older, const fs::path&) { fakes::write_file(older / kCurrent, "a"); }, 1,
         {{"2025-03-01/" + kCurrent, "a"}},
         {{kCurrent, "2025-03-01/" + kCurrent}}},
        {"an equal file is recorded, not copied",
         [](const fs::path& older, const fs::path& account) {
             fakes::write_file(older / kCurrent, "a");
             fakes::write_file(account / "2025-03-01" / kCurrent, "a");
         },
         0, {{"2025-03-01/" + kCurrent, "a"}}, {{kCurrent, "2025-03-01/" + kCurrent}}},
        {"a different file takes the next free suffix",
         [](const fs::path& older, const fs::path& account) {
             // Both the plain name and suffix 1 are taken by other content ("b" and "c"), so "a"
             // goes to suffix 2.
             fakes::write_file(older / kCurrent, "a");
             fakes::write_file(account / "2025-03-01" / kCurrent, "b");
             fakes::write_file(account / "2025-03-01/Quorvelle录音_20250301_101010_旧录音1.wav", "c");
         },
         1,
         {{"2025-03-01/" + kCurrent, "b"},
          {"2025-03-01/Quorvelle录音_20250301_101010_旧录音1.wav", "c"},
          {"2025-03-01/Quorvelle录音_20250301_101010_旧录音2.wav", "a"}},
         {{kCurrent, "2025-03-01/Quorvelle录音_20250301_101010_旧录音2.wav"}}},
        {"days from the name, the older name and the modification time",
         [](const fs::path& older, const fs::path&) {
             fakes::write_file(older / "Quorvelle录音_2025-03-02 1.m4a", "legacy");
             fakes::write_file(older / "Quorvelle录音_notes.wav", "notes");
             // Set after the write, which would otherwise leave the current time on the file. The
             // name shows no date, so this one picks the day folder 2024-06-15.
             set_local_mtime(older / "Quorvelle录音_notes.wav", 2024, 6, 15);
         },
         2,
         {{"2025-03-02/Quorvelle录音_2025-03-02 1.m4a", "legacy"}, {"2024-06-15/Quorvelle录音_notes.wav", "notes"}},
         {{"Quorvelle录音_2025-03-02 1.m4a", "2025-03-02/Quorvelle录音_2025-03-02 1.m4a"},
          {"Quorvelle录音_notes.wav", "2024-06-15/Quorvelle录音_notes.wav"}}},
        {"part files, other names, folders and links",
         [](const fs::path& older, const fs::path& account) {
             // A partial .wav is imported while a partial .m4a is not. The suffix goes in front of
             // the whole .part.wav ending, so the copy still shows that it is partial.
             fakes::write_file(older / "Quorvelle录音_20250301_101010.part.wav", "part");
             fakes::write_file(account / "2025-03-01/Quorvelle录音_20250301_101010.part.wav", "other");
             fakes::write_file(older / "Quorvelle录音_20250301_101010.part.m4a", "skip");
             fakes::write_file(older / "备忘.wav", "skip");
             fakes::write_file(older / "Quorvelle录音_20250301.mp3", "skip");
             fs::create_directories(older / "Quorvelle录音_x.wav");
             // This lands beside the older folder. The link to it has a proper recording name, so
             // only its being a link keeps it from being imported.
             fakes::write_file(older / "../secret.wav", "outside");
             fs::create_symlink(older / "../secret.wav", older / "Quorvelle录音_20250302_000000.wav");
         },
         1,
         {{"2025-03-01/Quorvelle录音_20250301_101010.part.wav", "other"},
          {"2025-03-01/Quorvelle录音_20250301_101010_旧录音1.part.wav", "part"}},
         {{"Quorvelle录音_20250301_101010.part.wav", "2025-03-01/Quorvelle录音_20250301_101010_旧录音1.part.wav"}}},
        {"a record entry is never copied again",
         [](const fs::path& older, const fs::path& account) {
             fakes::write_file(older / kCurrent, "a");
             // The copy named here does not exist. The entry alone settles the matter, and the
             // result stays 0.
             fakes::write_file(account / kDone, R"({"Quorvelle录音_20250301_101010.wav":"2025-03-01/gone.wav"})");
         },
         0, {}, {{kCurrent, "2025-03-01/gone.wav"}}},
        {"a record with a number stops everything",
         [](const fs::path& older, const fs::path& account) {
             fakes::write_file(older / kCurrent, "a");
             // The expected file list is empty although a recording is waiting, so the record has
             // to be read before the first copy is made.
             fakes::write_file(account / kDone, R"({"x":1})");
         },
         std::unexpected(std::string(kImportRecordDamagedText)), {}, {}},
        {"a record that is not JSON stops everything",
         [](const fs::path& older, const fs::path& account) {
             fakes::write_file(older / kCurrent, "a");
             // The object is complete in itself; the text after it is what makes the record
             // damaged.
             fakes::write_file(account / kDone, R"({"x":"y"} z)");
         },
         std::unexpected(std::string(kImportRecordDamagedText)), {}, {}},
        {"a linked day folder is refused and nothing is written through it",
         [](const fs::path& older, const fs::path& account) {
             fakes::write_file(older / kCurrent, "a");
             // Lies beside the older folder, where the loop below can check that nothing arrived
             // through the link.
             fs::create_directories(older / "../elsewhere");
             fs::create_directories(account);
             fs::create_directory_symlink(older / "../elsewhere", account / "2025-03-01");
         },
         std::unexpected(std::string(kDayFolderNotPlainText)), {}, {}},
        {"no older folder", [](const fs::path&, const fs::path&) {}, 0, {}, {}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempFolder temp;
        const fs::path older = temp / "space/recordings", account = temp / "root/13800000000";
        fs::create_directories(account);
        c.arrange(older, account);
        // Read after arrange, so that a planted record counts as the state before the run.
        const std::string record_before = fakes::read_file(account / kDone);
        const auto older_before = files_below(older);
        EXPECT_EQ(import_old_recordings(account, older), c.result);
        auto files = files_below(account);
        // The record lies among the copies but is compared by itself below.
        files.erase(kDone);
        EXPECT_EQ(files, c.files);
        if (c.result)
            EXPECT_EQ(record_of(account), c.record);
        else
            EXPECT_EQ(fakes::read_file(account / kDone), record_before);
        // Holds for failures as well: no outcome may change the originals.
        EXPECT_EQ(files_below(older), older_before);
        if (fs::exists(temp / "space/elsewhere")) {
            EXPECT_TRUE(fs::is_empty(temp / "space/elsewhere"));
        }
        if (fs::exists(temp / "space/secret.wav")) {
            EXPECT_EQ(fakes::read_file(temp / "space/secret.wav"), "outside");
        }
    }
}

TEST(ImportOldRecordingsTest, RunningAgainCopiesNothingAndADeletedCopyStaysDeleted) {
    fakes::TempFolder temp;
    const fs::path older = temp / "recordings", account = temp / "13800000000";
    fakes::write_file(older / kCurrent, "a");
    fakes::write_file(older / "Quorvelle录音_2025-03-02 1.m4a", "b");
    fs::create_directories(account);
    EXPECT_EQ(import_old_recordings(account, older), 2u);
    const std::string record = fakes::read_file(account / kDone);
    // Keys in byte order: "-" sorts before "0".
    EXPECT_EQ(record, R"({"Quorvelle录音_2025-03-02 1.m4a":"2025-03-02/Quorvelle录音_2025-03-02 1.m4a",)"
                      R"("Quorvelle录音_20250301_101010.wav":"2025-03-01/Quorvelle录音_20250301_101010.wav"})");
    EXPECT_EQ(import_old_recordings(account, older), 0u);
    fs::remove(account / "2025-03-01" / kCurrent);
    EXPECT_EQ(import_old_recordings(account, older), 0u);
    EXPECT_FALSE(fs::exists(account / "2025-03-01" / kCurrent));
    EXPECT_EQ(fakes::read_file(account / kDone), record);
}

TEST(ImportOldRecordingsTest, AFileThatGrowsDuringTheCopyIsNotImported) {
    fakes::TempFolder temp;
    const fs::path older = temp / "recordings", account = temp / "13800000000";
    // 4 << 20 bytes are 4 MiB, which gives the writer time to append while the copy is running.
    fakes::write_file(older / kCurrent, std::string(4 << 20, 'r'));
    fs::create_directories(account);
    // The writer appends from before the import lists the folder until it has returned, a bounded
    // amount so that the copy always reaches the end.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::ofstream out(older / kCurrent, std::ios::binary | std::ios::app);
        // At most 16384 times 16 bytes, 256 KiB in all. Each flush hands the new bytes to the
        // system, so the import can see the file grow.
        for (int i = 0; i < 16384 && !done; ++i) {
            out.write("0123456789abcdef", 16);
            out.flush();
        }
    });
    auto imported = import_old_recordings(account, older);
    // Stops the writer early, and the join has to come before the assertions: a failed ASSERT
    // returns at once, and destroying a thread that is still joinable ends the program.
    done = true;
    writer.join();
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), "旧录音未能导入，原文件仍保留：旧录音正在变化，请结束录音后重试导入");
    // The day folder has been made by now, but no partial copy may remain in it.
    EXPECT_TRUE(fs::is_empty(account / "2025-03-01"));
    // Without an entry a later run will try this recording again.
    EXPECT_FALSE(fs::exists(account / kDone));
    EXPECT_GE(fs::file_size(older / kCurrent), std::uintmax_t{4 << 20});
}

// A run killed at any point leaves what the next run completes: every older file once in its day
// folder with its content, and no second copy of any.
TEST(ImportOldRecordingsTest, ARunKilledMidwayIsCompletedWithoutDuplicates) {
    fakes::TempFolder temp;
    const fs::path older = temp / "recordings", account = temp / "13800000000";
    for (int i = 0; i < 120; ++i) {
        // The day repeats after 28 files and the second after 60, together only after 420, so the
        // 120 names all differ. For i = 65 the name has 20250310 and 101005.
        const std::string name = fmt::format("Quorvelle录音_202503{:02}_1010{:02}.wav", 1 + i % 28, i % 60);
        // The letter repeats after 26 files; the number in front makes each content unique, so two
        // swapped copies would be noticed.
        const std::string content = fmt::format("{:04}", i) + std::string(256 << 10, static_cast<char>('a' + i % 26));
        fakes::write_file(older / name, content);
    }
    fs::create_directories(account);
    const auto older_files = files_below(older);
    // Nothing is cleared between the rounds. The second run starts from what the first kill left
    // and is itself stopped later on.
    for (std::size_t entries_before_kill : {1u, 40u}) {
        SCOPED_TRACE(entries_before_kill);
        // SIGKILL ends a whole process, so the import needs one of its own.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test: _exit ends it at once, and temp is cleaned up
        // by the parent alone.
        if (child == 0) {
            (void)import_old_recordings(account, older);
            ::_exit(0);
        }
        // Killed once the record names at least this many files (or the run ended first).
        for (int i = 0; i < 4000; ++i) {
            const std::string text = fakes::read_file(account / kDone);
            std::size_t count = 0;
            // Quote, colon, quote stands once in each entry of the compact JSON, between name and
            // path, so counting it gives the entries without parsing.
            for (std::size_t at = text.find("\":\""); at != std::string::npos; at = text.find("\":\"", at + 1))
                ++count;
            if (count >= entries_before_kill)
                break;
            int status = 0;
            // WNOHANG makes this a look and not a wait. Getting the child's id back means that the
            // run ended before the wanted count was seen.
            if (::waitpid(child, &status, WNOHANG) == child)
                break;
            // With at most 4000 looks the test cannot hang; after the last one the child is killed
            // whatever the count.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // How many files are left depends on when the kills struck, so only success is checked here
    // and not the number.
    auto finished = import_old_recordings(account, older);
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_EQ(import_old_recordings(account, older), 0u);

    const auto record = record_of(account);
    std::map<std::string, std::string> copies;
    // A killed run cannot tidy up after itself, so files starting with .导入- may remain and do not
    // count as copies.
    for (const auto& [path, content] : files_below(account))
        if (path != kDone && !fs::path(path).filename().string().starts_with(".导入-"))
            copies[path] = content;
    ASSERT_EQ(record.size(), older_files.size());
    // A second copy under a suffix would make this number larger than that of the originals.
    EXPECT_EQ(copies.size(), older_files.size());
    for (const auto& [name, content] : older_files) {
        ASSERT_TRUE(record.contains(name)) << name;
        // The day is cut out of the name by byte positions after the prefix: 20250310 gives 2025,
        // 03 and 10, and so 2025-03-10/ with the full name behind it.
        EXPECT_EQ(record.at(name), name.substr(std::string("Quorvelle录音_").size(), 4) + "-" +
                                       name.substr(std::string("Quorvelle录音_").size() + 4, 2) + "-" +
                                       name.substr(std::string("Quorvelle录音_").size() + 6, 2) + "/" + name);
        // A missing copy reads as empty text through operator[] and fails the comparison.
        EXPECT_EQ(copies[record.at(name)], content) << name;
    }
}

}  // namespace
}  // namespace quorvelle::recording
