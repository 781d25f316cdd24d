/*
 * Drives a `Dispatcher` built over a table of small commands and checks which answer each call
 * gets, where its body runs, and that one call never gets two answers. A call goes through
 * `fakes::bridge_invoke` with a payload, a caller label and a `ReplyRecorder`; the command is
 * found by name, its parameters are read, its window rule is applied, and then the body runs,
 * inline or on the task pool. A shared `Trace` counts the bodies that ran, so a test can tell a
 * refused call from one that ran and failed. Tests that look at asynchronous results first wait on
 * the recorder or destroy the pool. The last tests use `ReplyChannel` directly, without a
 * dispatcher, to pin the rule that a channel delivers one answer, even when it is moved, raced for
 * or dropped.
 */
#include "commands/dispatcher.h"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "json/reader.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

using fakes::ReplyRecorder;

// Used both in the table and in the expected errors, so the tests compare the refusal verbatim: it
// reaches the caller without the "invalid args" prefix that argument errors carry.
constexpr const char* kLifecycleRefusal = "仅主窗口可管理应用生命周期";

// A shared state for the state-parameter commands.
struct Counter {
    // Atomic, so `+=` in `count_up` adds and yields the new total in one step even if two calls
    // overlap.
    std::atomic<int> value{0};
};

// What the bodies of the test table did.
struct Trace {
    // Raised before a body starts, so a body that throws still counts. Zero therefore means that
    // no body was entered at all, which is what the error tests check.
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::vector<std::string> ran;
    // Written by `echo_async` under `mutex`. It keeps the default id, which stands for no thread,
    // until that body has run.
    std::thread::id async_thread;
    // Holds `wait_async` back. A default-constructed shared_future has no state to wait on, so a
    // test must assign the gate before it calls that command.
    std::shared_future<void> gate;

    // Bodies run on the calling threads and on pool workers at the same time, so the list needs
    // the lock; the counter is atomic and can be read without it.
    void ran_body(const std::string& name) {
        ++runs;
        std::lock_guard lock(mutex);
        ran.push_back(name);
    }
};

// Echoes every present argument of `probe_types` as JSON, so a test sees what each reader produced.
Json echo_probe(const CommandContext& context) {
    // Starts as an object, not null, so a call with no present argument echoes as `{}`.
    Json out = Json::object();
    if (auto* v = context.get_if<bool>("flag"))
        out["flag"] = *v;
    if (auto* v = context.get_if<std::string>("text"))
        out["text"] = *v;
    if (auto* v = context.get_if<std::uint8_t>("small"))
        out["small"] = *v;
    if (auto* v = context.get_if<std::uint32_t>("count"))
        out["count"] = *v;
    if (auto* v = context.get_if<std::uint64_t>("big"))
        out["big"] = *v;
    if (auto* v = context.get_if<std::int64_t>("signed"))
        out["signed"] = *v;
    // An integer in the payload arrives here as a double: `{"ratio":12}` is echoed as
    // `{"ratio":12.0}`.
    if (auto* v = context.get_if<double>("ratio"))
        out["ratio"] = *v;
    // A top-level null counts as absent for an optional parameter even when its type takes any
    // JSON, so `{"any":null}` echoes nothing, while the null inside `[1,"x",null]` is kept.
    if (auto* v = context.get_if<Json>("any"))
        out["any"] = *v;
    if (auto* v = context.get_if<std::map<std::string, std::string>>("labels"))
        out["labels"] = *v;
    if (auto* v = context.get_if<std::uint16_t>("status"))
        out["status"] = *v;
    if (auto* v = context.get_if<std::vector<std::string>>("ids"))
        out["ids"] = *v;
    return out;
}

// The value `read_point` produces and `move_point` asks for. The two must name the same type,
// because a `std::any` gives its content back only under the exact type stored.
struct Point {
    int x = 0;
    int y = 0;
};

// Reader for a record parameter. A missing member falls back to 0, so `{"x":3}` reads as x 3 and y
// 0. On failure it returns only the tail of the message; for `[1,2]` that is "invalid type:
// sequence, expected struct Point", and the dispatcher puts "invalid args `point` for command
// `move_point`: " in front.
std::expected<std::any, std::string> read_point(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Point"));
    return std::any(Point{value.value("x", 0), value.value("y", 0)});
}

