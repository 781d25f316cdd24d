/*
 * Carries a pasted picture from Base64 slices to a stored note image. An upload begins as an empty
 * part file, grows slice by slice, and is then read back whole and checked against what the sender
 * declared. No upload state is held in memory: the file's name is the id and its length is the
 * progress, so each step finds its upload again through upload_part_path. Storing is a separate
 * step that works on bytes alone and seals them for a protected note. The rest opens sealed
 * pictures and gathers the attachment ids a stored document refers to.
 */
#include "notes/note_uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "json/reader.h"
#include "notes/attachment_rows.h"
#include "notes/image_types.h"
#include "privacy/privacy_layer.h"
#include "store/local_stamps.h"
#include "store/record_columns.h"
#include "store/storage.h"
#include "util/io_errors.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::notes {

namespace fs = std::filesystem;

namespace {

// The position of a character is its six-bit value, and both directions rely on it: decoding
// searches the string, encoding indexes it. Its order must therefore stay as it is.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kTimelinePrefix = "zq-timeline-v1:";

// Gives 0 for 'A', 26 for 'a', 52 for '0' and 63 for '/'. Any other character gives -1, '='
// included, which is how misplaced padding gets refused by the decoder.
int base64_value(char c) {
    const auto found = kBase64Alphabet.find(c);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

std::string errno_text(int error) {
    return util::io_error_text(std::error_code(error, std::generic_category()));
}

// Closes the descriptor when it goes.
struct Descriptor {
    int fd = -1;
    // Held as a local set straight from open, so every early return closes the file. A failed open
    // leaves a negative number, which is not closed.
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

fs::path upload_folder(const fs::path& data_dir) { return data_dir / kUploadFolder; }

}  // namespace

// Since nothing but 32 hex digits passes, the id can hold no slash or dot, and the resulting path
// stays directly inside the upload folder.
Result<fs::path> upload_part_path(const fs::path& data_dir, std::string_view upload_id) {
    if (upload_id.size() != 32)
        return std::unexpected(std::string(kBadUploadId));
    std::string id(upload_id);
    for (char& c : id) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::unexpected(std::string(kBadUploadId));
    }
    return upload_folder(data_dir) / (id + ".part");
}

Result<std::vector<std::uint8_t>> decode_base64_image_data(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            clean.push_back(c);
    // White space is gone by now, so only real characters count: "TWE=" passes, while the unpadded
    // "TWE" is refused. Empty text passes and decodes to no bytes; append_upload refuses that
    // itself.
    if (clean.size() % 4 != 0)
        return std::unexpected(std::string(kBadBase64));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(clean.size() / 4 * 3);
    for (std::size_t at = 0; at < clean.size(); at += 4) {
        const bool last = at + 4 == clean.size();
        const char c2 = clean[at + 2];
        const char c3 = clean[at + 3];
        int padding = 0;
        // Padding is recognised in the last group only. An '=' anywhere else, or one followed by
        // another character as in "TW=E", stays among the values to look up and fails there.
        if (last && c3 == '=')
            padding = c2 == '=' ? 2 : 1;
        int values[4];
        for (int i = 0; i < 4 - padding; ++i) {
            values[i] = base64_value(clean[at + static_cast<std::size_t>(i)]);
            if (values[i] < 0)
                return std::unexpected(std::string(kBadBase64));
        }
        // The padded places must be zero because all four values go into the group below.
        for (int i = 4 - padding; i < 4; ++i)
            values[i] = 0;
        // Four six-bit values make 24 bits, the first one highest. "TWE=" gives 19, 22, 4 and a
        // filled-in 0, so the group is 0x4D6100; with one padding character the bytes 4D and 61
        // are kept and the last is left off.
        const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                    (static_cast<std::uint32_t>(values[1]) << 12) |
                                    (static_cast<std::uint32_t>(values[2]) << 6) |
                                    static_cast<std::uint32_t>(values[3]);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
        // Bytes missing from the last group stay zero bits, and the characters that would hold
        // nothing but those bits become '='. One byte left gives two characters and "==", two give
        // three and "=".
        if (left > 2)
            group |= bytes[at + 2];
        text.push_back(kBase64Alphabet[(group >> 18) & 63]);
        text.push_back(kBase64Alphabet[(group >> 12) & 63]);
        text.push_back(left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? kBase64Alphabet[group & 63] : '=');
    }
    return text;
}

std::string clean_image_file_name(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    // The count rises only for characters that are kept, so dropped ones use up none of the 120.
    // It counts code points, not bytes, and the kept text can be longer than 120 bytes.
    for (std::string_view rest = name; !rest.empty() && count < 120;) {
        const std::string_view character = rest;
        const char32_t code = util::next_code_point(rest);
        const std::size_t length = character.size() - rest.size();
        // A byte that starts no whole, shortest sequence is dropped alone, so it can hide nothing after it.
        const bool invalid = code == U'\uFFFD' && length == 1;
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (invalid || control || std::u32string_view(U"\"*/:<>?\\|").find(code) != std::u32string_view::npos)
            continue;
        kept.append(character.substr(0, length));
        ++count;
    }
    // Trimming follows the cut at 120, so blanks at either end have already used up part of that
    // allowance.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0;
    std::size_t end = kept.size();
    while (first < end && blank(kept[first]))
        ++first;
    while (end > first && blank(kept[end - 1]))
        --end;
    kept = kept.substr(first, end - first);
    return kept.empty() ? std::string("截图") : kept;
}

void clear_stale_uploads(const fs::path& folder, fs::file_time_type now) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    // Age is taken from the last write, not from the creation, so each appended slice gives a
    // running upload another 24 hours.
    const auto cutoff = now - std::chrono::hours(24);
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        const auto written = entry.last_write_time(ignored);
        if (!ignored && written < cutoff && entry.is_regular_file(ignored))
            fs::remove(entry.path(), ignored);
    }
}

