/*
 * Turns release JSON into a Release and back. Reading is driven by a table of keys, each with a
 * required flag and a function that checks the type and stores the value, and read_release walks
 * that table and counts the matches to detect unknown keys. Writing does not use the table but
 * lists the keys again, so a new key has to be added in both places. Only JSON types are checked
 * here, not whether a version, URL or digest makes sense.
 */
#include "updates/release.h"

#include <array>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "json/nesting.h"
#include "json/reader.h"

namespace quorvelle::updates {

namespace {

using Json = nlohmann::json;

bool read_text(const Json& value, std::string& out) {
    if (!value.is_string())
        return false;
    out = value.get<std::string>();
    return true;
}

bool read_optional_text(const Json& value, std::optional<std::string>& out) {
    // An explicit null ends up the same as a key that was left out: no value.
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string text;
    if (!read_text(value, text))
        return false;
    out = std::move(text);
    return true;
}

// Only whole numbers that are not negative: the parser keeps a number past 2^64 or with a fraction
// or exponent as a float, and a negative one as signed.
bool read_count(const Json& value, std::uint64_t& out) {
    if (!value.is_number_unsigned())
        return false;
    out = value.get<std::uint64_t>();
    return true;
}

bool read_notes(const Json& value, std::vector<std::string>& out) {
    if (!value.is_array())
        return false;
    // On a bad entry `out` keeps the notes read so far, which does no harm because read_release
    // then drops the whole object.
    out.clear();
    for (const Json& entry : value) {
        if (!entry.is_string())
            return false;
        out.push_back(entry.get<std::string>());
    }
    return true;
}

struct Field {
    std::string_view key;
    bool required;
    // Returns false when the JSON value has the wrong type, which makes read_release refuse the
    // whole text.
    std::function<bool(const Json&, Release&)> read;
};

const std::array<Field, 12>& fields() {
    // Built once on first use and shared by later calls. The array size is part of the type, so it
    // must be raised together with a new row, or the initialiser no longer compiles.
    static const std::array<Field, 12> table{{
        {"platform", false, [](const Json& v, Release& r) { return read_optional_text(v, r.platform); }},
        {"arch", false, [](const Json& v, Release& r) { return read_optional_text(v, r.arch); }},
        {"kind", true, [](const Json& v, Release& r) { return read_text(v, r.kind); }},
        {"channel", true, [](const Json& v, Release& r) { return read_text(v, r.channel); }},
        {"version", true, [](const Json& v, Release& r) { return read_text(v, r.version); }},
        {"minimumSupportedVersion", true,
         [](const Json& v, Release& r) { return read_text(v, r.minimum_supported_version); }},
        {"downloadUrl", true, [](const Json& v, Release& r) { return read_text(v, r.download_url); }},
        {"sha256", true, [](const Json& v, Release& r) { return read_text(v, r.sha256); }},
        {"fileSizeBytes", false, [](const Json& v, Release& r) { return read_count(v, r.file_size_bytes); }},
        {"notes", true, [](const Json& v, Release& r) { return read_notes(v, r.notes); }},
        {"issuedAt", true, [](const Json& v, Release& r) { return read_count(v, r.issued_at); }},
        {"expiresAt", true, [](const Json& v, Release& r) { return read_count(v, r.expires_at); }},
    }};
    return table;
}

}  // namespace

std::optional<Release> read_release(std::string_view text) {
    // Comes before parsing, so text nested too deeply never reaches the parser.
    if (json::nesting_exceeds(text))
        return std::nullopt;
    auto parsed = json::parse_unique_keys(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Release release;
    std::size_t known = 0;
    for (const Field& field : fields()) {
        auto found = parsed->find(std::string(field.key));
        if (found == parsed->end()) {
            if (field.required)
                return std::nullopt;
            // The member keeps its default: no value for the two optional texts, 0 for the file
            // size.
            continue;
        }
        ++known;
        if (!field.read(*found, release))
            return std::nullopt;
    }
    // Each table row found in the object was counted once, so a larger object holds a key outside
    // the table. Twelve known keys plus one unknown give 12 against 13, and the text is refused.
    if (known != parsed->size())
        return std::nullopt;
    return release;
}

std::string write_release(const Release& release) {
    // The ordered variant keeps insertion order, whereas plain nlohmann::json would sort the keys
    // by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (release.platform)
        out["platform"] = *release.platform;
    if (release.arch)
        out["arch"] = *release.arch;
    out["kind"] = release.kind;
    out["channel"] = release.channel;
    out["version"] = release.version;
    out["minimumSupportedVersion"] = release.minimum_supported_version;
    out["downloadUrl"] = release.download_url;
    out["sha256"] = release.sha256;
    // Written even when 0, so a release read without this key gains it here, and the output need
    // not equal the text that was read.
    out["fileSizeBytes"] = release.file_size_bytes;
    out["notes"] = release.notes;
    out["issuedAt"] = release.issued_at;
    out["expiresAt"] = release.expires_at;
    // Gives compact text without spaces, and throws if a string is not valid UTF-8.
    return out.dump();
}

}  // namespace quorvelle::updates
