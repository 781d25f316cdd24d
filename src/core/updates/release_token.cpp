/*
 * Verifies a release token and decides whether the release in it may be used on this installation.
 * A token is payload, dot, signature, both parts in base64url. verify_release_token splits it,
 * validates the public key, checks the Ed25519 signature and only then decodes and parses the
 * payload. check_release_applicability is a separate second step on the parsed Release, so a
 * caller needs both before acting on one. The first failing check chooses the message that is
 * returned.
 */
#include "updates/release_token.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "updates/base64url.h"
#include "updates/download_url.h"
#include "updates/semantic_version.h"

namespace quorvelle::updates {

namespace {

constexpr std::string_view kReleaseKind = "quorvelle-release-v1";
constexpr std::string_view kStableChannel = "stable";
constexpr std::uint64_t kMaxFutureIssueSeconds = 300;
constexpr std::size_t kMaxNotes = 50;
// Counts bytes, not characters: a Chinese character usually takes three in UTF-8, so about 666 of
// them fit in one note.
constexpr std::size_t kMaxNoteBytes = 2000;
// This is 1 GiB, and a file of exactly that size still passes.
constexpr std::uint64_t kMaxInstallerBytes = 1073741824;
constexpr std::string_view kInstallerEnding = ".deb";

constexpr std::string_view kTokenMalformed = "权限凭证格式不正确";
constexpr std::string_view kKeyMalformed = "权限验证公钥格式不正确";
constexpr std::string_view kKeyLength = "权限验证公钥长度不正确";
constexpr std::string_view kKeyUnusable = "权限验证公钥不可用";
constexpr std::string_view kSignatureMalformed = "权限凭证签名格式不正确";
constexpr std::string_view kSignatureLength = "权限凭证签名长度不正确";
constexpr std::string_view kSignatureInvalid = "权限凭证签名校验失败";
constexpr std::string_view kPayloadMalformed = "权限凭证内容格式不正确";
constexpr std::string_view kPayloadUnreadable = "权限凭证内容不可读";
constexpr std::string_view kUrlInvalid = "下载地址无效";
constexpr std::string_view kNotForThisSystem = "更新不适用于当前 Windows 版本，已停止更新";
constexpr std::string_view kChannelMismatch = "更新渠道不匹配";
constexpr std::string_view kVersionInvalid = "更新版本号无效";
constexpr std::string_view kMinimumInvalid = "最低支持版本无效";
constexpr std::string_view kOwnVersionInvalid = "当前版本号无效";
constexpr std::string_view kReleaseRejected = "更新信息校验失败，请稍后重试";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn bn() { return Bn(BN_new()); }

// Ed25519 hashes the message internally, so no digest type is given and the whole message goes
// through one call to EVP_DigestVerify.
bool signature_holds(std::string_view key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means the signature holds. A mismatch gives 0 and other errors may be negative, so
    // testing for non-zero would accept errors.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::uint64_t clock_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 counts as 0, since the cast would turn a negative number into a huge
    // one.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_digest_text(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

// Tells whether 32 bytes encode a point on the Ed25519 curve. They hold y and the sign of x; the
// curve equation gives x² = (y² − 1) / (d·y² + 1) mod p, and the point exists when that is a
// square. An allocation or arithmetic failure also answers false, so it looks like a bad key.
bool is_ed25519_point(std::string_view key) {
    if (key.size() != 32)
        return false;
    unsigned char little[32];
    std::copy(key.begin(), key.end(), little);
    const bool negative_x = (little[31] & 0x80) != 0;
    // The top bit of the last byte is the sign of x, not part of y. Left in, it would add 2^255
    // and push y past p.
    little[31] &= 0x7F;
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn p = bn(), y = bn(), d = bn(), u = bn(), v = bn(), y2 = bn(), x2 = bn(), exponent = bn(), legendre = bn(),
       t = bn();
    if (!ctx || !p || !y || !d || !u || !v || !y2 || !x2 || !exponent || !legendre || !t)
        return false;
    // p = 2^255 − 19; d = −121665/121666 mod p.
    if (!BN_set_bit(p.get(), 255) || !BN_sub_word(p.get(), 19) || !BN_lebin2bn(little, 32, y.get()))
        return false;
    // Each y has one accepted encoding: p itself would be a second way to write 0 and is refused.
    if (BN_cmp(y.get(), p.get()) >= 0)
        return false;
    // Computes 121665 times the inverse of 121666, then subtracts it from p to get the negative
    // value.
    if (!BN_set_word(d.get(), 121666) || !BN_mod_inverse(d.get(), d.get(), p.get(), ctx.get()) ||
        !BN_set_word(t.get(), 121665) || !BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) ||
        !BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()))
        return false;
    // u = y² − 1 and v = d·y² + 1. For y = 0, u is −1, which BN_nnmod turns into p − 1; a plain
    // remainder could stay negative.
    if (!BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) || !BN_copy(u.get(), y2.get()) ||
        !BN_sub_word(u.get(), 1) || !BN_nnmod(u.get(), u.get(), p.get(), ctx.get()) ||
        !BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) || !BN_add_word(v.get(), 1) ||
        !BN_nnmod(v.get(), v.get(), p.get(), ctx.get()))
        return false;
    // d is not a square, so d·y² + 1 is never 0.
    if (!BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) ||
        !BN_mod_mul(x2.get(), u.get(), t.get(), p.get(), ctx.get()))
        return false;
    // Zero has no negative form. For y = 1, x² is 0, so the key passes only with the sign bit
    // clear.
    if (BN_is_zero(x2.get()))
        return !negative_x;
    // Euler's criterion: a square exactly when x2^((p − 1)/2) is 1.
    if (!BN_copy(exponent.get(), p.get()) || !BN_sub_word(exponent.get(), 1) ||
        !BN_rshift1(exponent.get(), exponent.get()) ||
        !BN_mod_exp(legendre.get(), x2.get(), exponent.get(), p.get(), ctx.get()))
        return false;
    return BN_is_one(legendre.get());
}

