// The clipboard's RTF in chunks: which clipboard text lets it be read, how it is cut, the limits, the
// sequence checks and the one transfer per clipboard content.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_clipboard.h"
#include "notes/rich_clipboard.h"

namespace quorvelle::notes {
namespace {

// gtest builds a new fixture for each test, so what the reader keeps between calls does not reach
// the next test. The test and the reader share one fake clipboard, which lets a test change the
// content between two reads.
class RichClipboardTest : public ::testing::Test {
  protected:
    // Reads as the paste does: offset 0 with the plain text, then on at each next offset with the
    // sequence of the first reply, until `done` or an error.
    struct Paste {
        std::vector<RtfClipboardChunk> chunks;
        // Set when a read was refused; the chunks received before it stay in `chunks`.
        std::optional<std::string> error;
        [[nodiscard]] std::string joined() const {
            std::string all;
            for (const auto& c : chunks)
                all += c.data;
            return all;
        }
    };
    // Runs the request loop to its end. A failed read is handed back in the result, not reported
    // here, so the caller decides whether an error was expected.
    Paste paste(const std::string& text) {
        Paste result;
        RtfChunkRequest request{text, 0, std::nullopt};
        // The cap turns a reader that does not reach `done` into a test failure instead of a hang.
        // 300 chunks of 196608 bytes are 58982400 bytes, while the largest allowed RTF of 40 MiB
        // needs 214.
        for (int round = 0; round < 300; ++round) {
            auto chunk = reader.read_chunk(request);
            if (!chunk) {
                result.error = chunk.error();
                return result;
            }
            result.chunks.push_back(*chunk);
            if (chunk->done)
                return result;
            // The follow-up carries no text: the comparison with the pasted text belongs to offset
            // 0, and from there the sequence ties the chunks together.
            request = {"", chunk->next_offset, chunk->sequence};
        }
        ADD_FAILURE() << "no end";
        return result;
    }

