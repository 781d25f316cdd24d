/*
 * Tests how one instance's folder and arguments are packed into a framed text and read back, and
 * how the tray badge is drawn into an RGBA buffer. The frame tests damage or stretch a well-formed
 * frame and look at its header alone. The badge tests turn the bottom right corner of the image
 * into rows of letters, so a changed pixel shows up in the failure text.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include "shell/tray_badge.h"

namespace quorvelle::shell {
namespace {

struct FrameCase {
    const char* name;
    std::uint32_t tag;
    std::size_t length;
    bool accepted;
};

class HandOverFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HandOverFrameTest, AcceptsOnlyTheTagAndOneByteToOneMebibyte) {
    const auto& c = GetParam();
    // Starts from a well-formed frame and overwrites only the tag, low byte first: 1543 gives the
    // bytes 7 and 6. The length field stays as the framing code wrote it.
    auto frame = hand_over_frame(std::string(c.length, 'a'));
    frame[0] = static_cast<std::uint8_t>(c.tag);
    frame[1] = static_cast<std::uint8_t>(c.tag >> 8);
    // Only the header is passed, so the length has to be judged before any of the text is seen.
    const auto length = hand_over_length(std::span(frame).first(kHandOverHeaderBytes));
    EXPECT_EQ(length.has_value(), c.accepted);
    if (length) {
        EXPECT_EQ(*length, c.length);
    }
}

// Both ends of the range are covered: 1 and 1048576 bytes pass, 0 and 1048577 do not.
INSTANTIATE_TEST_SUITE_P(Frames, HandOverFrameTest,
                         ::testing::Values(FrameCase{"one_mebibyte", 1542, 1048576, true},
                                           FrameCase{"one_byte_more", 1542, 1048577, false},
                                           FrameCase{"one_byte", 1542, 1, true},
                                           FrameCase{"empty", 1542, 0, false},
                                           FrameCase{"other_tag", 1543, 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bar is the separator and is not escaped, so three arguments come back as four. The first
// field is the working folder.
TEST(HandOverTest, TextRoundTripsAndABarInAnArgumentSplitsIt) {
    const std::vector<std::string> args{"/usr/bin/quorvelle", "a|b", "打开"};
    const std::string text = hand_over_text("/home/u", args);
    EXPECT_EQ(text, "/home/u|/usr/bin/quorvelle|a|b|打开");
    const auto read = read_hand_over(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->working_folder, "/home/u");
    EXPECT_EQ(read->args, (std::vector<std::string>{"/usr/bin/quorvelle", "a", "b", "打开"}));
}

// The second text breaks off inside a three-byte character. An invalid folder does not spoil the
// hand-over: its field stays empty, and the leading bar keeps `q` from being read as the folder.
TEST(HandOverTest, InvalidUtf8IsRefusedAndAnUnreadableFolderIsLeftEmpty) {
    EXPECT_FALSE(read_hand_over("/home|\xff"));
    EXPECT_FALSE(read_hand_over("/home|\xe6\x89"));
    EXPECT_FALSE(read_hand_over("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(read_hand_over("\xc0\xaf"));      // an overlong form
    const std::vector<std::string> args{"q"};
    EXPECT_EQ(hand_over_text("/bad\xfe", args), "|q");
}

// The badge goldens: R red, W white, . untouched.
std::vector<std::string> badge_picture(int side) {
    // The image starts fully transparent, so an alpha of 0 later means that the pixel was not
    // drawn.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side * side * 4), 0);
    draw_tray_badge(rgba, side, side);
    const int d = tray_badge_diameter(side, side);
    std::vector<std::string> rows;
    for (int i = side - d; i < side; ++i) {
        std::string row;
        for (int j = side - d; j < side; ++j) {
            // Pixels lie row by row with four bytes each. For side 16 and diameter 7 the first one
            // read is row 9, column 9, at byte (9 * 16 + 9) * 4 = 612.
            const std::uint8_t* p = &rgba[static_cast<std::size_t>((i * side + j) * 4)];
            // Any colour other than the expected two becomes `?`, which no golden contains, so it
            // fails the comparison.
            row.push_back(p[3] == 0 ? '.' : p[0] == 255 ? 'W' : (p[0] == 176 && p[1] == 42 && p[2] == 49) ? 'R' : '?');
        }
        rows.push_back(row);
    }
    // Nothing outside the corner square changes.
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            if (i < side - d || j < side - d) {
                EXPECT_EQ(rgba[static_cast<std::size_t>((i * side + j) * 4 + 3)], 0) << i << "," << j;
            }
    return rows;
}

TEST(TrayBadgeTest, SixteenPixelsGetDiameterSeven) {
    EXPECT_EQ(tray_badge_diameter(16, 16), 7);
    EXPECT_EQ(badge_picture(16), (std::vector<std::string>{"..RRR..", ".RWWWR.", "RRWWWRR", "RWRWRWR", "RRWWWRR",
                                                           ".RRWRR.", "..RRR.."}));
}

// The larger badge has its own golden, because it is not the small one doubled: its inner shape
// has details that seven pixels cannot hold.
TEST(TrayBadgeTest, ThirtyTwoPixelsGetDiameterFourteen) {
    EXPECT_EQ(tray_badge_diameter(32, 32), 14);
    EXPECT_EQ(badge_picture(32),
              (std::vector<std::string>{"....RRRRRR....", "...RRRRRRRR...", "..RRRWWWWRRR..", ".RRRWWWWWWRRR.",
                                        "RRRRWWWWWWRRRR", "RRRWWWWWWWRRRR", "RRRWRWWWWRWRRR", "RRRWRWWWWRWRRR",
                                        "RRRWRRRRRRWRRR", "RRRRWWWWWWRRRR", ".RRRRRWWRRRRR.", "..RRRWWWWRRR..",
                                        "...RRRRRRRR...", "....RRRRRR...."}));
}

TEST(TrayBadgeTest, TooSmallDrawsNothing) {
    // Two by two pixels of four bytes. The fill of 7 would reveal both drawing and clearing.
    std::vector<std::uint8_t> rgba(4 * 4, 7);
    draw_tray_badge(rgba, 2, 2);
    EXPECT_EQ(rgba, std::vector<std::uint8_t>(16, 7));
}

}  // namespace
}  // namespace quorvelle::shell
