// Stores seeded with records, a privacy layer that seals visibly, and the checks the transfer suites share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/temp_folder.h"
#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/replace_all_import.h"
#include "store/row_loading.h"
#include "util/text_files.h"

namespace quorvelle::transfer::testing {

// Seals text as the prefix, the note id and a bar in front, and a picture as the marker in front, so a
// test sees what was sealed; anything else with the prefix cannot be opened.
class VisibleSealing : public privacy::PrivacyLayer {
  public:
    // Returns the rows as they are stored and ignores the mode, so sealed content stays sealed in
    // the snapshot. It only turns a store error into its text.
    Result<model::AppSnapshot> load_data_with_privacy(store::Store& store, privacy::PrivacyMode,
                                                      privacy::TodoRows todos = privacy::TodoRows::loaded) const override {
        auto snapshot = store::load_all_rows(store, todos);
        if (!snapshot)
            return std::unexpected(store::store_error_text(snapshot.error()));
        return std::move(*snapshot);
    }
    // Doesn't look whether the text is sealed already; sealing twice puts a second prefix in
    // front.
    Result<std::string> protect_private_text(std::string_view text, std::string_view note_id) const override {
        return sealed(text, note_id);
    }
    // Has three outcomes. With "secret", the prefix followed by "secret|first draft" gives "first
    // draft"; with "old" the same text is an error; text without the prefix comes back unchanged,
    // so plain content may pass through.
    Result<std::string> unseal_private_text(std::string text, std::string_view note_id) const override {
        // The head ends with the bar, so the id "a" doesn't open text that was sealed for "ab".
        const std::string head = sealed("", note_id);
        if (text.starts_with(head))
            return text.substr(head.size());
        // Has to follow the check of the full head, which starts with this same prefix; the other
        // way round, correctly sealed text would be refused.
        if (text.starts_with(privacy::kPrivateTextPrefix))
            return std::unexpected(std::string(privacy::kPrivateDataInvalidText));
        return text;
    }
    // The note id plays no part for pictures, and bytes without the marker are returned as they
    // are, so this method reports no error.
    Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                           std::string_view) const override {
        const std::string_view marker = privacy::kPrivateImageMarker;
        // The size is compared first because std::equal reads as many bytes from the picture as
        // the marker has, which would run past the end of a shorter one.
        if (bytes.size() >= marker.size() && std::equal(marker.begin(), marker.end(), bytes.begin()))
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(marker.size()));
        return bytes;
    }
    // Static, so tests can write sealed rows and expected values without an object; sealing and
    // unsealing both build on it and so can't drift apart.
    static std::string sealed(std::string_view text, std::string_view note_id) {
        return std::string(privacy::kPrivateTextPrefix) + std::string(note_id) + "|" + std::string(text);
    }
    static std::vector<std::uint8_t> sealed_picture(std::string_view plain) {
        std::string bytes = std::string(privacy::kPrivateImageMarker) + std::string(plain);
        // The braces hold two iterators, which don't convert to bytes, so this picks the range
        // constructor and not a list of two elements.
        return {bytes.begin(), bytes.end()};
    }
};

inline model::CategoryRecord list(std::string id, std::string title = "待办") {
    model::CategoryRecord record;
    record.id = std::move(id);
    record.title = std::move(title);
    record.kind = 1;
    // A fixed time keeps the records equal from run to run.
    record.created_at = record.updated_at = "2025-01-01T08:00:00+08:00";
    return record;
}

inline model::CategoryRecord note(std::string id, std::string content) {
    model::CategoryRecord record = list(std::move(id), "便签");
    // Overrides the list kind set by list(); the other fields, times included, are shared.
    record.kind = model::kNoteKind;
    record.content = std::move(content);
    return record;
}

inline model::TodoRecord todo(std::string id, std::string category, std::vector<std::string> tags = {}) {
    model::TodoRecord record;
    record.id = std::move(id);
    // Reads record.id because the parameter has been moved from by now.
    record.title = "to-do " + record.id;
    record.category_id = std::move(category);
    record.tag_ids = std::move(tags);
    record.created_at = "2025-01-01T08:00:00+08:00";
    return record;
}

inline model::TagRecord tag(std::string id, std::string name) {
    model::TagRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    return record;
}

// A snapshot with one fixed list "list" and a note "note".
inline model::AppSnapshot basic_snapshot() {
    model::AppSnapshot snapshot;
    // Matches the version that the import accepts as current; 18 is refused as newer.
    snapshot.schema_version = 17;
    snapshot.categories = {list("list"), note("note", "<p>plain</p>")};
    // Names the list created above, so the setting points to an existing category.
    snapshot.settings = model::Json{{"activeCategoryId", "list"}};
    return snapshot;
}

// Writes the records as they are into the store's rows.
inline void seed(store::Store& store, const model::AppSnapshot& snapshot) {
    auto written = store::import_snapshot_rows(store.connection(), snapshot);
    // A failed ASSERT returns from this function only. The test is marked as failed but its next
    // line still runs.
    ASSERT_TRUE(written.has_value()) << store::store_error_text(written.error());
}

// The size is a parameter of its own and isn't taken from the data, so a test can store a picture
// whose declared size is wrong.
inline void add_attachment(store::Connection& connection, std::string_view id, std::string_view note_id,
                           const std::vector<std::uint8_t>& data, std::int64_t byte_size) {
    auto insert = connection.prepare(
        "INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,data,created_at) "
        "VALUES (?1,?2,'a.png','image/png',?3,1,1,?4,'2025-01-01T08:00:00+08:00')");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_text(1, id).has_value());
    ASSERT_TRUE(insert->bind_text(2, note_id).has_value());
    ASSERT_TRUE(insert->bind_int64(3, byte_size).has_value());
    ASSERT_TRUE(insert->bind_blob(4, data).has_value());
    // The row is written by this step; preparing and binding alone change nothing.
    auto stepped = insert->step();
    ASSERT_TRUE(stepped.has_value()) << stepped.error();
}

// Every row of every table of the database, as text, in a fixed order.
inline std::string dump(store::Connection& connection) {
    std::string text;
    for (const std::string& table : store::testing::column_texts(
             connection, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        text += "[" + table + "]\n";
        // Sorted by the first column, so two dumps can be compared as strings without depending on
        // the order in which rows are stored.
        auto rows = connection.prepare("SELECT * FROM \"" + table + "\" ORDER BY 1");
        EXPECT_TRUE(rows.has_value());
        while (rows && rows->step().value_or(false)) {
            for (int column = 0; column < rows->column_count(); ++column)
                text += rows->column_text(column) + "|";
            text += "\n";
        }
    }
    return text;
}

// On a failed read the test is marked as failed and gets an empty vector, so a caller that indexes
// the result has to check its size first.
inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file) {
    auto text = util::read_whole_file(file);
    EXPECT_TRUE(text.has_value());
    return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>();
}

// What an import may leave in the data folder beside its own writes: no received copy, no working copy.
inline void expect_no_leftovers(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("transfer-")) << name;
        EXPECT_NE(name, "restore-temp");
    }
}

}  // namespace quorvelle::transfer::testing