    // Declared before the reader, whose initialiser uses it.
    std::shared_ptr<fakes::FakeClipboard> clipboard = std::make_shared<fakes::FakeClipboard>();
    RtfClipboardReader reader{clipboard};
};

// A text that does not match is no error: the read succeeds with the empty chunk.
TEST_F(RichClipboardTest, TheRtfIsReadOnlyForTheTextBeingPasted) {
    const std::string rtf = "{\\rtf1 x}";
    struct Case {
        const char* name;
        std::optional<std::u16string> clipboard_text;
        std::string expected;
        bool read;
    };
    // Both sides are normalised before they are compared: `  a\r\nb\r\n` becomes `a\nb`, while a
    // CR without its LF is kept and so differs from `a\nb`. The strings with an inner NUL or a
    // lone surrogate are given with their length, since a constructor without one would stop at
    // the NUL. 1048576 UTF-16 units are 2097152 bytes, exactly 2 MiB, and 1048576 bytes as UTF-8;
    // one letter more is refused.
    const std::vector<Case> cases = {
        {"same text", u"第一行", "第一行", true},
        {"CR LF and trimming", u"  a\r\nb\r\n", "a\nb", true},
        {"expected CR LF", u"a\nb", "a\r\nb  ", true},
        {"a lone CR stays", u"a\rb", "a\nb", false},
        {"other text", u"copied later", "pasted", false},
        {"text up to its NUL", std::u16string(u"abc\0tail", 8), "abc", true},
        {"unpaired surrogate", std::u16string(u"\xD800x", 2), "\xEF\xBF\xBDx", true},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
        {"no text on the clipboard", std::nullopt, "a", false},
        {"empty clipboard text", u"", "a", false},
        {"clipboard text over 2 MiB", std::u16string(1048577, u'a'), std::string(1048577, 'a'), false},
        {"clipboard text of 2 MiB", std::u16string(1048576, u'a'), std::string(1048576, 'a'), true},
        {"expected text empty", u"", "", false},
        {"expected text over 1 MiB", std::u16string(1048577, u'a'), std::string(1048577, 'a'), false},
    };
    for (const auto& c : cases) {
        clipboard->put(c.clipboard_text, rtf);
        auto chunk = reader.read_chunk({c.expected, 0, std::nullopt});
        // What is streamed into the assertion is evaluated when it fails, so `error()` is not
        // called on a successful read.
        ASSERT_TRUE(chunk.has_value()) << c.name << ": " << chunk.error();
        if (c.read) {
            EXPECT_EQ(chunk->data, rtf) << c.name;
            EXPECT_TRUE(chunk->done) << c.name;
            // Sequence 0 belongs to the empty chunk, so a real reply must carry another number.
            EXPECT_NE(chunk->sequence, 0u) << c.name;
        } else {
            EXPECT_EQ(*chunk, empty_rtf_chunk()) << c.name;
        }
    }
    // Here the text matches and the RTF is what is absent; the answer is the same empty chunk.
    clipboard->put(u"a", std::nullopt);
    EXPECT_EQ(reader.read_chunk({"a", 0, std::nullopt}), empty_rtf_chunk()) << "no RTF on the clipboard";
}

TEST_F(RichClipboardTest, TheRtfComesInChunksUpToItsEndOrItsFirstNul) {
    struct Case {
        const char* name;
        std::string rtf;
        std::vector<std::uint64_t> next_offsets;
        std::size_t kept;  // bytes the paste gets
    };
    // The NUL is at byte 196618, index 10 of the second chunk. That chunk ends there with 10
    // bytes, and the 39 bytes behind the NUL are dropped.
    std::string nul_in_second(196608 + 50, 'b');
    nul_in_second[196608 + 10] = '\0';
    // With the NUL as the first byte of the second chunk, the first reply cannot be the last one
    // yet. The second is then empty and leaves the offset at 196608, which is why the case lists
    // that offset twice.
    std::string nul_at_chunk_start(196608 + 50, 'c');
    nul_at_chunk_start[196608] = '\0';
    const std::vector<Case> cases = {
        {"one chunk exactly", std::string(196608, 'r'), {196608}, 196608},
        {"one byte more", std::string(196609, 'r'), {196608, 196609}, 196609},
        {"three chunks", std::string(2 * 196608 + 7, 'r'), {196608, 393216, 393223}, 393223},
        {"NUL in the first chunk", std::string("{\\rtf1 ab\0cd}", 13), {9}, 9},
        {"NUL inside the second", nul_in_second, {196608, 196618}, 196618},
        {"NUL opening the second", nul_at_chunk_start, {196608, 196608}, 196608},
    };
    for (const auto& c : cases) {
        clipboard->put(u"t", c.rtf);
        const Paste read = paste("t");
        ASSERT_FALSE(read.error) << c.name << ": " << *read.error;
        std::vector<std::uint64_t> offsets;
        for (const auto& chunk : read.chunks)
            offsets.push_back(chunk.next_offset);
        EXPECT_EQ(offsets, c.next_offsets) << c.name;
        EXPECT_EQ(read.joined(), c.rtf.substr(0, c.kept)) << c.name;
        // `done` must be false up to the last chunk, or a paste would stop early and lose the
        // rest.
        for (std::size_t i = 0; i < read.chunks.size(); ++i)
            EXPECT_EQ(read.chunks[i].done, i + 1 == read.chunks.size()) << c.name << " chunk " << i;
    }
}

TEST_F(RichClipboardTest, InvalidUtf8BecomesReplacementCharacters) {
    // The byte FF cannot occur in UTF-8 and is replaced, while the valid pair C3 A9 stays as it
    // is.
    clipboard->put(u"t", std::string("{\\rtf1 \xFF\xC3\xA9}"));
    auto chunk = reader.read_chunk({"t", 0, std::nullopt});
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->data, "{\\rtf1 \xEF\xBF\xBD\xC3\xA9}");
    // The clipboard holds 7 + 1 + 2 + 1 = 11 bytes, but the data has 13, since one bad byte became
    // three. An offset counted in the returned data would skip two bytes of the source.
    EXPECT_EQ(chunk->next_offset, 11u) << "offsets count the clipboard's bytes";
}

TEST_F(RichClipboardTest, RefusalsAndSystemFailures) {
    clipboard->put(u"t", std::string(300000, 'r'));
    auto first = reader.read_chunk({"t", 0, std::nullopt});
    ASSERT_TRUE(first.has_value());
    const std::uint32_t seq = first->sequence;
    struct Case {
        const char* name;
        RtfChunkRequest request;
        std::string error;
    };
    // At an offset above 0 the missing sequence is refused even when the text would match. A
    // sequence that is given is checked at offset 0 too. Position 300001 lies one past the end of
    // the 300000 bytes.
    const std::vector<Case> cases = {
        {"offset without sequence", {"", 196608, std::nullopt}, "剪贴板读取序号缺失"},
        {"offset without sequence, even with the text", {"t", 5, std::nullopt}, "剪贴板读取序号缺失"},
        {"another sequence", {"", 196608, seq + 1}, "复制的内容已改变，请重新粘贴"},
        {"another sequence at offset 0", {"t", 0, seq - 1}, "复制的内容已改变，请重新粘贴"},
        {"beyond the end", {"", 300001, seq}, "剪贴板文档数据过大或读取位置无效"},
    };
    for (const auto& c : cases) {
        auto chunk = reader.read_chunk(c.request);
        ASSERT_FALSE(chunk.has_value()) << c.name;
        EXPECT_EQ(chunk.error(), c.error) << c.name;
    }
    auto at_end = reader.read_chunk({"", 300000, seq});
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(*at_end, (RtfClipboardChunk{"", 300000, seq, true})) << "the end itself is an empty last chunk";

    clipboard->put(u"t", std::string(kRtfMaxBytes, 'r'));
    EXPECT_TRUE(reader.read_chunk({"t", 0, std::nullopt}).has_value()) << "40 MiB is allowed";
    // The limit is inclusive: exactly kRtfMaxBytes was read above, and one byte more is refused at
    // the first chunk.
    clipboard->put(u"t", std::string(kRtfMaxBytes + 1, 'r'));
    auto large = reader.read_chunk({"t", 0, std::nullopt});
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error(), "剪贴板文档数据过大或读取位置无效");