// Builds the commands the fixture serves, each one there for a particular parameter kind, window
// rule or way to end. The order of the builder calls matters: parameters are read in the order
// they are declared, and the first that fails decides the answer.
std::vector<Command> test_table(const std::shared_ptr<Trace>& trace) {
    std::vector<Command> table;
    // For commands whose tests only ask whether the body ran. It answers JSON null, which is still
    // a success.
    auto null_body = [](CommandContext&) -> CommandResult { return Json(nullptr); };

    table.push_back(make_command("set_tray_attention", Kind::Inline)
                        .app()
                        .arg("active", ArgType::Boolean)
                        .run(null_body));
    // Two required parameters and a window rule in one command, so tests can see which check comes
    // first. The rule is applied after both arguments have been read.
    table.push_back(make_command("main_lifecycle_heartbeat", Kind::Inline)
                        .window()
                        .arg("dirty", ArgType::Boolean)
                        .arg("confirmation", ArgType::Boolean)
                        .only({"main"}, kLifecycleRefusal)
                        .run(null_body));
    // All parameters are optional, so one command can test a single type at a time: a payload
    // names the members of interest and the rest stay absent.
    table.push_back(make_command("probe_types", Kind::Inline)
                        .optional_arg("flag", ArgType::Boolean)
                        .optional_arg("text", ArgType::Text)
                        .optional_arg("small", ArgType::U8)
                        .optional_arg("count", ArgType::U32)
                        .optional_arg("big", ArgType::U64)
                        .optional_arg("signed", ArgType::I64)
                        .optional_arg("ratio", ArgType::F64)
                        .optional_arg("any", ArgType::Value)
                        .optional_arg("labels", ArgType::TextObject)
                        .optional_arg("status", ArgType::U16)
                        .optional_arg("ids", ArgType::TextList)
                        .run([](CommandContext& c) -> CommandResult { return echo_probe(c); }));
    // Reports presence apart from the value, because a required `Value` parameter accepts null:
    // `{"value":null}` gives present true, whereas a missing key is an error.
    table.push_back(make_command("require_value", Kind::Inline)
                        .arg("value", ArgType::Value)
                        .run([](CommandContext& c) -> CommandResult {
                            return Json{{"present", c.has("value")}, {"value", c.get<Json>("value")}};
                        }));
    table.push_back(
        make_command("require_labels", Kind::Inline).arg("labels", ArgType::TextObject).run(null_body));
    table.push_back(make_command("move_point", Kind::Inline)
                        .record_arg("point", read_point)
                        .run([](CommandContext& c) -> CommandResult {
                            const auto& p = c.get<Point>("point");
                            return Json{{"x", p.x}, {"y", p.y}};
                        }));
    // The state is declared before `by`, so with no `Counter` managed even an empty payload gets
    // the missing-state error and not the one for the missing key.
    table.push_back(make_command("count_up", Kind::Inline)
                        .state<Counter>("state")
                        .arg("by", ArgType::U32)
                        .run([](CommandContext& c) -> CommandResult {
                            auto counter = c.state<Counter>();
                            return Json(counter->value += static_cast<int>(c.get<std::uint32_t>("by")));
                        }));
    // An error made from a JSON string is answered as that string, with nothing added.
    table.push_back(make_command("refuse_save", Kind::Inline).run([](CommandContext&) -> CommandResult {
        return std::unexpected(Json("STORE_LOCKED：数据正在保存"));
    }));
    // An error can be a JSON object as well; the caller gets it as an object and not as text.
    table.push_back(make_command("fail_with_object", Kind::Inline).run([](CommandContext&) -> CommandResult {
        return std::unexpected(Json{{"code", "AUTH"}, {"status", 401}});
    }));
    // The error is handed over as finished JSON text, so `status` stays in front of `code`.
    // Building it as a `Json` would leave the member order to that type.
    table.push_back(make_command("fail_with_text", Kind::Inline).run([](CommandContext&) -> CommandResult {
        return std::unexpected(Reply::ready(R"({"status":401,"code":"AUTH"})"));
    }));
    table.push_back(make_command("throw_inline", Kind::Inline).run([](CommandContext&) -> CommandResult {
        throw std::runtime_error("boom inline");
    }));
    // Notes its thread before answering, so a test can compare it with the thread that made the
    // call.
    table.push_back(make_command("echo_async", Kind::Async)
                        .arg("text", ArgType::Text)
                        .run([trace](CommandContext& c) -> CommandResult {
                            {
                                // The inner block ends the lock before the answer is built; the
                                // test takes the same mutex to read the id.
                                std::lock_guard lock(trace->mutex);
                                trace->async_thread = std::this_thread::get_id();
                            }
                            return Json(c.get<std::string>("text"));
                        }));
    table.push_back(make_command("wait_async", Kind::Async).run([trace](CommandContext&) -> CommandResult {
        // Bounded so a dispatcher that wrongly runs this inline fails instead of hanging.
        if (trace->gate.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return std::unexpected(Json("gate never opened"));
        }
        return Json("done");
    }));
    // The asynchronous twin of the lifecycle command: argument errors and the refusal must come
    // out the same way when the body would run on the pool.
    table.push_back(make_command("heartbeat_async", Kind::Async)
                        .window()
                        .arg("dirty", ArgType::Boolean)
                        .only({"main"}, kLifecycleRefusal)
                        .run(null_body));
    table.push_back(make_command("throw_async", Kind::Async).run([](CommandContext&) -> CommandResult {
        throw std::runtime_error("boom async");
    }));
    // An `int` is not a `std::exception` and has no message to pass on, so the answer is the
    // general "command throw_unknown failed".
    table.push_back(
        make_command("throw_unknown", Kind::Inline).run([](CommandContext&) -> CommandResult { throw 42; }));
    // Every body is recorded under its command's name.
    for (Command& command : table)
        command.body = [trace, name = command.name, body = std::move(command.body)](CommandContext& context) {
            trace->ran_body(name);
            return body(context);
        };
    return table;
}

