#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/storage.h"
#include "store/store_error.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kBackupFormat = "quorvelle-backup-v2";
inline constexpr std::uint64_t kBackupVersion = 2;
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kPayloadPrefix = "payload/";
inline constexpr std::string_view kPreferencesPayload = "preferences.json";
// The privacy configuration a backup's portable database carries in the clear, to be sealed again on restore.
inline constexpr std::string_view kPortablePrivacyKey = "backup-portable-privacy";
inline constexpr std::string_view kVerifierNotBase64Text = "隐私验证数据异常";
inline constexpr std::string_view kDatabasePayload = "profile.sqlite";
inline constexpr std::size_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxManifestBytes = 16777216;
inline constexpr std::uint64_t kMaxPreferencesBytes = 16777216;

// The parts a backup holds; at least one is true.
struct Selection {
    bool data = false;
    bool settings = false;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// One payload file of the archive.
struct Entry {
    std::string name;    // "payload/" and the file name
    std::string path;    // the file name, also its place in the reader's working folder
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::optional<std::uint64_t> modified_at_nanos;  // since 1970-01-01 UTC; none when unknown
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Manifest {
    std::string format{kBackupFormat};
    std::uint64_t version = kBackupVersion;
    std::string owner;
    std::string exported_at;  // RFC 3339 with the local offset
    std::string app_version;
    Selection selection;
    nlohmann::json counts = nlohmann::json::object();  // empty without the data part
    bool encrypted = false;
    std::vector<Entry> entries;  // in the order they were written
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Compact JSON, keys in the order of the fields.
[[nodiscard]] std::string selection_to_json(const Selection& selection);
[[nodiscard]] std::string manifest_to_json(const Manifest& manifest);
// The strict readings: every key required (a missing `modifiedAtNanos` reads as none), each of its type,
// a repeated key refused; unknown keys are ignored. The error is the reader's text.
[[nodiscard]] Result<Selection> read_selection(const nlohmann::json& value);
[[nodiscard]] Result<Entry> read_entry(const nlohmann::json& value);
[[nodiscard]] Result<Manifest> manifest_from_json(std::string_view text);

// A relative path of plain names: not empty, no backslash or colon, no empty segment, no "." or "..",
// no segment ending in a dot or a space, no control character and none of < > " | ? *.
[[nodiscard]] bool is_safe_backup_path(std::string_view path);

// The manifest's `counts` of a store: {todos, notes (categories of kind 0), lists (elements of the
// settings' "todoLists" array), images (note attachments and local to-do images)}.
[[nodiscard]] std::expected<nlohmann::json, store::StoreError> count_backup_entities(store::Store& store);

}  // namespace quorvelle::backup
