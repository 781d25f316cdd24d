#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_handle.h"
#include "util/result.h"

namespace quorvelle::util {
class TaskPool;
}

namespace simdjson::dom {
class element;
}

namespace quorvelle::commands {

using Json = nlohmann::json;

// The arguments of one call: a JSON value, or raw bytes (which no command of the system accepts).
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Success carries the reply value; failure carries the error value, a JSON string for every command
// but one whose failure is a JSON object.
struct Outcome {
    bool ok = false;
    Json value;
    // The value written as JSON text ahead of time (large replies are serialised once, objects whose
    // member order matters keep it); when set, it is the reply body and `value` is unused.
    std::optional<std::string> ready_json;
};

// What a channel destroyed (or overwritten) without an answer fails with.
inline constexpr std::string_view kNoAnswerText = "command ended without an answer";

// One-shot answer channel of a call. The first answer is delivered, later ones are dropped. A channel
// destroyed without an answer answers with a failure, so no call is ever left waiting. Thread-safe; the
// sink runs on the answering thread, outside any lock. A moved-from channel answers nothing and counts
// as answered.
class ReplyChannel {
  public:
    using Sink = std::function<void(Outcome)>;

    explicit ReplyChannel(Sink sink);
    ReplyChannel(ReplyChannel&&) noexcept;
    ReplyChannel& operator=(ReplyChannel&&) noexcept;
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel();

    void succeed(Json value);
    // Answers with JSON text that the caller has already written.
    void succeed_ready_json(std::string text);
    void fail(std::string text);
    void fail_value(Json value);
    // Fails with JSON text that the caller has already written.
    void fail_ready_json(std::string text);
    [[nodiscard]] bool answered() const;

  private:
    void answer(Outcome outcome);

    struct State;
    std::shared_ptr<State> state_;
};

// One call as the bridge hands it over. The dispatcher consumes it.
struct Invocation {
    std::string command;
    Payload payload;
    std::string caller_label;  // stamped by the bridge from the calling window; a page cannot choose it
    ReplyChannel reply;
    // Arguments already read from the payload text by their parsed readers, by key; the payload then
    // holds none of them.
    std::unordered_map<std::string, std::any> read_ahead = {};
};

enum class Kind { Inline, Async };

// JSON argument types and the reader's name of what it expects ("a boolean", "u32", ...).
enum class ArgType { Boolean, Text, U8, U32, U64, I64, F64, Value, TextObject, Record, U16, TextList };

// Reads a record argument; the error is the JSON reader's text.
using RecordReader = std::function<Result<std::any>(const Json&)>;
// Reads a record argument straight from a payload simdjson has parsed, only where that is sure to
// equal the `RecordReader`'s value for the same text; none leaves the call to the tree road.
using ParsedRecordReader = std::function<std::optional<std::any>(const simdjson::dom::element&)>;

struct Param {
    enum class Source { Json, Window, App, State };
    Source source = Source::Json;
    std::string key;  // JSON key, or the state parameter's key ("state", "recorder", "pending")
    ArgType type = ArgType::Value;
    bool required = true;
    RecordReader reader;  // only for ArgType::Record
    ParsedRecordReader parsed_reader;  // optional, only for ArgType::Record
    // A record whose objects may not repeat a key (the tree would keep the last value unnoticed).
    bool refuse_repeated_keys = false;
    std::type_index state_type = std::type_index(typeid(void));
};

// Windows a command accepts calls from; any other caller gets `refusal`.
struct WindowRule {
    std::vector<std::string> labels;
    std::string refusal;
};

class CommandContext;
// A body's success or error value: a JSON value, or JSON text it has written itself (Json sorts an
// object's members; text keeps the order the body wrote).
struct Reply {
    Reply(Json v) : value(std::move(v)) {}  // NOLINT: bodies return plain JSON values
    [[nodiscard]] static Reply ready(std::string text) {
        Reply reply(nullptr);
        reply.ready_json = std::move(text);
        return reply;
    }
    Json value;
    std::optional<std::string> ready_json;
};
// A body answers with its reply or its error value (normally a JSON string with the user text).
using CommandResult = std::expected<Reply, Reply>;
using CommandBody = std::function<CommandResult(CommandContext&)>;

struct Command {
    std::string name;
    Kind kind = Kind::Inline;
    std::vector<Param> params;
    std::optional<WindowRule> window_rule;
    CommandBody body;

