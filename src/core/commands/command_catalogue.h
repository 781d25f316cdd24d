#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"

namespace quorvelle::commands {

// One payload argument as the web side sends it.
struct CatalogueArg {
    std::string key;
    ArgType type = ArgType::Value;
    bool required = true;

    friend bool operator==(const CatalogueArg&, const CatalogueArg&) = default;
};

// Who may call a command and what everyone else is answered.
struct CallerRule {
    enum class Scope {
        Anyone,
        // The calling window's label must be one of `labels`; the dispatcher checks it.
        Windows,
        // The `label` argument must be one of `labels`; the body checks it.
        LabelArgument,
        // The caller must be a registered open note window; the body checks it.
        NoteWindow,
    };
    Scope scope = Scope::Anyone;
    std::vector<std::string> labels;
    std::string refusal;

    friend bool operator==(const CallerRule&, const CallerRule&) = default;
};

struct CatalogueEntry {
    std::string name;
    Kind kind = Kind::Inline;
    std::vector<CatalogueArg> args;
    CallerRule rule;
    // What the page may expect back, as a type word of the page's command types ("boolean", "text",
    // "number", "text-list", "nothing"; a trailing "?" adds null); empty when not described.
    std::string reply = {};
};

// Every application command the web side may call, in catalogue order (the dispatcher's table order).
[[nodiscard]] const std::vector<CatalogueEntry>& command_catalogue();

// The entry of that exact name, or null.
[[nodiscard]] const CatalogueEntry* find_catalogue_entry(std::string_view name);
// Its position in the catalogue, or none.
[[nodiscard]] std::optional<std::size_t> catalogue_index(std::string_view name);

// A reader for one record argument of an entry; the record's owner supplies it beside the body, and
// may add a parsed reader for large records, so that the bridge reads them straight from the text.
struct NamedReader {
    std::string key;
    RecordReader reader;
    ParsedRecordReader parsed = {};
    // Refuse a key repeated inside the record instead of reading its last value.
    bool refuse_repeated_keys = false;
};

// The registration of the entry of that name: its name, kind, payload arguments in order (with
// `readers` for its records) and the dispatcher's window rule. The body adds its state parameters and
// its function, nothing else. A name without an entry, a record without a reader or a reader for no
// record of the entry aborts the program: that is a fault of the program, found at start-up.
[[nodiscard]] Command command_for(std::string_view name, std::vector<NamedReader> readers = {});

// The first way a built command's metadata departs from its entry (kind, payload arguments in order
// with type and presence, the dispatcher's window rule), or none when they agree.
[[nodiscard]] std::optional<std::string> catalogue_mismatch(const Command& command,
                                                            const CatalogueEntry& entry);

// `commands` in catalogue order; names outside the catalogue keep their order after the rest.
[[nodiscard]] std::vector<Command> in_catalogue_order(std::vector<Command> commands);

}  // namespace quorvelle::commands
