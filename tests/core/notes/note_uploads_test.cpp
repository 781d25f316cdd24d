/*
 * Tests the cleaning of uploaded image names in three ways: fixed rows for malformed UTF-8 and
 * forbidden characters, the length limit, and random bytes checked against the rules the result
 * must meet. Cleaning drops what is not allowed, trims blanks, cuts to 120 characters and falls
 * back to "截图" when nothing is left.
 */
#include "notes/note_uploads.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "util/text_files.h"

namespace quorvelle::notes {
namespace {

using namespace std::string_view_literals;

struct NameCase {
    const char* name;
    std::string given;
    std::string cleaned;
};

// A byte that starts no valid sequence must not carry the bytes after it past the filter.
TEST(CleanImageFileNameTest, DropsEveryByteThatStartsNoValidSequence) {
    // Only the bad lead byte is dropped, not the bytes it claims to introduce. In "\xE4\:x" the
    // lead expects two more bytes; skipping three together would lose x, and copying them would
    // let the backslash and colon through. Dropped alone, it leaves both for the filter, and "x"
    // remains.
    const NameCase cases[] = {
        {"overlong slash", "a\xC0\xAFz", "az"},
        {"two-byte lead before a slash", "a\xC3/b", "ab"},
        {"three-byte lead before a backslash and a colon", "\xE4\\:x", "x"},
        {"four-byte lead before control bytes", "\xF0\x01\x02\x1Fok", "ok"},
        {"lead before a quote", "\xC1\"x.png", "x.png"},
        {"truncated at the end", "name\xE4\xB8", "name"},
        {"lone continuation bytes", "\x80\xBFz", "z"},
        {"surrogate", "a\xED\xA0\x80z", "az"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80z", "az"},
        {"bytes that never lead", "\xF5\xFF\xFEz", "z"},
        {"overlong three-byte slash", "\xE0\x80\xAF|", "截图"},
        {"overlong four-byte", "\xF0\x80\x80\xAFz", "z"},
        {"C1 control as a valid sequence", "a\xC2\x85z", "az"},
        {"valid text kept whole", "图片\xF0\x9F\x98\x80.png", "图片\xF0\x9F\x98\x80.png"},
        {"replacement character itself kept", "\xEF\xBF\xBD.png", "\xEF\xBF\xBD.png"},
        {"highest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"only forbidden characters", "\"*/:<>?\\|\t\x7F", "截图"},
        {"blanks trimmed", "  a b.png \n", "a b.png"},
    };
    for (const NameCase& each : cases)
        EXPECT_EQ(clean_image_file_name(each.given), each.cleaned) << each.name;
}

TEST(CleanImageFileNameTest, KeepsAtMost120CharactersNotBytes) {
    // Each of these characters takes 3 bytes in UTF-8, so the 200 make 600 bytes and the expected
    // 120 make 360; a limit counted in bytes would stop at 40. With 50 invalid bytes in front the
    // result is unchanged, which holds only if they are dropped before counting.
    std::string long_name;
    for (int i = 0; i < 200; ++i)
        long_name += "图";
    std::string first;
    for (int i = 0; i < 120; ++i)
        first += "图";
    EXPECT_EQ(clean_image_file_name(long_name), first);
    // Dropped bytes do not count.
    EXPECT_EQ(clean_image_file_name(std::string(50, '\xFF') + long_name), first);
}

// Whatever bytes arrive, the name is UTF-8 and holds none of the characters a file system refuses.
TEST(CleanImageFileNameTest, AnyBytesGiveAValidNameWithoutForbiddenCharacters) {
    // Bytes near the boundaries: leads, continuations, forbidden ASCII, controls, plain letters.
    constexpr std::string_view kAlphabet =
        "\x00\x01\x1F\x20\x7F\x80\x85\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE4\xED\xEF\xF0\xF4\xF5\xFF"
        "\"*/:<>?\\|a. \xB8\xAD"sv;
    constexpr std::u32string_view kForbidden = U"\"*/:<>?\\|";
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(20260310);
    // Both ends of the range are inclusive, hence size minus one. The alphabet starts with a zero
    // byte, and its sv suffix keeps the full length instead of stopping there.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    // Zero tests the empty name, and 160 leaves room to go beyond the 120-character limit.
    std::uniform_int_distribution<int> length(0, 160);
    for (int round = 0; round < 20000; ++round) {
        std::string given;
        for (int n = length(random); n > 0; --n)
            given += kAlphabet[pick(random)];
        const std::string cleaned = clean_image_file_name(given);
        // Checked before the decoding loop below, which relies on well-formed text. PrintToString
        // makes the unprintable input readable in the failure message.
        ASSERT_TRUE(util::is_valid_utf8(cleaned)) << ::testing::PrintToString(given);
        // Holds even for empty or fully rejected input, because the fallback name takes over.
        ASSERT_FALSE(cleaned.empty());
        std::size_t characters = 0;
        // Decoding a character also removes it from the front of rest, which ends the loop and
        // makes the counter a count of characters, not bytes.
        for (std::string_view rest = cleaned; !rest.empty(); ++characters) {
            const char32_t code = util::next_code_point(rest);
            // The second range takes in DEL and the C1 controls, which arrive as valid two-byte
            // sequences and so pass the UTF-8 check.
            ASSERT_FALSE(code < 0x20 || (code >= 0x7F && code <= 0x9F)) << ::testing::PrintToString(given);
            ASSERT_EQ(kForbidden.find(code), std::u32string_view::npos) << ::testing::PrintToString(given);
        }
        ASSERT_LE(characters, 120u);
    }
}

}  // namespace
}  // namespace quorvelle::notes
