/*
 * Runs the log functions against temporary folders: appends that rotate the file by size, a reader
 * that returns the latest parsed lines, and the queue that hands records to a writer thread. The
 * rotation tests fill the log with filler of a chosen size, append, then compare the numbered
 * generations on disk. The queue tests hold the writer inside its first append, so the number of
 * free slots is known while senders offer more. Order matters in them: senders must go away or the
 * writer must be stopped, and a held append must be released, before the written records are read.
 */
#include "shell/diagnostics_log.h"

#include <future>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/local_stamps.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;
using nlohmann::json;

// Filler of `size` bytes made of non-JSON lines, so that the reader would skip it.
std::string filler(std::uintmax_t size) {
    // For size 250 the feeds land at 99, 199 and 249. The closing feed keeps a record appended
    // later on a line of its own; size 0 skips it because back() on an empty string is undefined.
    std::string text(size, 'x');
    for (std::size_t i = 99; i < text.size(); i += 100)
        text[i] = '\n';
    if (!text.empty())
        text.back() = '\n';
    return text;
}

// Lines come back without their feeds, and a final feed adds no empty line: "a\nb\n" gives two
// entries, and so does "a\nb".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        // Without a further feed, find returns npos and the count is far too large, but substr
        // cuts it at the end of the text.
        lines.push_back(text.substr(start, feed - start));
        start = feed == std::string::npos ? text.size() : feed + 1;
    }
    return lines;
}

