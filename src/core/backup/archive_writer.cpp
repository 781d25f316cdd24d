/*
 * Packs payload files and a JSON manifest into one ZIP archive. pack_backup_archive measures and
 * hashes the payloads, completes the manifest and then picks one of two writers: libzip without a
 * password, or AesZipWriter with one. Both put the payloads first, in the order of the manifest,
 * and the manifest itself last, and both remove an unfinished target when a step fails after it
 * was opened. AesZipWriter needs a fixed order of calls: opened() right after construction, add()
 * once per entry, then finish() to write the directory.
 */
#include "backup/archive_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "backup/winzip_aes.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;

namespace {

// 1980-01-01 00:00:00 in the DOS form: day 1, month 1, year 0 since 1980.
constexpr zip_uint16_t kDosTime = 0;
// Month 1 shifted by 5 bits plus day 1 gives 33. All entries carry this same date; a payload's
// real modification time travels in the manifest.
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;
// A regular file readable and writable by its owner, in the upper half of the external attributes.
constexpr zip_uint32_t kUnixFileAttributes = 0100600U << 16;

// The text is read from the open archive, so it must be fetched before zip_discard releases it.
std::string archive_error(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

// Gives nothing when the file can't be examined, when its time lies before 1970 or when the result
// does not fit 64 bits. The product is formed in 128 bits so that the comparison sees the true
// value: 18446744074 seconds times 1000000000 is already too large and would wrap in 64 bits.
std::optional<std::uint64_t> modified_nanos(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || status.st_mtim.tv_sec < 0)
        return std::nullopt;
    const auto seconds = static_cast<unsigned __int128>(status.st_mtim.tv_sec);
    const unsigned __int128 nanos = seconds * 1000000000U + static_cast<unsigned>(status.st_mtim.tv_nsec);
    if (nanos > UINT64_MAX)
        return std::nullopt;
    return static_cast<std::uint64_t>(nanos);
}

std::string errno_text() {
    return util::io_error_text(std::error_code(errno, std::system_category()));
}

// An error here is dropped because the caller already has the failure worth reporting.
void remove_partial(const fs::path& target) {
    std::error_code ignored;
    fs::remove(target, ignored);
}

// libzip writes the archive without a password.
Result<> write_plain_archive(const fs::path& target, const std::vector<Entry>& entries,
                             const std::vector<fs::path>& files, const std::string& manifest_text,
                             PackTarget kind) {
    // A claimed target is a file that may already exist and is emptied; for the other kind an
    // existing file is an error.
    int code = 0;
    zip_t* archive =
        zip_open(target.c_str(), ZIP_CREATE | (kind == PackTarget::claimed ? ZIP_TRUNCATE : ZIP_EXCL), &code);
    // Without an archive there is no object to ask, so the text is built from the code. The target
    // is not removed here: when the exclusive open fails, the file there was not made by this
    // call.
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    // The caller builds the text before this runs, so the archive's error can be read while it is
    // still open. Discarding comes before removal, so libzip has let go of the target by then.
    auto fail = [&](std::string text) -> Result<> {
        zip_discard(archive);
        remove_partial(target);
        return std::unexpected(std::move(text));
    };
    auto add = [&](const std::string& name, zip_source_t* source) -> Result<> {
        if (source == nullptr)
            return std::unexpected(archive_error(archive));
        // On success the archive takes over the source, on failure it stays with the caller. That
        // is why it is freed in this one branch and not in the later ones.
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return std::unexpected(archive_error(archive));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kUnixFileAttributes) != 0 ||
            zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) != 0)
            return std::unexpected(archive_error(archive));
        return {};
    };
    // files[i] is the content of entries[i], so both lists must keep the same order and length.
    // libzip reads the files no earlier than zip_close, so they must stay in place until then.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto added = add(entries[i].name, zip_source_file(archive, files[i].c_str(), 0, -1)); !added)
            return fail(std::move(added.error()));
    }
    // The buffer is not copied: the last argument 0 leaves it with the caller, and manifest_text
    // has to live until zip_close has read it.
    if (auto added = add(std::string(kManifestName),
                         zip_source_buffer(archive, manifest_text.data(), manifest_text.size(), 0));
        !added)
        return fail(std::move(added.error()));
    // The compression and the writing happen in this call, so read errors and a full disk show up
    // here. A failed close leaves the archive open, which is why the failure path still discards
    // it.
    if (zip_close(archive) != 0)
        return fail(archive_error(archive));
    return {};
}

