#include "notes/editor_files.h"

#include <fmt/format.h>

#include "notes/attachment_policy.h"
#include "privacy/privacy_layer.h"
#include "notes/attachment_rows.h"
#include "store/storage.h"
#include "util/random_ids.h"

namespace quorvelle::notes {

namespace fs = std::filesystem;

OpenedCopies::~OpenedCopies() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // A lock still held means someone is adding a copy while the state goes: leave the files alone.
    if (!lock.owns_lock())
        return;
    for (const fs::path& copy : copies_) {
        std::error_code ignored;
        fs::remove(copy, ignored);
        // remove() deletes a folder only when it is empty.
        if (copy.has_parent_path())
            fs::remove(copy.parent_path(), ignored);
    }
}

void OpenedCopies::add(fs::path copy) {
    std::lock_guard lock(mutex_);
    copies_.push_back(std::move(copy));
}

std::vector<fs::path> OpenedCopies::copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
}

namespace {

constexpr std::string_view kSaveFailed = "附件保存失败：{}";

// The owner columns: note_id, todo_id (null for the other kind) and step_id.
Result<> bind_owner(store::Statement& statement, int first, const Owner& owner) {
    const bool note = owner.kind == Owner::Kind::Note;
    if (auto bound = note ? statement.bind_text(first, owner.id) : statement.bind_null(first); !bound)
        return bound;
    if (auto bound = note ? statement.bind_null(first + 1) : statement.bind_text(first + 1, owner.id); !bound)
        return bound;
    // A default string_view has no data and would bind as null; a note's step is the empty text.
    return statement.bind_text(first + 2, note ? std::string_view("") : std::string_view(owner.step_id));
}

Result<> insert_file(store::Store& store, const std::string& id, const Owner& owner, std::string_view file_name,
                     std::string_view extension, std::uint64_t size, std::span<const std::uint8_t> data) {
    auto insert = store.connection().prepare(
        "INSERT INTO editor_files(id,note_id,todo_id,step_id,file_name,extension,byte_size,data) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!insert)
        return std::unexpected(insert.error());
    for (Result<> bound : {insert->bind_text(1, id), bind_owner(*insert, 2, owner), insert->bind_text(5, file_name),
                           insert->bind_text(6, extension), insert->bind_int64(7, static_cast<std::int64_t>(size)),
                           insert->bind_blob(8, data)})
        if (!bound)
            return bound;
    if (auto step = insert->step(); !step)
        return std::unexpected(step.error());
    return {};
}

}  // namespace

Result<EditorFile> store_editor_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                     const AttachmentProtection& protection, const Owner& owner,
                                     std::string_view file_name, std::string_view extension,
                                     std::span<const std::uint8_t> bytes) {
    if (auto exists = check_owner_exists(store, privacy, owner, false); !exists)
        return std::unexpected(exists.error());
    if (auto size = check_editor_file_size(file_name, bytes.size(), extension_byte_limit(extension)); !size)
        return std::unexpected(size.error());
    const std::string id = util::new_record_id();
    std::vector<std::uint8_t> sealed;
    std::span<const std::uint8_t> data = bytes;
    if (owner.kind == Owner::Kind::Note) {
        if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), owner.id); !unlocked)
            return std::unexpected(unlocked.error());
        if (store.privacy().config.protected_notes.contains(owner.id)) {
            auto sealed_bytes = protect_private_attachment(protection, bytes, id);
            if (!sealed_bytes)
                return std::unexpected(sealed_bytes.error());
            sealed = std::move(*sealed_bytes);
            data = sealed;
        }
    }
    if (auto inserted = insert_file(store, id, owner, file_name, extension, bytes.size(), data); !inserted)
        return std::unexpected(fmt::format(fmt::runtime(kSaveFailed), inserted.error()));
    return EditorFile{id, std::string(file_name), std::string(extension), bytes.size()};
}

Result<EditorFileContent> read_editor_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                           const AttachmentProtection& protection, const Owner& owner,
                                           std::string_view id) {
    if (auto exists = check_owner_exists(store, privacy, owner, true); !exists)
        return std::unexpected(exists.error());
    auto select = store.connection().prepare(
        "SELECT file_name, extension, byte_size, data FROM editor_files WHERE id = ?1 AND note_id IS ?2 "
        "AND todo_id IS ?3 AND step_id = ?4 AND byte_size BETWEEN 1 AND 104857600");
    if (!select)
        return std::unexpected(database_text(select.error()));
    for (Result<> bound : {select->bind_text(1, id), bind_owner(*select, 2, owner)})
        if (!bound)
            return std::unexpected(database_text(bound.error()));
    auto row = select->step();
    if (!row)
        return std::unexpected(database_text(row.error()));
    if (!*row)
        return std::unexpected(std::string(kAttachmentMissing));
    EditorFileContent file{select->column_text(0), select->column_text(1),
                           static_cast<std::uint64_t>(select->column_int64(2)), {}};
    auto bytes = unprotect_private_attachment(protection, select->column_blob(3), id);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (bytes->size() != file.byte_size)
        return std::unexpected(std::string(kAttachmentIncomplete));
    file.bytes = std::move(*bytes);
    return file;
}

}  // namespace quorvelle::notes
