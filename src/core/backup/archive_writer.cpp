#include "backup/archive_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include "util/io_errors.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;

namespace {

// 1980-01-01 00:00:00 in the DOS form: day 1, month 1, year 0 since 1980.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;
// A regular file readable and writable by its owner, in the upper half of the external attributes.
constexpr zip_uint32_t kUnixFileAttributes = 0100600U << 16;

std::string archive_error(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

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

}  // namespace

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
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 15]);
    }
    return hex;
}

Result<Manifest> pack_backup_archive(const fs::path& target, Manifest manifest, std::vector<PayloadFile> payloads) {
    if (payloads.size() >= kMaxArchiveEntries)
        return std::unexpected(std::string("备份文件数量超过支持范围"));
    std::ranges::sort(payloads, {}, &PayloadFile::path);
    manifest.encrypted = false;
    manifest.entries.clear();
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
    }
    const std::string manifest_text = manifest_to_json(manifest);

    int code = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    auto fail = [&](std::string text) -> Result<Manifest> {
        zip_discard(archive);
        std::error_code ignored;
        fs::remove(target, ignored);
        return std::unexpected(std::move(text));
    };
    auto add = [&](const std::string& name, zip_source_t* source) -> Result<> {
        if (source == nullptr)
            return std::unexpected(archive_error(archive));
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
    for (const Entry& entry : manifest.entries) {
        const fs::path file = std::ranges::find(payloads, entry.path, &PayloadFile::path)->file;
        if (auto added = add(entry.name, zip_source_file(archive, file.c_str(), 0, -1)); !added)
            return fail(std::move(added.error()));
    }
    if (auto added = add(std::string(kManifestName),
                         zip_source_buffer(archive, manifest_text.data(), manifest_text.size(), 0));
        !added)
        return fail(std::move(added.error()));
    if (zip_close(archive) != 0)
        return fail(archive_error(archive));
    return manifest;
}

}  // namespace quorvelle::backup
