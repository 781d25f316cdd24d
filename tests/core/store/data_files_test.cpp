#include "store/data_files.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "fakes/temp_folder.h"
#include "util/io_errors.h"
#include "util/private_files.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tmp-"))
            names.push_back(name);
    }
    return names;
}

TEST(AtomicWriteTest, WritesAndReplacesWithoutLeavingATemporaryFile) {
    TempFolder temp;
    const fs::path target = temp / "nested/data-home.txt";
    ASSERT_TRUE(util::write_text_atomically(target, "第一版").has_value());
    EXPECT_EQ(read_file(target), "第一版");
    ASSERT_TRUE(util::write_text_atomically(target, "second").has_value());
    EXPECT_EQ(read_file(target), "second");
    ASSERT_TRUE(util::write_text_atomically(target, "").has_value());
    EXPECT_EQ(read_file(target), "");
    EXPECT_TRUE(leftovers(target.parent_path()).empty());
}

TEST(AtomicWriteTest, APathWithoutAFileNameIsRefused) {
    for (const fs::path& path : {fs::path(), fs::path("/"), fs::path("/tmp/..")}) {
        auto written = util::write_text_atomically(path, "x");
        ASSERT_FALSE(written.has_value()) << path;
        EXPECT_EQ(written.error(), "数据路径无效") << path;
    }
}

TEST(AtomicWriteTest, AFailedRenameLeavesTheTargetAndRemovesTheTemporaryFile) {
    TempFolder temp;
    // A folder with content cannot be replaced by a file.
    const fs::path target = temp / "settings.json";
    write_file(target / "inside.txt", "kept");
    auto written = util::write_text_atomically(target, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
    EXPECT_EQ(read_file(target / "inside.txt"), "kept");
    EXPECT_TRUE(leftovers(temp.path()).empty());
}

TEST(AtomicWriteTest, AKilledWriterLeavesTheOldOrTheNewFileWhole) {
    TempFolder temp;
    const fs::path target = temp / "data-home-move.json";
    // Large enough that a kill often lands in the middle of writing one.
    const std::string first(256 * 1024, 'a');
    const std::string second(384 * 1024, 'b');
    ASSERT_TRUE(util::write_text_atomically(target, first).has_value());

    std::mt19937 random(20250101);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned n = 0;; ++n)
                (void)util::write_text_atomically(target, n % 2 == 0 ? second : first);
        }
        usleep(static_cast<useconds_t>(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string content = read_file(target);
        ASSERT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes";
    }
}

TEST(InUseErrorTest, ClassifiesTheErrorsOfAnOccupiedFile) {
    const std::vector<std::pair<std::errc, bool>> cases = {
        {std::errc::permission_denied, true},
        {std::errc::operation_not_permitted, true},
        {std::errc::device_or_resource_busy, true},
        {std::errc::text_file_busy, true},
        {std::errc::timed_out, true},
        {std::errc::no_such_file_or_directory, false},
        {std::errc::io_error, false},
        {std::errc::broken_pipe, false},
        {std::errc::directory_not_empty, false},
        {std::errc::no_space_on_device, false},
    };
    for (const auto& [code, in_use] : cases)
        EXPECT_EQ(is_file_in_use_error(std::make_error_code(code)), in_use)
            << std::make_error_code(code).message();
}

struct RetryCase {
    std::string name;
    std::vector<std::errc> failures;  // what the attempts fail with before one succeeds
    bool succeeds_afterwards;
    bool ok;
    int attempts;
    std::vector<int> pauses_ms;
};

class RemoveWithRetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RemoveWithRetryTest, FollowsTheRetrySchedule) {
    TempFolder temp;
    const fs::path path = temp / "recording.wav";
    write_file(path, "busy");
    const RetryCase& c = GetParam();
    int attempts = 0;
    std::vector<int> pauses;
    RetryHooks hooks;
    hooks.remove = [&](const fs::path&) -> std::error_code {
        const auto index = static_cast<std::size_t>(attempts++);
        if (index < c.failures.size())
            return std::make_error_code(c.failures[index]);
        if (c.succeeds_afterwards)
            return {};
        return std::make_error_code(std::errc::device_or_resource_busy);
    };
    hooks.pause = [&](std::chrono::milliseconds pause) { pauses.push_back(static_cast<int>(pause.count())); };