// With a password we write the ZIP ourselves: libzip stores the CRC in AES entries, and the AE-2 form
// keeps it out (a CRC of the plain bytes would tell something about them).
class AesZipWriter {
  public:
    // A claimed target must exist already, since O_CREAT is not given for it; otherwise the file
    // is created here and must not exist. The constructor can't return an error and leaves it to
    // opened().
    AesZipWriter(const fs::path& target, std::string_view password, PackTarget kind)
        : password_(password),
          out_(::open(target.c_str(),
                      O_WRONLY | O_CLOEXEC | (kind == PackTarget::claimed ? O_TRUNC : O_CREAT | O_EXCL), 0600)) {}

    // Relies on errno as the constructor's open left it, so it has to be the first call on a new
    // writer.
    Result<> opened() const {
        if (!out_.valid())
            return std::unexpected(errno_text());
        return {};
    }

    // Writes the local header with placeholder sizes, then salt, verifier, encrypted data and
    // authentication code, and goes back to fill in the sizes. `size` is an estimate used to
    // choose the header form; the sizes recorded are counted while packing.
    Result<> add(const std::string& name, std::istream& in, std::uint64_t size) {
        Written entry{name, offset_, 0, 0, false};
        // The sizes are patched in after the data; a ZIP64 field is reserved when they might not fit.
        entry.zip64 = size + size / 1000 + 4096 >= 0xFFFFFFFFU;
        // The margin allows for data that deflate makes slightly larger. A size of 4294000000 fits
        // 32 bits by itself, but with 4294000 and 4096 added it comes to 4298298096, above the
        // limit of 4294967295, so the ZIP64 form is chosen.
        std::string header;
        put32(header, 0x04034b50);
        put16(header, kVersionNeeded);
        put16(header, kFlags);
        put16(header, kAesMethod);
        put16(header, kDosTime);
        put16(header, kDosDate);
        put32(header, 0);  // CRC: none in AE-2
        // All ones in both size fields tells a reader to take the sizes from the ZIP64 field; the
        // zeros of the short form are patched later.
        put32(header, entry.zip64 ? 0xFFFFFFFFU : 0);
        put32(header, entry.zip64 ? 0xFFFFFFFFU : 0);
        put16(header, static_cast<std::uint16_t>(name.size()));
        // The AES field takes 11 bytes, 4 of header and 7 of body. The ZIP64 field takes 20, 4 of
        // header and two sizes of 8, so the length is 11 or 31 and must match what is appended
        // below.
        put16(header, static_cast<std::uint16_t>((entry.zip64 ? 20 : 0) + 11));
        header += name;
        if (entry.zip64) {
            put16(header, 0x0001);
            put16(header, 16);
            put64(header, 0);
            put64(header, 0);
        }
        put_aes_field(header);
        if (auto wrote = write(header); !wrote)
            return wrote;
        const std::uint64_t data_start = offset_;

        // A new salt for each entry gives each its own key from the same password. The cipher
        // works as a key stream, and two entries under one key would be encrypted with the same
        // stream.
        std::string salt(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
            return std::unexpected(std::string("random bytes unavailable"));
        auto cipher = AesCipher::create(password_, salt, 32);
        if (!cipher)
            return std::unexpected(std::string("AES unavailable"));
        // These bytes come before the compressed data and count as part of the packed size,
        // because data_start was noted before them.
        if (auto wrote = write(salt + std::string(cipher->verifier().begin(), cipher->verifier().end())); !wrote)
            return wrote;

        z_stream stream{};
        // The negative window size asks for raw deflate data without the zlib header and trailer,
        // which is the form a ZIP entry holds.
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return std::unexpected(std::string("deflate unavailable"));
        // Frees the deflate state on the early returns below as well.
        std::unique_ptr<z_stream, decltype(&deflateEnd)> owned(&stream, deflateEnd);
        std::vector<char> piece(64 * 1024);
        std::vector<unsigned char> packed(64 * 1024);
        int flush = Z_NO_FLUSH;
        // The end of the input is known only from a read that falls short. An input of exactly
        // 65536 bytes therefore needs a second round, which reads 0 bytes and passes Z_FINISH. An
        // empty input goes through once and still yields a valid empty deflate stream.
        do {
            in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (in.bad())
                return std::unexpected(std::string("read error"));
            entry.size += static_cast<std::uint64_t>(in.gcount());
            flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
            stream.next_in = reinterpret_cast<unsigned char*>(piece.data());
            stream.avail_in = static_cast<uInt>(in.gcount());
            // A full output buffer means that deflate may hold more, so it is called again with a
            // fresh buffer until some room is left over. Leaving earlier would lose data when the
            // next input is set.
            do {
                stream.next_out = packed.data();
                stream.avail_out = static_cast<uInt>(packed.size());
                if (deflate(&stream, flush) == Z_STREAM_ERROR)
                    return std::unexpected(std::string("deflate failed"));
                const std::size_t made = packed.size() - stream.avail_out;
                // Encrypted in place and in the order of writing, after compression, as encrypted
                // bytes would hardly compress.
                cipher->encrypt(packed.data(), made);
                if (auto wrote = write(std::string_view(reinterpret_cast<char*>(packed.data()), made)); !wrote)
                    return wrote;
            } while (stream.avail_out == 0);
        } while (flush != Z_FINISH);
        // Taken after the last piece, because the code covers all the encrypted bytes, and written
        // right behind them.
        const auto code = cipher->auth_code();
        if (auto wrote = write(std::string_view(reinterpret_cast<const char*>(code.data()), code.size())); !wrote)
            return wrote;
        entry.packed = offset_ - data_start;
        // The header form was fixed before the data was read. If the file has grown so far since
        // it was measured that a size no longer fits 32 bits, there is no reserved field to hold
        // it and the entry fails.
        if (!entry.zip64 && (entry.size >= 0xFFFFFFFFU || entry.packed >= 0xFFFFFFFFU))
            return std::unexpected(std::string("payload grew while it was packed"));

        // The two forms differ in order: the ZIP64 field has the plain size first, the fixed
        // header the packed size first.
        std::string sizes;
        if (entry.zip64) {
            put64(sizes, entry.size);
            put64(sizes, entry.packed);
            // Skips the 30 fixed bytes, the name and the 4 bytes of field header. For a name of 10
            // bytes the sizes start 44 bytes after the entry's offset.
            if (auto patched = write_at(sizes, entry.offset + 30 + name.size() + 4); !patched)
                return patched;
        } else {
            put32(sizes, static_cast<std::uint32_t>(entry.packed));
            put32(sizes, static_cast<std::uint32_t>(entry.size));
            // The packed size lies 18 bytes into the header, after the signature, five 16-bit
            // fields and the CRC.
            if (auto patched = write_at(sizes, entry.offset + 18); !patched)
                return patched;
        }
        // Added once the entry is complete, so the directory lists no entry that failed on the
        // way.
        written_.push_back(std::move(entry));
        return {};
    }

    // Builds the whole directory in memory, with the closing records behind it, and writes it in
    // one go. No entry may be added afterwards, since the file is closed here.
    Result<> finish() {
        const std::uint64_t directory_start = offset_;
        std::string directory;
        for (const Written& entry : written_) {
            // The offset may need 64 bits although the entry itself is small, namely when the
            // entries before it fill 4 GiB. So it is decided apart from the sizes.
            const bool far = entry.offset >= 0xFFFFFFFFU;
            // Holds just the values whose 32-bit field is all ones, in the fixed order of plain
            // size, packed size, offset. That makes 16 bytes for the sizes alone, 8 for the offset
            // alone and 24 for both.
            std::string zip64;
            if (entry.zip64) {
                put64(zip64, entry.size);
                put64(zip64, entry.packed);
            }
            if (far)
                put64(zip64, entry.offset);
            put32(directory, 0x02014b50);
            put16(directory, kMadeByUnix);
            put16(directory, kVersionNeeded);
            put16(directory, kFlags);
            put16(directory, kAesMethod);
            put16(directory, kDosTime);
            put16(directory, kDosDate);
            put32(directory, 0);
            put32(directory, entry.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(entry.packed));
            put32(directory, entry.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(entry.size));
            put16(directory, static_cast<std::uint16_t>(entry.name.size()));
            // With all three values the length is 4 + 24 + 11 = 39; without a ZIP64 field it is
            // 11.
            put16(directory, static_cast<std::uint16_t>((zip64.empty() ? 0 : 4 + zip64.size()) + 11));
            put16(directory, 0);  // comment
            put16(directory, 0);  // disk
            put16(directory, 0);  // internal attributes
            put32(directory, kUnixFileAttributes);
            put32(directory, far ? 0xFFFFFFFFU : static_cast<std::uint32_t>(entry.offset));
            directory += entry.name;
            if (!zip64.empty()) {
                put16(directory, 0x0001);
                put16(directory, static_cast<std::uint16_t>(zip64.size()));
                directory += zip64;
            }
            put_aes_field(directory);
        }
        // The count goes into 16-bit fields and relies on the limit in pack_backup_archive, so
        // kMaxArchiveEntries has to stay within 65535.
        const auto count = static_cast<std::uint16_t>(written_.size());
        const bool far = directory_start >= 0xFFFFFFFFU;
        if (far) {
            // Taken before the record is appended, while the end of the directory is also the
            // place where the record begins.
            const std::uint64_t record_start = directory_start + directory.size();
            put32(directory, 0x06064b50);
            // The record states its length without its first 12 bytes, the signature and this
            // field: 56 - 12 = 44.
            put64(directory, 44);
            put16(directory, kMadeByUnix);
            put16(directory, 45);
            put32(directory, 0);
            put32(directory, 0);
            put64(directory, count);
            put64(directory, count);
            put64(directory, record_start - directory_start);
            put64(directory, directory_start);
            // The locator that leads a reader from the end of the file back to the ZIP64 record.
            put32(directory, 0x07064b50);
            put32(directory, 0);
            put64(directory, record_start);
            put32(directory, 1);
        }
        // The ZIP64 record of 56 bytes and its locator of 20 are already in the buffer but do not
        // belong to the directory, so they are taken off again.
        const std::uint64_t directory_size =
            far ? directory.size() - 56 - 20 : directory.size();
        put32(directory, 0x06054b50);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, count);
        put16(directory, count);
        put32(directory, static_cast<std::uint32_t>(directory_size));
        put32(directory, far ? 0xFFFFFFFFU : static_cast<std::uint32_t>(directory_start));
        put16(directory, 0);
        if (auto wrote = write(directory); !wrote)
            return wrote;
        // The data is forced to disk before success is reported, and the result of close is
        // checked because a write error may surface only there.
        if (::fsync(out_.get()) != 0)
            return std::unexpected(errno_text());
        if (auto error = out_.close())
            return std::unexpected(util::io_error_text(error));
        return {};
    }