    // Builder helpers, in parameter order.
    Command& arg(std::string key, ArgType type);
    Command& optional_arg(std::string key, ArgType type);
    Command& record_arg(std::string key, RecordReader reader, bool required = true,
                        ParsedRecordReader parsed_reader = {});
    Command& window();
    Command& app();
    template <class T>
    Command& state(std::string key) {
        Param p;
        p.source = Param::Source::State;
        p.key = std::move(key);
        p.state_type = std::type_index(typeid(T));
        params.push_back(std::move(p));
        return *this;
    }
    Command& only(std::vector<std::string> labels, std::string refusal);
    Command& run(CommandBody b);
};

Command make_command(std::string name, Kind kind);

// What a body sees: the arguments read by key, the caller's label, the application handle.
class CommandContext {
  public:
    CommandContext(std::string command, std::string caller_label, AppHandle& app,
                   std::unordered_map<std::string, std::any> values);

    [[nodiscard]] const std::string& command() const { return command_; }
    [[nodiscard]] const std::string& caller_label() const { return caller_label_; }
    [[nodiscard]] AppHandle& app() const { return app_; }

    // True when the argument was given (an optional argument sent as null or left out is not).
    [[nodiscard]] bool has(const std::string& key) const;
    // The argument's value as read: bool, std::string, std::uint8_t, std::uint32_t, std::uint64_t,
    // std::int64_t, double, Json (Value), std::map<std::string, std::string> (TextObject),
    // std::uint16_t (U16), std::vector<std::string> (TextList), or the record reader's type. Asking for a
    // missing argument or the wrong type is a programming error.
    template <class T>
    [[nodiscard]] const T& get(const std::string& key) const {
        return std::any_cast<const T&>(values_.at(key));
    }
    template <class T>
    [[nodiscard]] const T* get_if(const std::string& key) const {
        auto found = values_.find(key);
        if (found == values_.end() || !found->second.has_value())
            return nullptr;
        return std::any_cast<T>(&found->second);
    }
    // A shared state parameter, already checked to exist.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        return app_.states().get<T>();
    }

  private:
    std::string command_;
    std::string caller_label_;
    AppHandle& app_;
    std::unordered_map<std::string, std::any> values_;
};

// The single dispatcher of the application's named commands.
class Dispatcher {
  public:
    Dispatcher(AppHandle& app, util::TaskPool& pool, std::vector<Command> table);

    // Handles one call: true when the name is a command of the table (the call is then answered, now or
    // from a task); false when no command has that name (the invocation is released unanswered, and the
    // bridge answers "Command {} not found").
    // The invocation is moved from only when the name is known: after false it is untouched, so the
    // bridge still holds its reply channel and answers the not-found text on it exactly once.
    // Inline commands answer before this returns; async ones move into a task of the pool. Tasks keep
    // the table alive themselves; the application handle must outlive the pool.
    bool invoke_handler(Invocation&& invocation);

    [[nodiscard]] const std::vector<Command>& table() const { return *table_; }
    [[nodiscard]] const Command* find(std::string_view name) const;

  private:
    AppHandle& app_;
    util::TaskPool& pool_;
    std::shared_ptr<const std::vector<Command>> table_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The argument error of a call: "invalid args `{key}` for command `{command}`: {reason}"; bodies that
// check an argument further answer with it too.
[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Reads the parameters of `command` from `invocation` in order; the first that cannot be read gives
// the call's error text. Exposed for the framework's own commands, which share the argument texts.
// Read values are keyed by their JSON key; absent optional arguments, the window, the application and
// shared states are not in the map (the body reaches them through its context).
Result<std::unordered_map<std::string, std::any>> read_parameters(const Command& command,
                                                                  const Invocation& invocation,
                                                                  AppHandle& app);

// Room a payload text should have after its end, so that simdjson parses it in place.
inline constexpr std::size_t kPayloadPadding = 64;

// The arguments of `command` read straight from the payload text by their parsed readers (simdjson
// parses it once, the records are read from that): none when the command has no parsed reader, or
// wherever the tree road must decide, so that every value and error text stays the tree road's: a text
// simdjson refuses, a payload that is not an object, a key given twice, a present argument without a
// parsed reader, a required argument missing or null, a reader not sure, nesting deeper than
// `json::kMaxPayloadNesting`. `text` has passed the size check; with `kPayloadPadding` spare capacity it
// is not copied.
[[nodiscard]] std::optional<std::unordered_map<std::string, std::any>> read_payload_parsed(const Command& command,
                                                                                           const std::string& text);

// The argument error for a record argument that refuses repeated keys and repeats one in any of its
// objects; none otherwise, and none for a text that does not parse (the tree road says why).
[[nodiscard]] std::optional<std::string> repeated_key_refusal(const Command& command, const std::string& text);

// "Command {} not found"
std::string command_not_found_text(std::string_view name);

}  // namespace quorvelle::commands