// Gives each test its own dispatcher, pool and trace, so counts start at zero and states managed
// in one test are not seen by another.
class DispatcherTest : public ::testing::Test {
  protected:
    struct Call {
        // True when a command of that name was found, even if the call then failed on its
        // arguments or its window. False goes with the "not found" answer.
        bool handled = false;
        // Travels with the `Call` when it is returned or stored in a vector, while an asynchronous
        // answer may still be on its way. The tests rely on the moved recorder still receiving it.
        ReplyRecorder replies;
    };

    // Touches no fixture member but `dispatcher`, which is why several threads can use it at once
    // in `EveryCallIsAnsweredExactlyOnce`. The label in `caller` is what a command's `only` list
    // is compared with.
    Call call(const std::string& name, Payload payload, const std::string& caller = "main") {
        Call result;
        result.handled = fakes::bridge_invoke(
            dispatcher, fakes::make_invocation(name, std::move(payload), caller, result.replies));
        return result;
    }
    Call call(const std::string& name, const char* payload_json, const std::string& caller = "main") {
        return call(name, Payload(Json::parse(payload_json)), caller);
    }

    // Finishes every queued task; afterwards no answer can still arrive.
    void drain() { pool.reset(); }

    // Checks that there is one answer and returns it. The check does not stop the test, so with no
    // answer it returns a default `Outcome` and does not touch an empty list. For an asynchronous
    // command, wait or call `drain` first.
    static Outcome only_outcome(const Call& c) {
        auto outcomes = c.replies.outcomes();
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? Outcome{} : outcomes.front();
    }

    // Starts with no `Counter` in its registry; the missing-state case depends on that.
    fakes::FakeApp app;
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    // Must stay declared before `dispatcher`, which is built from `*pool`. Members are destroyed
    // in reverse order, so the dispatcher goes first and the pool after it. Once `drain` has
    // destroyed the pool, a test must make no further call.
    std::unique_ptr<util::TaskPool> pool = std::make_unique<util::TaskPool>(4);
    Dispatcher dispatcher{app, *pool, test_table(trace)};
};

class NameMatchingTest : public DispatcherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NameMatchingTest, OnlyTheExactNameSelectsACommand) {
    const std::string name = GetParam();
    // The payload would suit `set_tray_attention`, so the name alone can be the reason for the
    // failure.
    Call c = call(name, R"({"active":true})");
    EXPECT_FALSE(c.handled);
    const Outcome outcome = only_outcome(c);
    EXPECT_FALSE(outcome.ok);
    // The name is quoted back unchanged, including spaces and line breaks; the empty name leaves
    // two spaces in a row.
    EXPECT_EQ(outcome.value, Json("Command " + name + " not found"));
    EXPECT_EQ(trace->runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, NameMatchingTest,
                         ::testing::Values("Set_tray_attention", "SET_TRAY_ATTENTION", "set_tray_attention ",
                                           " set_tray_attention", "set_tray_attentio", "set_tray_attention\n",
                                           "setTrayAttention", "", "plugin:window|show"));

TEST_F(DispatcherTest, TheExactNameRunsTheCommandAndAnswersNull) {
    Call c = call("set_tray_attention", R"({"active":true})");
    // A second answer, or one that came late, would fail here because nothing waits: the recorder
    // is read straight after the call.
    EXPECT_TRUE(c.handled);
    // Inline: answered before the dispatcher returned.
    const Outcome outcome = only_outcome(c);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.value.is_null());
    EXPECT_EQ(outcome.value.dump(), "null");
    EXPECT_EQ(trace->runs, 1);
}