  private:
    // AE-x entries need 5.1; bit 0 marks encryption, bit 11 UTF-8 names.
    static constexpr std::uint16_t kVersionNeeded = 51;
    // The high byte 3 names Unix, which makes readers take the upper half of the external
    // attributes as a file mode; the low byte 63 stands for version 6.3 of the format.
    static constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;
    static constexpr std::uint16_t kFlags = 1 | (1 << 11);

    // What finish() needs to know of an entry. `packed` includes the salt, the verifier and the
    // authentication code, not just the compressed data.
    struct Written {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t packed = 0;
        bool zip64 = false;
    };

    // ZIP numbers are little-endian: 0x0102 is written as the bytes 02 01. put32 and put64 build
    // on this, low half first, so the result does not depend on the machine.
    static void put16(std::string& out, std::uint16_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    }
    static void put32(std::string& out, std::uint32_t value) {
        put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }
    static void put64(std::string& out, std::uint64_t value) {
        put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFU));
        put32(out, static_cast<std::uint32_t>(value >> 32));
    }
    // The headers give AES as the method, so the real one, deflate, is recorded in this field. The
    // body must be 7 bytes long to agree with the lengths in both headers.
    static void put_aes_field(std::string& out) {
        put16(out, kAesExtraFieldId);
        put16(out, 7);
        out += aes_extra_field_body(ZIP_CM_DEFLATE);
    }

    // Appends and advances offset_, which must stay equal to the end of the file, as entry offsets
    // and packed sizes are taken from it.
    Result<> write(std::string_view bytes) {
        if (auto error = util::write_all(out_.get(), bytes))
            return std::unexpected(util::io_error_text(error));
        offset_ += bytes.size();
        return {};
    }
    // pwrite leaves the file position alone, and offset_ is not touched either, so the next
    // write() goes on at the end of the file. This would not hold if the file were opened for
    // appending.
    Result<> write_at(std::string_view bytes, std::uint64_t at) {
        if (::pwrite(out_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(bytes.size()))
            return std::unexpected(errno_text());
        return {};
    }

    std::string password_;
    util::Descriptor out_;
    std::uint64_t offset_ = 0;
    std::vector<Written> written_;
};

