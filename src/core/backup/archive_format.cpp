/*
 * Writes and reads the JSON manifest of a backup, checks the paths it may name and counts what a
 * store holds. Writing follows a fixed key order, and reading goes through small helpers that stop
 * at the first bad field and pass its error up. Reading checks shape and types only, so a caller
 * that needs a certain format, version or path tests the values itself. The counting part is
 * independent of the JSON reading and produces the object kept under `counts`.
 */
#include "backup/archive_format.h"


#include "json/reader.h"
#include "json/writer.h"
#include "store/row_loading.h"

namespace quorvelle::backup {

using Json = nlohmann::json;

namespace {

// Both tables are added up in one row, so a single integer query is enough: 3 attachments and 2
// local images give 5.
constexpr std::string_view kImagesSql =
    "SELECT (SELECT COUNT(*) FROM note_attachments)+(SELECT COUNT(*) FROM todo_local_images)";

// The pointer refers into `object` and is valid only while that object lives unchanged.
Result<const Json*> member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::unexpected(json::missing_field(key));
    return &*found;
}

// `read` turns the JSON value into a result holding a T. `into` is assigned only on success, so a
// missing or mistyped key leaves the field at its default.
template <class T, class Read>
Result<> take(const Json& object, std::string_view key, T& into, Read read) {
    auto value = member(object, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    auto read_value = read(**value);
    if (!read_value)
        return std::unexpected(std::move(read_value.error()));
    into = std::move(*read_value);
    return {};
}

// Takes an unsigned char on purpose: with a signed one, UTF-8 bytes from 0x80 up would be
// negative, fall under 0x20 and refuse every non-ASCII name.
bool is_forbidden(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

}  // namespace

std::string selection_to_json(const Selection& selection) {
    json::TextWriter out;
    out.begin_object();
    out.key("data");
    out.boolean(selection.data);
    out.key("settings");
    out.boolean(selection.settings);
    out.end_object();
    return out.take();
}

std::string manifest_to_json(const Manifest& manifest) {
    json::TextWriter out;
    out.begin_object();
    out.key("format");
    out.string(manifest.format);
    out.key("version");
    out.unsigned_integer(manifest.version);
    out.key("owner");
    out.string(manifest.owner);
    out.key("exportedAt");
    out.string(manifest.exported_at);
    out.key("appVersion");
    out.string(manifest.app_version);
    out.key("selection");
    // The nested text is already JSON and goes in as it is; written as a string it would be
    // quoted, and `read_selection` would refuse it for not being an object.
    out.written(selection_to_json(manifest.selection));
    out.key("counts");
    out.value(manifest.counts);
    out.key("encrypted");
    out.boolean(manifest.encrypted);
    out.key("entries");
    out.begin_array();
    for (const Entry& entry : manifest.entries) {
        out.begin_object();
        out.key("name");
        out.string(entry.name);
        out.key("path");
        out.string(entry.path);
        out.key("size");
        out.unsigned_integer(entry.size);
        out.key("sha256");
        out.string(entry.sha256);
        // The key is written even when the time is unknown, as null, which `read_entry` turns back
        // into none.
        out.key("modifiedAtNanos");
        if (entry.modified_at_nanos)
            out.unsigned_integer(*entry.modified_at_nanos);
        else
            out.null();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

Result<Selection> read_selection(const Json& value) {
    // Tested first so that an array or a number is reported as a wrong type, not as a missing key.
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Selection"));
    Selection selection;
    if (auto read = take(value, "data", selection.data, json::read_bool); !read)
        return std::unexpected(std::move(read.error()));
    if (auto read = take(value, "settings", selection.settings, json::read_bool); !read)
        return std::unexpected(std::move(read.error()));
    return selection;
}

Result<Entry> read_entry(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Entry"));
    Entry entry;
    // The braced list runs all four reads, left to right, before the loop looks at any result; the
    // loop then returns the first error in that order. `auto read` is a copy, since list elements
    // are const, which lets the error be moved out.
    for (auto read : {take(value, "name", entry.name, json::read_string),
                      take(value, "path", entry.path, json::read_string),
                      take(value, "size", entry.size, json::read_u64),
                      take(value, "sha256", entry.sha256, json::read_string)}) {
        if (!read)
            return std::unexpected(std::move(read.error()));
    }
    // Missing and null both mean none; any other value has to pass `read_u64`, or the whole entry
    // fails.
    if (const auto nanos = value.find("modifiedAtNanos"); nanos != value.end() && !nanos->is_null()) {
        auto read = json::read_u64(*nanos);
        if (!read)
            return std::unexpected(std::move(read.error()));
        entry.modified_at_nanos = *read;
    }
    return entry;
}

Result<Manifest> manifest_from_json(std::string_view text) {
    // Repeated keys have to be caught during parsing: a finished JSON object holds each key once,
    // so the later readers couldn't notice them.
    auto parsed = json::parse_unique_keys(text);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    const Json& value = *parsed;
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Manifest"));
    Manifest manifest;
    // Accepts `counts` as any JSON value, unchecked; only the key itself is required.
    const auto any = [](const Json& found) -> Result<Json> { return found; };
    const auto entries = [](const Json& found) -> Result<std::vector<Entry>> {
        if (!found.is_array())
            return std::unexpected(json::invalid_type(found, json::kExpectSequence));
        std::vector<Entry> read;
        // One bad element fails the whole list, so a manifest never comes back with entries left
        // out.
        for (const Json& element : found) {
            auto entry = read_entry(element);
            if (!entry)
                return std::unexpected(std::move(entry.error()));
            read.push_back(std::move(*entry));
        }
        return read;
    };
    // One pass in field order: the first missing or mistyped key is the one named.
    for (auto read : {take(value, "format", manifest.format, json::read_string),
                      take(value, "version", manifest.version, json::read_u64),
                      take(value, "owner", manifest.owner, json::read_string),
                      take(value, "exportedAt", manifest.exported_at, json::read_string),
                      take(value, "appVersion", manifest.app_version, json::read_string),
                      take(value, "selection", manifest.selection, read_selection),
                      take(value, "counts", manifest.counts, any),
                      take(value, "encrypted", manifest.encrypted, json::read_bool),
                      take(value, "entries", manifest.entries, entries)}) {
        if (!read)
            return std::unexpected(std::move(read.error()));
    }
    return manifest;
}

bool is_safe_backup_path(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // For "a/b", the first round has end 1 and segment "a"; the second starts at 2, finds no
        // slash and takes the rest, "b". A leading, doubled or trailing slash yields an empty
        // segment and is refused.
        const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.ends_with('.') || segment.ends_with(' '))
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (is_forbidden(c))
            return false;
        // Both bytes are needed: C2 also begins ordinary characters such as C2 A9, which pass. The
        // index test keeps a final C2 from reading past the end.
        if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(path[i + 1]) >= 0x80)
            return false;
    }
    return true;
}

std::expected<Json, store::StoreError> count_backup_entities(store::Store& store) {
    auto snapshot = store::load_all_rows(store);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    std::int64_t notes = 0;
    // Only kind 0 counts as a note: kinds 0, 1, 0 give 2.
    for (const auto& category : snapshot->categories)
        notes += category.kind == 0 ? 1 : 0;
    std::size_t lists = 0;
    if (snapshot->settings.is_object()) {
        if (const auto found = snapshot->settings.find("todoLists"); found != snapshot->settings.end() && found->is_array())
            lists = found->size();
    }
    auto images = store.connection().query_int64(kImagesSql);
    if (!images)
        return std::unexpected(store::StoreError::database(std::move(images.error())));
    // The query's result is itself optional, and an absent value counts as 0 images.
    return Json{{"todos", snapshot->todos.size()}, {"notes", notes}, {"lists", lists}, {"images", images->value_or(0)}};
}

}  // namespace quorvelle::backup
