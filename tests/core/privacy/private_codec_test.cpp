/*
 * Checks that PrivateCodec seals text and images and opens them again, with the key kept in a fake
 * credential store or in a file. The fixture gives each test an empty keyring and a codec over it,
 * so the keyring's secrets and counters show whether a key was asked for or made. Opening text
 * passes through the prefix, the Base64 body, the key and the UTF-8 check in that order, and the
 * tests pin the error at each stage. The last test takes the Base64 helpers alone.
 */
#include "privacy/private_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_credential_store.h"
#include "fakes/temp_folder.h"

namespace quorvelle::privacy {
namespace {

using fakes::FakeCredentialStore;

// A literal given here ends at its first NUL, because the view measures it that way; other bytes,
// such as 0xff, pass through unchanged.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class PrivateCodecTest : public ::testing::Test {
  protected:
    FakeCredentialStore keyring;
    // Stays below keyring: members are initialised in declaration order, and the key store is
    // built over it.
    PrivateCodec codec{secret_service_key_store(keyring)};
};

TEST_F(PrivateCodecTest, TextWithoutTheExactPrefixIsReturnedUnchanged) {
    for (const std::string text : {"平常内容", "QUORVELLE-PRIVATE-V1:AAAA", " quorvelle-private-v1:AAAA",
                                   "quorvelle-private-v2:AAAA", ""}) {
        auto opened = codec.unseal_private_text(text, "n");
        ASSERT_TRUE(opened) << text;
        EXPECT_EQ(*opened, text);
    }
    EXPECT_TRUE(keyring.secrets.empty()) << "reading plain text makes no key";
}

TEST_F(PrivateCodecTest, ADamagedBodyStopsBeforeTheKeyIsAsked) {
    // In order: a character outside the alphabet, a length not divisible by four, padding inside a
    // group, leftover bits that are not zero (B is 000001, and its low four bits are unused), data
    // after padding, a line end, and a whole group of padding.
    for (const std::string body : {"AA*A", "AAA", "AA=A", "AB==", "AAA=AAAA", "AAAA\n", "AAAA===="}) {
        auto opened = codec.unseal_private_text(std::string(kPrivateTextPrefix) + body, "n");
        ASSERT_FALSE(opened) << body;
        EXPECT_EQ(opened.error(), "隐私数据格式异常，已停止读取") << body;
    }
    EXPECT_EQ(keyring.open_calls, 0);
}

TEST_F(PrivateCodecTest, SealsDifferEachTimeAndOpenOnlyWithTheirEntropy) {
    auto first = codec.protect_private_text("我的秘密", "note-1");
    auto second = codec.protect_private_text("我的秘密", "note-1");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->starts_with("quorvelle-private-v1:"));
    EXPECT_NE(*first, *second);
    for (const auto& sealed : {*first, *second}) {
        EXPECT_EQ(codec.unseal_private_text(sealed, "note-1").value(), "我的秘密");
        auto other = codec.unseal_private_text(sealed, "note-2");
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error(), kProtectionFailedText);
    }
    EXPECT_EQ(keyring.secrets.size(), 1u) << "one key, made on the first seal";
}

TEST_F(PrivateCodecTest, AnotherKeyringCannotOpenAndMakesNoKeyOfItsOwn) {
    auto sealed = codec.protect_private_text("我的秘密", "n");
    ASSERT_TRUE(sealed);
    FakeCredentialStore other_keyring;
    PrivateCodec other{secret_service_key_store(other_keyring)};
    auto opened = other.unseal_private_text(*sealed, "n");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kProtectionFailedText);
    EXPECT_TRUE(other_keyring.secrets.empty());

    // A second key made later still cannot open what the first one sealed.
    ASSERT_TRUE(other.protect_private_text("新的", "n"));
    EXPECT_FALSE(other.unseal_private_text(*sealed, "n"));
}