Result<> write_aes_entries(AesZipWriter& writer, const std::vector<Entry>& entries,
                           const std::vector<fs::path>& files, const std::string& manifest_text);

// Everything written is removed again when a step fails.
Result<> write_aes_archive(const fs::path& target, const std::vector<Entry>& entries,
                           const std::vector<fs::path>& files, const std::string& manifest_text,
                           std::string_view password, PackTarget kind) {
    AesZipWriter writer(target, password, kind);
    // Returns without removing the target: if the open failed because a file was already there,
    // that file is not ours to delete.
    if (auto opened = writer.opened(); !opened)
        return opened;
    auto written = write_aes_entries(writer, entries, files, manifest_text);
    if (!written)
        remove_partial(target);
    return written;
}

// Kept apart from write_aes_archive so that each early return here passes through the one cleanup
// there.
Result<> write_aes_entries(AesZipWriter& writer, const std::vector<Entry>& entries,
                           const std::vector<fs::path>& files, const std::string& manifest_text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary);
        if (!in)
            return std::unexpected(errno_text());
        if (auto added = writer.add(entries[i].name, in, entries[i].size); !added)
            return added;
    }
    std::istringstream manifest_in(manifest_text);
    if (auto added = writer.add(std::string(kManifestName), manifest_in, manifest_text.size()); !added)
        return added;
    return writer.finish();
}

}  // namespace

