#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/core.h>
#include <simdjson.h>

#include "json/nesting.h"
#include "json/reader.h"
#include "util/result.h"
#include "util/task_pool.h"

namespace quorvelle::commands {

struct ReplyChannel::State {
    std::mutex mutex;
    Sink sink;
    bool answered = false;
};

namespace {

Outcome failure(std::string text) {
    return Outcome{false, Json(std::move(text))};
}

}  // namespace

// Claims the channel under its lock and runs the sink outside it, so a sink that answers into another
// channel or takes its own locks cannot deadlock with us.
void ReplyChannel::answer(Outcome outcome) {
    if (!state_)
        return;
    Sink sink;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->answered)
            return;
        state_->answered = true;
        sink = std::move(state_->sink);
    }
    if (!sink)
        return;
    try {
        sink(std::move(outcome));
    } catch (...) {
        // The answer was claimed; a sink that fails cannot be answered again, and destructors call here.
    }
}

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

ReplyChannel::ReplyChannel(ReplyChannel&& other) noexcept : state_(std::move(other.state_)) {}

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
    if (this != &other) {
        answer(failure(std::string(kNoAnswerText)));
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplyChannel::~ReplyChannel() {
    answer(failure(std::string(kNoAnswerText)));
}

void ReplyChannel::succeed(Json value) {
    answer(Outcome{true, std::move(value)});
}

void ReplyChannel::succeed_ready_json(std::string text) {
    answer(Outcome{true, Json(), std::move(text)});
}

void ReplyChannel::fail(std::string text) {
    answer(failure(std::move(text)));
}

void ReplyChannel::fail_value(Json value) {
    answer(Outcome{false, std::move(value)});
}

void ReplyChannel::fail_ready_json(std::string text) {
    answer(Outcome{false, Json(), std::move(text)});
}

bool ReplyChannel::answered() const {
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

Command& Command::arg(std::string key, ArgType type) {
    Param p;
    p.key = std::move(key);
    p.type = type;
    params.push_back(std::move(p));
    return *this;
}

Command& Command::optional_arg(std::string key, ArgType type) {
    arg(std::move(key), type);
    params.back().required = false;
    return *this;
}

Command& Command::record_arg(std::string key, RecordReader reader, bool required, ParsedRecordReader parsed_reader) {
    arg(std::move(key), ArgType::Record);
    params.back().reader = std::move(reader);
    params.back().required = required;
    params.back().parsed_reader = std::move(parsed_reader);
    return *this;
}

Command& Command::window() {
    Param p;
    p.source = Param::Source::Window;
    p.key = "window";
    params.push_back(std::move(p));
    return *this;
}

Command& Command::app() {
    Param p;
    p.source = Param::Source::App;
    p.key = "app";
    params.push_back(std::move(p));
    return *this;
}

Command& Command::only(std::vector<std::string> labels, std::string refusal) {
    window_rule = WindowRule{std::move(labels), std::move(refusal)};
    return *this;
}

Command& Command::run(CommandBody b) {
    body = std::move(b);
    return *this;
}

Command make_command(std::string name, Kind kind) {
    Command command;
    command.name = std::move(name);
    command.kind = kind;
    return command;
}

CommandContext::CommandContext(std::string command, std::string caller_label, AppHandle& app,
                               std::unordered_map<std::string, std::any> values)
    : command_(std::move(command)),
      caller_label_(std::move(caller_label)),
      app_(app),
      values_(std::move(values)) {}

bool CommandContext::has(const std::string& key) const {
    auto found = values_.find(key);
    return found != values_.end() && found->second.has_value();
}

namespace {

template <class T>
Result<std::any> as_any(Result<T> read) {
    if (!read)
        return std::unexpected(std::move(read.error()));
    return std::any(std::move(*read));
}

Result<std::any> convert(const Param& param, const Json& value) {
    switch (param.type) {
        case ArgType::Boolean:
            return as_any(json::read_bool(value));
        case ArgType::Text:
            return as_any(json::read_string(value));
        case ArgType::U8:
            return as_any(json::read_u8(value));
        case ArgType::U32:
            return as_any(json::read_u32(value));
        case ArgType::U64:
            return as_any(json::read_u64(value));
        case ArgType::I64:
            return as_any(json::read_i64(value));
        case ArgType::F64:
            return as_any(json::read_f64(value));
        case ArgType::Value:
            return std::any(value);
        case ArgType::TextObject:
            return as_any(json::read_string_map(value));
        case ArgType::U16:
            return as_any(json::read_u16(value));
        case ArgType::TextList:
            return as_any(json::read_string_list(value));
        case ArgType::Record:
            if (!param.reader)
                return std::unexpected(fmt::format("no reader for key {}", param.key));
            return param.reader(value);
    }
    return std::unexpected(fmt::format("no reader for key {}", param.key));
}

bool allowed(const WindowRule& rule, const std::string& label) {
    return std::ranges::find(rule.labels, label) != rule.labels.end();
}

using Values = std::unordered_map<std::string, std::any>;

Result<Values> read_parameters_with(const Command& command, const Invocation& invocation, AppHandle& app,
                                    Values read_ahead);

// Reads, checks the window, runs the body and answers: the whole of one call of a known command, on
// whatever thread it runs. Nothing escapes: every path answers the channel.
void execute(const Command& command, Invocation& call, AppHandle& app) {
    try {
        // The records read ahead move on to the body: a snapshot is never copied on its way.
        auto values = read_parameters_with(command, call, app, std::move(call.read_ahead));
        if (!values) {
            call.reply.fail(std::move(values.error()));
            return;
        }
        if (command.window_rule && !allowed(*command.window_rule, call.caller_label)) {
            call.reply.fail(command.window_rule->refusal);
            return;
        }
        if (!command.body) {
            call.reply.fail(fmt::format("command {} has no body", command.name));
            return;
        }
        CommandContext context(call.command, call.caller_label, app, std::move(*values));
        CommandResult result = command.body(context);
        if (result && result->ready_json) {
            call.reply.succeed_ready_json(std::move(*result->ready_json));
        } else if (result) {
            call.reply.succeed(std::move(result->value));
        } else if (result.error().ready_json) {
            call.reply.fail_ready_json(std::move(*result.error().ready_json));
        } else {
            call.reply.fail_value(std::move(result.error().value));
        }
    } catch (const std::exception& error) {
        std::string text = error.what();
        call.reply.fail(text.empty() ? fmt::format("command {} failed", command.name) : std::move(text));
    } catch (...) {
        call.reply.fail(fmt::format("command {} failed", command.name));
    }
}

Result<Values> read_parameters_with(const Command& command, const Invocation& invocation, AppHandle& app,
                                    Values read_ahead) {
    Values values;
    for (const Param& param : command.params) {
        switch (param.source) {
            case Param::Source::Window:
            case Param::Source::App:
                break;
            case Param::Source::State:
                if (!app.states().contains(param.state_type)) {
                    return std::unexpected(fmt::format(
                        "state not managed for field `{}` on command `{}`. You must call `.manage()` before "
                        "using this command",
                        param.key, command.name));
                }
                break;
            case Param::Source::Json: {
                if (auto ahead = read_ahead.find(param.key); ahead != read_ahead.end()) {
                    values.insert_or_assign(param.key, std::move(ahead->second));
                    break;
                }
                const Json* payload = std::get_if<Json>(&invocation.payload);
                if (payload == nullptr) {
                    return std::unexpected(invalid_args(
                        param.key, command.name,
                        fmt::format(
                            "command {} expected a value for key {} but the IPC call used a bytes payload",
                            command.name, param.key)));
                }
                const Json* member = nullptr;
                if (payload->is_object()) {
                    auto found = payload->find(param.key);
                    if (found != payload->end())
                        member = &*found;
                }
                if (member == nullptr) {
                    if (!param.required)
                        break;
                    return std::unexpected(invalid_args(
                        param.key, command.name,
                        fmt::format("command {} missing required key {}", command.name, param.key)));
                }
                if (!param.required && member->is_null())
                    break;
                auto value = convert(param, *member);
                if (!value)
                    return std::unexpected(invalid_args(param.key, command.name, value.error()));
                values.insert_or_assign(param.key, std::move(*value));
                break;
            }
        }
    }
    return values;
}

}  // namespace

Result<std::unordered_map<std::string, std::any>> read_parameters(const Command& command,
                                                                  const Invocation& invocation,
                                                                  AppHandle& app) {
    return read_parameters_with(command, invocation, app, invocation.read_ahead);
}

static_assert(kPayloadPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// The payload as a simdjson object; false where the tree road must say what is wrong. Nesting deeper
// than the payload limit fails the parse, and the tree road refuses it with its text.
bool parse_payload_object(simdjson::dom::parser& parser, const std::string& text, simdjson::dom::object& object) {
    if (parser.allocate(text.size(), json::kMaxPayloadNesting) != simdjson::SUCCESS)
        return false;
    simdjson::dom::element root;
    const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    return parser.parse(text.data(), text.size(), !padded).get(root) == simdjson::SUCCESS &&
           root.get_object().get(object) == simdjson::SUCCESS;
}

}  // namespace

std::optional<std::unordered_map<std::string, std::any>> read_payload_parsed(const Command& command,
                                                                             const std::string& text) {
    const auto parsed = [](const Param& p) { return p.source == Param::Source::Json && p.parsed_reader; };
    if (std::ranges::none_of(command.params, parsed))
        return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (!parse_payload_object(parser, text, object))
        return std::nullopt;
    // The tree keeps the last of a repeated key; leave that to it.
    std::vector<std::string_view> keys;
    for (const simdjson::dom::key_value_pair member : object) {
        if (std::ranges::find(keys, member.key) != keys.end())
            return std::nullopt;
        keys.push_back(member.key);
    }
    Values values;
    for (const Param& param : command.params) {
        if (param.source != Param::Source::Json)
            continue;
        simdjson::dom::element member;
        const bool given = object.at_key(param.key).get(member) == simdjson::SUCCESS;
        if (!given || member.is_null()) {
            if (param.required)
                return std::nullopt;
            continue;
        }
        if (!param.parsed_reader)
            return std::nullopt;
        auto value = param.parsed_reader(member);
        if (!value)
            return std::nullopt;
        values.emplace(param.key, std::move(*value));
    }
    return values;
}

namespace {

// The first key an object inside `element` repeats, depth first in text order.
std::optional<std::string> first_repeated_key(const simdjson::dom::element& element) {
    if (simdjson::dom::array array; element.get_array().get(array) == simdjson::SUCCESS) {
        for (const simdjson::dom::element item : array)
            if (auto repeated = first_repeated_key(item))
                return repeated;
        return std::nullopt;
    }
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::vector<std::string_view> keys;
    for (const simdjson::dom::key_value_pair member : object) {
        if (std::ranges::find(keys, member.key) != keys.end())
            return std::string(member.key);
        keys.push_back(member.key);
        if (auto repeated = first_repeated_key(member.value))
            return repeated;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> repeated_key_refusal(const Command& command, const std::string& text) {
    const auto refusing = [](const Param& p) { return p.source == Param::Source::Json && p.refuse_repeated_keys; };
    if (std::ranges::none_of(command.params, refusing))
        return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (!parse_payload_object(parser, text, object))
        return std::nullopt;
    for (const Param& param : command.params) {
        if (!refusing(param))
            continue;
        // The tree reads the last member of a repeated argument key; so is it judged here.
        std::optional<simdjson::dom::element> member;
        for (const simdjson::dom::key_value_pair pair : object)
            if (pair.key == param.key)
                member = pair.value;
        if (!member)
            continue;
        if (auto repeated = first_repeated_key(*member))
            return invalid_args(param.key, command.name, json::duplicate_field(*repeated));
    }
    return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

Dispatcher::Dispatcher(AppHandle& app, util::TaskPool& pool, std::vector<Command> table)
    : app_(app), pool_(pool), table_(std::make_shared<const std::vector<Command>>(std::move(table))) {
    // emplace keeps the first entry of a name, as a walk in table order would find it.
    for (std::size_t i = 0; i < table_->size(); ++i)
        index_.emplace((*table_)[i].name, i);
}

const Command* Dispatcher::find(std::string_view name) const {
    auto found = index_.find(std::string(name));
    return found == index_.end() ? nullptr : &(*table_)[found->second];
}

bool Dispatcher::invoke_handler(Invocation&& invocation) {
    auto found = index_.find(invocation.command);
    if (found == index_.end())
        return false;
    const std::size_t index = found->second;
    const Command& command = (*table_)[index];

    if (command.kind == Kind::Inline) {
        Invocation call = std::move(invocation);
        execute(command, call, app_);
        return true;
    }

    // std::function needs a copyable callable, and the invocation is move-only: share it with the task.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    try {
        pool_.spawn([table = table_, index, call = std::move(call), &app = app_] {
            execute((*table)[index], *call, app);
        });
    } catch (...) {
        // Not queued: releasing the last hold on `call` answers it with the no-answer failure.
    }
    return true;
}

}  // namespace quorvelle::commands
