/*
 * Hashes downloaded files with SHA-256 through OpenSSL, and inspects a Debian package's metadata
 * through libarchive. For hashing, hash_installer_file calls hash_partial_file, which feeds a
 * RunningDigest block by block and returns it unfinished with the byte count, so a caller can also
 * go on feeding it. The package check walks the outer ar archive, copies the control tarball into
 * memory, opens that as a second archive and compares fields of the text inside. Failures travel
 * as message text in the error side of Result, and nothing is unpacked to disk.
 */
#include "updates/installer_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace quorvelle::updates {

namespace {

constexpr std::size_t kHashBlock = 65536;
// A control archive holds a few small text files; anything larger is not a package of ours.
constexpr std::size_t kMaxControlBytes = 4 * 1024 * 1024;
constexpr std::string_view kArMagic = "!<arch>\n";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ArchiveCloser {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

// The whole current member, or none past `cap` or on a read error.
std::optional<std::string> read_member(archive* handle, std::size_t cap) {
    std::string data;
    char block[16384];
    for (;;) {
        const la_ssize_t got = archive_read_data(handle, block, sizeof block);
        if (got < 0)
            return std::nullopt;
        // Zero marks the end of the member, so an empty member gives an empty string and not none.
        if (got == 0)
            return data;
        // Tested before the append, so the string never grows past the cap. With a cap of 16, a
        // member of 16 bytes is returned and one of 17 gives none.
        if (data.size() + static_cast<std::size_t>(got) > cap)
            return std::nullopt;
        data.append(block, static_cast<std::size_t>(got));
    }
}

// The value of a field in the control paragraph (continuation lines are not needed for these fields).
std::optional<std::string> control_field(std::string_view control, std::string_view name) {
    std::size_t at = 0;
    while (at < control.size()) {
        std::size_t end = control.find('\n', at);
        // A last line without a newline ends at the end of the text; `at` then becomes size + 1,
        // which stops the loop.
        if (end == std::string_view::npos)
            end = control.size();
        const std::string_view line = control.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        // A line that starts with a blank continues the field above it. Skipping it keeps a
        // description line such as " Version: 9" from being taken for the real field.
        if (colon == std::string_view::npos || line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        std::string field = ascii_lower(line.substr(0, colon));
        // Names match in either case, and the first match wins, even when its value is empty.
        if (field != ascii_lower(name))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

// The "control" file of a control archive (any compression libarchive reads).
std::optional<std::string> control_file(const std::string& control_tar) {
    Archive handle(archive_read_new());
    if (!handle)
        return std::nullopt;
    archive_read_support_filter_all(handle.get());
    archive_read_support_format_tar(handle.get());
    // libarchive reads straight from this buffer, so `control_tar` has to stay alive and unchanged
    // until the handle is freed.
    if (archive_read_open_memory(handle.get(), control_tar.data(), control_tar.size()) != ARCHIVE_OK)
        return std::nullopt;
    archive_entry* entry = nullptr;
    // Any status but ARCHIVE_OK ends the search, a warning included, and then counts as no control
    // file.
    while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        const std::string_view path = name ? name : "";
        if (path == "./control" || path == "control")
            return read_member(handle.get(), kMaxControlBytes);
    }
    return std::nullopt;
}

}  // namespace

struct RunningDigest::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

RunningDigest::RunningDigest() : context_(std::make_unique<Context>()) {
    // `context_` owns the pointer before anything is checked, so a throw below still frees it
    // through ~Context, which also copes with null.
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}
// These are defaulted here and not in the header because Context must be complete where unique_ptr
// destroys it.
RunningDigest::~RunningDigest() = default;
RunningDigest::RunningDigest(RunningDigest&&) noexcept = default;
RunningDigest& RunningDigest::operator=(RunningDigest&&) noexcept = default;

// A moved-from digest has a null `context_`, so it must be assigned a new one before it is fed or
// finished.
void RunningDigest::update(std::string_view bytes) { EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()); }

std::string RunningDigest::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF gives index 10, 'a', then index 15, 'f'. The 32 bytes of
        // SHA-256 become 64 characters.
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

Result<PartialDigest> hash_partial_file(const std::filesystem::path& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(kInstallerUnreadable);
    PartialDigest result;
    std::vector<char> block(kHashBlock);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        // The bytes are fed before the short read is examined, so the tail counts too. A file of
        // 70000 bytes is fed as 65536 and then 4464, and `length` ends at 70000.
        if (got > 0) {
            result.digest.update(std::string_view(block.data(), got));
            result.length += got;
        }
        // A short read means either the end or an error, and only ferror tells them apart. A file
        // whose size is an exact multiple of the block takes one more read, of 0 bytes.
        if (got < block.size()) {
            if (std::ferror(file.get()))
                return fail(kInstallerReadFailed);
            return result;
        }
    }
}

Result<std::string> hash_installer_file(const std::filesystem::path& path) {
    auto partial = hash_partial_file(path);
    if (!partial)
        return std::unexpected(std::move(partial.error()));
    return partial->digest.finish();
}

Result<> check_installer_executable(const std::filesystem::path& path, const PackageExpectation& expected) {
    {
        // The inner scope closes this handle before libarchive opens the path itself. A file
        // shorter than eight bytes fails here as well.
        File file(std::fopen(path.c_str(), "rb"));
        char magic[8];
        if (!file || std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic ||
            std::string_view(magic, sizeof magic) != kArMagic)
            return fail(kNotAnInstaller);
    }
    Archive handle(archive_read_new());
    if (!handle)
        return fail(kNotAnInstaller);
    archive_read_support_format_ar(handle.get());
    if (archive_read_open_filename(handle.get(), path.c_str(), 65536) != ARCHIVE_OK)
        return fail(kNotAnInstaller);
    // Members in the order a package must have them; anything after "data.tar*" is allowed.
    enum class Next { Binary, Control, Data } next = Next::Binary;
    std::optional<std::string> control;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(handle.get(), &entry);
        // Reaching the end inside the loop means a required member is missing, since the loop is
        // left only at "data.tar*".
        if (status == ARCHIVE_EOF)
            return fail(kNotAnInstaller);
        if (status != ARCHIVE_OK)
            return fail(kNotAnInstaller);
        const char* raw = archive_entry_pathname(entry);
        const std::string_view name = raw ? raw : "";
        if (next == Next::Binary) {
            // The cap of 16 is ample for four bytes. A longer or unreadable member gives none,
            // which never equals the expected text.
            if (name != "debian-binary" || read_member(handle.get(), 16) != std::optional<std::string>("2.0\n"))
                return fail(kNotAnInstaller);
            next = Next::Control;
        } else if (next == Next::Control) {
            if (!name.starts_with("control.tar"))
                return fail(kNotAnInstaller);
            auto tar = read_member(handle.get(), kMaxControlBytes);
            // The assignment inside the condition is intended: `next` becomes Data only once
            // `control` holds a value, so it can be dereferenced after the loop.
            if (!tar || !(control = control_file(*tar)))
                return fail(kNotAnInstaller);
            next = Next::Data;
        } else {
            if (!name.starts_with("data.tar"))
                return fail(kNotAnInstaller);
            // The data member is recognised by name only; its content is not read here.
            break;
        }
    }
    const auto arch = control_field(*control, "Architecture");
    // A missing field is none and compares unequal to any string, so it is refused like a wrong
    // one. Versions are compared as text: "1.2.0-1" does not match "1.2.0".
    if (control_field(*control, "Package") != expected.package || control_field(*control, "Version") != expected.version ||
        !arch || (*arch != expected.arch && *arch != "all"))
        return fail(kNotAnInstaller);
    return {};
}

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 text passes through
// unaltered.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace quorvelle::updates