// The folder has to exist before it is swept and before the file is made in it. The upload starts
// at length zero, so the first slice must name offset 0.
Result<std::string> begin_upload(const fs::path& data_dir) {
    std::error_code error;
    fs::create_directories(upload_folder(data_dir), error);
    if (error)
        return std::unexpected(fmt::format("无法准备图片缓存：{}", util::io_error_text(error)));
    clear_stale_uploads(upload_folder(data_dir), fs::file_time_type::clock::now());
    std::string id = util::new_record_id();
    auto path = upload_part_path(data_dir, id);
    if (!path)
        return std::unexpected(path.error());
    // O_EXCL makes an id that already has a file fail instead of joining that upload, and mode
    // 0600 keeps the picture to the current user.
    Descriptor file{::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0)
        return std::unexpected(fmt::format("无法创建图片缓存：{}", errno_text(errno)));
    return id;
}

// Everything that can refuse the slice is checked before the first write, so a refused slice
// leaves the file as it was and the upload can go on with a correct one.
Result<> append_upload(const fs::path& data_dir, std::string_view upload_id, std::uint64_t offset,
                       std::string_view base64_data) {
    auto slice = decode_base64_image_data(base64_data);
    if (!slice)
        return std::unexpected(slice.error());
    if (slice->empty() || slice->size() > kMaxUploadSlice)
        return std::unexpected(std::string(kBadSliceSize));
    auto path = upload_part_path(data_dir, upload_id);
    if (!path)
        return std::unexpected(path.error());
    // There is no O_CREAT, so a slice for an aborted or swept upload is reported as gone instead
    // of starting a new file. O_APPEND puts each write at the end of the file.
    Descriptor file{::open(path->c_str(), O_RDWR | O_APPEND | O_CLOEXEC)};
    if (file.fd < 0)
        return std::unexpected(std::string(kUploadGone));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        return std::unexpected(errno_text(errno));
    const auto length = static_cast<std::uint64_t>(status.st_size);
    // With 1000 bytes received only offset 1000 is accepted. A slice sent twice names the old
    // offset and is refused, so its bytes are not added again.
    if (length != offset)
        return std::unexpected(std::string(kSliceOutOfOrder));
    // Exactly the maximum is allowed: 40 full slices of 262144 bytes make 10485760, and one byte
    // more is refused.
    if (length + slice->size() > kMaxImageBytes)
        return std::unexpected(std::string(kImageTooLarge));
    std::size_t written = 0;
    // write may take only part of the slice, so the loop goes on from what was taken. An
    // interrupted call is repeated; a result of zero sets no errno and is reported as EIO, which
    // also keeps the loop from spinning.
    while (written < slice->size()) {
        const ssize_t done = ::write(file.fd, slice->data() + written, slice->size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return std::unexpected(fmt::format("图片缓存写入失败：{}", errno_text(done < 0 ? errno : EIO)));
        written += static_cast<std::size_t>(done);
    }
    return {};
}

Result<> abort_upload(const fs::path& data_dir, std::string_view upload_id) {
    auto path = upload_part_path(data_dir, upload_id);
    if (!path)
        return std::unexpected(path.error());
    // A file that is already gone counts as success, so an abort may be repeated.
    std::error_code error;
    fs::remove(*path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(fmt::format("无法清理图片缓存：{}", util::io_error_text(error)));
    return {};
}

Result<> check_declared_dimensions(std::int64_t width, std::int64_t height) {
    // The sides are tested before the product, so the multiplication sees at most 12000 * 12000
    // and cannot overflow. 6000 x 4000 is exactly at the pixel limit and passes, although 12000 x
    // 12000 fails with both sides in range.
    if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide || width * height > kMaxImagePixels)
        return std::unexpected(std::string(kDimensionsTooLarge));
    return {};
}

// Checks size first, then type, and only reads the part file: it stays on disk and its path goes
// back to the caller. The declared width and height are not looked at here;
// check_declared_dimensions judges those.
Result<ReceivedPicture> read_received_picture(const fs::path& data_dir, const UploadDeclaration& declared,
                                              bool for_note) {
    auto path = upload_part_path(data_dir, declared.upload_id);
    if (!path)
        return std::unexpected(path.error());
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::unexpected(std::string(kUploadGone));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(std::string(kUploadGone));
    if (bytes.size() != declared.expected_size || declared.expected_size < 1 ||
        declared.expected_size > kMaxImageBytes)
        return std::unexpected(std::string(for_note ? kNoteUploadIncomplete : kTodoUploadIncomplete));
    std::string_view mime = declared.mime_type;
    // verify_image_mime compares exactly, so " image/png " passes for a note and fails for a
    // to-do.
    if (for_note) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (!mime.empty() && blank(mime.front()))
            mime.remove_prefix(1);
        while (!mime.empty() && blank(mime.back()))
            mime.remove_suffix(1);
    }
    auto detected = verify_image_mime(bytes, mime);
    if (!detected)
        return std::unexpected(detected.error());
    return ReceivedPicture{*path, std::move(bytes), std::move(*detected), clean_image_file_name(declared.file_name)};
}

