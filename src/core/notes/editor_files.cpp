/*
 * Keeps files attached to notes and to-dos in the database and carries file content between it and
 * the disk. Incoming bytes are size-checked, sealed when the owning note is protected, and stored
 * in one row; reading reverses this and compares the length with the recorded one. Sealing takes
 * the row's id, so the same id has to be given to unseal. Content to be opened elsewhere goes into
 * a copy in a folder of its own, which is removed singly, when OpenedCopies is destroyed, or by a
 * sweep of the temp folder. The rest checks and reads picked images and works out names and
 * targets for saving.
 */
#include "notes/editor_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "notes/attachment_policy.h"
#include "notes/image_types.h"
#include "privacy/privacy_layer.h"
#include "notes/attachment_rows.h"
#include "store/record_columns.h"
#include "store/storage.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::notes {

namespace fs = std::filesystem;

// Removes the remembered copies and their folders without ever waiting for the mutex. Errors are
// ignored, so a copy that is already gone does not stop the others from being removed.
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

// Returns a snapshot taken under the lock, so the caller can walk it while other threads go on
// adding.
std::vector<fs::path> OpenedCopies::copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
}

namespace {

constexpr std::string_view kSaveFailed = "附件保存失败：{}";

// The owner columns: note_id, todo_id (null for the other kind) and step_id.
Result<> bind_owner(store::Statement& statement, int first, const Owner& owner) {
    // Fills three parameters in a row. With first = 2, a note binds its id to ?2, null to ?3 and
    // empty text to ?4; a to-do binds null, its id and its step id. SQL that uses these has to
    // keep the columns in that order and compare the two nullable ones with IS, since = never
    // matches a null.
    const bool note = owner.kind == Owner::Kind::Note;
    if (auto bound = note ? statement.bind_text(first, owner.id) : statement.bind_null(first); !bound)
        return bound;
    if (auto bound = note ? statement.bind_null(first + 1) : statement.bind_text(first + 1, owner.id); !bound)
        return bound;
    // A default string_view has no data and would bind as null; a note's step is the empty text.
    return statement.bind_text(first + 2, note ? std::string_view("") : std::string_view(owner.step_id));
}

// Writes one row. `size` is the length of the plain content and may differ from data.size() when
// the data is sealed. The error comes back bare; store_editor_file puts the save message around
// it.
Result<> insert_file(store::Store& store, const std::string& id, const Owner& owner, std::string_view file_name,
                     std::string_view extension, std::uint64_t size, std::span<const std::uint8_t> data) {
    auto insert = store.connection().prepare(store::insert_sql(store::kEditorFileColumns));
    if (!insert)
        return std::unexpected(insert.error());
    // The braced list runs all the binds, left to right, before the loop looks at the first
    // result. The numbers follow the column order: bind_owner takes 2 to 4, so the file name
    // continues at 5.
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
    // The limit applies to the plain bytes, before sealing can change their length.
    if (auto size = check_editor_file_size(file_name, bytes.size(), extension_byte_limit(extension)); !size)
        return std::unexpected(size.error());
    // The id is made before the insert because sealing needs it, and read_editor_file unseals with
    // the id of the row.
    const std::string id = util::new_record_id();
    std::vector<std::uint8_t> sealed;
    // `data` is only a view, of the caller's bytes or of `sealed`. `sealed` is declared outside
    // the branch so that it still exists when the row is inserted.
    std::span<const std::uint8_t> data = bytes;
    // Only a note's file can be sealed; a to-do's file is stored as given. A locked note is
    // refused before its protection is looked up.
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

// Seals or unseals the stored files of one note, or of all notes when note_id is empty; files of
// to-dos are left out. byte_size stays untouched because it records the plain length. No
// transaction is opened here, and an update that fails leaves the earlier ones done, so a caller
// that needs all or nothing has to provide one.
Result<> reprotect_editor_files(store::Store& store, const AttachmentProtection& protection,
                                std::string_view note_id, bool protect) {
    auto files = note_id.empty()
                     ? prepare_bound(store, "SELECT id,data FROM editor_files WHERE note_id IS NOT NULL AND ?1=''", {""})
                     : prepare_bound(store, "SELECT id,data FROM editor_files WHERE note_id=?1", {note_id});
    if (!files)
        return std::unexpected(files.error());
    // New contents are collected first and written after the SELECT has run to its end, so no row
    // changes under the running query. A file that cannot be converted also ends the call before
    // anything is written.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> changed;
    while (true) {
        auto row = files->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            break;
        const std::string id = files->column_text(0);
        const std::vector<std::uint8_t> stored = files->column_blob(1);
        auto data = protect ? protect_private_attachment(protection, stored, id)
                            : unprotect_private_attachment(protection, stored, id);
        if (!data)
            return std::unexpected(data.error());
        // A row whose bytes come back the same gets no update.
        if (*data != stored)
            changed.emplace_back(id, std::move(*data));
    }
    auto update = store.connection().prepare("UPDATE editor_files SET data=?2 WHERE id=?1");
    if (!update)
        return std::unexpected(database_text(update.error()));
    for (const auto& [id, data] : changed) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        update->reset();
        for (Result<> step : {update->bind_text(1, id), update->bind_blob(2, data)})
            if (!step)
                return std::unexpected(database_text(step.error()));
        if (auto done = update->step(); !done)
            return std::unexpected(database_text(done.error()));
    }
    return {};
}

Result<EditorFileContent> read_editor_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                           const AttachmentProtection& protection, const Owner& owner,
                                           std::string_view id) {
    if (auto exists = check_owner_exists(store, privacy, owner, true); !exists)
        return std::unexpected(exists.error());
    // The owner is part of the condition, so an id that belongs to another note or to-do is
    // reported as missing, just like an unknown one. The same goes for a recorded size outside 1
    // to 104857600 bytes (100 × 1024 × 1024).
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
    // The row does not say whether it is sealed, so all data takes this path, that of to-dos
    // included.
    auto bytes = unprotect_private_attachment(protection, select->column_blob(3), id);
    if (!bytes)
        return std::unexpected(bytes.error());
    // byte_size was recorded from the plain content, so it can only be compared after unsealing.
    if (bytes->size() != file.byte_size)
        return std::unexpected(std::string(kAttachmentIncomplete));
    file.bytes = std::move(*bytes);
    return file;
}