    // The three clipboard calls of a first read fail in turn, and the clipboard's own message must
    // come through unchanged. A new reader per round keeps the failures apart.
    for (const std::string read : {"sequence", "text", "rtf"}) {
        auto source = std::make_shared<fakes::FakeClipboard>();
        source->put(u"t", "{\\rtf1}");
        source->fail(read, "clipboard owner gone: " + read);
        RtfClipboardReader failing_reader{source};
        auto chunk = failing_reader.read_chunk({"t", 0, std::nullopt});
        ASSERT_FALSE(chunk.has_value()) << read;
        EXPECT_EQ(chunk.error(), "clipboard owner gone: " + read);
    }
}

TEST_F(RichClipboardTest, ACopyElsewhereDuringThePasteEndsIt) {
    // Between two chunks.
    clipboard->put(u"t", std::string(400000, 'r'));
    auto first = reader.read_chunk({"t", 0, std::nullopt});
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->done);
    // Text and RTF are the same as before, so the refusal below rests on the new sequence and not
    // on a comparison of the content.
    clipboard->put(u"t", std::string(400000, 'r'));
    auto second = reader.read_chunk({"", first->next_offset, first->sequence});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "复制的内容已改变，请重新粘贴");

    // During the transfer of the RTF itself: the half-old, half-new data is not served, nor kept.
    bool once = true;
    // The hook replaces the content while the RTF is being read. `std::exchange` returns true the
    // first time and leaves false, so the later paste is not disturbed again.
    clipboard->during_rtf = [&] {
        if (std::exchange(once, false))
            clipboard->put(u"t", "{\\rtf1 new}");
    };
    auto mixed = reader.read_chunk({"t", 0, std::nullopt});
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error(), "复制的内容已改变，请重新粘贴");
    // Starting over at offset 0 delivers the new RTF whole, which shows that the refused transfer
    // left nothing behind in the reader.
    const Paste again = paste("t");
    ASSERT_FALSE(again.error) << *again.error;
    EXPECT_EQ(again.joined(), "{\\rtf1 new}");
}

TEST_F(RichClipboardTest, TheClipboardIsTransferredOncePerContent) {
    // 983043 bytes make five full chunks and a last one of 3 bytes. One transfer for six replies
    // means the later five were cut from what the reader had kept.
    clipboard->put(u"t", std::string(5 * 196608 + 3, 'r'));
    const Paste read = paste("t");
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.chunks.size(), 6u);
    EXPECT_EQ(clipboard->rtf_reads(), 1);

    // The same content pasted again, and new content: each one more transfer.
    ASSERT_FALSE(paste("t").error);
    // A new start at offset 0 reads the clipboard again even though its content did not change, so
    // the count follows the pastes.
    EXPECT_EQ(clipboard->rtf_reads(), 2);
    clipboard->put(u"t", std::string(196609, 's'));
    const Paste next = paste("t");
    ASSERT_FALSE(next.error);
    EXPECT_EQ(next.joined(), std::string(196609, 's'));
    EXPECT_EQ(clipboard->rtf_reads(), 3);
}

TEST(RtfChunkRecord, FieldsInTheirOrder) {
    // The whole text is compared, so field order and spacing count as well as the values.
    EXPECT_EQ(rtf_chunk_json(empty_rtf_chunk()), R"({"data":"","nextOffset":0,"sequence":0,"done":true})");
    // 4294967295 is the largest 32-bit unsigned value and would come out negative if it passed
    // through a signed int. Quotes and backslashes are escaped, while é stays as UTF-8.
    EXPECT_EQ(rtf_chunk_json({"{\\rtf1 \"é\"}", 196608, 4294967295u, false}),
              R"({"data":"{\\rtf1 \"é\"}","nextOffset":196608,"sequence":4294967295,"done":false})");
}

}  // namespace
}  // namespace quorvelle::notes