// Uses the error_code overload, so an unreadable size becomes nullopt instead of an exception.
std::optional<std::uintmax_t> size_of(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

struct ThresholdCase {
    const char* name;
    // Bytes of filler in the log before the first append.
    std::uintmax_t initial_size;
    int appends;
    bool rotated;             // whether "tivelark.log.1" holds the original log afterwards
    std::size_t final_lines;  // event lines in the current log
};

// GoogleTest finds this overload by argument lookup and prints the case name on failure instead of
// the raw bytes of the struct.
void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class RotationThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

// Traced for a log one byte under the limit and two appends: the first line still fits the rule
// and carries the file past the limit, the second finds it too large and rotates. Generation 1
// then holds the filler plus one line and the current log one line, which makes the two appends.
TEST_P(RotationThresholdTest, TheSizeIsCheckedBeforeEachAppend) {
    const auto& c = GetParam();
    TempFolder folder;
    const fs::path log = diagnostics_log_path(folder.path());
    const std::string original = filler(c.initial_size);
    write_file(log, original);

    for (int i = 0; i < c.appends; ++i)
        append_diagnostic_event(folder.path(), "test.line", {{"n", i}});

    const std::string current = read_file(log);
    if (c.rotated) {
        const std::string first = read_file(diagnostics_log_path(folder.path(), 1));
        // An ASSERT, because substr below throws when the file is shorter than the filler.
        ASSERT_TRUE(first.starts_with(original));
        // Lines written before the rotation went with the log, the rest start the new one.
        EXPECT_EQ(split_lines(first.substr(original.size())).size() + c.final_lines,
                  static_cast<std::size_t>(c.appends));
        EXPECT_EQ(split_lines(current).size(), c.final_lines);
    } else {
        EXPECT_FALSE(fs::exists(diagnostics_log_path(folder.path(), 1)));
        ASSERT_TRUE(current.starts_with(original));
        EXPECT_EQ(split_lines(current.substr(original.size())).size(), c.final_lines);
    }
    // Whichever file took the earlier lines, the newest event is in the current log: after three
    // appends its n is 2.
    EXPECT_EQ(read_recent_log_events(folder.path(), 1).at(0)["context"]["n"], c.appends - 1);
}

// The sizes sit on both sides of the limit to pin the comparison: limit - 1 still takes a line,
// the limit itself already rotates. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RotationThresholdTest,
    ::testing::Values(ThresholdCase{"just_below_takes_the_line", kLogRotationBytes - 1, 1, false, 1},
                      ThresholdCase{"just_below_rotates_on_the_line_after", kLogRotationBytes - 1, 2, true,
                                    1},
                      ThresholdCase{"exactly_the_limit_rotates_first", kLogRotationBytes, 1, true, 1},
                      ThresholdCase{"above_the_limit_rotates_first", kLogRotationBytes + 10, 1, true, 1},
                      ThresholdCase{"a_missing_log_is_started", 0, 3, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Generation 3 is the oldest and is lost on rotation even when nothing moves into its place, as in
// the case that starts with only "three". A gap is not closed either: with 1 and 3 present, "one"
// moves to 2 and 3 stays empty.
TEST(DiagnosticsLogTest, RotationShiftsTheGenerationsThatExist) {
    struct Case {
        std::map<int, std::string> before;  // rotated generation -> content
        std::map<int, std::string> after;   // 0 stands for the original current log
    };
    // Too large for the table, so the expected content "log" stands for it in the comparison
    // below.
    const std::string full = filler(kLogRotationBytes);
    for (const Case& c : {
             Case{{{1, "one"}, {3, "three"}}, {{1, "log"}, {2, "one"}}},
             Case{{{1, "one"}, {2, "two"}, {3, "three"}}, {{1, "log"}, {2, "one"}, {3, "two"}}},
             Case{{{3, "three"}}, {{1, "log"}}},
             Case{{}, {{1, "log"}}},
         }) {
        TempFolder folder;
        write_file(diagnostics_log_path(folder.path()), full);
        for (const auto& [generation, content] : c.before)
            write_file(diagnostics_log_path(folder.path(), generation), content);

        append_diagnostic_event(folder.path(), "test.rotated", json::object());

        // Walks through each possible generation, not just those in the table, so a file left
        // behind by the shift fails the test too.
        for (int generation = 1; generation <= kRotatedLogFiles; ++generation) {
            const fs::path path = diagnostics_log_path(folder.path(), generation);
            const auto expected = c.after.find(generation);
            if (expected == c.after.end())
                EXPECT_FALSE(fs::exists(path)) << path;
            else
                EXPECT_EQ(read_file(path), expected->second == "log" ? full : expected->second) << path;
        }
        EXPECT_EQ(split_lines(read_file(diagnostics_log_path(folder.path()))).size(), 1u);
    }
}

// The oldest generation has to be removed before anything is renamed. When that fails, "one" must
// still be generation 1 and no generation 2 may appear; a shift begun at the wrong end would leave
// the set half moved.
TEST(DiagnosticsLogTest, AnUndeletableOldestLogStopsRotationAndDropsEveryLine) {
    TempFolder folder;
    const fs::path log = diagnostics_log_path(folder.path());
    const std::string full = filler(kLogRotationBytes);
    write_file(log, full);
    write_file(diagnostics_log_path(folder.path(), 1), "one");
    // A folder with something in it cannot be removed as a file.
    write_file(diagnostics_log_path(folder.path(), 3) / "held", "x");

    for (int i = 0; i < 3; ++i)
        append_diagnostic_event(folder.path(), "test.dropped", json::object());

    // Three appends added nothing: a log at its limit does not grow while rotation is blocked.
    EXPECT_EQ(read_file(log), full);
    EXPECT_EQ(read_file(diagnostics_log_path(folder.path(), 1)), "one");
    EXPECT_FALSE(fs::exists(diagnostics_log_path(folder.path(), 2)));
    EXPECT_TRUE(fs::is_directory(diagnostics_log_path(folder.path(), 3)));
}

// The base path is a regular file, so no folder can be made below it. The append reports nothing
// to its caller, and the reader treats the unusable path like an empty log.
TEST(DiagnosticsLogTest, AFolderThatCannotHoldLogsDropsTheLineQuietly) {
    TempFolder folder;
    write_file(folder / "data", "a file, not a folder");
    append_diagnostic_event(folder / "data", "test.dropped", json::object());
    EXPECT_EQ(read_file(folder / "data"), "a file, not a folder");
    EXPECT_TRUE(read_recent_log_events(folder / "data", 10).empty());
}

// Local time with a numeric offset, never "Z", and a fraction of zero, three, six or nine digits.
// It has no anchors, so it can be set into the larger patterns below.
const char* const kAtPattern =
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d{2}:\d{2})";

// Capitals sort before small letters in byte order, hence "Beta", "z", "zeta", "été" outside and
// "B", "a", "y" inside. The object within the array is sorted as well, p before q.
TEST(DiagnosticsLogTest, ALineIsCompactJsonWithKeysInByteOrderAtEveryDepth) {
    TempFolder folder;
    json context = json::object();
    context["zeta"] = 1;
    context["été"] = "été";  // non-ASCII bytes sort after every ASCII key
    context["Beta"] = json{{"y", true}, {"a", nullptr}, {"B", json::array({json{{"q", 1}, {"p", 2.5}}})}};
    // A raw feed inside a value would split the record over two lines, and the reader works line
    // by line; it has to be written as a backslash and an n.
    context["z"] = "line\nbreak";
    append_diagnostic_event(folder.path(), "app.exit_committed", context);

    const std::string text = read_file(diagnostics_log_path(folder.path()));
    // regex_match must cover the whole text, so this also proves that exactly one line was written
    // and that it ends in a feed.
    const std::regex line(std::string(R"(^\{"at":")") + kAtPattern +
                          R"(","context":\{"Beta":\{"B":\[\{"p":2\.5,"q":1\}\],"a":null,"y":true\},)"
                          R"("z":"line\\nbreak","zeta":1,"été":"été"\},"event":"app\.exit_committed"\}\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The context key stays in the line as {} and is neither left out nor written as null.
TEST(DiagnosticsLogTest, AnEmptyContextIsWrittenAsAnEmptyObject) {
    TempFolder folder;
    append_diagnostic_event(folder.path(), "app.clean_shutdown", json::object());
    const std::string text = read_file(diagnostics_log_path(folder.path()));
    const std::regex line(std::string(R"(^\{"at":")") + kAtPattern +
                          R"(","context":\{\},"event":"app\.clean_shutdown"\}\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

struct FractionCase {
    const char* name;
    std::int64_t nanoseconds;
    const char* fraction;
};

void PrintTo(const FractionCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeTextTest : public ::testing::TestWithParam<FractionCase> {};

// The digits come in groups of three, as few as show the value exactly: 350'700'000 ns is no whole
// number of milliseconds, so it takes six digits, and 417'830'900 ns takes nine with its closing
// zeros kept.
TEST_P(TimeTextTest, FractionHasTheFewestOfThreeSixOrNineDigits) {
    const auto& c = GetParam();
    // 2025-03-01T00:30:00Z; local offsets are whole minutes, so the seconds read 00 everywhere.
    const auto instant = std::chrono::sys_seconds(std::chrono::seconds(1740789000)) +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::nanoseconds(c.nanoseconds));
    // Needs a named string that outlives the match, which only holds iterators into it.
    const std::string text = store::local_rfc3339(instant);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match, std::regex(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00((?:\.\d+)?)[+-]\d{2}:\d{2}$)")))
        << text;
    EXPECT_EQ(match[1].str(), c.fraction);
}

INSTANTIATE_TEST_SUITE_P(Fractions, TimeTextTest,
                         ::testing::Values(FractionCase{"whole_second", 0, ""},
                                           FractionCase{"milliseconds", 250'000'000, ".250"},
                                           FractionCase{"one_millisecond", 1'000'000, ".001"},
                                           FractionCase{"microseconds", 350'700'000, ".350700"},
                                           FractionCase{"one_microsecond", 1'000, ".000001"},
                                           FractionCase{"nanoseconds", 417'830'900, ".417830900"},
                                           FractionCase{"one_nanosecond", 1, ".000000001"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The count is of lines, not of parsed events. With count 2 the last two lines are "not json" and
// n = 5, so just 5 comes back; count 3 reaches n = 3 as well. A count beyond the file gives what
// there is.
TEST(DiagnosticsLogTest, TheReaderGivesTheLastLinesThatParseOldestFirst) {
    TempFolder folder;
    write_file(diagnostics_log_path(folder.path()), "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\nnot json\n{\"n\":5}\n");
    struct Case {
        std::size_t count;
        std::vector<int> numbers;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {5}}, Case{2, {5}}, Case{3, {3, 5}}, Case{5, {1, 2, 3, 5}},
                          Case{100, {1, 2, 3, 5}}}) {
        std::vector<int> numbers;
        for (const json& event : read_recent_log_events(folder.path(), c.count))
            numbers.push_back(event["n"].get<int>());
        EXPECT_EQ(numbers, c.numbers) << "count " << c.count;
    }
}

// A record whose closing feed is absent still counts as the last line, and a folder without logs
// gives an empty list rather than an error.
TEST(DiagnosticsLogTest, TheReaderTakesALastLineWithoutItsLineFeedAndIgnoresMissingLogs) {
    TempFolder folder;
    EXPECT_TRUE(read_recent_log_events(folder.path(), 10).empty());
    write_file(diagnostics_log_path(folder.path()), "{\"n\":1}\n{\"n\":2}");
    const auto events = read_recent_log_events(folder.path(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], json({{"n", 2}}));
}

TEST(DiagnosticsLogTest, LinesFromManyThreadsNeverInterleaveAcrossRotations) {
    TempFolder folder;
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 150;
    // About 1.2 MB in all: the log rotates twice while the threads write.
    const std::string pad(900, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The folder and
        // the padding may be references, as both outlive the joins below.
        threads.emplace_back([&folder, &pad, t] {
            for (int i = 0; i < kLinesEach; ++i)
                append_diagnostic_event(folder.path(), "test.thread",
                                        {{"thread", t}, {"seq", i}, {"pad", pad}});
        });
    }
    for (auto& thread : threads)
        thread.join();

    // The sequence number expected next from each thread. It carries on from file to file, so a
    // line lost or swapped at a rotation shows up.
    std::vector<int> next(kThreads, 0);
    int total = 0;
    // From the oldest generation down to 0, the current log, which is the order the lines were
    // written in.
    for (int generation = kRotatedLogFiles; generation >= 0; --generation) {
        const fs::path path = diagnostics_log_path(folder.path(), generation);
        if (!fs::exists(path))
            continue;
        // A file is rotated only once it has reached the limit, and the line that took it there is
        // about 1,000 bytes, so it can't exceed the limit by 2,000.
        if (generation > 0) {
            EXPECT_GE(*size_of(path), kLogRotationBytes);
            EXPECT_LT(*size_of(path), kLogRotationBytes + 2000);
        }
        for (const std::string& line : split_lines(read_file(path))) {
            // With exceptions off, a torn line gives a discarded value that the next check
            // reports.
            const json event = json::parse(line, nullptr, false);
            ASSERT_FALSE(event.is_discarded()) << line.substr(0, 80);
            const int t = event["context"]["thread"].get<int>();
            EXPECT_EQ(event["context"]["seq"].get<int>(), next[t]++);
            EXPECT_EQ(event["context"]["pad"], pad);
            ++total;
        }
    }
    EXPECT_EQ(total, kThreads * kLinesEach);
    // Proves that two rotations took place, without which the test would say little about them.
    EXPECT_TRUE(fs::exists(diagnostics_log_path(folder.path(), 2)));
}

// A writer whose appends wait on the first record until the test lets them go, like a slow disk.
struct BlockedAppend {
    // Fulfilled when the first record arrives, so the test knows that the writer has taken it off
    // the queue.
    std::promise<void> entered;
    std::promise<void> release;
    // Must stay below release: members are initialised in the order of declaration, and this one
    // takes its future.
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> written;  // read only after the writer has ended

    // The returned function keeps a pointer to this object, so the object has to be declared
    // before the writer and outlive it.
    DiagnosticsWriter::Append append() {
        return [this](const DiagnosticRecord& record) {
            // True for the first record only, since its name is stored after the wait. A second
            // set_value on the same promise would throw.
            if (written.empty()) {
                entered.set_value();
                released.wait();
            }
            written.push_back(record.event);
        };
    }
};

// Both ends are included: numbered(1, 3) gives three names.
std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i)
        names.push_back("test.e" + std::to_string(i));
    return names;
}

TEST(DiagnosticsQueueTest, AFullQueueDropsTheNextRecordAndKeepsTheOrder) {
    BlockedAppend disk;
    auto channel = open_diagnostics_queue();
    DiagnosticsWriter writer(std::move(channel.receiver), disk.append());
    {
        // Takes the sender out of the channel, so that the end of this block leaves no sender
        // alive.
        const DiagnosticsSender sender = std::move(channel.sender);
        ASSERT_TRUE(sender.queue_diagnostic_event("test.e0", json::object()));
        // Without this wait e0 might still take up a slot, and the count of 64 that fit would
        // depend on timing.
        disk.entered.get_future().wait();  // the writer holds e0; the queue is empty again

        for (const std::string& name : numbered(1, 64))
            EXPECT_TRUE(sender.queue_diagnostic_event(name, json::object())) << name;
        EXPECT_FALSE(sender.queue_diagnostic_event("test.e65", json::object()));
        // A copy shares the same full queue and gains no slot of its own; its end does not close
        // the queue while the other sender lives.
        EXPECT_FALSE(DiagnosticsSender(sender).queue_diagnostic_event("test.e66", json::object()));
        // Has to come before the join, or the writer would stay in its first append for good.
        disk.release.set_value();
    }
    // The last sender is gone: the writer drains the queue and ends by itself.
    writer.join();
    EXPECT_EQ(disk.written, numbered(0, 64));
}

TEST(DiagnosticsQueueTest, StoppingWritesWhatWasQueuedDropsTheRestAndNeverWaitsForSenders) {
    BlockedAppend disk;
    auto channel = open_diagnostics_queue();
    const DiagnosticsSender sender = channel.sender;
    {
        DiagnosticsWriter writer(std::move(channel.receiver), disk.append());
        ASSERT_TRUE(sender.queue_diagnostic_event("test.e0", json::object()));
        disk.entered.get_future().wait();
        for (const std::string& name : numbered(1, 3))
            ASSERT_TRUE(sender.queue_diagnostic_event(name, json::object()));
        // Returns while the writer is still held in e0, so it only closes the queue and does not
        // wait. From here on e4 is refused although slots are free, yet e1 to e3 are still
        // written.
        writer.stop();
        EXPECT_FALSE(sender.queue_diagnostic_event("test.e4", json::object()));
        // The writer's destructor at the end of the block waits for the thread, which needs this
        // release to finish.
        disk.release.set_value();
    }  // destroyed while two senders still exist
    EXPECT_EQ(disk.written, numbered(0, 3));
    EXPECT_FALSE(sender.queue_diagnostic_event("test.e5", json::object()));
}

// The queue ends when its count of live senders reaches zero. One counted too many would leave the
// join below hanging; one too few would close the queue before "test.kept" gets in.
TEST(DiagnosticsQueueTest, CopiesMovesAndAssignmentsOfSendersCountEachLiveSenderOnce) {
    auto channel = open_diagnostics_queue();
    std::vector<std::string> written;
    DiagnosticsWriter writer(std::move(channel.receiver),
                             [&written](const DiagnosticRecord& record) { written.push_back(record.event); });
    DiagnosticsSender kept = channel.sender;
    {
        DiagnosticsSender moved = std::move(kept);  // a moved-from sender no longer counts
        // Starts on a different queue, so the assignment below must give up that one and join this
        // one.
        DiagnosticsSender replaced = open_diagnostics_queue().sender;
        replaced = moved;
        // The sender that was in the channel is given up here. With the end of the block only the
        // channel's new sender remains.
        channel.sender = std::move(replaced);
    }
    EXPECT_FALSE(kept.queue_diagnostic_event("test.moved_from", json::object()));
    ASSERT_TRUE(channel.sender.queue_diagnostic_event("test.kept", json::object()));
    { const DiagnosticsSender last = std::move(channel.sender); }
    writer.join();
    EXPECT_EQ(written, std::vector<std::string>{"test.kept"});
}

TEST(DiagnosticsQueueTest, TheWriterAppendsToItsFolderInQueueOrderAndEndsWithItsSenders) {
    TempFolder folder;
    auto channel = open_diagnostics_queue();
    DiagnosticsWriter writer(std::move(channel.receiver), folder.path());
    constexpr int kThreads = 4;
    constexpr int kEach = 10;  // 40 in all: the queue never fills
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns a copy of the sender, which goes away with the thread; the channel's
        // own is dropped just after the loop. The writer can therefore end once the last thread
        // has.
        threads.emplace_back([sender = channel.sender, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(sender.queue_diagnostic_event("test.queued", {{"thread", t}, {"seq", i}}));
        });
    }
    { const DiagnosticsSender gone = std::move(channel.sender); }
    for (auto& thread : threads)
        thread.join();
    writer.join();

    // Asks for more than the 40 expected, so that surplus lines would show up too.
    const auto events = read_recent_log_events(folder.path(), 100);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const json& event : events) {
        EXPECT_EQ(event["event"], "test.queued");
        // Threads may mix in any order, but the records of one thread keep theirs.
        EXPECT_EQ(event["context"]["seq"].get<int>(), next[event["context"]["thread"].get<int>()]++);
    }
}

TEST(DiagnosticsLogTest, BothDiagnosticsReachTheLogThroughTheCommandInterface) {
    TempFolder folder;
    auto channel = open_diagnostics_queue();
    {
        DiagnosticsWriter writer(std::move(channel.receiver), folder.path());
        DirectDiagnostics direct(folder.path());
        // Holds the only sender left and is declared after the writer, so it is destroyed first.
        // The writer then drains the queue and ends.
        QueuedDiagnostics queued(std::move(channel.sender));
        commands::Diagnostics& first = direct;
        first.log_event("storage.save_failed", {{"errorKind", "storage"}});
        // The direct append is on disk before the queued one is even offered.
        commands::Diagnostics& second = queued;
        second.log_event("tray.shell_restart", json::object());
    }
    const auto events = read_recent_log_events(folder.path(), 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "storage.save_failed");
    EXPECT_EQ(events[0]["context"], json({{"errorKind", "storage"}}));
    EXPECT_EQ(events[1]["event"], "tray.shell_restart");
    EXPECT_EQ(events[1]["context"], json::object());
}

TEST(DiagnosticsLogTest, TheLogsFolderAndTheLogArePrivateWhateverTheUmask) {
    TempFolder temp;
    // With a umask of 0 the system narrows no mode, so 0700 and 0600 can only come from the
    // logging code. The umask belongs to the whole process and is put back right after the append.
    const mode_t saved = ::umask(0);
    append_diagnostic_event(temp.path(), "a", json::object());
    ::umask(saved);
    EXPECT_EQ(fakes::mode_of(temp / "logs"), 0700u);
    EXPECT_EQ(fakes::mode_of(diagnostics_log_path(temp.path())), 0600u);
}

}  // namespace
}  // namespace quorvelle::shell
