/*
 * Moves what the store keeps of one note between plain and sealed form, and forwards single texts
 * and images to the codec. reencrypt_private_notes does the main work: it converts the content,
 * images and older-list rows in memory, then opens a savepoint, writes them and converts the
 * revisions and editor files inside it. The configuration is edited as a copy that replaces the
 * store's in-memory one only after the savepoint is released. An early return inside the savepoint
 * rolls the rows back through a destructor.
 */
#include "notes/sealing_privacy_layer.h"

#include <map>
#include <utility>

#include "notes/attachment_rows.h"
#include "notes/editor_files.h"
#include "privacy/privacy_state.h"
#include "store/storage.h"
#include "store/timeline_remarks.h"

namespace quorvelle::notes {

namespace {

constexpr std::string_view kNoteNotFound = "便签不存在";
constexpr std::string_view kImagesReadFailed = "读取便签图片失败";
constexpr std::string_view kConfigSaveFailed = "保存隐私设置失败";
constexpr std::string_view kNoteWriteFailed = "保存便签失败";
constexpr std::string_view kRevisionsReadFailed = "读取便签历史失败";
constexpr std::string_view kRevisionsWriteFailed = "保存便签历史失败";
constexpr std::string_view kImagesWriteFailed = "保存便签图片失败";
constexpr std::string_view kLegacyWriteFailed = "保存历史便签失败";

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// One prepared statement run once per row: UPDATE … SET <column>=?2 WHERE id=?1.
template <class Value>
Result<> write_rows(store::Store& store, std::string_view sql, const std::vector<std::pair<std::string, Value>>& rows,
                    std::string_view failure) {
    if (rows.empty())
        return {};
    auto update = store.connection().prepare(sql);
    if (!update)
        return fail(failure);
    for (const auto& [id, value] : rows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds.
        update->reset();
        Result<> bound = update->bind_text(1, id);
        if (bound) {
            if constexpr (std::is_same_v<Value, std::string>)
                bound = update->bind_text(2, value);
            else
                bound = update->bind_blob(2, value);
        }
        // Only an error counts as failure here: an UPDATE that matches no row still passes.
        if (!bound || !update->step())
            return fail(failure);
    }
    return {};
}

// Guards one SQLite savepoint, which can also open inside a transaction that has already begun.
// `open` is true while a rollback is still owed: begin() sets it on success, and release() clears
// it only when RELEASE worked, so a failed release is still undone by the destructor.
struct NestedSavepoint {
    store::Store& store;
    bool open = false;
    bool begin() { return open = store.connection().execute("SAVEPOINT privacy_reencrypt").has_value(); }
    bool release() {
        open = !store.connection().execute("RELEASE privacy_reencrypt").has_value();
        return !open;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so the RELEASE
    // after it is needed to remove it.
    ~NestedSavepoint() {
        if (open)
            (void)store.connection().execute("ROLLBACK TO privacy_reencrypt; RELEASE privacy_reencrypt");
    }
};

}  // namespace

CodecAttachmentProtection::CodecAttachmentProtection(std::shared_ptr<const privacy::PrivateCodec> codec)
    : codec_(std::move(codec)) {}

Result<std::vector<std::uint8_t>> CodecAttachmentProtection::protect(std::span<const std::uint8_t> bytes,
                                                                     std::string_view entropy) const {
    return codec_->dpapi_protect(bytes, entropy, privacy::Direction::protect);
}

// The same codec function serves both ways; the direction argument alone tells opening from
// sealing.
Result<std::vector<std::uint8_t>> CodecAttachmentProtection::unprotect(std::span<const std::uint8_t> bytes,
                                                                       std::string_view entropy) const {
    return codec_->dpapi_protect(bytes, entropy, privacy::Direction::unprotect);
}

// Members are initialised in the order the class declares them, so codec_ copies the pointer
// before protection_ moves it out of the parameter. Declaring protection_ ahead of codec_ would
// leave codec_ null.
SealingPrivacyLayer::SealingPrivacyLayer(std::shared_ptr<const privacy::PrivateCodec> codec,
                                         std::shared_ptr<platform::InputIdle> input, Clock clock)
    : codec_(codec), protection_(std::move(codec)), input_(std::move(input)), clock_(std::move(clock)) {}

std::optional<std::uint32_t> SealingPrivacyLayer::read_last_input_tick() const {
    return input_ ? input_->last_input_tick() : std::nullopt;
}

bool SealingPrivacyLayer::enforce_privacy_idle_lock(privacy::PrivacyLockState& state) const {
    return privacy::apply_privacy_idle_rule(state, clock_(), read_last_input_tick());
}

Result<std::string> SealingPrivacyLayer::protect_private_text(std::string_view text, std::string_view note_id) const {
    return codec_->protect_private_text(text, note_id);
}

Result<std::string> SealingPrivacyLayer::unseal_private_text(std::string text, std::string_view note_id) const {
    return codec_->unseal_private_text(std::move(text), note_id);
}

Result<std::vector<std::uint8_t>> SealingPrivacyLayer::unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                            std::string_view image_id) const {
    return codec_->unseal_private_image(std::move(bytes), image_id);
}

// The save mode is left at its default, ConfigSave::now, so the changed configuration is stored in
// the same savepoint as the note.
Result<> SealingPrivacyLayer::protect_stored_note(store::Store& store, std::string_view note_id) const {
    return reencrypt_private_notes(store, note_id, true);
}

Result<> SealingPrivacyLayer::reencrypt_private_notes(store::Store& store, std::string_view note_id, bool protect,
                                                      privacy::ConfigSave save) const {
    const std::string id(note_id);
    // Everything is read and sealed in memory first: a failure before the savepoint writes nothing.
    auto note = first_row(store, "SELECT content FROM categories WHERE id=?1 AND kind=0", {id});
    // A failed query and a missing row give the same text, and a category row of another kind
    // counts as missing too.
    if (!note || !*note)
        return fail(kNoteNotFound);
    std::string content = (*note)->column_text(0);
    note->reset();
    // Content that is already sealed is kept as it is, so protecting twice does not seal it twice.
    // The images and revisions are still checked one by one, which lets a repeated call finish a
    // partly sealed note.
    auto new_content = protect ? (privacy::is_sealed_text(content) ? Result<std::string>(content)
                                                                   : codec_->protect_private_text(content, id))
                               : codec_->unseal_private_text(content, id);
    if (!new_content)
        return std::unexpected(std::move(new_content.error()));

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
    {
        auto rows = prepare_bound(store, "SELECT id,data FROM note_attachments WHERE category_id=?1", {id});
        if (!rows)
            return fail(kImagesReadFailed);
        while (true) {
            auto row = rows->step();
            if (!row)
                return fail(kImagesReadFailed);
            if (!*row)
                break;
            std::string image_id = rows->column_text(0);
            std::vector<std::uint8_t> stored = rows->column_blob(1);
            const bool sealed = privacy::is_sealed_image(stored);
            // Skips an image already in the wanted form: sealed while protecting (true == true) or
            // plain while opening (false == false). The others are converted with their own id,
            // not the note's.
            if (sealed == protect)
                continue;
            auto data = protect ? codec_->seal_private_image(std::move(stored), image_id)
                                : codec_->unseal_private_image(std::move(stored), image_id);
            if (!data)
                return std::unexpected(std::move(data.error()));
            images.emplace_back(std::move(image_id), std::move(*data));
        }
    }

    // This is a copy, so a return before the end needs no undo in memory.
    privacy::PrivacyConfig config = store.privacy().config;
    // The note's readable text, needed to recognise the timeline prefix and the older-list copies.
    // When opening, it is new_content; when protecting plain content, it is that content; only
    // content that was sealed before a protect call has to be opened for it.
    auto plain = !protect || !privacy::is_sealed_text(content) ? Result<std::string>(protect ? content : *new_content)
                                                               : codec_->unseal_private_text(content, id);
    if (!plain)
        return std::unexpected(std::move(plain.error()));
    if (protect && plain->starts_with(store::kTimelinePrefix))
        config.timeline_notes.insert(id);
    else
        config.timeline_notes.erase(id);

    // The older-list copies are read from their own table: the rest of the store has no part in this.
    std::vector<std::pair<std::string, std::string>> legacy;
    {
        auto rows = store.connection().prepare("SELECT id,content FROM legacy_notes");
        if (!rows)
            return std::unexpected(database_text(rows.error()));
        while (true) {
            auto row = rows->step();
            if (!row)
                return std::unexpected(database_text(row.error()));
            if (!*row)
                break;
            std::string legacy_id = rows->column_text(0);
            std::string legacy_content = rows->column_text(1);
            if (protect) {
                // A row belongs to the note by its id or by identical text. The empty check stops
                // an empty note from claiming unrelated empty rows: with plain "" and a row ""
                // under another id, the row is skipped.
                if (legacy_id != id && (plain->empty() || legacy_content != *plain))
                    continue;
                // Recorded before the sealed check, so a row sealed earlier still gets its link to
                // the note; the opening branch finds its rows by that link.
                config.legacy_notes[legacy_id] = id;
                if (privacy::is_sealed_text(legacy_content))
                    continue;
                auto sealed = codec_->protect_private_text(legacy_content, legacy_id);
                if (!sealed)
                    return std::unexpected(std::move(sealed.error()));
                legacy.emplace_back(std::move(legacy_id), std::move(*sealed));
            } else {
                // Opening goes by the recorded link, not by text: a row without a link, or linked
                // to another note, is left alone even if its text matches.
                const auto entry = config.legacy_notes.find(legacy_id);
                if (entry == config.legacy_notes.end() || entry->second != id)
                    continue;
                config.legacy_notes.erase(entry);
                auto opened = codec_->unseal_private_text(legacy_content, legacy_id);
                if (!opened)
                    return std::unexpected(std::move(opened.error()));
                if (*opened != legacy_content)
                    legacy.emplace_back(std::move(legacy_id), std::move(*opened));
            }
        }
    }
    if (protect)
        config.protected_notes.insert(id);
    else
        config.protected_notes.erase(id);

    NestedSavepoint savepoint{store};
    if (!savepoint.begin())
        return fail(kConfigSaveFailed);
    if (*new_content != content) {
        if (auto written = write_rows<std::string>(store, "UPDATE categories SET content=?2 WHERE id=?1",
                                                   {{id, *new_content}}, kNoteWriteFailed);
            !written)
            return written;
    }

    // Changed revisions are collected first and written after the loop, so the table is not
    // updated while the SELECT over it is still running. They are converted with the note's id,
    // whereas older-list rows use their own.
    std::vector<std::pair<std::string, std::string>> revisions;
    {
        auto rows = prepare_bound(store, "SELECT id,content FROM note_revisions WHERE category_id=?1", {id});
        if (!rows)
            return fail(kRevisionsReadFailed);
        while (true) {
            auto row = rows->step();
            if (!row)
                return fail(kRevisionsReadFailed);
            if (!*row)
                break;
            std::string revision = rows->column_text(1);
            if (privacy::is_sealed_text(revision) == protect)
                continue;
            auto changed = protect ? codec_->protect_private_text(revision, id)
                                   : codec_->unseal_private_text(std::move(revision), id);
            if (!changed)
                return std::unexpected(std::move(changed.error()));
            revisions.emplace_back(rows->column_text(0), std::move(*changed));
        }
    }
    if (auto written = write_rows(store, "UPDATE note_revisions SET content=?2 WHERE id=?1", revisions,
                                  kRevisionsWriteFailed);
        !written)
        return written;
    if (auto written = write_rows(store, "UPDATE note_attachments SET data=?2 WHERE id=?1", images, kImagesWriteFailed);
        !written)
        return written;
    if (auto files = reprotect_editor_files(store, protection_, id, protect); !files)
        return files;
    if (auto written = write_rows(store, "UPDATE legacy_notes SET content=?2 WHERE id=?1", legacy, kLegacyWriteFailed);
        !written)
        return written;
    // With another save mode the serialized configuration is not written here, yet the in-memory
    // one is still replaced below.
    if (save == privacy::ConfigSave::now)
        if (auto saved = store::set_app_meta(store, "privacy-lock-v1", privacy::serialize_privacy_config(config));
            !saved)
            return fail(kConfigSaveFailed);
    if (!savepoint.release())
        return fail(kConfigSaveFailed);

    // Reached only after the release succeeded, so a failed write leaves the lock state untouched.
    // The note's edit token is dropped in both directions, and the state gets a newly taken epoch.
    privacy::PrivacyLockState& state = store.privacy();
    state.config = std::move(config);
    state.edit_tokens.erase(id);
    state.unlocked_notes.erase(id);
    state.epoch = privacy::take_privacy_epoch();
    return {};
}

}  // namespace quorvelle::notes