Result<std::string> store_note_attachment(store::Store& store, const AttachmentProtection& protection,
                                          std::string_view note_id, std::string_view file_name,
                                          std::string_view mime_type, std::span<const std::uint8_t> bytes,
                                          std::int64_t width, std::int64_t height) {
    auto exists = first_row(store, "SELECT 1 FROM categories WHERE id=?1 AND kind=0", {note_id});
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists)
        return std::unexpected(std::string(kNoteGone));
    // The id is made before the picture is sealed because protect takes it as well;
    // open_private_image must be given the same id to undo the sealing.
    std::string id = util::new_record_id();
    if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), note_id); !unlocked)
        return std::unexpected(unlocked.error());
    std::vector<std::uint8_t> data;
    // The marker goes in front of the sealed bytes, and open_private_image goes by it alone,
    // without asking whether the note is still protected.
    if (store.privacy().config.protected_notes.contains(std::string(note_id))) {
        auto sealed = protection.protect(bytes, id);
        if (!sealed)
            return std::unexpected(sealed.error());
        data.assign(kPrivateImageForm.begin(), kPrivateImageForm.end());
        data.insert(data.end(), sealed->begin(), sealed->end());
    } else {
        data.assign(bytes.begin(), bytes.end());
    }
    auto insert = prepare_bound(store, store::insert_sql(store::kNoteImageColumns), {id, note_id, file_name, mime_type});
    if (!insert)
        return std::unexpected(insert.error());
    const std::string created = store::local_rfc3339(std::chrono::system_clock::now());
    // The size recorded is that of the plain picture, even when the blob is the longer sealed
    // form. All five binds run while the list is built; the loop then reports the first failure.
    for (Result<> bound : {insert->bind_int64(5, static_cast<std::int64_t>(bytes.size())), insert->bind_int64(6, width),
                           insert->bind_int64(7, height), insert->bind_blob(8, data), insert->bind_text(9, created)})
        if (!bound)
            return std::unexpected(database_text(bound.error()));
    if (auto step = insert->step(); !step)
        return std::unexpected(database_text(step.error()));
    return id;
}

