/*
 * Checks the WBXML encoder and decoder against hand-written bytes and against the libwbxml2
 * command line tools as an independent reading of the format. Encoded requests go through
 * wbxml2xml and are compared as XML, while XML fixtures go through xml2wbxml and the decoded tree
 * is compared as an outline. Further tests pair each malformed body with its exact message, find
 * the limit on depth, and feed randomly damaged fixtures to the decoder. The tool-based tests need
 * both programs on the PATH.
 */
#include "calendar/wbxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/core.h>

#include "calendar/activesync_client.h"
#include "fakes/temp_folder.h"

namespace quorvelle::calendar {
namespace {

// Takes ints so that values above 0x7F need no cast at the call, and keeps zero bytes, at which a
// plain C string would end.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Returns the command's standard output, zero bytes included. The exit status is not looked at, so
// a tool that is absent or fails shows up only as empty or short output.
std::string run_tool(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The XML the libwbxml2 tools read out of our bytes, whitespace between tags dropped.
std::string oracle_xml(const std::string& wbxml) {
    fakes::TempFolder folder;
    fakes::write_file(folder / "in.wbxml", wbxml);
    std::string xml = run_tool(fmt::format("wbxml2xml -l ACTIVESYNC -o - '{}' 2>/dev/null", (folder / "in.wbxml").string()));
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        // Only line feeds are dropped; spaces stay, since those inside a tag separate its name
        // from xmlns.
        if (xml[i] == '\n')
            continue;
        out += xml[i];
    }
    // Cuts off the XML declaration and the DOCTYPE: the search for the next < starts one character
    // past the start of <!DOCTYPE and so lands on the root element. Without a DOCTYPE, npos + 1
    // wraps to 0 and the text begins at its first <.
    return out.substr(out.find("<", out.find("<!DOCTYPE") + 1));
}

std::string fixture_wbxml(std::string_view name) {
    return run_tool(fmt::format("xml2wbxml -v 1.3 -o - '{}/activesync/{}' 2>/dev/null", QUORVELLE_FIXTURES, name));
}

// The tree written one element a line: "page/tag text".
void outline(const WbxmlElement& e, int depth, std::string& out) {
    // The page is printed in decimal and the tag as 0x with two digits, indented by two spaces a
    // level. Page 7, tag 0x0c with text 1 below the root becomes "  7/0x0c 1". An element without
    // text ends after its tag.
    out += fmt::format("{}{}/{:#04x}{}\n", std::string(depth * 2, ' '), e.page, e.tag, e.text.empty() ? "" : " " + e.text);
    for (const auto& child : e.children)
        outline(child, depth + 1, out);
}

std::string outline(const WbxmlElement& root) {
    std::string out;
    outline(root, 0, out);
    return out;
}

TEST(WbxmlEncode, FolderSyncBytesBareEmptyTagsAndPagesThatCarryOn) {
    const WbxmlElement folder_sync{7, 0x16, "", {{7, 0x12, "0", {}}}};
    // After the four header bytes, 00 07 switches to page 7. A tag with content has 0x40 added, so
    // 0x16 becomes 0x56 and 0x12 becomes 0x52. The text stands between 03 and 00, and the two
    // final 01 bytes close the child and the root.
    EXPECT_EQ(encode_wbxml_document(folder_sync), bytes({0x03, 0x01, 0x6A, 0x00, 0x00, 0x07, 0x56, 0x52, 0x03, 0x30, 0x00, 0x01, 0x01}));
    // The empty MoreAvailable is a bare tag; the page-0 sibling after a page-17 element switches back once.
    const WbxmlElement mixed{0, 0x0F, "", {{17, 0x05, "", {}}, {0, 0x14, "", {}}, {0, 0x0B, "", {}}}};
    // Page 0 is in force at the start, so the root needs no switch and 0x0F goes out as 0x4F. 00
    // 11 selects page 17 and 00 00 returns to page 0, where 0x0B needs no further switch. Only the
    // root has content, so there is a single closing 01.
    EXPECT_EQ(encode_wbxml_document(mixed), bytes({0x03, 0x01, 0x6A, 0x00, 0x4F, 0x00, 0x11, 0x05, 0x00, 0x00, 0x14, 0x0B, 0x01}));
}

TEST(WbxmlEncode, EveryRequestReadsBackThroughTheOracle) {
    EXPECT_EQ(oracle_xml(encode_wbxml_document(activesync_folder_sync_request())),
              "<FolderSync xmlns=\"FolderHierarchy:\"><SyncKey>0</SyncKey></FolderSync>");
    // With sync key 0 the request names just the collection; it has no GetChanges, window or
    // options.
    EXPECT_EQ(oracle_xml(encode_wbxml_document(activesync_sync_request("0", "2"))),
              "<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>0</SyncKey><CollectionId>2</CollectionId>"
              "</Collection></Collections></Sync>");
    // Any other key, here 7, adds the request for changes. BodyPreference lies on another page,
    // which shows as its own xmlns in the XML.
    EXPECT_EQ(oracle_xml(encode_wbxml_document(activesync_sync_request("7", "2"))),
              "<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>7</SyncKey><CollectionId>2</CollectionId>"
              "<GetChanges>1</GetChanges><WindowSize>100</WindowSize><Options><FilterType>0</FilterType>"
              "<BodyPreference xmlns=\"AirSyncBase:\"><Type>1</Type><TruncationSize>0</TruncationSize></BodyPreference>"
              "</Options></Collection></Collections></Sync>");
}

TEST(WbxmlDecode, OracleFixturesWithStringTableAndPageSwitches) {
    auto folders = decode_wbxml_document(fixture_wbxml("folder_sync.xml"));
    ASSERT_TRUE(folders) << folders.error();
    EXPECT_EQ(outline(*folders), "7/0x16\n  7/0x0c 1\n  7/0x12 1\n  7/0x0e\n    7/0x17 2\n"
                                 "    7/0x0f\n      7/0x08 2\n      7/0x09 0\n      7/0x07 日历\n      7/0x0a 8\n"
                                 "    7/0x0f\n      7/0x08 5\n      7/0x09 0\n      7/0x07 日历\n      7/0x0a 13\n");
    auto page = decode_wbxml_document(fixture_wbxml("sync_page.xml"));
    ASSERT_TRUE(page) << page.error();
    // The three page 4 values sit inside a page 0 element, and the last line is on page 0 again,
    // so the decoder has to follow the switch in both directions.
    EXPECT_EQ(outline(*page), "0/0x05\n  0/0x1c\n    0/0x0f\n      0/0x0b 2\n      0/0x12 2\n      0/0x0e 1\n"
                              "      0/0x16\n        0/0x07\n          0/0x0d 2:1\n          0/0x1d\n"
                              "            4/0x26 周会\n            4/0x27 20240131T013000Z\n            4/0x12 20240131T023000Z\n"
                              "      0/0x14\n");
}

// A body of `depth` nested content tags, closed.
std::string nested(std::size_t depth) {
    std::string body = bytes({0x03, 0x01, 0x6A, 0x00});
    // 0x45 is tag 0x05 with content and each 0x01 closes one level, so nested(64) is 4 + 64 + 64 =
    // 132 bytes.
    body.append(depth, '\x45');
    body.append(depth, '\x01');
    return body;
}

TEST(WbxmlDecode, FaultsGetTheirMessages) {
    const std::string head = bytes({0x03, 0x01, 0x6A, 0x00});
    // One root with 50000 bare children, shallow but with too many elements.
    std::string many = head + "\x45";
    many.append(50000, '\x05');
    many += '\x01';
    const std::string ok_opaque = head + bytes({0x45, 0xC3, 0x02, 'h', 'i', 0x01});
    // The table holds "ab" and its zero byte, three bytes in all, and 0x83 0x00 in the body refers
    // to the text at offset 0.
    const std::string table = bytes({0x03, 0x00, 0x00, 0x6A, 0x03, 'a', 'b', 0x00, 0x45, 0x83, 0x00, 0x01});
    // Exact messages show which check caught the fault. Numbers carry seven bits a byte: 8F FF FF
    // FF 7F is 0xFFFFFFFF, a table longer than any body here, 81 alone ends in mid-number, and six
    // bytes are too many. In the two string table cases, offset 1 lies past a table of one byte,
    // and "ab" without a zero has no end inside its table.
    const std::pair<std::string, std::string> cases[] = {
        {"", "服务器没有返回有效的 Exchange 日历数据"},
        {bytes({0x02, 0x01, 0x6A, 0x00, 0x05}), "服务器没有返回有效的 Exchange 日历数据"},
        {head, "日历响应结构不完整"},
        {head + "\x45", "日历响应结构不完整"},
        {head + "\x05\x05", "日历响应结构不完整"},
        {bytes({0x03, 0x01, 0x04, 0x00, 0x05}), "日历响应的字符编码不受支持"},
        {bytes({0x03, 0x01, 0x6A, 0x05, 'a'}), "日历字符串表不完整"},
        {bytes({0x03, 0x01, 0x6A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), "日历字符串表不完整"},
        {bytes({0x03, 0x81}), "日历响应不完整"},
        {bytes({0x03, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}), "日历响应长度无效"},
        {head + bytes({0x45, 0x00}), "日历代码页不完整"},
        {head + "\x01", "日历结构不完整"},
        {head + bytes({0x45, 0x03, 'a', 'b'}), "日历文本不完整"},
        {head + bytes({0x45, 0x03, 0xC3, 0x28, 0x00, 0x01}), "日历文本不是 UTF-8"},
        {bytes({0x03, 0x01, 0x6A, 0x01, 0x00, 0x45, 0x83, 0x01, 0x01}), "日历文本不完整"},
        {bytes({0x03, 0x01, 0x6A, 0x02, 'a', 'b', 0x45, 0x83, 0x00, 0x01}), "日历文本不完整"},
        {head + bytes({0x45, 0xC3, 0x05, 'a', 0x01}), "日历数据不完整"},
        {head + bytes({0x45, 0xC3, 0x01, 0xFF, 0x01}), "日历内容编码有误"},
        {head + bytes({0x45, 0x85, 0x01}), "日历响应包含不受支持的 WBXML 数据"},
        {head + bytes({0x45, 0x04, 0x01}), "日历响应包含不受支持的 WBXML 数据"},
        {head + bytes({0x45, 0x02, 0x01}), "日历响应包含不受支持的 WBXML 数据"},
        {many, "日历响应结构过大"},
        {nested(65), "日历响应结构过大"},
    };
    for (const auto& [body, message] : cases) {
        auto decoded = decode_wbxml_document(body);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error(), message);
    }
    // 64 levels decode and the 65 in the table do not, which fixes the limit from both sides.
    EXPECT_TRUE(decode_wbxml_document(nested(64)));
    auto opaque = decode_wbxml_document(ok_opaque);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->text, "hi");
    auto from_table = decode_wbxml_document(table);
    ASSERT_TRUE(from_table) << from_table.error();
    EXPECT_EQ(from_table->text, "ab");
}

// Under AddressSanitizer this reads past no buffer: every mutation either decodes or gets a message.
TEST(WbxmlDecode, MutatedFixturesNeverCrash) {
    const std::string fixtures[] = {fixture_wbxml("folder_sync.xml"), fixture_wbxml("sync_page.xml")};
    // A fixed seed gives the same mutations on every run, so a failure can be repeated.
    std::mt19937 random(56);
    for (const auto& fixture : fixtures) {
        // Besides catching a tool that gave no output, this keeps body.size() from being zero in
        // the modulo below.
        ASSERT_FALSE(fixture.empty());
        for (int round = 0; round < 3000; ++round) {
            std::string body = fixture;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % body.size();
                switch (random() % 3) {
                case 0:
                    body[at] = static_cast<char>(random());
                    break;
                case 1:
                    // Cuts the body after position at, which leaves at least one byte, so the next
                    // edit still has a position to choose.
                    body.resize(at + 1);
                    break;
                default:
                    body.insert(at, 1, static_cast<char>(random()));
                }
            }
            (void)decode_wbxml_document(body);
        }
    }
}

}  // namespace
}  // namespace quorvelle::calendar