namespace {

using util::Descriptor;

// Takes the errno value as an argument, so callers have to read it before another call can
// overwrite it.
std::string system_text(int error) { return util::io_error_text({error, std::system_category()}); }

// The format is chosen at run time, so fmt cannot check it while compiling; a malformed one throws
// fmt::format_error here.
std::string with_text(std::string_view format, std::string_view text) {
    return fmt::format(fmt::runtime(format), text);
}

// Changes A to Z only, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters
// alone.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The position of the dot that starts the extension, or npos.
std::size_t extension_dot(std::string_view file_name) {
    // A leading dot does not start an extension: ".profile" has none, while "a.tar.gz" gives
    // position 5, the last dot. When there is no dot, rfind already returns npos.
    const auto dot = file_name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

// Counted in code points, not bytes, so a stem of Chinese characters takes about three times as
// many bytes in UTF-8.
constexpr std::size_t kMaxStemCharacters = 100;

// Drops control characters and the characters that Windows reserves in file names. The slash
// matters here too: left in a stem, it would split the name into folders.
bool drops_from_name(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos;
}

// Reads exactly `length` bytes from `offset`; a short file is a failure too.
std::error_code read_exactly(int fd, std::uint64_t offset, std::uint8_t* out, std::uint64_t length) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {errno, std::system_category()};
        // End of file before `length` bytes were read. Without this the loop would never end,
        // because `length` would stop shrinking.
        if (got == 0)
            return std::make_error_code(std::errc::io_error);
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return {};
}

std::error_code write_bytes(int fd, std::span<const std::uint8_t> bytes) {
    return util::write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Accepts the prefix followed by exactly 32 lowercase hex digits. sweep_opened_copies deletes
// whatever passes, so the test is strict, and the folder names made in write_opened_copy have to
// keep this form to be found again.
bool is_copy_folder_name(std::string_view name) {
    if (!name.starts_with(kCopyFolderPrefix))
        return false;
    name.remove_prefix(kCopyFolderPrefix.size());
    return name.size() == 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::string> chosen_file_name(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    // Invalid bytes are replaced in the returned name, so it serves for display and storage; the
    // file itself has to be opened through the original path.
    return util::lossy_utf8(name.native());
}

// "Photo.PNG" gives "png"; "notes", "notes." and ".profile" all give an empty extension.
std::string file_extension_of(std::string_view file_name) {
    const auto dot = extension_dot(file_name);
    return dot == std::string_view::npos ? std::string() : ascii_lower(file_name.substr(dot + 1));
}

Result<ChosenFile> read_chosen_file(const fs::path& path) {
    auto name = chosen_file_name(path);
    if (!name)
        return std::unexpected(std::string(kNoFileName));
    ChosenFile chosen{*name, file_extension_of(*name), {}};
    const std::uint64_t limit = extension_byte_limit(chosen.extension);
    // The dialog hands links over unresolved: a final link fails here instead of being followed, and a
    // pipe does not block the open.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            return std::unexpected(std::string(kNotRegularFile));
        return std::unexpected(with_text(kUnreadableFile, system_text(errno)));
    }
    struct stat info {};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(with_text(kUnreadableFile, system_text(errno)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(std::string(kNotRegularFile));
    if (auto size = check_editor_file_size(chosen.file_name, static_cast<std::uint64_t>(info.st_size), limit); !size)
        return std::unexpected(size.error());
    // Up to the end or limit + 1 bytes: a file that grew meanwhile is read on, so it is stored whole or
    // refused by the size check, never cut at its old size.
    const std::uint64_t most = limit + 1;
    // With a limit of 20 and a file of 10 bytes, `most` is 21 and the buffer starts at 11: one
    // read brings 10 bytes, the next finds the end. If the file has grown, the full buffer goes
    // from 11 to 21 and reading stops at 21 bytes at the latest, one more than the size check
    // allows. The spare byte also keeps the buffer from starting empty, where doubling would not
    // enlarge it.
    std::uint64_t have = 0;
    chosen.bytes.resize(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) + 1, most));
    while (have < most) {
        if (have == chosen.bytes.size())
            chosen.bytes.resize(std::min<std::uint64_t>(have * 2, most));
        const ssize_t got = ::read(fd.get(), chosen.bytes.data() + have, chosen.bytes.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(with_text(kUnreadableFile, system_text(errno)));
        if (got == 0)
            break;
        have += static_cast<std::uint64_t>(got);
    }
    chosen.bytes.resize(have);
    return chosen;
}

// The counterpart of file_extension_of, split at the same dot: "a.b.txt" gives "a.b", and
// ".profile" stays whole.
std::string file_stem_of(std::string_view file_name) {
    const auto dot = extension_dot(file_name);
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

// Can return an empty string, so callers need a fallback or a fixed part in the name. For example,
// " ..a/b. " loses the slash and then its outer spaces and dots, which leaves "ab".
std::string clean_file_stem(std::string_view stem) {
    std::string kept;
    std::size_t count = 0;
    std::string_view rest = stem;
    while (!rest.empty() && count < kMaxStemCharacters) {
        // next_code_point takes the character off `rest`, which is what moves the loop on; dropped
        // characters do not count towards the limit.
        const char32_t c = util::next_code_point(rest);
        if (drops_from_name(c))
            continue;
        util::append_utf8(kept, c);
        ++count;
    }
    // Trimming comes after the cut at the limit, so a space or dot that the cut left at the end
    // goes too.
    const auto first = kept.find_first_not_of(" .");
    if (first == std::string::npos)
        return {};
    return kept.substr(first, kept.find_last_not_of(" .") - first + 1);
}

// Writes the content under a readable name in a new folder. On failure after the folder exists,
// both are removed again. The copy is not registered with OpenedCopies here; that is up to the
// caller.
Result<fs::path> write_opened_copy(const fs::path& temp_root, const EditorFileContent& file) {
    const fs::path folder = temp_root / (std::string(kCopyFolderPrefix) + util::new_record_id());
    std::error_code error;
    // The folder is new and the user's alone: a name someone else made in the shared folder fails.
    util::create_private_directories(temp_root, error);
    if (!error)
        util::create_private_directory(folder, error);
    if (error)
        return std::unexpected(with_text("无法创建附件打开目录：{}", util::io_error_text(error)));
    // The fallback word covers only a missing name. A stem that cleans to nothing stays empty, and
    // the fixed prefix still gives the file a visible name.
    const std::string stem = file.file_name.empty() ? std::string("附件") : clean_file_stem(file_stem_of(file.file_name));
    const fs::path copy = folder / fmt::format("Quorvelle-{}.{}", stem, file.extension);
    Descriptor fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, util::kPrivateFileMode));
    if (fd.get() < 0) {
        // The text is made first, because removing the folder may change errno.
        const std::string text = system_text(errno);
        remove_opened_copy(copy);
        return std::unexpected(with_text("无法准备附件副本：{}", text));
    }
    std::error_code written = write_bytes(fd.get(), file.bytes);
    // The close is checked as well, since some file systems report a failed write only then.
    if (!written)
        written = fd.close();
    if (written) {
        remove_opened_copy(copy);
        return std::unexpected(with_text("无法写入附件副本：{}", util::io_error_text(written)));
    }
    return copy;
}

// The file goes first, because the folder can only be removed once it is empty. Pass only paths
// from write_opened_copy: the parent folder of any other path would be removed too if it were
// empty.
void remove_opened_copy(const fs::path& copy) {
    std::error_code ignored;
    fs::remove(copy, ignored);
    fs::remove(copy.parent_path(), ignored);
}

// Deletes copy folders by their names and does not ask OpenedCopies, so it also takes folders
// whose copies are still in use. Run it before new copies are made.
void sweep_opened_copies(const fs::path& temp_root) {
    std::error_code error;
    fs::directory_iterator entries(temp_root, error);
    if (error)
        return;
    for (const fs::directory_entry& entry : entries) {
        const fs::path path = entry.path();
        struct stat info {};
        // lstat looks at the entry itself, so a link with a matching name is skipped, as are plain
        // files and folders of other users.
        if (!is_copy_folder_name(path.filename().native()) || ::lstat(path.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // remove_all removes links inside as links; it never descends through one.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

std::optional<std::string_view> picked_image_mime(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    if (lower == "png")
        return kPngMime;
    if (lower == "jpg" || lower == "jpeg" || lower == "jpe")
        return kJpegMime;
    if (lower == "webp")
        return kWebpMime;
    return std::nullopt;
}

// All or nothing: the first unsuitable file ends the check with its name in the message. The order
// of the paths is kept, and an empty list gives an empty result.
Result<std::vector<PickedImageFile>> check_picked_images(const std::vector<fs::path>& paths) {
    std::vector<PickedImageFile> files;
    for (const fs::path& path : paths) {
        auto name = chosen_file_name(path);
        if (!name)
            return std::unexpected(std::string("无法取得图片名称"));
        const std::string raw_extension = path.extension().native();
        // `name` has had its invalid bytes replaced, so validity is tested on the raw extension.
        const auto mime = util::is_valid_utf8(raw_extension) ? picked_image_mime(file_extension_of(*name)) : std::nullopt;
        if (!mime)
            return std::unexpected(fmt::format("{}：仅支持 PNG、JPEG 和 WebP 图片", *name));
        struct stat info {};
        // stat follows links, so a link to an image is accepted here, unlike in read_chosen_file.
        if (::stat(path.c_str(), &info) != 0)
            return std::unexpected(fmt::format("无法读取所选图片 {}：{}", *name, system_text(errno)));
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (!S_ISREG(info.st_mode) || size < 1 || size > kMaxPickedImageBytes)
            return std::unexpected(fmt::format("{}：图片须为非空文件，单张不能超过 10 MB", *name));
        // The size goes along so that read_picked_slice can check its ranges and notice a file
        // whose length has changed.
        files.push_back({path, *name, std::string(*mime), size});
    }
    return files;
}

Result<std::vector<std::uint8_t>> read_picked_slice(const PickedImageFile& file, std::uint64_t offset,
                                                    std::uint64_t length) {
    constexpr std::string_view kUnreadable = "无法读取所选图片：{}";
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow of
    // offset + length. With 100 bytes, offset 90 and length 20 fail because 20 > 10, while offset
    // 100 and length 0 pass.
    if (offset > file.byte_size || length > file.byte_size - offset)
        return std::unexpected(std::string("图片读取范围无效"));
    // Each slice opens the path anew, so the size is compared again each time. O_NONBLOCK keeps
    // the open from hanging if a pipe now stands at the path.
    Descriptor fd(::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(with_text(kUnreadable, system_text(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(system_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) != file.byte_size)
        return std::unexpected(std::string("所选图片已被修改，请重新选择"));
    std::vector<std::uint8_t> bytes(length);
    if (auto error = read_exactly(fd.get(), offset, bytes.data(), length))
        return std::unexpected(with_text(kUnreadable, util::io_error_text(error)));
    return bytes;
}

// Goes the other way from picked_image_mime but with one extension per type, so a picture picked
// as "jpeg" or "jpe" is saved as "jpg".
Result<std::string> picture_save_extension(std::string_view mime_type) {
    if (mime_type == kPngMime)
        return std::string("png");
    if (mime_type == kJpegMime)
        return std::string("jpg");
    if (mime_type == kWebpMime)
        return std::string("webp");
    return std::unexpected(std::string("图片格式无效"));
}

std::string_view last_name_component(std::string_view stored_name) {
    // Both kinds of slash count on every platform: "C:\a\b.png" gives "b.png". A name that ends in
    // a slash gives an empty string.
    const auto slash = stored_name.find_last_of("/\\");
    return slash == std::string_view::npos ? stored_name : stored_name.substr(slash + 1);
}

std::string proposed_picture_name(std::string_view stored_name, std::string_view extension) {
    std::string stem = file_stem_of(last_name_component(stored_name));
    if (stem.empty() || stem == "." || stem == "..")
        stem = "图片";
    stem = clean_file_stem(stem);
    return fmt::format("{}.{}", stem.empty() ? "图片" : stem, extension);
}

// Tells whether the name the user chose still ends in the expected extension, ignoring ASCII case.
// With "jpg" expected, "a.JPEG" passes only when jpeg_alias is set; a name without an extension
// never passes.
bool keeps_extension(const fs::path& chosen, std::string_view expected, bool jpeg_alias) {
    const std::string raw = chosen.filename().native();
    const auto dot = extension_dot(raw);
    if (dot == std::string::npos || !util::is_valid_utf8(raw))
        return false;
    const std::string extension = ascii_lower(std::string_view(raw).substr(dot + 1));
    return extension == ascii_lower(expected) || (jpeg_alias && ascii_lower(expected) == "jpg" && extension == "jpeg");
}

// Writes to a new file beside the target and renames it over the target. Being in the same folder
// keeps the rename within one file system, and an existing target keeps its old content until the
// new one is complete.
Result<> write_chosen_copy(const fs::path& target, std::span<const std::uint8_t> bytes, std::string_view open_text,
                           std::string_view write_text) {
    const fs::path part = target.parent_path() / fmt::format(".quorvelle-{}.part", util::new_record_id());
    Descriptor fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return std::unexpected(with_text(open_text, system_text(errno)));
    std::error_code error = write_bytes(fd.get(), bytes);
    // The content has to reach the disk before the rename; otherwise a crash could leave the
    // target name on an incomplete file.
    if (!error && ::fsync(fd.get()) != 0)
        error = {errno, std::system_category()};
    // Closes in either case, but a close error counts only if nothing failed earlier, so the first
    // cause is the one reported.
    if (const std::error_code closed = fd.close(); !error)
        error = closed;
    if (!error && ::rename(part.c_str(), target.c_str()) != 0)
        error = {errno, std::system_category()};
    if (error) {
        ::unlink(part.c_str());
        return std::unexpected(with_text(write_text, util::io_error_text(error)));
    }
    // The rename itself reaches the disk with the folder.
    if (Descriptor folder(::open(part.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.get() >= 0)
        ::fsync(folder.get());
    // A folder that cannot be opened or synced is no failure of the call, as the new content
    // already stands under the target name.
    return {};
}

// Finds the picture under its owner and proposes a name whose extension follows the stored MIME
// type. Database errors are reported with the same text as a missing picture.
Result<SaveName> resolve_image_save_name(store::Store& store, const privacy::PrivacyLayer& privacy, const Owner& owner,
                                         std::string_view id) {
    constexpr std::string_view kMissing = "图片不存在或不属于当前内容";
    if (auto exists = check_owner_exists(store, privacy, owner, true); !exists)
        return std::unexpected(exists.error());
    const bool note = owner.kind == Owner::Kind::Note;
    auto select = store.connection().prepare(
        note ? "SELECT file_name,mime_type FROM note_attachments WHERE id=?1 AND category_id=?2"
             : "SELECT file_name,mime_type FROM todo_local_images WHERE id=?1 AND todo_id=?2 AND step_id=?3");
    if (!select)
        return std::unexpected(std::string(kMissing));
    // The note query has no ?3, and binding a parameter that does not exist is an error, so an
    // empty success takes its place.
    for (Result<> bound : {select->bind_text(1, id), select->bind_text(2, owner.id),
                           note ? Result<>{} : select->bind_text(3, std::string_view(owner.step_id))})
        if (!bound)
            return std::unexpected(std::string(kMissing));
    auto row = select->step();
    if (!row || !*row)
        return std::unexpected(std::string(kMissing));
    auto extension = picture_save_extension(select->column_text(1));
    if (!extension)
        return std::unexpected(extension.error());
    return SaveName{proposed_picture_name(select->column_text(0), *extension), *extension};
}

Result<SaveName> resolve_file_save_name(store::Store& store, const privacy::PrivacyLayer& privacy, const Owner& owner,
                                        std::string_view id) {
    if (auto exists = check_owner_exists(store, privacy, owner, true); !exists)
        return std::unexpected(exists.error());
    auto select = store.connection().prepare(
        "SELECT file_name,extension FROM editor_files WHERE id=?1 AND note_id IS ?2 AND todo_id IS ?3 AND step_id=?4");
    if (!select)
        return std::unexpected(std::string(kAttachmentMissing));
    for (Result<> bound : {select->bind_text(1, id), bind_owner(*select, 2, owner)})
        if (!bound)
            return std::unexpected(std::string(kAttachmentMissing));
    auto row = select->step();
    if (!row || !*row)
        return std::unexpected(std::string(kAttachmentMissing));
    // Unlike a picture's name, the stored name is kept as it is apart from any folder part, and
    // the extension comes from its own column. The text view belongs to the statement, so it is
    // copied before the statement goes away.
    return SaveName{std::string(last_name_component(select->column_text_view(0))), select->column_text(1)};
}

}  // namespace quorvelle::notes