TEST_F(PrivateCodecTest, ALockedKeyringIsTheProtectionErrorAndNeverASecondKey) {
    ASSERT_TRUE(codec.protect_private_text("x", "n"));
    const auto key = keyring.secrets;
    FakeCredentialStore locked;
    // The locked store holds the very key that would work, so the failure can come only from
    // open_error. A new codec is used so that nothing kept from the earlier seal can stand in for
    // the store.
    locked.secrets = key;
    locked.open_error = "Cannot unlock (1)";
    PrivateCodec fresh{secret_service_key_store(locked)};
    for (auto direction : {Direction::protect, Direction::unprotect}) {
        auto result = fresh.dpapi_protect(bytes("x"), "n", direction);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kProtectionFailedText);
    }
    EXPECT_EQ(locked.secrets, key);
    // Writing the same key again would leave the secrets equal, so the write count is checked as
    // well.
    EXPECT_EQ(locked.write_calls, 0);
}

TEST_F(PrivateCodecTest, OpenedBytesThatAreNotUtf8AreAFormatError) {
    // Sealing raw bytes gets past the text functions; with the prefix and Base64 added by hand,
    // the result opens correctly and fails only when read as UTF-8.
    auto blob = codec.dpapi_protect(bytes("\xff\xfe"), "n", Direction::protect);
    ASSERT_TRUE(blob);
    auto opened = codec.unseal_private_text(std::string(kPrivateTextPrefix) + encode_base64(*blob), "n");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "隐私数据格式异常");
}

TEST_F(PrivateCodecTest, ImagesAreMarkedAndOpenedWithTheirEntropy) {
    const auto png = bytes("\x89PNG\r\n\x1a\n-image");
    auto sealed = codec.seal_private_image(png, "att-1");
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(is_sealed_image(*sealed));
    // The marker is 19 visible characters and a NUL. The explicit 20 keeps that NUL in the
    // expected string.
    EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 20), std::string("QVL-PRIVATE-IMAGE-1\0", 20));
    EXPECT_EQ(codec.seal_private_image(*sealed, "att-1").value(), *sealed) << "sealed once only";
    EXPECT_EQ(codec.unseal_private_image(*sealed, "att-1").value(), png);
    EXPECT_FALSE(codec.unseal_private_image(*sealed, "att-2"));

    // Without the closing NUL these 19 bytes are not the marker, so they count as a plain image.
    const auto short_marker = bytes("QVL-PRIVATE-IMAGE-1");
    EXPECT_EQ(codec.unseal_private_image(short_marker, "att-1").value(), short_marker);
}

TEST_F(PrivateCodecTest, TheFileKeeperKeepsOneKeyInAPrivateFile) {
    fakes::TempFolder temp;
    const auto file = temp.path() / "private.key";
    std::string sealed;
    {
        PrivateCodec first{file_key_store(file)};
        sealed = first.protect_private_text("秘密", "n").value();
    }
    // Equality, not a subset test: the mode must be exactly 0600.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    PrivateCodec again{file_key_store(file)};
    EXPECT_EQ(again.unseal_private_text(sealed, "n").value(), "秘密");
}

TEST(Base64Test, RoundTripsEveryLengthAndRefusesNonCanonicalPadding) {
    std::vector<std::uint8_t> data;
    // Lengths 0 to 7 meet each remainder of three at least twice. Four bytes give 4 * ((4 + 2) /
    // 3) = 8 characters.
    for (int n = 0; n < 8; ++n) {
        const std::string text = encode_base64(data);
        EXPECT_EQ(text.size(), 4 * ((data.size() + 2) / 3));
        EXPECT_EQ(decode_base64(text).value(), data);
        data.push_back(static_cast<std::uint8_t>(0xF0 + n));
    }
    EXPECT_EQ(encode_base64(bytes("foobar")), "Zm9vYmFy");
    // The 9 is 111101, so its two unused low bits are not zero; the canonical form of "fo" is
    // "Zm8=". The next text is that form without its padding.
    EXPECT_FALSE(decode_base64("Zm9=").has_value());
    EXPECT_FALSE(decode_base64("Zm8").has_value());
}

}  // namespace
}  // namespace quorvelle::privacy