    auto removed = remove_path_with_retry(path, hooks);
    EXPECT_EQ(removed.has_value(), c.ok);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(pauses, c.pauses_ms);
    if (!c.ok) {
        const std::errc last = static_cast<std::size_t>(c.attempts) <= c.failures.size()
                                   ? c.failures[static_cast<std::size_t>(c.attempts) - 1]
                                   : std::errc::device_or_resource_busy;
        EXPECT_EQ(removed.error(), util::io_error_text(std::make_error_code(last)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, RemoveWithRetryTest,
    ::testing::Values(
        RetryCase{"FreeAtOnce", {}, true, true, 1, {}},
        RetryCase{"FreedOnTheThirdAttempt",
                  {std::errc::device_or_resource_busy, std::errc::permission_denied},
                  true,
                  true,
                  3,
                  {40, 80}},
        RetryCase{
            "StillInUseAfterEightAttempts", {}, false, false, 8, {40, 80, 120, 160, 200, 240, 280, 320}},
        RetryCase{"AnotherErrorStopsAtOnce",
                  {std::errc::device_or_resource_busy, std::errc::io_error},
                  true,
                  false,
                  2,
                  {40}},
        RetryCase{"GoneMeanwhile",
                  {std::errc::text_file_busy, std::errc::no_such_file_or_directory},
                  true,
                  true,
                  2,
                  {40}}),
    [](const auto& info) { return info.param.name; });

TEST(RemoveWithRetryTest, RemovesFilesAndWholeFoldersAndAcceptsMissingPaths) {
    TempFolder temp;
    write_file(temp / "profile/backups/a.db", "a");
    write_file(temp / "profile/.owner", "id");
    write_file(temp / "single.txt", "x");
    EXPECT_TRUE(remove_path_with_retry(temp / "profile").has_value());
    EXPECT_TRUE(remove_path_with_retry(temp / "single.txt").has_value());
    EXPECT_TRUE(remove_path_with_retry(temp / "never-there").has_value());
    EXPECT_FALSE(fs::exists(temp / "profile"));
    EXPECT_FALSE(fs::exists(temp / "single.txt"));

    // A link is removed itself; what it points at stays.
    write_file(temp / "kept/file.txt", "kept");
    fs::create_directory_symlink(temp / "kept", temp / "link");
    EXPECT_TRUE(remove_path_with_retry(temp / "link").has_value());
    EXPECT_EQ(read_file(temp / "kept/file.txt"), "kept");
}

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

// A data home with everything a move meets.
void build_data_home(const fs::path& root) {
    for (const char* file : {"tivelark.db",
                             ".owner",
                             "notes/a.txt",
                             "录音/2025-01-01/a.wav",
                             "profiles/p1/tivelark.db",
                             "sub/keep.txt",
                             "tivelark.db-wal",
                             "tivelark.db-shm",
                             "sub/old.db-journal",
                             "sub/LOCK",
                             "sub/lockfile",
                             "data-home.txt",
                             "data-home-move.json",
                             ".quorvelle-moving",
                             "Cache/index",
                             "sub/cache/entry",
                             "sub/GPUCache/x",
                             "Local Storage/leveldb/000003.log",
                             "EBWebView/Default/Cookies",
                             "profiles/p1/Code Cache/js/1",
                             "session-locked/tivelark.db",
                             "relocate-hold-locked"})
        write_file(root / file, file);
}

TEST(CopyDataDirTreeTest, CopiesDataAndSkipsCachesLocksAndSideFilesAtEveryDepth) {
    TempFolder temp;
    build_data_home(temp / "from");
    ASSERT_TRUE(copy_data_dir_tree(temp / "from", temp / "to", false).has_value());
    EXPECT_EQ(files_under(temp / "to"),
              (std::set<std::string>{"tivelark.db", ".owner", "notes/a.txt", "录音/2025-01-01/a.wav",
                                     "profiles/p1/tivelark.db", "sub/keep.txt"}));
    EXPECT_EQ(read_file(temp / "to/录音/2025-01-01/a.wav"), "录音/2025-01-01/a.wav");
}

TEST(CopyDataDirTreeTest, SkipsNamesIgnoringAsciiCaseOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Cache", true},           {"cache", true},         {"CODE CACHE", true},
        {"indexeddb", true},       {"Lock", true},          {"x-wal", true},
        {"x-shm", true},           {"x-journal", true},     {"session-locked", true},
        {"Session-Locked", false}, {"data-home.txt", true}, {"Data-Home.txt", false},
        {"x-JOURNAL", false},      {"caches", false},       {"tivelark.db", false},
        {"录音", false},
    };
    for (const auto& [name, skipped] : cases)
        EXPECT_EQ(is_skipped_data_entry(name), skipped) << name;
}

TEST(CopyDataDirTreeTest, ALinkAnywhereStopsTheCopy) {
    for (const char* place : {"link", "notes/deep/link"}) {
        TempFolder temp;
        build_data_home(temp / "from");
        write_file(temp / "outside/secret.txt", "secret");
        fs::create_directories((temp / "from" / place).parent_path());
        fs::create_directory_symlink(temp / "outside", temp / "from" / place);
        auto copied = copy_data_dir_tree(temp / "from", temp / "to", false);
        ASSERT_FALSE(copied.has_value()) << place;
        EXPECT_EQ(copied.error(), "数据目录包含不支持的链接或特殊文件，已停止更改位置");
        EXPECT_FALSE(fs::exists(temp / "to" / place / "secret.txt"));
    }
}

struct UncopyableCase {
    std::string name;
    std::string file;  // made impossible to write at the destination
    bool copy_fails;
};

class UncopyableFileTest : public ::testing::TestWithParam<UncopyableCase> {};

TEST_P(UncopyableFileTest, StopsOnlyForEssentialFilesOrInsideRecordings) {
    TempFolder temp;
    build_data_home(temp / "from");
    write_file(temp / "from/.legacy-data-owner", "id");
    // A folder where the file should go makes its copy fail.
    fs::create_directories(temp / "to" / GetParam().file / "blocker");
    auto copied = copy_data_dir_tree(temp / "from", temp / "to", false);
    EXPECT_EQ(!copied.has_value(), GetParam().copy_fails);
    if (GetParam().copy_fails) {
        EXPECT_TRUE(copied.error().starts_with(
            fmt::format("无法复制 {}：", (temp / "from" / GetParam().file).string())))
            << copied.error();
    } else {
        EXPECT_TRUE(fs::exists(temp / "to/tivelark.db"));
        EXPECT_TRUE(fs::exists(temp / "to/notes/a.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, UncopyableFileTest,
                         ::testing::Values(UncopyableCase{"OrdinaryFile", "sub/keep.txt", false},
                                           UncopyableCase{"Database", "tivelark.db", true},
                                           UncopyableCase{"OwnerMarker", ".owner", true},
                                           UncopyableCase{"LegacyMarker", ".legacy-data-owner", true},
                                           UncopyableCase{"Recording", "录音/2025-01-01/a.wav", true}),
                         [](const auto& info) { return info.param.name; });

TEST(CopyDataDirTreeTest, StrictModeStopsForAnyFile) {
    TempFolder temp;
    build_data_home(temp / "from");
    fs::create_directories(temp / "to/sub/keep.txt/blocker");
    EXPECT_FALSE(copy_data_dir_tree(temp / "from", temp / "to", true).has_value());
}

TEST(CopyFileAtomicallyTest, CopiesBytesAndReplacesOnlyWhenComplete) {
    TempFolder temp;
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    write_file(temp / "source.db", bytes);
    write_file(temp / "copy.db", "older copy");
    ASSERT_TRUE(util::copy_file_atomically(temp / "source.db", temp / "copy.db").has_value());
    EXPECT_EQ(read_file(temp / "copy.db"), bytes);

    auto missing = util::copy_file_atomically(temp / "absent.db", temp / "copy.db");
    EXPECT_FALSE(missing.has_value());
    EXPECT_EQ(read_file(temp / "copy.db"), bytes);
    EXPECT_TRUE(leftovers(temp.path()).empty());
}

}  // namespace
}  // namespace quorvelle::store
