/*
 * Turns the command catalogue into a TypeScript module and keeps the file on disk in step with it.
 * command_types_module() checks each entry and collects two texts side by side, the list of names
 * and the table of types; entry_text() builds one table row from the argument, reply and caller
 * types. The first entry that cannot be expressed ends the work with an error that names it, so no
 * partial module comes out. refresh_command_types() builds the whole text before it touches the
 * file, and replaces the file only when the text differs.
 */
#include "command_types.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include <fmt/core.h>
#include <fmt/format.h>

namespace quorvelle::tools {

namespace {

namespace fs = std::filesystem;
using commands::ArgType;
using commands::CallerRule;
using commands::CatalogueEntry;

constexpr std::string_view kHeader =
    "// Written by the build from the native command catalogue (src/core/commands/command_catalogue.cpp)\n"
    "// with tools/command_types: change the catalogue, not this file. A test fails when the two differ.\n"
    "\n"
    "// Every native command's name, in catalogue order.\n";

constexpr std::string_view kTableComment =
    "// Each command's payload arguments (an optional one may be null, which reads as absent), its reply\n"
    "// where the catalogue describes one, and its callers: any window, the windows named, a caller whose\n"
    "// `label` argument names that window, or a note window.\n";

// Entries longer than this are written one argument a line.
constexpr std::size_t kLineWidth = 120;

std::optional<std::string_view> ts_type(ArgType type) {
    switch (type) {
        case ArgType::Boolean:
            return "boolean";
        case ArgType::Text:
            return "string";
        case ArgType::U8:
        case ArgType::U16:
        case ArgType::U32:
        case ArgType::U64:
        case ArgType::I64:
        case ArgType::F64:
            return "number";
        // Any JSON value; a record is read by its owner's reader, which says what it takes.
        case ArgType::Value:
        case ArgType::Record:
            return "unknown";
        case ArgType::TextObject:
            return "Readonly<Record<string, string>>";
        case ArgType::TextList:
            return "readonly string[]";
    }
    // Reached by a value that is no enumerator, such as one cast from 99; entry_text() turns it
    // into an error.
    return std::nullopt;
}

struct ReplyWord {
    std::string_view word;
    std::string_view type;
};

// Searched by word, and listed in this order in the error for an unknown word.
constexpr std::array kReplyWords = {
    ReplyWord{"boolean", "boolean"}, ReplyWord{"text", "string"},           ReplyWord{"number", "number"},
    ReplyWord{"text-list", "string[]"}, ReplyWord{"nothing", "null"},
};

Result<std::string> reply_type(const CatalogueEntry& entry) {
    // An entry that does not describe its reply is still accepted; the page sees it as `unknown`.
    if (entry.reply.empty())
        return std::string("unknown");
    std::string_view word = entry.reply;
    // A final "?" means or-null: "text?" is looked up as "text" and becomes `string | null`.
    // "nothing?" is refused below, as "nothing" is null already.
    const bool nullable = word.ends_with('?');
    if (nullable)
        word.remove_suffix(1);
    auto found = std::ranges::find(kReplyWords, word, &ReplyWord::word);
    if (found == kReplyWords.end() || (nullable && found->word == "nothing")) {
        std::vector<std::string_view> words;
        for (const ReplyWord& w : kReplyWords)
            words.push_back(w.word);
        return std::unexpected(fmt::format("{}: reply type \"{}\" is none of {} (with \"?\" for or-null)", entry.name,
                                           entry.reply, fmt::join(words, ", ")));
    }
    return nullable ? fmt::format("{} | null", found->type) : std::string(found->type);
}

// Digits and underscores may follow the first character, so "open_thing" passes and "Open-Thing"
// does not. A name that passes can stand as a bare key and between single quotes without escaping.
bool lower_word(std::string_view text) {
    return !text.empty() && (text[0] < '0' || text[0] > '9') &&
           std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Keys are written unquoted, so "rail-left" is refused: its hyphen would not parse in a bare key.
// Unlike command names, keys may hold capitals.
bool identifier(std::string_view text) {
    return !text.empty() && (text[0] < '0' || text[0] > '9') && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Labels are written between single quotes without escaping, so a quote as in "ma'in" would end
// the string early.
bool window_label(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

Result<std::string> callers_type(const CatalogueEntry& entry) {
    const CallerRule& rule = entry.rule;
    // Labels are checked for every scope, even those whose type does not show them.
    for (const std::string& label : rule.labels) {
        if (!window_label(label))
            return std::unexpected(fmt::format("{}: caller window \"{}\" is not a window label", entry.name, label));
    }
    std::vector<std::string> quoted;
    for (const std::string& label : rule.labels)
        quoted.push_back(fmt::format("'{}'", label));
    // The two scopes that list windows break out when there are none, since an empty list would
    // leave a type with nothing after its colon. They share the error at the end with a scope
    // value outside the enum.
    switch (rule.scope) {
        case CallerRule::Scope::Anyone:
            return std::string("'any'");
        case CallerRule::Scope::Windows:
            if (quoted.empty())
                break;
            return fmt::format("{{ windows: {} }}", fmt::join(quoted, " | "));
        case CallerRule::Scope::LabelArgument:
            if (quoted.empty())
                break;
            return fmt::format("{{ labelArgument: {} }}", fmt::join(quoted, " | "));
        case CallerRule::Scope::NoteWindow:
            return std::string("'note-window'");
    }
    return std::unexpected(fmt::format("{}: its caller rule names no window", entry.name));
}

Result<std::string> entry_text(const CatalogueEntry& entry) {
    std::vector<std::string> args;
    // Holds views of the keys in `entry`, which outlives it.
    std::set<std::string_view> keys;
    for (const commands::CatalogueArg& a : entry.args) {
        if (!identifier(a.key))
            return std::unexpected(fmt::format("{}: argument \"{}\" is not a plain key", entry.name, a.key));
        if (!keys.insert(a.key).second)
            return std::unexpected(fmt::format("{}: argument {} is listed twice", entry.name, a.key));
        auto type = ts_type(a.type);
        if (!type)
            return std::unexpected(fmt::format("{}: argument {} has a type the page cannot be told ({})", entry.name,
                                               a.key, static_cast<int>(a.type)));
        // Null reads as absent; `unknown` holds it already.
        const bool plain = a.required || *type == "unknown";
        // An optional boolean `silent` becomes `silent?: boolean | null`, a required one `silent:
        // boolean`, and an optional record just `record?: unknown`.
        args.push_back(fmt::format("{}{}: {}{}", a.key, a.required ? "" : "?", *type, plain ? "" : " | null"));
    }
    auto reply = reply_type(entry);
    if (!reply)
        return std::unexpected(reply.error());
    auto callers = callers_type(entry);
    if (!callers)
        return std::unexpected(callers.error());
    // `Record<string, never>` admits no argument at all, whereas an empty `{}` type would accept
    // nearly any value.
    const std::string inline_args =
        args.empty() ? std::string("Record<string, never>") : fmt::format("{{ {} }}", fmt::join(args, "; "));
    std::string line =
        fmt::format("  {}: {{ args: {}; reply: {}; callers: {} }}\n", entry.name, inline_args, *reply, *callers);
    // The line's size includes its newline, hence the 1: a row of exactly 120 characters still
    // stays on one line.
    if (line.size() <= kLineWidth + 1)
        return line;
    std::string text = fmt::format("  {}: {{\n    args: {{\n", entry.name);
    for (const std::string& a : args)
        text += fmt::format("      {}\n", a);
    text += fmt::format("    }}\n    reply: {}\n    callers: {}\n  }}\n", *reply, *callers);
    return text;
}

// A file that cannot be opened gives nullopt, which is distinct from an empty file.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Result<std::string> command_types_module(const std::vector<CatalogueEntry>& catalogue) {
    std::string names;
    std::string table;
    // Views into the catalogue's own names, valid because the catalogue is not changed during the
    // loop.
    std::set<std::string_view> seen;
    for (const CatalogueEntry& entry : catalogue) {
        if (!lower_word(entry.name))
            return std::unexpected(fmt::format("\"{}\" is not a command name of lower-case words", entry.name));
        if (!seen.insert(entry.name).second)
            return std::unexpected(fmt::format("{} is in the catalogue twice", entry.name));
        auto text = entry_text(entry);
        if (!text)
            return std::unexpected(text.error());
        names += fmt::format("  {0}: '{0}',\n", entry.name);
        table += *text;
    }
    // Doubled braces are literal ones in the format string, so `{}}}` is a placeholder followed by
    // the closing brace of the block.
    return fmt::format("{}export const NativeCommand = {{\n{}}} as const\n\n{}export interface NativeCommandTable {{\n{}}}\n",
                       kHeader, names, kTableComment, table);
}

Result<bool> refresh_command_types(const std::vector<CatalogueEntry>& catalogue, const fs::path& path) {
    auto text = command_types_module(catalogue);
    if (!text)
        return std::unexpected(text.error());
    // A missing file reads as nullopt, which equals no text, so it gets written. An equal file
    // keeps its modification time.
    if (read_text(path) == *text)
        return false;
    // The temporary file lies beside the target, so the rename stays within one folder, and the
    // process id keeps two running builds from writing to the same one.
    fs::path temporary = path;
    temporary += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *text;
        // Closed before the test, because buffered text may reach the disk only here and a full
        // disk would otherwise go unnoticed.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return std::unexpected(fmt::format("cannot write {}", temporary.string()));
        }
    }
    std::error_code error;
    // Rename replaces an existing file in one step, so a reader finds either the old module or the
    // new one.
    fs::rename(temporary, path, error);
    if (error) {
        // A second error code, so that the cleanup does not overwrite the reason reported below.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::unexpected(fmt::format("cannot replace {}: {}", path.string(), error.message()));
    }
    return true;
}

}  // namespace quorvelle::tools