// Shared by packing and opening, so both sides compare digests in the same form, 64 lowercase hex
// digits.
Result<std::string> file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(util::io_error_text(std::error_code(errno, std::system_category())));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 unavailable"));
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually sets the stream's fail state and still delivers bytes, so the
        // count is looked at and not the state.
        if (in.gcount() > 0)
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::unexpected(std::string("read error"));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        constexpr char kDigits[] = "0123456789abcdef";
        // The high half of the byte comes first: 0xAF gives "a" and then "f".
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 15]);
    }
    return hex;
}

// Works on its own copy of the manifest and returns it completed, with the encryption flag and the
// entries as they were written.
Result<Manifest> pack_backup_archive(const fs::path& target, Manifest manifest, std::vector<PayloadFile> payloads,
                                     std::string_view password, PackTarget kind) {
    // An equal count is refused too, because the manifest takes one entry itself and the opening
    // side applies the limit to the total.
    if (payloads.size() >= kMaxArchiveEntries)
        return std::unexpected(std::string("备份文件数量超过支持范围"));
    // Sorting by path makes the order in the manifest and the archive independent of the order in
    // which the caller lists the payloads.
    std::ranges::sort(payloads, {}, &PayloadFile::path);
    manifest.encrypted = !password.empty();
    manifest.entries.clear();
    std::vector<fs::path> files;
    for (const PayloadFile& payload : payloads) {
        std::error_code error;
        const auto size = fs::file_size(payload.file, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        auto digest = file_sha256(payload.file);
        if (!digest)
            return std::unexpected(std::move(digest.error()));
        manifest.entries.push_back({std::string(kPayloadPrefix) + payload.path, payload.path, size,
                                    std::move(*digest), modified_nanos(payload.file)});
        // Grows in step with manifest.entries, which the writers rely on when they pair the two by
        // index.
        files.push_back(payload.file);
    }
    // Made last, since the text must contain the flag and all the digests set above. The same
    // string is what goes into the archive as the manifest entry.
    const std::string manifest_text = manifest_to_json(manifest);
    auto written = password.empty()
                       ? write_plain_archive(target, manifest.entries, files, manifest_text, kind)
                       : write_aes_archive(target, manifest.entries, files, manifest_text, password, kind);
    if (!written)
        return std::unexpected(std::move(written.error()));
    return manifest;
}

}  // namespace quorvelle::backup
