/*
 * Drives Bridge the way a page does: invoke takes a call id, a command name and a payload text,
 * and the answer comes back later through a signal. The fixture wires the bridge to a real
 * dispatcher with four small commands, to the framework commands and to a store for long replies,
 * then records both answer signals in one list. Tests call invoke, pump the event loop with
 * wait_for and inspect that list. The last tests exercise the reply store and its read device
 * without a bridge.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <simdjson.h>

#include "app/framework_commands.h"
#include "app_test_support.h"
#include "commands/dispatcher.h"
#include "util/task_pool.h"

namespace quorvelle::app {
namespace {

using commands::ArgType;
using commands::Json;

// One recorded answer. The value is the parsed JSON of a direct answer, or the path as a JSON
// string when the text waits in the reply store.
struct Settled {
    std::string call_id;
    bool ok = false;
    Json value;
};

// Member order matters here: the dispatcher, the framework commands and the bridge are built from
// members declared above them, and destruction runs in reverse.
class BridgeTest : public ::testing::Test {
  protected:
    BridgeTest() {
        testing::test_application();
        std::vector<commands::Command> table;
        table.push_back(commands::make_command("echo", commands::Kind::Inline)
                            .arg("text", ArgType::Text)
                            .run([](commands::CommandContext& c) -> commands::CommandResult {
                                // The caller label goes into the answer so that a test can see
                                // which label the bridge handed on.
                                return Json(c.caller_label() + ":" + c.get<std::string>("text"));
                            }));
        // A record with both readers, each saying which road reached it.
        table.push_back(
            commands::make_command("keep", commands::Kind::Inline)
                .record_arg(
                    "record",
                    [this](const Json& value) -> Result<std::any> {
                        // The counter and the "tree:" prefix both show that this reader ran; the
                        // prefix travels all the way into the answer.
                        ++tree_reads_;
                        if (!value.is_object() || !value.contains("v") || !value["v"].is_string())
                            return std::unexpected(std::string("expected a record with a text v"));
                        return std::any("tree:" + value["v"].get<std::string>());
                    },
                    true,
                    [this](const simdjson::dom::element& value) -> std::optional<std::any> {
                        ++parsed_reads_;
                        std::string_view v;
                        // No value here means "not sure" rather than failure: the call then falls
                        // back to the tree reader, which words the error.
                        if (value["v"].get(v) != simdjson::SUCCESS)
                            return std::nullopt;
                        return std::any("parsed:" + std::string(v));
                    })
                .optional_arg("n", ArgType::U32)
                .run([](commands::CommandContext& c) -> commands::CommandResult {
                    return Json(c.get<std::string>("record"));
                }));
        table.push_back(
            commands::make_command("later", commands::Kind::Async)
                .run([](commands::CommandContext&) -> commands::CommandResult { return Json(7); }));
        // Answers a JSON text of `bytes` bytes as written text (a string: an escaped quote, "é"s, "x"s),
        // or fails with it.
        table.push_back(commands::make_command("long", commands::Kind::Async)
                            .arg("bytes", ArgType::U32)
                            .arg("ok", ArgType::Boolean)
                            .run([](commands::CommandContext& c) -> commands::CommandResult {
                                const std::size_t bytes = c.get<std::uint32_t>("bytes");
                                // Builds exactly `bytes` bytes of JSON. The start takes three
                                // bytes, "é" two, and the loop keeps one free for the closing
                                // quote. For 9 the length goes 3, 5, 7, then resize pads one "x"
                                // to 8 and the quote makes 9. Needs at least 4, or resize would
                                // cut into the start.
                                std::string text = "\"\\\"";
                                while (text.size() + 3 <= bytes)
                                    text += "é";
                                text.resize(bytes - 1, 'x');
                                text += '"';
                                if (!c.get<bool>("ok"))
                                    return std::unexpected(commands::Reply::ready(std::move(text)));
                                // Success and failure carry the same text, so a test can vary the
                                // outcome alone.
                                return commands::Reply::ready(std::move(text));
                            }));
        dispatcher_ = std::make_unique<commands::Dispatcher>(app_, pool_, std::move(table));
        make_bridge("main");
    }

    // Can be called again to replace the bridge, for instance under another label. Answers already
    // recorded stay, and the old bridge's connections end with it.
    void make_bridge(std::string label) {
        bridge_ = std::make_unique<Bridge>(
            std::move(label),
            BridgeServices{.dispatcher = dispatcher_.get(), .framework = &framework_, .reply_bodies = bodies_},
            [this] { return own_origin_; });
        QObject::connect(bridge_.get(), &Bridge::settled,
                         [this](const QString& id, bool ok, const QString& value) {
                             settled_.push_back({id.toStdString(), ok, Json::parse(value.toStdString())});
                         });
        // The path is wrapped as a JSON string, not parsed, and goes into the same list, so
        // wait_for counts both kinds of answer. The id is noted separately to tell them apart.
        QObject::connect(bridge_.get(), &Bridge::settledAt,
                         [this](const QString& id, bool ok, const QString& path) {
                             settled_.push_back({id.toStdString(), ok, Json(path.toStdString())});
                             at_path_.push_back(id.toStdString());
                         });
    }

    // Runs the event loop until `count` answers came (bounded, so a missing answer fails instead of hanging).
    void wait_for(std::size_t count) {
        for (int round = 0; round < 100000 && settled_.size() < count; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    testing::InlineAppHandle app_;
    util::TaskPool pool_{2};
    std::unique_ptr<commands::Dispatcher> dispatcher_;
    EventHub events_{[](std::string_view, std::string_view, const std::string&, std::string_view) {}};
    // Finds no window at all, so framework commands are tested here only as far as they get
    // without one.
    struct NoWindows final : FrameworkWindows {
        FrameworkWindow* find_window(std::string_view) override { return nullptr; }
        [[nodiscard]] LogicalRect virtual_desktop() const override { return {0, 0, 1920, 1080}; }
    } windows_;
    struct NoDialogs final : FileDialogs {
        std::vector<std::string> open(std::string_view, const OpenDialogOptions&) override { return {}; }
        std::optional<std::string> save(std::string_view, const SaveDialogOptions&) override { return {}; }
    } dialogs_;
    FrameworkCommands framework_{app_, windows_, events_, dialogs_,
                                 [](std::function<void()> work) { work(); }};
    bool own_origin_ = true;
    int tree_reads_ = 0;
    int parsed_reads_ = 0;
    std::shared_ptr<ReplyBodies> bodies_ = std::make_shared<ReplyBodies>();
    std::unique_ptr<Bridge> bridge_;
    std::vector<Settled> settled_;
    // The calls answered by `settledAt`.
    std::vector<std::string> at_path_;
};

// The payload is a view with its own length because some cases contain NUL bytes. The expected
// value is JSON text, so a string needs its inner quotes.
struct CallCase {
    const char* command;
    std::string_view payload;
    bool ok;
    const char* value_json;
};

void PrintTo(const CallCase& c, std::ostream* out) {
    *out << c.command;
}

class BridgeCalls : public BridgeTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(BridgeCalls, AreAnsweredOnceFromTheEventLoop) {
    const std::string_view payload = GetParam().payload;
    // The explicit length carries an embedded NUL into the QString; a plain C string would end
    // there.
    bridge_->invoke("c1", GetParam().command, QString::fromUtf8(payload.data(), qsizetype(payload.size())));
    EXPECT_TRUE(settled_.empty()) << "answers are queued, never emitted inside the call";
    wait_for(1);
    // One more round after the first answer, so that a second answer to the same call would show
    // up in the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(settled_.size(), 1u);
    EXPECT_EQ(settled_[0].call_id, "c1");
    EXPECT_EQ(settled_[0].ok, GetParam().ok);
    EXPECT_EQ(settled_[0].value, Json::parse(GetParam().value_json));
}

// Command names are case-sensitive: "Echo" is not "echo". In the two NUL cases the JSON object
// takes 13 bytes, so the parser stops at column 14 whether or not more text follows.
INSTANTIATE_TEST_SUITE_P(
    Commands, BridgeCalls,
    ::testing::Values(
        CallCase{"echo", R"({"text": "你好"})", true, R"("main:你好")"}, CallCase{"later", "{}", true, "7"},
        CallCase{"Echo", R"({"text": "x"})", false, R"("Command Echo not found")"},
        CallCase{"echo", "{}", false,
                 R"("invalid args `text` for command `echo`: command echo missing required key text")"},
        CallCase{"plugin:app|name", "{}", true, R"("Quorvelle")"},
        CallCase{"plugin:window|maximize", "{}", false,
                 R"("Command plugin:window|maximize not allowed by ACL")"},
        // What follows a NUL is not dropped: the payload is refused as the parser refuses a stray byte.
        CallCase{"echo", std::string_view("{\"text\": \"x\"}\0{{{garbage", 25), false,
                 R"("[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - invalid literal; last read: '<U+0000>'")"},
        CallCase{"echo", std::string_view("{\"text\": \"x\"}\0", 14), false,
                 R"("[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - invalid literal; last read: '<U+0000>'")"}),
    [](const auto& info) { return testing::case_name(info.index, info.param.command); });

// Only a fragment of the message is compared, which leaves the parser's exact wording open.
TEST_F(BridgeTest, APayloadThatIsNotJsonIsAnsweredWithTheParserText) {
    bridge_->invoke("c1", "echo", "{not json");
    wait_for(1);
    ASSERT_EQ(settled_.size(), 1u);
    EXPECT_FALSE(settled_[0].ok);
    ASSERT_TRUE(settled_[0].value.is_string());
    EXPECT_NE(settled_[0].value.get<std::string>().find("parse error"), std::string::npos);
}

TEST_F(BridgeTest, ADeeplyNestedPayloadIsRefusedBeforeParsing) {
    // The brackets balance, so the text is valid JSON and only its depth, 200 lists inside one
    // object, can get it refused.
    const std::string deep = R"({"text":)" + std::string(200, '[') + std::string(200, ']') + "}";
    bridge_->invoke("c1", "echo", QString::fromStdString(deep));
    wait_for(1);
    ASSERT_EQ(settled_.size(), 1u);
    EXPECT_FALSE(settled_[0].ok);
    EXPECT_EQ(settled_[0].value, "the IPC payload nests deeper than 128 levels");
}

// 1e400 lies above the largest double, about 1.8e308. One call names a framework command and the
// other a dispatcher command, so both routes are covered. The "n" of the second is no argument of
// echo, yet it spoils the whole payload.
TEST_F(BridgeTest, ANumberBeyondTheRangeOfDoublesIsAnsweredNotThrown) {
    bridge_->invoke("c1", "plugin:window|set_size", R"({"value": {"width": 1e400, "height": 1}})");
    bridge_->invoke("c2", "echo", R"({"text": "x", "n": -1e400})");
    wait_for(2);
    ASSERT_EQ(settled_.size(), 2u);
    for (const Settled& answer : settled_) {
        EXPECT_FALSE(answer.ok);
        ASSERT_TRUE(answer.value.is_string());
        EXPECT_NE(answer.value.get<std::string>().find("number overflow"), std::string::npos) << answer.value;
    }
}

TEST_F(BridgeTest, APayloadOverTheLimitIsRefusedBeforeParsing) {
    const std::string refusal = "the IPC payload is larger than 134217728 bytes";
    // Not even JSON: nothing of it is parsed.
    bridge_->invoke("c1", "echo", QString(qsizetype(kMaxPayloadBytes) + 1, QLatin1Char('[')));
    // Fewer characters than the limit, but more UTF-8 bytes: the limit counts bytes.
    const QString wide = QStringLiteral("{\"text\": \"") +
                         QString(qsizetype(kMaxPayloadBytes / 3), QChar(0x4F60)) + QStringLiteral("\"}");
    // Guards the premise of this case. U+4F60 takes three bytes in UTF-8, so with a limit of
    // 134217728 the 44739242 characters make 134217726 bytes, and the 12 bytes around them push
    // the payload 10 over.
    ASSERT_LT(wide.size(), qsizetype(kMaxPayloadBytes));
    bridge_->invoke("c2", "echo", wide);
    wait_for(2);
    ASSERT_EQ(settled_.size(), 2u);
    for (const Settled& answer : settled_) {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, refusal);
    }
}

// The payload is an owning string because the nesting cases are put together at run time.
struct RoadCase {
    const char* name;
    std::string payload;
    // The answer the call must get; a text starting "parsed:" also says it took the parsed road, null
    // says whatever the tree road answers.
    const char* answer;
};

// A command with a parsed reader is read straight from the text; wherever that road is not sure the
// call is answered exactly as the tree road answers it, with the parser's or the reader's own text.
TEST_F(BridgeTest, ARecordWithAParsedReaderIsReadStraightFromTheText) {
    // A null answer leaves the expected result to the tree road, computed in the loop below.
    // Repeated keys show why the roads must not be mixed up: simdjson's lookup finds the first "v"
    // record, while the tree keeps the last, hence "tree:b". A set "n" is a declared argument and
    // also sends the call to the tree, but a null "n" does not.
    const RoadCase cases[] = {
        {"plain", R"({"record": {"v": "甲"}})", "parsed:甲"},
        {"unknown_keys_pass", R"({"x": [1, {"y": null}], "record": {"v": "a", "w": -0}, "n": null})", "parsed:a"},
        {"trailing_comma", R"({"record": {"v": "a"},})", nullptr},
        {"trailing_text", R"({"record": {"v": "a"}} x)", nullptr},
        {"lone_surrogate", R"({"record": {"v": "\ud800"}})", nullptr},
        {"lone_low_surrogate", R"({"record": {"v": "\udc00"}})", nullptr},
        {"control_character", "{\"record\": {\"v\": \"a\tb\"}}", nullptr},
        {"number_overflow", R"({"record": {"v": "a"}, "x": 1e400})", nullptr},
        {"big_integer", R"({"record": {"v": "a"}, "x": 123456789012345678901234567890})", "tree:a"},
        {"repeated_key", R"({"record": {"v": "a"}, "record": {"v": "b"}})", "tree:b"},
        {"reader_not_sure", R"({"record": {"v": 1}})", nullptr},
        {"record_null", R"({"record": null})", nullptr},
        {"record_missing", R"({"n": 1})", nullptr},
        {"other_argument", R"({"record": {"v": "a"}, "n": 1})", "tree:a"},
        {"other_argument_wrong", R"({"record": {"v": "a"}, "n": "x"})", nullptr},
        {"not_an_object", R"([{"v": "a"}])", nullptr},
        {"nested_too_deep", R"({"record": {"v": "a", "w": )" + std::string(200, '[') + std::string(200, ']') + "}}",
         "the IPC payload nests deeper than 128 levels"},
        // The payload, the record and the lists: 128 levels in all, then one more.
        {"nested_to_the_limit", R"({"record": {"v": "a", "w": )" + std::string(126, '[') + std::string(126, ']') + "}}",
         "parsed:a"},
        {"nested_past_the_limit", R"({"record": {"v": "a", "w": )" + std::string(127, '[') + std::string(127, ']') + "}}",
         "the IPC payload nests deeper than 128 levels"},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One bridge serves all cases under the same call id, so answers and counters must start
        // from zero each time.
        settled_.clear();
        tree_reads_ = parsed_reads_ = 0;
        bridge_->invoke("c1", "keep", QString::fromStdString(c.payload));
        wait_for(1);
        ASSERT_EQ(settled_.size(), 1u);
        if (c.answer != nullptr && std::string_view(c.answer).starts_with("parsed:")) {
            EXPECT_TRUE(settled_[0].ok);
            EXPECT_EQ(settled_[0].value, c.answer);
            // The counts prove the road: one parsed read and no tree read, so the payload was not
            // quietly read twice.
            EXPECT_EQ(parsed_reads_, 1);
            EXPECT_EQ(tree_reads_, 0);
            continue;
        }
        // The tree road's answer: the parser's text, or the dispatcher's answer to the parsed tree.
        Json expected;
        // Stays false when parsing fails, which is the outcome the bridge must then report as
        // well.
        bool expected_ok = false;
        auto tree = parse_payload(c.payload);
        if (!tree) {
            expected = tree.error();
        } else {
            // Runs the same payload through the parser and the dispatcher directly, past the
            // bridge, to get the reference answer. "keep" is an inline command, so the channel has
            // fired by the time the comparison below reads the result; an async command would need
            // waiting for.
            commands::ReplyChannel channel([&](commands::Outcome outcome) {
                expected_ok = outcome.ok;
                expected = std::move(outcome.value);
            });
            ASSERT_TRUE(dispatcher_->invoke_handler(
                commands::Invocation{"keep", std::move(*tree), "main", std::move(channel)}));
        }
        EXPECT_EQ(settled_[0].ok, expected_ok);
        EXPECT_EQ(settled_[0].value, expected);
        // A fixed text is compared too, so that a change hitting the bridge and the reference
        // alike does not go unnoticed.
        if (c.answer != nullptr) {
            EXPECT_EQ(settled_[0].value, c.answer);
        }
    }
}

// Asks for one dispatcher command and one framework command. Both succeed for the program's own
// page in the cases above, so the origin alone makes the difference.
TEST_F(BridgeTest, AForeignPageGetsOnlyTheRefusal) {
    own_origin_ = false;
    bridge_->invoke("c1", "echo", R"({"text": "x"})");
    bridge_->invoke("c2", "plugin:app|name", "{}");
    wait_for(2);
    ASSERT_EQ(settled_.size(), 2u);
    EXPECT_EQ(settled_[0].value, "Command echo not allowed by ACL");
    EXPECT_EQ(settled_[1].value, "Command plugin:app|name not allowed by ACL");
    EXPECT_FALSE(settled_[0].ok || settled_[1].ok);
}

// The label given to the bridge's constructor wins. "label" and "caller_label" in the payload are
// just unknown keys to echo.
TEST_F(BridgeTest, ALabelNeverComesFromThePage) {
    make_bridge("note-n1");
    bridge_->invoke("c1", "echo", R"({"text": "x", "label": "main", "caller_label": "main"})");
    wait_for(1);
    ASSERT_EQ(settled_.size(), 1u);
    EXPECT_EQ(settled_[0].value, "note-n1:x");
    EXPECT_EQ(bridge_->property("label").toString().toStdString(), "note-n1");
}

TEST_F(BridgeTest, AnAnswerAfterTheBridgeIsGoneIsDropped) {
    bridge_->invoke("c1", "later", "{}");
    // Destroyed before the event loop gets a turn, so even an answer that is already queued has no
    // bridge left to deliver it.
    bridge_.reset();
    pool_.spawn([] {});
    // There is no answer to wait for, so a fixed number of rounds gives a late one its chance to
    // appear.
    for (int round = 0; round < 1000; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(settled_.empty());
}

// Doubled braces are fmt's escape for literal ones: 10 and true give {"bytes":10,"ok":true}.
std::string long_call(std::size_t bytes, bool ok) {
    return fmt::format(R"({{"bytes":{},"ok":{}}})", bytes, ok);
}

// The text a path-answered call leaves behind, read as the page reads it.
std::string body_at(ReplyBodies& bodies, const Json& path) {
    // Taking a body also removes it from the store, so a second read of the same path yields
    // "(none)".
    auto body = bodies.take(path.get<std::string>());
    return body.value_or("(none)");
}

// Sits right on the threshold: a success one byte below kReplyBodyBytes takes the channel, a
// success of exactly that size is left at a path, and a failure of that size still takes the
// channel.
TEST_F(BridgeTest, ALongReplyWaitsForOneReadOfItsTextAndEveryOtherAnswerTakesTheChannel) {
    const std::size_t long_bytes = kReplyBodyBytes;
    bridge_->invoke("short", "long", QString::fromStdString(long_call(long_bytes - 1, true)));
    bridge_->invoke("long", "long", QString::fromStdString(long_call(long_bytes, true)));
    bridge_->invoke("failed", "long", QString::fromStdString(long_call(long_bytes, false)));
    wait_for(3);
    ASSERT_EQ(settled_.size(), 3u);
    ASSERT_EQ(at_path_, std::vector<std::string>{"long"});
    // The calls run on a pool, so their answers may arrive in any order and are looked up by id.
    std::map<std::string, Settled> by_id;
    for (const Settled& answer : settled_)
        by_id[answer.call_id] = answer;

    EXPECT_TRUE(by_id["short"].ok);
    // Parsing strips three bytes from the JSON text: the two outer quotes and the backslash before
    // the inner one. The threshold counts the bytes of the text before parsing.
    EXPECT_EQ(by_id["short"].value.get<std::string>().size(), long_bytes - 1 - 3);
    EXPECT_FALSE(by_id["failed"].ok);
    EXPECT_EQ(by_id["failed"].value.get<std::string>().size(), long_bytes - 3);

    EXPECT_TRUE(by_id["long"].ok);
    const Json path = by_id["long"].value;
    ASSERT_TRUE(path.get<std::string>().starts_with(kReplyBodyPrefix)) << path;
    const std::string text = body_at(*bodies_, path);
    ASSERT_EQ(text.size(), long_bytes);
    // The text the channel carries for the failure of the same size.
    EXPECT_EQ(Json::parse(text), by_id["failed"].value);
    EXPECT_EQ(body_at(*bodies_, path), "(none)") << "read once";
    EXPECT_EQ(bodies_->size(), 0u);
}

TEST_F(BridgeTest, ALongReplyIsNotKeptForABridgeThatIsGone) {
    // Unread when its bridge goes.
    bridge_->invoke("c1", "long", QString::fromStdString(long_call(kReplyBodyBytes, true)));
    wait_for(1);
    ASSERT_EQ(at_path_.size(), 1u);
    EXPECT_EQ(bodies_->size(), 1u);
    // Destroying the bridge must also drop the texts kept for it, as no page is left to fetch
    // them.
    bridge_.reset();
    EXPECT_EQ(bodies_->size(), 0u);

    // Answered after its bridge went.
    make_bridge("main");
    bridge_->invoke("c2", "long", QString::fromStdString(long_call(kReplyBodyBytes, true)));
    bridge_.reset();
    pool_.spawn([] {});
    // Leaves early if a body turns up, then the second loop runs on so that it can still be
    // dropped. The store must be empty at the end either way.
    for (int round = 0; round < 1000 && bodies_->size() == 0; ++round)
        QCoreApplication::processEvents();
    for (int round = 0; round < 1000; ++round)
        QCoreApplication::processEvents();
    // The one answer is that of the first call; the second must not have been delivered.
    EXPECT_EQ(settled_.size(), 1u);
    EXPECT_EQ(bodies_->size(), 0u);
}

// The number passed to keep names the owner, and drop removes what that owner still has without
// touching the others.
TEST(ReplyBodies, HandOutABodyOnlyAtItsOwnPathAndOnlyOnce) {
    ReplyBodies bodies;
    const std::string first = bodies.keep(1, "[1]");
    const std::string second = bodies.keep(2, "[2]");
    EXPECT_NE(first, second);
    // Near misses: the bare prefix, a page path, one character short, one too many, and a path
    // without its prefix. A failed take must leave the bodies in place, as the first one is still
    // read below.
    for (const std::string& wrong : {std::string(kReplyBodyPrefix), std::string("/index.html"),
                                     first.substr(0, first.size() - 1), first + "x",
                                     second.substr(kReplyBodyPrefix.size())})
        EXPECT_FALSE(bodies.take(wrong)) << wrong;
    bodies.drop(2);
    EXPECT_FALSE(bodies.take(second));
    EXPECT_EQ(bodies.take(first).value_or("(none)"), "[1]");
    EXPECT_FALSE(bodies.take(first));
}

TEST(ReplyBodies, AKeptTextIsServedWholeInAnyReadSize) {
    const std::string text = R"({"todos":[{"id":"a","title":"第一"}]})";
    TextDevice device(text);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(device.size(), static_cast<qint64>(text.size()));
    std::string read;
    // Five bytes do not line up with the three-byte characters in the title, so reads may split a
    // character and the device has to work in plain bytes.
    char chunk[5];
    for (qint64 got; (got = device.read(chunk, sizeof chunk)) > 0;)
        read.append(chunk, static_cast<std::size_t>(got));
    EXPECT_EQ(read, text);
    EXPECT_TRUE(device.atEnd());
    // Going back after the end was reached must work: from offset 2 the rest of the text is served
    // again.
    ASSERT_TRUE(device.seek(2));
    EXPECT_EQ(device.readAll().toStdString(), text.substr(2));
}

}  // namespace
}  // namespace quorvelle::app