Result<std::vector<std::uint8_t>> open_private_image(const AttachmentProtection& protection,
                                                     std::vector<std::uint8_t> stored, std::string_view id) {
    const std::string_view head(reinterpret_cast<const char*>(stored.data()), stored.size());
    // The marker's closing NUL is part of the comparison. Bytes without the marker are handed back
    // unchanged, so plain and sealed pictures can both be passed in.
    if (!head.starts_with(kPrivateImageForm))
        return stored;
    return protection.unprotect(std::span(stored).subspan(kPrivateImageForm.size()), id);
}

// An owner with no stored row gets an empty context, not an error. Only a note's content goes
// through unsealing; a remark is read as it stands.
Result<AttachmentContext> stored_document_context(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                  const Owner& owner) {
    const bool note = owner.kind == Owner::Kind::Note;
    auto row = note ? first_row(store, "SELECT content FROM categories WHERE id=?1", {owner.id})
                    : first_row(store,
                                "SELECT content FROM todo_local_remark_documents WHERE todo_id=?1 AND step_id=?2",
                                {owner.id, owner.step_id});
    if (!row)
        return std::unexpected(row.error());
    AttachmentRefs refs;
    if (*row) {
        std::string content = (*row)->column_text(0);
        if (note) {
            auto opened = privacy.unseal_private_text(std::move(content), owner.id);
            if (!opened)
                return std::unexpected(opened.error());
            content = std::move(*opened);
        }
        if (std::string_view(content).starts_with(kTimelinePrefix)) {
            // Without the editor's view the whole timeline counts as one document.
            try {
                const auto document = json::parse_text(std::string_view(content).substr(kTimelinePrefix.size()));
                // end() stands for "no entries" in both cases, a document that is no object and an
                // object without that key, so one test below covers them.
                const auto entries = document.is_object() ? document.find("entries") : document.end();
                if (entries != document.end() && entries->is_array())
                    for (const auto& entry : *entries)
                        for (const char* key : {"richContent", "text"})
                            if (entry.is_object() && entry.contains(key))
                                collect_refs_in_json(entry.at(key), refs);
            } catch (const std::exception&) {
            }
        } else {
            refs = collect_rich_note_refs(content);
        }
    }
    AttachmentContext context;
    context.image_ids.assign(refs.image_ids.begin(), refs.image_ids.end());
    context.file_ids.assign(refs.file_ids.begin(), refs.file_ids.end());
    return context;
}

}  // namespace quorvelle::notes