Result<Release> verify_release_token(std::string_view token, std::string_view public_key) {
    // Bounds the work before any decoding starts.
    if (token.size() > kMaxReleaseTokenBytes)
        return fail(kTokenMalformed);
    const auto dot = token.find('.');
    if (dot == std::string_view::npos)
        return fail(kTokenMalformed);
    const std::string_view payload_text = token.substr(0, dot);
    const std::string_view signature_text = token.substr(dot + 1);
    // Exactly one dot with text on both sides: "a.b" passes, while "a.", ".b" and "a.b.c" are
    // refused.
    if (payload_text.empty() || signature_text.empty() || signature_text.find('.') != std::string_view::npos)
        return fail(kTokenMalformed);
    const auto key = decode_base64url(public_key);
    if (!key)
        return fail(kKeyMalformed);
    if (key->size() != 32)
        return fail(kKeyLength);
    if (!is_ed25519_point(*key))
        return fail(kKeyUnusable);
    const auto signature = decode_base64url(signature_text);
    if (!signature)
        return fail(kSignatureMalformed);
    if (signature->size() != 64)
        return fail(kSignatureLength);
    // The signature covers the payload as base64url text, not the decoded bytes, so `payload_text`
    // must be passed on exactly as received.
    if (!signature_holds(*key, *signature, payload_text))
        return fail(kSignatureInvalid);
    const auto payload = decode_base64url(payload_text);
    if (!payload)
        return fail(kPayloadMalformed);
    auto release = read_release(*payload);
    if (!release)
        return fail(kPayloadUnreadable);
    return std::move(*release);
}

Result<> check_release_applicability(const Release& release, bool accept_expired, const ReleaseTarget& target) {
    const auto url = parse_absolute_url(release.download_url);
    if (!url)
        return fail(kUrlInvalid);
    // Platform and arch must be both present or both absent, and a release without them is not
    // tied to a system. Percent signs are refused, so the path's ending is judged on literal text.
    if ((release.platform && *release.platform != target.platform) ||
        (release.arch && *release.arch != target.arch) || release.platform.has_value() != release.arch.has_value() ||
        !url->path.ends_with(kInstallerEnding) || url->fragment || url->path.find('%') != std::string::npos)
        return fail(kNotForThisSystem);
    if (release.kind != kReleaseKind || release.channel != kStableChannel)
        return fail(kChannelMismatch);
    const auto version = parse_semantic_version(release.version);
    if (!version)
        return fail(kVersionInvalid);
    const auto minimum = parse_semantic_version(release.minimum_supported_version);
    if (!minimum)
        return fail(kMinimumInvalid);
    // The own version only has to parse; whether the release is newer is not decided here.
    if (!parse_semantic_version(target.program_version))
        return fail(kOwnVersionInvalid);
    // A time given in the target replaces the system clock.
    const std::uint64_t now = target.now.value_or(clock_seconds());
    const bool notes_too_long =
        release.notes.size() > kMaxNotes ||
        std::ranges::any_of(release.notes, [](const std::string& note) { return note.size() > kMaxNoteBytes; });
    // The host must equal a listed one exactly, so an empty list refuses every URL.
    const bool host_accepted = url->host && !url->host_needs_idna &&
                               std::ranges::find(target.download_hosts, *url->host) != target.download_hosts.end();
    // At now = 1000, an issue time of 1300 passes and 1301 does not; an expiry of 1000 has already
    // passed, while 1001 is still valid. `accept_expired` lifts only that last test: the expiry
    // must still lie after the issue time. The minimum may equal the version, but a version with a
    // pre-release part is refused.
    if (compare_versions(*minimum, *version) > 0 || release.issued_at > now + kMaxFutureIssueSeconds ||
        release.expires_at <= release.issued_at || (!accept_expired && release.expires_at <= now) ||
        notes_too_long || !is_digest_text(release.sha256) || url->scheme != "https" || url->has_credentials ||
        !host_accepted || !version->pre_release.empty() || release.file_size_bytes > kMaxInstallerBytes)
        return fail(kReleaseRejected);
    return {};
}

}  // namespace quorvelle::updates