// Calls `invoke_handler` without the bridge. For an unknown name it returns false and leaves the
// invocation whole, so that the bridge can still answer it.
TEST_F(DispatcherTest, UnknownNameLeavesTheInvocationToTheBridge) {
    ReplyRecorder replies;
    Invocation invocation = fakes::make_invocation("save_snapshot ", Json::object(), "main", replies);
    // `std::move` only permits the handler to take the invocation. The lines below read it again,
    // which holds as long as an unknown name is turned down before anything is moved out.
    EXPECT_FALSE(dispatcher.invoke_handler(std::move(invocation)));
    EXPECT_EQ(replies.count(), 0u);
    EXPECT_FALSE(invocation.reply.answered());
    EXPECT_EQ(invocation.command, "save_snapshot ");
    invocation.reply.fail(command_not_found_text(invocation.command));
    ASSERT_EQ(replies.count(), 1u);
    // The name ends in a space, hence the two spaces before "not found".
    EXPECT_EQ(replies.outcomes()[0].value, Json("Command save_snapshot  not found"));
}

// One call that must fail before its body: the command, what is sent, from which window, and the
// complete error text expected.
struct ErrorCase {
    const char* name;
    const char* command;
    Payload payload;
    const char* caller;
    const char* error;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ErrorCase`. Failure messages then show the case's name and not a dump of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

Payload json_payload(const char* text) {
    return Payload(Json::parse(text));
}

class ArgumentErrorTest : public DispatcherTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ArgumentErrorTest, AnswersTheErrorAndRunsNothing) {
    const ErrorCase& c = GetParam();
    Call result = call(c.command, c.payload, c.caller);
    // Comes before the checks so that an asynchronous body started by mistake would have run, and
    // a second answer would have arrived, by the time they are counted.
    drain();
    EXPECT_TRUE(result.handled);
    const Outcome outcome = only_outcome(result);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(c.error));
    EXPECT_EQ(trace->runs, 0);
}

// A value of the wrong kind gives "invalid type", and one of the right kind outside the range
// gives "invalid value". So 300 for a u8 (at most 255) is an invalid value, while 1.0 for a u64 is
// an invalid type although it is a whole number. A payload that is not an object, such as
// `[true]`, reads as having no keys; a bytes payload has its own message. Case names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, ArgumentErrorTest,
    ::testing::Values(
        ErrorCase{
            "missing_key", "set_tray_attention", json_payload("{}"), "main",
            "invalid args `active` for command `set_tray_attention`: command set_tray_attention missing "
            "required key active"},
        ErrorCase{
            "key_case_differs", "set_tray_attention", json_payload(R"({"Active":true})"), "main",
            "invalid args `active` for command `set_tray_attention`: command set_tray_attention missing "
            "required key active"},
        ErrorCase{
            "payload_not_an_object", "set_tray_attention", json_payload("[true]"), "main",
            "invalid args `active` for command `set_tray_attention`: command set_tray_attention missing "
            "required key active"},
        ErrorCase{
            "bytes_payload", "set_tray_attention", Payload(std::vector<std::uint8_t>{1, 2}), "main",
            "invalid args `active` for command `set_tray_attention`: command set_tray_attention expected a "
            "value for key active but the IPC call used a bytes payload"},
        ErrorCase{
            "bool_given_1", "set_tray_attention", json_payload(R"({"active":1})"), "main",
            "invalid args `active` for command `set_tray_attention`: invalid type: integer `1`, expected a "
            "boolean"},
        ErrorCase{
            "required_bool_given_null", "set_tray_attention", json_payload(R"({"active":null})"), "main",
            "invalid args `active` for command `set_tray_attention`: invalid type: null, expected a boolean"},
        ErrorCase{
            "text_given_5", "probe_types", json_payload(R"({"text":5})"), "main",
            "invalid args `text` for command `probe_types`: invalid type: integer `5`, expected a string"},
        ErrorCase{
            "u32_given_minus_1", "probe_types", json_payload(R"({"count":-1})"), "main",
            "invalid args `count` for command `probe_types`: invalid value: integer `-1`, expected u32"},
        ErrorCase{
            "u32_given_2_pow_32", "probe_types", json_payload(R"({"count":4294967296})"), "main",
            "invalid args `count` for command `probe_types`: invalid value: integer `4294967296`, expected "
            "u32"},
        ErrorCase{
            "u32_given_2_5", "probe_types", json_payload(R"({"count":2.5})"), "main",
            "invalid args `count` for command `probe_types`: invalid type: floating point `2.5`, expected "
            "u32"},
        ErrorCase{"u32_given_text", "probe_types", json_payload(R"({"count":"5"})"), "main",
                  "invalid args `count` for command `probe_types`: invalid type: string \"5\", expected u32"},
        ErrorCase{
            "u8_given_300", "probe_types", json_payload(R"({"small":300})"), "main",
            "invalid args `small` for command `probe_types`: invalid value: integer `300`, expected u8"},
        ErrorCase{
            "u64_given_float", "probe_types", json_payload(R"({"big":1.0})"), "main",
            "invalid args `big` for command `probe_types`: invalid type: floating point `1.0`, expected u64"},
        ErrorCase{
            "i64_given_2_pow_63", "probe_types", json_payload(R"({"signed":9223372036854775808})"), "main",
            "invalid args `signed` for command `probe_types`: invalid value: integer `9223372036854775808`, "
            "expected i64"},
        ErrorCase{"f64_given_text", "probe_types", json_payload(R"({"ratio":"x"})"), "main",
                  "invalid args `ratio` for command `probe_types`: invalid type: string \"x\", expected f64"},
        ErrorCase{
            "text_object_member_5", "probe_types", json_payload(R"({"labels":{"a":"x","b":5}})"), "main",
            "invalid args `labels` for command `probe_types`: invalid type: integer `5`, expected a string"},
        ErrorCase{
            "u16_given_65536", "probe_types", json_payload(R"({"status":65536})"), "main",
            "invalid args `status` for command `probe_types`: invalid value: integer `65536`, expected u16"},
        ErrorCase{
            "text_list_member_5", "probe_types", json_payload(R"({"ids":["a",5]})"), "main",
            "invalid args `ids` for command `probe_types`: invalid type: integer `5`, expected a string"},
        ErrorCase{"text_object_given_sequence", "probe_types", json_payload(R"({"labels":["x"]})"), "main",
                  "invalid args `labels` for command `probe_types`: invalid type: sequence, expected a map"},
        ErrorCase{"required_text_object_given_null", "require_labels", json_payload(R"({"labels":null})"),
                  "main",
                  "invalid args `labels` for command `require_labels`: invalid type: null, expected a map"},
        ErrorCase{
            "required_value_missing", "require_value", json_payload(R"({"Value":1})"), "main",
            "invalid args `value` for command `require_value`: command require_value missing required key "
            "value"},
        ErrorCase{
            "record_reader_text", "move_point", json_payload(R"({"point":[1,2]})"), "main",
            "invalid args `point` for command `move_point`: invalid type: sequence, expected struct Point"},
        // The first parameter that fails decides, in parameter order.
        ErrorCase{"first_failing_parameter_wins", "main_lifecycle_heartbeat", json_payload(R"({"dirty":1})"),
                  "main",
                  "invalid args `dirty` for command `main_lifecycle_heartbeat`: invalid type: integer `1`, "
                  "expected "
                  "a boolean"},
        ErrorCase{"later_parameter_missing", "main_lifecycle_heartbeat", json_payload(R"({"dirty":true})"),
                  "main",
                  "invalid args `confirmation` for command `main_lifecycle_heartbeat`: command "
                  "main_lifecycle_heartbeat missing required key confirmation"},
        // A malformed call from a window that is not allowed gets the argument error, not the refusal.
        ErrorCase{
            "argument_error_before_refusal", "main_lifecycle_heartbeat",
            json_payload(R"({"confirmation":false})"), "settings",
            "invalid args `dirty` for command `main_lifecycle_heartbeat`: command main_lifecycle_heartbeat "
            "missing required key dirty"},
        ErrorCase{"refusal_after_arguments", "main_lifecycle_heartbeat",
                  json_payload(R"({"dirty":true,"confirmation":false})"), "settings", kLifecycleRefusal},
        ErrorCase{"refusal_is_case_exact", "main_lifecycle_heartbeat",
                  json_payload(R"({"dirty":true,"confirmation":false})"), "Main", kLifecycleRefusal},
        ErrorCase{
            "missing_state_before_later_arguments", "count_up", json_payload("{}"), "main",
            "state not managed for field `state` on command `count_up`. You must call `.manage()` before "
            "using this command"},
        ErrorCase{
            "async_argument_error", "echo_async", json_payload(R"({"text":false})"), "main",
            "invalid args `text` for command `echo_async`: invalid type: boolean `false`, expected a string"},
        ErrorCase{"async_argument_error_before_refusal", "heartbeat_async", json_payload("{}"), "settings",
                  "invalid args `dirty` for command `heartbeat_async`: command heartbeat_async missing "
                  "required key "
                  "dirty"},
        ErrorCase{"async_refusal", "heartbeat_async", json_payload(R"({"dirty":false})"), "quick-add",
                  kLifecycleRefusal}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload for `probe_types` and the arguments its body must see. Members that are expected to be
// absent are left out of `echoed`.
struct ConversionCase {
    const char* name;
    const char* payload;
    const char* echoed;  // what the body saw, as JSON text
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionTest : public DispatcherTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, TheBodySeesTheReadValues) {
    Call c = call("probe_types", GetParam().payload);
    const Outcome outcome = only_outcome(c);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    // Compared as text because 12 and 12.0 print differently, while a comparison by value could
    // take them as equal. Parsing `echoed` first removes its line breaks and spacing from the
    // comparison.
    EXPECT_EQ(outcome.value.dump(), Json::parse(GetParam().echoed).dump());
}

// The first case sits on the edges of the ranges: 255 for u8, 4294967295 for u32,
// 18446744073709551615 for u64 and -9223372036854775808 for i64 must pass unchanged. As all the
// parameters are optional, a payload of text or null is no error here and simply gives `{}`; the
// same kind of payload fails a command with a required parameter.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ConversionTest,
    ::testing::Values(
        ConversionCase{"every_type",
                       R"({"flag":false,"text":"中","small":255,"count":4294967295,"big":18446744073709551615,
                           "signed":-9223372036854775808,"ratio":2.5,"any":[1,"x",null],"labels":{"a":"x"}})",
                       R"({"any":[1,"x",null],"big":18446744073709551615,"count":4294967295,"flag":false,
                           "labels":{"a":"x"},"ratio":2.5,"signed":-9223372036854775808,"small":255,"text":"中"})"},
        ConversionCase{"integer_for_float", R"({"ratio":12})", R"({"ratio":12.0})"},
        ConversionCase{"u16_and_text_list", R"({"status":65535,"ids":["a","中"]})",
                       R"({"ids":["a","中"],"status":65535})"},
        ConversionCase{"null_is_absent",
                       R"({"flag":null,"text":null,"small":null,"count":null,"big":null,"signed":null,
                           "ratio":null,"any":null,"labels":null})",
                       "{}"},
        ConversionCase{"missing_is_absent", "{}", "{}"},
        ConversionCase{"unknown_members_ignored", R"({"flag":true,"Flag":5,"extra":{"x":1}})",
                       R"({"flag":true})"},
        ConversionCase{"payload_not_an_object", R"("text")", "{}"},
        ConversionCase{"payload_null", "null", "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, NullOptionalIsExactlyLikeMissing) {
    Call sent_null = call("probe_types", R"({"count":null})");
    Call left_out = call("probe_types", R"({})");
    EXPECT_EQ(only_outcome(sent_null).value, only_outcome(left_out).value);
}

// Null is a value like any other for a required `Value` parameter. Other required types refuse it:
// a boolean answers "invalid type: null, expected a boolean".
TEST_F(DispatcherTest, RequiredValueSentAsNullIsPresentAsNull) {
    Call c = call("require_value", R"({"value":null})");
    const Outcome outcome = only_outcome(c);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, Json::parse(R"({"present":true,"value":null})"));
}

// Follows a record all the way: `read_point` turns the object into a `Point`, and the body gets
// that type back and not the JSON.
TEST_F(DispatcherTest, RecordArgumentsReachTheBody) {
    Call c = call("move_point", R"({"point":{"x":3,"y":-4}})");
    EXPECT_EQ(only_outcome(c).value, Json::parse(R"({"x":3,"y":-4})"));
}

TEST_F(DispatcherTest, ManagedStateIsReachable) {
    auto counter = std::make_shared<Counter>();
    // The dispatcher already exists at this point, so the state has to be looked up when a call
    // comes in and not when the table is built.
    app.registry.manage(counter);
    EXPECT_EQ(only_outcome(call("count_up", R"({"by":2})")).value, Json(2));
    // 2 from the first call plus 3 makes 5, which shows that both calls reached the same
    // `Counter`.
    EXPECT_EQ(only_outcome(call("count_up", R"({"by":3})")).value, Json(5));
    EXPECT_EQ(counter->value, 5);
}

// The counterpart of the refusal cases: the same payload that is refused for "settings" and "Main"
// runs the body for "main".
TEST_F(DispatcherTest, AllowedWindowRunsTheBody) {
    Call c = call("main_lifecycle_heartbeat", R"({"dirty":true,"confirmation":false})", "main");
    const Outcome outcome = only_outcome(c);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.value.is_null());
    EXPECT_EQ(trace->runs, 1);
}

TEST_F(DispatcherTest, BodyErrorsAreAnsweredAsTheyAre) {
    const std::vector<std::pair<std::string, Json>> errors{
        {"refuse_save", Json("STORE_LOCKED：数据正在保存")},
        {"fail_with_object", Json::parse(R"({"code":"AUTH","status":401})")}};
    for (const auto& [command, error] : errors) {
        const Outcome outcome = only_outcome(call(command, "{}"));
        EXPECT_FALSE(outcome.ok) << command;
        EXPECT_EQ(outcome.value, error) << command;
    }
    // Written ahead, the error keeps the order of its members.
    const Outcome written = only_outcome(call("fail_with_text", "{}"));
    EXPECT_FALSE(written.ok);
    // Finished text is found in `ready_json`, and comparing it as a string is what makes the
    // member order count.
    EXPECT_EQ(written.ready_json, std::optional<std::string>(R"({"status":401,"code":"AUTH"})"));
}

// An exception must become an ordinary failed answer, whether it leaves an inline body or one on a
// worker: its message where it has one, a general text where it has none.
TEST_F(DispatcherTest, ThrowingBodiesStillAnswerOnce) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"throw_inline", "boom inline"},
        {"throw_unknown", "command throw_unknown failed"},
        {"throw_async", "boom async"}};
    std::vector<Call> calls;
    for (const auto& entry : cases)
        calls.push_back(call(entry.first, "{}"));
    // `throw_async` may still be queued after the loop; once the pool is gone its answer has been
    // recorded.
    drain();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Outcome outcome = only_outcome(calls[i]);
        EXPECT_FALSE(outcome.ok) << cases[i].first;
        EXPECT_EQ(outcome.value, Json(cases[i].second)) << cases[i].first;
    }
}

TEST_F(DispatcherTest, AsyncReturnsBeforeTheBodyEnds) {
    std::promise<void> open;
    // Assigned before the call, because the worker may read the gate as soon as the task is
    // queued.
    trace->gate = open.get_future().share();
    Call c = call("wait_async", "{}");
    EXPECT_TRUE(c.handled);
    // The body is still held at the gate, so nothing can have answered yet.
    EXPECT_EQ(c.replies.count(), 0u);
    // Opens the gate, after which the body can finish. `wait_for` then sees the answer, and
    // `drain` leaves no room for a second one.
    open.set_value();
    ASSERT_TRUE(c.replies.wait_for(1));
    drain();
    const Outcome outcome = only_outcome(c);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("done"));
}

TEST_F(DispatcherTest, AsyncBodiesRunOnAWorker) {
    Call c = call("echo_async", R"({"text":"你好"})");
    // Waits for the body, so that both the answer and the thread id are there to read.
    drain();
    EXPECT_EQ(only_outcome(c).value, Json("你好"));
    std::lock_guard lock(trace->mutex);
    EXPECT_NE(trace->async_thread, std::this_thread::get_id());
    // Guards the check above: an id that was never set would also differ from this thread's.
    EXPECT_NE(trace->async_thread, std::thread::id());
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
    // Many calls from several threads at once, known and unknown, good and malformed.
    constexpr int kThreads = 4;
    // With 50 calls a thread and five kinds by `i % 5`, each thread sends ten of each kind: 200
    // calls in all, 40 of each.
    constexpr int kPerThread = 50;
    // Sized before the threads start. Each thread appends only to its own inner list, so the outer
    // vector never changes while they run and needs no lock.
    std::vector<std::vector<Call>> calls(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while earlier threads run.
        senders.emplace_back([&, t] {
            // Holds each sender until all four have arrived, so that their calls overlap.
            start.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i) {
                switch (i % 5) {
                    case 0:
                        calls[t].push_back(call("echo_async", Payload(Json{{"text", std::to_string(i)}})));
                        break;
                    case 1:
                        calls[t].push_back(call("echo_async", "{}"));
                        break;
                    case 2:
                        calls[t].push_back(call("throw_async", "{}"));
                        break;
                    case 3:
                        calls[t].push_back(call("set_tray_attention", R"({"active":false})"));
                        break;
                    default:
                        // The last letter is missing, so this call takes the "not found" path.
                        calls[t].push_back(call("echo_asyn", "{}"));
                        break;
                }
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    // Must follow the joins: the senders use the pool through the dispatcher until they end.
    drain();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const auto outcomes = calls[t][i].replies.outcomes();
            ASSERT_EQ(outcomes.size(), 1u) << "thread " << t << " call " << i;
            // The text sent is the call's own number, so call 45 must get "45" back; an answer
            // delivered to another call would show here.
            if (i % 5 == 0) {
                EXPECT_EQ(outcomes[0].value, Json(std::to_string(i)));
            }
        }
    }
}

// Two entries may share a name. Lookup settles on the earlier one, so the second `twice` is never
// reached and the answer is 1.
TEST(DispatcherTableTest, FirstEntryOfANameWinsAndFindIsExact) {
    fakes::FakeApp app;
    util::TaskPool pool(1);
    std::vector<Command> table;
    table.push_back(
        make_command("twice", Kind::Inline).run([](CommandContext&) -> CommandResult { return Json(1); }));
    table.push_back(
        make_command("twice", Kind::Inline).run([](CommandContext&) -> CommandResult { return Json(2); }));
    Dispatcher dispatcher(app, pool, std::move(table));
    ReplyRecorder replies;
    ASSERT_TRUE(dispatcher.invoke_handler(fakes::make_invocation("twice", Json::object(), "main", replies)));
    EXPECT_EQ(replies.outcomes().at(0).value, Json(1));
    ASSERT_NE(dispatcher.find("twice"), nullptr);
    // Compares addresses: `find` points into the dispatcher's own table, so the result is usable
    // only while that dispatcher lives.
    EXPECT_EQ(dispatcher.find("twice"), &dispatcher.table()[0]);
    EXPECT_EQ(dispatcher.find("Twice"), nullptr);
}

// A task must hold what it needs to run and answer by itself, since the dispatcher and its table
// may be gone before the task gets its turn.
TEST(DispatcherLifetimeTest, QueuedTasksOutliveTheDispatcher) {
    fakes::FakeApp app;
    ReplyRecorder replies;
    auto pool = std::make_unique<util::TaskPool>(1);
    std::promise<void> open;
    auto gate = open.get_future().share();
    {
        std::vector<Command> table;
        // Captures the gate by value: a copy of a shared_future keeps the shared state alive by
        // itself.
        table.push_back(make_command("later", Kind::Async).run([gate](CommandContext&) -> CommandResult {
            gate.wait_for(std::chrono::seconds(10));
            return Json("still here");
        }));
        Dispatcher dispatcher(app, *pool, std::move(table));
        ASSERT_TRUE(
            dispatcher.invoke_handler(fakes::make_invocation("later", Json::object(), "main", replies)));
    }
    // The inner block has ended, so the dispatcher is already destroyed when the body is let go.
    // Destroying the pool then finishes the task before the answer is counted.
    open.set_value();
    pool.reset();
    ASSERT_EQ(replies.count(), 1u);
    EXPECT_EQ(replies.outcomes()[0].value, Json("still here"));
}

// Later answers of either outcome are dropped without an error. The count is taken after the
// block, which also shows that destroying an answered channel sends nothing more.
TEST(ReplyChannelTest, OnlyTheFirstAnswerIsDelivered) {
    ReplyRecorder replies;
    {
        ReplyChannel channel = replies.channel();
        EXPECT_FALSE(channel.answered());
        channel.succeed(Json(1));
        EXPECT_TRUE(channel.answered());
        channel.fail("too late");
        channel.fail_value(Json::object());
    }
    ASSERT_EQ(replies.count(), 1u);
    EXPECT_TRUE(replies.outcomes()[0].ok);
    EXPECT_EQ(replies.outcomes()[0].value, Json(1));
}

// A caller is never left waiting: a channel that ends without an answer delivers a failure with
// `kNoAnswerText`.
TEST(ReplyChannelTest, AnUnansweredChannelFailsWhenDestroyed) {
    ReplyRecorder replies;
    { ReplyChannel channel = replies.channel(); }
    ASSERT_EQ(replies.count(), 1u);
    EXPECT_FALSE(replies.outcomes()[0].ok);
    EXPECT_EQ(replies.outcomes()[0].value, Json(std::string(kNoAnswerText)));
}

// Follows the answer owed to `first` from `source` through `target` to `other`. The moved-from
// channels deliver nothing, neither when asked to nor when they are destroyed, so both recorders
// end with one answer each.
TEST(ReplyChannelTest, MovingHandsOverTheOneAnswer) {
    ReplyRecorder first;
    ReplyRecorder second;
    {
        ReplyChannel source = first.channel();
        ReplyChannel target(std::move(source));
        EXPECT_TRUE(source.answered());  // a moved-from channel can answer nothing
        source.succeed(Json("lost"));
        EXPECT_EQ(first.count(), 0u);

        ReplyChannel other = second.channel();
        other = std::move(target);  // the channel `other` held is ended: it fails with the no-answer text
        ASSERT_EQ(second.count(), 1u);
        EXPECT_EQ(second.outcomes()[0].value, Json(std::string(kNoAnswerText)));
        other.succeed(Json("kept"));
    }
    ASSERT_EQ(first.count(), 1u);
    EXPECT_EQ(first.outcomes()[0].value, Json("kept"));
    EXPECT_EQ(second.count(), 1u);
}

// Eight threads answer the same channel at once. Which of them wins is left open, so the count is
// checked and not the value.
TEST(ReplyChannelTest, RacingAnswersDeliverOne) {
    ReplyRecorder replies;
    {
        ReplyChannel channel = replies.channel();
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::vector<std::thread> racers;
        for (int i = 0; i < kThreads; ++i) {
            racers.emplace_back([&, i] {
                start.arrive_and_wait();
                channel.succeed(Json(i));
            });
        }
        // Joined inside the block, because the threads use `channel` by reference and it must
        // outlive them.
        for (auto& racer : racers)
            racer.join();
    }
    EXPECT_EQ(replies.count(), 1u);
}

}  // namespace
}  // namespace quorvelle::commands
