/*
 * Follows a signed release from token text to an accepted or refused update. release_object()
 * supplies one valid payload, a ReleaseSigner signs it, verify_release_token() turns the token
 * into a Release, and check_release_applicability() compares that Release with target(). The tests
 * change one thing at a time in this valid base, so an expected error text names the step that
 * refused. The base64url, curve point, version and URL helpers are tested on their own too.
 * Payload times and the target's clock both derive from kNow, so results do not depend on the real
 * time.
 */
#include "updates/release_token.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/updates/release_signing.h"
#include "updates/base64url.h"
#include "updates/download_url.h"
#include "updates/semantic_version.h"

namespace quorvelle::updates {
namespace {

using nlohmann::ordered_json;
using testing::ReleaseSigner;

// A fixed clock in seconds. The release is issued 60 s before it and expires 86400 s after it, so
// time cases can sit exactly on a limit.
constexpr std::uint64_t kNow = 1'800'000'000;

// A payload that passes every step unchanged. The key order matters: ordered_json keeps insertion
// order, and the write test compares write_release() with this object's dump byte for byte.
ordered_json release_object() {
    return ordered_json{{"platform", "linux"},
                        {"arch", "amd64"},
                        {"kind", "quorvelle-release-v1"},
                        {"channel", "stable"},
                        {"version", "1.2.0"},
                        {"minimumSupportedVersion", "1.0.0"},
                        {"downloadUrl", "https://api.quorvelle.test/download/quorvelle-1.2.0.deb"},
                        {"sha256", std::string(64, 'a')},
                        {"fileSizeBytes", 1024},
                        {"notes", {"更快的同步", "修复提醒"}},
                        {"issuedAt", kNow - 60},
                        {"expiresAt", kNow + 86400}};
}

// The installed version 1.1.1 lies between the release's minimum 1.0.0 and its version 1.2.0, so
// the unchanged release applies. The download hosts are listed one by one because a subdomain of a
// listed host is refused.
ReleaseTarget target() {
    return {.platform = "linux",
            .arch = "amd64",
            .program_version = "1.1.1",
            .download_hosts = {"quorvelle.test", "www.quorvelle.test", "api.quorvelle.test"},
            .now = kNow};
}

// Success becomes the empty string, so one expected text per case covers both outcomes and ""
// stands for accepted.
std::string error_of(const Result<Release>& result) { return result ? std::string() : result.error(); }

// Decoding must be one-to-one, or the same token could be written in several ways. Two characters
// carry 12 bits for one byte, leaving 4 bits that must be zero: "YQ" ends in 010000 and decodes to
// "a", while "YR" ends in 010001 and is refused.
TEST(Base64url, ReadsOnlyTheOneSpellingOfEachByteString) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    // "_-8" covers both characters that differ from the standard alphabet: the values 63, 62 and
    // 60 give the bits 11111111 11101111 00, which are the bytes ff ef. The NUL case needs an
    // explicit length, since a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"", std::string()},
        {"_-8", std::string("\xff\xef")},
        {"YWJj", std::string("abc")},
        {"YWI", std::string("ab")},
        {"YQ", std::string("a")},
        {"YQ==", std::nullopt},  // padding
        {"YR", std::nullopt},    // unused bits set
        {"YWJ", std::nullopt},   // unused bits set
        {"Y", std::nullopt},     // a lone character holds no byte
        {"YW+j", std::nullopt},  // the standard alphabet's characters
        {"YW/j", std::nullopt},
        {"YW j", std::nullopt},
        {std::string("YW\0j", 4), std::nullopt},
        {"YW\xc3\xa9j", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_base64url(c.text), c.bytes) << c.text;
        // Encoding an accepted text's bytes must give that very text back, which shows that no
        // second spelling was let through.
        if (c.bytes) {
            EXPECT_EQ(encode_base64url(*c.bytes), c.text);
        }
    }
}

// A compressed point is 32 bytes: y in little-endian order, with the top bit of the last byte
// holding the sign of x. A key is refused when its length is wrong, y is not below p = 2^255 - 19,
// no x fits y, or x is 0 with the sign bit set.
TEST(Ed25519Point, RefusesWhatIsNotACompressedPointOfTheCurve) {
    // Builds the encoding of a small y: the value goes in the lowest byte, and 0x80 in byte 31
    // sets the sign of x.
    auto y_bytes = [](unsigned value, bool negative_x) {
        std::string bytes(32, '\0');
        bytes[0] = static_cast<char>(value);
        if (negative_x)
            bytes[31] = static_cast<char>(0x80);
        return bytes;
    };
    // p in little-endian form is ed, thirty times ff, then 7f. As a y it would be a second
    // spelling of 0, so it has to be refused although 0 itself is in range.
    std::string p(32, '\xff');
    p[0] = '\xed';
    p[31] = '\x7f';
    std::string p_minus_one = p;
    // y = p - 1 is -1, where y² - 1 and therefore x are 0. Turning the last byte from 7f into ff
    // sets only the sign bit, which asks for a negative zero.
    p_minus_one[0] = '\xec';
    std::string p_minus_one_negative = p_minus_one;
    p_minus_one_negative[31] = '\xff';
    // public_key() returns base64url text, whereas is_ed25519_point() takes the raw 32 bytes.
    const std::string generated = *decode_base64url(ReleaseSigner().public_key());
    struct Case {
        std::string name;
        std::string key;
        bool point;
    };
    const std::vector<Case> cases = {
        {"a generated key", generated, true},
        {"y = 3", y_bytes(3, false), true},
        {"y = 3, negative x", y_bytes(3, true), true},
        {"y = 2: no square root of x²", y_bytes(2, false), false},
        {"y = 7", y_bytes(7, false), false},
        {"y = p", p, false},
        {"y = 2^255 - 1", std::string(31, '\xff') + '\x7f', false},
        // x = 0 has no negative form.
        {"y = p - 1", p_minus_one, true},
        {"y = p - 1, negative x", p_minus_one_negative, false},
        // The identity is of small order, yet a point of the curve.
        {"y = 1", y_bytes(1, false), true},
        {"31 bytes", generated.substr(1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_ed25519_point(c.key), c.point) << c.name;
}

// Each case has one fault, and its expected text tells how far verification got. The signature is
// checked before the payload part is decoded: a stray "é" in front of the payload reports a failed
// signature, while a correctly signed part of asterisks reports a bad content format.
TEST(ReleaseToken, EachStepRefusesWithItsText) {
    // The same signer must supply both token and key. A second ReleaseSigner has a different key,
    // which the "another key" case relies on.
    const ReleaseSigner signer;
    const std::string key = signer.public_key();
    const std::string good = signer.token(release_object().dump());
    // The base64url alphabet has no dot, so the first dot is the only one and splits the token
    // cleanly into payload and signature.
    const std::string payload_part = good.substr(0, good.find('.'));
    const std::string signature_part = good.substr(good.find('.') + 1);
    // The raw 64 bytes, so that a case can drop one and encode the other 63 as well-formed text.
    // That fails on length, not on format.
    const std::string raw_signature = *decode_base64url(signature_part);

    // The base object already has the twelve known keys, so one unknown key makes thirteen.
    ordered_json thirteen = release_object();
    thirteen["extra"] = 1;
    std::string repeated = release_object().dump();
    // Position 1 is just after the opening brace, so "kind" appears twice with the same value. It
    // is inserted into the text because a JSON object cannot hold a key twice; the repeat alone
    // must make the payload unreadable.
    repeated.insert(1, R"("kind":"quorvelle-release-v1",)");
    const ordered_json original = release_object();
    // Holds the same keys and values in reverse order. The signature covers the exact bytes, so an
    // equal object written differently must fail.
    ordered_json reordered = ordered_json::object();
    for (auto it = original.rbegin(); it != original.rend(); ++it)
        reordered[it.key()] = it.value();
    // The same bytes with the last character's unused bits set: 64 bytes leave 4 bits over.
    std::string loose_bits = signature_part;
    // 64 bytes are 512 bits and 86 characters carry 516, so the last character of a proper
    // signature has four zero bits and is A, Q, g or w. Adding one gives B, R, h or x, which are
    // still in the alphabet but have an unused bit set.
    loose_bits.back() = static_cast<char>(loose_bits.back() + 1);
    // 20000 brackets encode to 26667 characters, below the size limit. The signed token therefore
    // reaches the JSON reader, which has to return an error for such nesting.
    std::string deep(20000, '[');

    struct Case {
        std::string name;
        std::string token;
        std::string key;
        std::string error;
    };
    // Shared by the checks on the token's outer shape: its size, exactly one dot, and a non-empty
    // part on either side of it.
    const std::string format = "权限凭证格式不正确";
    // The size limit counts the whole token. A signature part has 86 characters and the dot is one
    // more, so a payload part of 32681 gives 32768, which is still examined, and 32682 gives
    // 32769, which is refused at once.
    const std::vector<Case> cases = {
        {"a good token", good, key, ""},
        // Exactly 32768 bytes are examined further (this payload part is no base64url text).
        {"32768 bytes", signer.token_for_part(std::string(32681, '*')), key, "权限凭证内容格式不正确"},
        {"32769 bytes", signer.token_for_part(std::string(32682, '*')), key, format},
        {"1 MB", std::string(1 << 20, 'A'), key, format},
        {"no dot", payload_part + signature_part, key, format},
        {"empty payload part", "." + signature_part, key, format},
        {"empty signature part", payload_part + ".", key, format},
        {"three parts", good + ".AAAA", key, format},
        {"key of 41 characters", good, key.substr(0, 41), "权限验证公钥格式不正确"},
        {"key with +", good, "+" + key.substr(1), "权限验证公钥格式不正确"},
        {"key with padding", good, key + "=", "权限验证公钥格式不正确"},
        {"key of 31 bytes", good, encode_base64url(std::string(31, 'k')), "权限验证公钥长度不正确"},
        {"key not on the curve", good, encode_base64url(std::string(31, '\xff') + '\x7f'), "权限验证公钥不可用"},
        {"padded signature", good + "==", key, "权限凭证签名格式不正确"},
        {"signature with unused bits", payload_part + "." + loose_bits, key, "权限凭证签名格式不正确"},
        {"NUL in the signature", good + std::string(1, '\0'), key, "权限凭证签名格式不正确"},
        {"non-ASCII signature", payload_part + ".é" + signature_part, key, "权限凭证签名格式不正确"},
        {"63-byte signature", payload_part + "." + encode_base64url(raw_signature.substr(1)), key,
         "权限凭证签名长度不正确"},
        {"another key", good, ReleaseSigner().public_key(), "权限凭证签名校验失败"},
        {"the same JSON re-encoded", encode_base64url(reordered.dump()) + "." + signature_part, key,
         "权限凭证签名校验失败"},
        {"non-ASCII payload part", "é" + good, key, "权限凭证签名校验失败"},
        {"a 13th key", signer.token(thirteen.dump()), key, "权限凭证内容不可读"},
        {"a repeated key", signer.token(repeated), key, "权限凭证内容不可读"},
        {"deep nesting", signer.token(deep), key, "权限凭证内容不可读"},
        {"not JSON", signer.token(std::string("\xff\xfe", 2)), key, "权限凭证内容不可读"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(verify_release_token(c.token, c.key)), c.error) << c.name;
}

TEST(ReleaseRecord, ReadsOnlyTheTwelveKeysOfTheirTypes) {
    const ReleaseSigner signer;
    // Starts from a fresh object on each call, so one case's change cannot reach another, and
    // returns the text that gets signed.
    auto with = [](const std::function<void(ordered_json&)>& change) {
        ordered_json object = release_object();
        change(object);
        return object.dump();
    };
    struct Case {
        std::string name;
        std::string payload;
        bool readable;
    };
    // Absent and null are not the same for every key. platform may be either, fileSizeBytes may be
    // absent but not null, and notes must be present. The oversized number is 2^64, one more than
    // an unsigned 64-bit integer holds; that payload is written out as raw text and also omits
    // platform and arch, which are optional, so the size is its only fault.
    const std::vector<Case> cases = {
        {"all keys", with([](ordered_json&) {}), true},
        {"no platform and arch", with([](ordered_json& o) { o.erase("platform"); o.erase("arch"); }), true},
        {"null platform", with([](ordered_json& o) { o["platform"] = nullptr; }), true},
        {"no size", with([](ordered_json& o) { o.erase("fileSizeBytes"); }), true},
        {"no notes", with([](ordered_json& o) { o.erase("notes"); }), false},
        {"no sha256", with([](ordered_json& o) { o.erase("sha256"); }), false},
        {"null size", with([](ordered_json& o) { o["fileSizeBytes"] = nullptr; }), false},
        {"null kind", with([](ordered_json& o) { o["kind"] = nullptr; }), false},
        {"negative issue time", with([](ordered_json& o) { o["issuedAt"] = -1; }), false},
        {"fractional expiry", with([](ordered_json& o) { o["expiresAt"] = 1.5; }), false},
        {"a number as a text", with([](ordered_json& o) { o["version"] = 1; }), false},
        {"a note not a text", with([](ordered_json& o) { o["notes"] = {1}; }), false},
        {"size above 2^64", R"({"kind":"k","channel":"c","version":"v","minimumSupportedVersion":"m",)"
                            R"("downloadUrl":"u","sha256":"s","fileSizeBytes":18446744073709551616,)"
                            R"("notes":[],"issuedAt":1,"expiresAt":2})", false},
        {"trailing text", with([](ordered_json&) {}) + " {}", false},
        {"an array", "[]", false},
    };
    for (const Case& c : cases) {
        // Each payload is signed with the matching key, so the signature step passes and a refusal
        // comes from reading the content.
        auto read = verify_release_token(signer.token(c.payload), signer.public_key());
        EXPECT_EQ(read.has_value(), c.readable) << c.name << ": " << error_of(read);
        if (!c.readable) {
            EXPECT_EQ(error_of(read), "权限凭证内容不可读") << c.name;
        }
    }
}

TEST(ReleaseRecord, WritesTheKeysInOrderAndReadsBackTheSameRelease) {
    const ReleaseSigner signer;
    auto read = verify_release_token(signer.token(release_object().dump()), signer.public_key());
    ASSERT_TRUE(read) << read.error();
    // Compares text, not parsed objects, so key order, spacing and the unescaped Chinese notes
    // must all match.
    EXPECT_EQ(write_release(*read), release_object().dump());
    EXPECT_EQ(read->notes, (std::vector<std::string>{"更快的同步", "修复提醒"}));

    // Covers the optional keys together: an erased platform and a null arch both read as having no
    // value, and a missing size reads as 0.
    ordered_json bare = release_object();
    bare.erase("platform");
    bare["arch"] = nullptr;
    bare.erase("fileSizeBytes");
    auto read_bare = verify_release_token(signer.token(bare.dump()), signer.public_key());
    ASSERT_TRUE(read_bare) << read_bare.error();
    EXPECT_EQ(read_bare->file_size_bytes, 0u);
    ordered_json expected = release_object();
    expected.erase("platform");
    expected.erase("arch");
    // The key is still present here, so assigning to it keeps its place in the order. Writing is
    // therefore not an exact inverse: the absent size comes back as an explicit 0, while platform
    // and arch are left out.
    expected["fileSizeBytes"] = 0;
    EXPECT_EQ(write_release(*read_bare), expected.dump());
}

TEST(SemanticVersion, ParsesStrictlyAndOrdersByPrecedenceThenBuild) {
    for (std::string_view bad : {"v1.2.0", "01.2.0", "1.02.0", "1.2", "1.2.0.0", "1.2.0-", "1.2.0+", "1.2.0-01",
                                 "1.2.0-a..b", "1.2.0-é", " 1.2.0", "1..0", ""})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    // Each lower than the next.
    const std::vector<std::string> ascending = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1", "1.0.0", "1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.10", "1.0.0+build.a",
        "1.0.1", "1.1.0", "1.10.0", "2.0.0", "18446744073709551615.0.0"};
    // Comparing neighbours in both directions also checks that the order is antisymmetric. Numeric
    // identifiers compare as numbers, so beta.2 is below beta.11 and build.2 below build.10, and
    // they sort below words, so alpha.1 is below alpha.beta. The last major number is 2^64 - 1,
    // the largest that fits 64 bits.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = parse_semantic_version(ascending[i]);
        auto b = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build identifiers may have leading zeros, unlike the refused pre-release "1.2.0-01". 001 and
    // 1 are the same number but different texts, so the comparison must not call them equal.
    EXPECT_TRUE(compare_versions(*parse_semantic_version("1.0.0+001"), *parse_semantic_version("1.0.0+1")) != 0);
}

TEST(DownloadUrl, ParsesAsTheUrlStandardDoes) {
    struct Case {
        std::string input;
        bool parses;
        // The defaults let a refused input give only its text and false, and let an accepted one
        // name just the parts it has.
        std::string scheme = "";
        std::string host = "";
        std::string path = "";
        bool query = false;
        bool fragment = false;
        bool credentials = false;
        bool needs_idna = false;
    };
    // Outer spaces, inner tabs and newlines vanish, and backslashes count as slashes. The host is
    // percent-decoded before it is judged, so %61pi becomes api while h%2Fx would contain a slash
    // and fails. The last @ ends the credentials, and an empty name with an empty password counts
    // as none. "?#top" has a query that is empty but present. A host outside ASCII comes back
    // unconverted with needs_idna set.
    const std::vector<Case> cases = {
        {"", false},
        {"   ", false},
        {"quorvelle-1.2.0.deb", false},
        {"/download/quorvelle.deb", false},
        {"1https://h/x.deb", false},
        {"https://", false},
        {"https://u@/x.deb", false},
        {"https://h:65536/x.deb", false},
        {"https://h:8x/x.deb", false},
        {"https://h%2Fx/a.deb", false},
        {"https://a b/x.deb", false},
        {"https://api.quorvelle.test/x.deb", true, "https", "api.quorvelle.test", "/x.deb"},
        {"  HTTPS://API.Quorvelle.TEST:443/x.deb\n", true, "https", "api.quorvelle.test", "/x.deb"},
        {"https://api.quor\tvelle.test/x\n.deb", true, "https", "api.quorvelle.test", "/x.deb"},
        {"https:\\\\api.quorvelle.test\\a\\x.deb", true, "https", "api.quorvelle.test", "/a/x.deb"},
        {"https:///api.quorvelle.test/x.deb", true, "https", "api.quorvelle.test", "/x.deb"},
        {"https://api.quorvelle.test", true, "https", "api.quorvelle.test", "/"},
        {"https://%61pi.quorvelle.test/x.deb", true, "https", "api.quorvelle.test", "/x.deb"},
        {"https://h/a/../b/./x.deb", true, "https", "h", "/b/x.deb"},
        {"https://h/a/%2E%2e/x.deb", true, "https", "h", "/x.deb"},
        {"https://h/x.deb/..", true, "https", "h", "/"},
        {"https://h/a b.deb", true, "https", "h", "/a%20b.deb"},
        {"https://h/安装.deb", true, "https", "h", "/%E5%AE%89%E8%A3%85.deb"},
        {"https://h/x.deb?a=1&b=%20", true, "https", "h", "/x.deb", true},
        {"https://h/x.deb#", true, "https", "h", "/x.deb", false, true},
        {"https://h/x.deb?#top", true, "https", "h", "/x.deb", true, true},
        {"https://user@h/x.deb", true, "https", "h", "/x.deb", false, false, true},
        {"https://:secret@h/x.deb", true, "https", "h", "/x.deb", false, false, true},
        {"https://:@h/x.deb", true, "https", "h", "/x.deb"},
        {"https://a@b@h/x.deb", true, "https", "h", "/x.deb", false, false, true},
        {"https://例子.测试/x.deb", true, "https", "例子.测试", "/x.deb", false, false, false, true},
        {"https://[::1]:8443/x.deb", true, "https", "[::1]", "/x.deb"},
        {"http://h/x.deb", true, "http", "h", "/x.deb"},
        {"ftp://h/x.deb", true, "ftp", "h", "/x.deb"},
    };
    for (const Case& c : cases) {
        auto url = parse_absolute_url(c.input);
        ASSERT_EQ(url.has_value(), c.parses) << c.input;
        if (!url)
            continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        // A missing host shows up as a mismatch here, where dereferencing an empty optional would
        // be undefined.
        EXPECT_EQ(url->host.value_or("<none>"), c.host) << c.input;
        EXPECT_EQ(url->path, c.path) << c.input;
        EXPECT_EQ(url->query.has_value(), c.query) << c.input;
        EXPECT_EQ(url->fragment.has_value(), c.fragment) << c.input;
        EXPECT_EQ(url->has_credentials, c.credentials) << c.input;
        EXPECT_EQ(url->host_needs_idna, c.needs_idna) << c.input;
    }
}

TEST(ReleaseApplicability, EachRuleRefusesWithItsText) {
    using Change = std::function<void(Release&)>;
    struct Case {
        std::string name;
        Change change;
        std::string error;
        // Kept last with a default, so only the two cases that accept an expired release need to
        // set it.
        bool accept_expired = false;
    };
    const std::string wrong_system = "更新不适用于当前 Windows 版本，已停止更新";
    const std::string rejected = "更新信息校验失败，请稍后重试";
    // The inner lambda copies the text, because it runs long after the parameter is gone.
    auto url = [](std::string text) { return [text](Release& r) { r.download_url = text; }; };
    // Limits are tested on both sides. An issue time may be 300 s ahead but not 301. Expiry must
    // be later than now, and accept_expired lifts only that rule: a release that expires at its
    // issue time is still refused. Platform and arch must be both present or both absent. Hosts
    // match regardless of case and port. The full-width ｑ would become a plain q under IDNA
    // mapping, yet such a host is refused.
    const std::vector<Case> cases = {
        {"as issued", [](Release&) {}, ""},
        {"neither platform nor arch", [](Release& r) { r.platform.reset(); r.arch.reset(); }, ""},
        {"platform alone", [](Release& r) { r.arch.reset(); }, wrong_system},
        {"arch alone", [](Release& r) { r.platform.reset(); }, wrong_system},
        {"another platform", [](Release& r) { r.platform = "windows"; r.arch = "x86_64"; }, wrong_system},
        {"another arch", [](Release& r) { r.arch = "arm64"; }, wrong_system},
        {"the kernel's name for the arch", [](Release& r) { r.arch = "x86_64"; }, wrong_system},
        {"no address", url(""), "下载地址无效"},
        {"a relative address", url("/download/quorvelle-1.2.0.deb"), "下载地址无效"},
        {"a query", url("https://api.quorvelle.test/download/quorvelle-1.2.0.deb?from=app"), ""},
        {"a fragment", url("https://api.quorvelle.test/download/quorvelle-1.2.0.deb#x"), wrong_system},
        {"an encoded space", url("https://api.quorvelle.test/download/quorvelle%201.2.0.deb"), wrong_system},
        {"a space the parser encodes", url("https://api.quorvelle.test/download/quorvelle 1.2.0.deb"), wrong_system},
        {"upper-case ending", url("https://api.quorvelle.test/download/quorvelle-1.2.0.DEB"), wrong_system},
        {"a Windows installer", url("https://api.quorvelle.test/download/quorvelle-1.2.0.exe"), wrong_system},
        {"another kind", [](Release& r) { r.kind = "quorvelle-release-v2"; }, "更新渠道不匹配"},
        {"another channel", [](Release& r) { r.channel = "beta"; }, "更新渠道不匹配"},
        {"v prefix", [](Release& r) { r.version = "v1.2.0"; }, "更新版本号无效"},
        {"leading zero", [](Release& r) { r.version = "01.2.0"; }, "更新版本号无效"},
        {"two numbers", [](Release& r) { r.version = "1.2"; }, "更新版本号无效"},
        {"bad minimum", [](Release& r) { r.minimum_supported_version = "1.0"; }, "最低支持版本无效"},
        {"minimum above the version", [](Release& r) { r.minimum_supported_version = "1.3.0"; }, rejected},
        {"minimum equal to the version", [](Release& r) { r.minimum_supported_version = "1.2.0"; }, ""},
        {"issued 300 s ahead", [](Release& r) { r.issued_at = kNow + 300; }, ""},
        {"issued 301 s ahead", [](Release& r) { r.issued_at = kNow + 301; }, rejected},
        {"expires now", [](Release& r) { r.expires_at = kNow; }, rejected},
        {"expires now, expired accepted", [](Release& r) { r.expires_at = kNow; }, "", true},
        {"expires when issued", [](Release& r) { r.expires_at = r.issued_at; }, rejected, true},
        {"50 notes", [](Release& r) { r.notes.assign(50, "n"); }, ""},
        {"51 notes", [](Release& r) { r.notes.assign(51, "n"); }, rejected},
        {"a note of 2000 bytes", [](Release& r) { r.notes = {std::string(2000, 'a')}; }, ""},
        {"667 Chinese characters", [](Release& r) {
             // The note limit counts bytes, not characters: 667 characters of three UTF-8 bytes
             // each make 2001, one more than the 2000 accepted above.
             std::string note;
             for (int i = 0; i < 667; ++i)
                 note += "更";
             r.notes = {note};
         }, rejected},
        {"upper-case digest", [](Release& r) { r.sha256 = std::string(64, 'F'); }, ""},
        {"63-character digest", [](Release& r) { r.sha256 = std::string(63, 'a'); }, rejected},
        {"digest with g", [](Release& r) { r.sha256 = std::string(63, 'a') + "g"; }, rejected},
        {"http", url("http://api.quorvelle.test/download/quorvelle-1.2.0.deb"), rejected},
        {"a user name", url("https://someone@api.quorvelle.test/download/quorvelle-1.2.0.deb"), rejected},
        {"a password", url("https://:pw@api.quorvelle.test/download/quorvelle-1.2.0.deb"), rejected},
        {"another host", url("https://downloads.example.com/quorvelle-1.2.0.deb"), rejected},
        {"a subdomain", url("https://evil.api.quorvelle.test/quorvelle-1.2.0.deb"), rejected},
        {"the www host, any port", url("https://www.quorvelle.test:8443/quorvelle-1.2.0.deb"), ""},
        {"upper-case host", url("https://QUORVELLE.test/quorvelle-1.2.0.deb"), ""},
        {"a host past ASCII", url("https://ｑuorvelle.test/quorvelle-1.2.0.deb"), rejected},
        {"pre-release", [](Release& r) { r.version = "1.2.0-beta.1"; }, rejected},
        {"build metadata", [](Release& r) { r.version = "1.2.0+linux.1"; }, ""},
        {"1 GiB", [](Release& r) { r.file_size_bytes = 1073741824; }, ""},
        {"1 GiB and a byte", [](Release& r) { r.file_size_bytes = 1073741825; }, rejected},
    };
    const ReleaseSigner signer;
    auto base = verify_release_token(signer.token(release_object().dump()), signer.public_key());
    ASSERT_TRUE(base) << base.error();
    for (const Case& c : cases) {
        // Works on a copy, so each case departs from the verified base and not from the previous
        // case's change.
        Release release = *base;
        c.change(release);
        auto checked = check_release_applicability(release, c.accept_expired, target());
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace quorvelle::updates
