/*
 * Turns WBXML bytes into a tree of elements, and such a tree back into bytes, for the Exchange
 * calendar. Decoding reads the header through a cursor over the body, then runs one token loop
 * over an explicit stack: a tag with content opens an entry, text joins the entry on top, and an
 * end token moves the finished entry into its parent. Encoding writes a fixed header and walks the
 * tree recursively. Both directions carry one current code page through the whole document, and
 * the two lookups search a list of elements by page and tag.
 */
#include "calendar/wbxml.h"

#include <optional>

#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

// Covers an empty body, one over the size limit and one whose first byte is not 3.
constexpr std::string_view kNotWbxml = "服务器没有返回有效的 Exchange 日历数据";
constexpr std::string_view kCharset = "日历响应的字符编码不受支持";
constexpr std::string_view kStringTable = "日历字符串表不完整";
constexpr std::string_view kPageCut = "日历代码页不完整";
constexpr std::string_view kEndUnmatched = "日历结构不完整";
constexpr std::string_view kOpaqueCut = "日历数据不完整";
constexpr std::string_view kOpaqueNotUtf8 = "日历内容编码有误";
constexpr std::string_view kTooLarge = "日历响应结构过大";
constexpr std::string_view kUnsupported = "日历响应包含不受支持的 WBXML 数据";
constexpr std::string_view kIncomplete = "日历响应结构不完整";
constexpr std::string_view kIntegerCut = "日历响应不完整";
constexpr std::string_view kIntegerTooLong = "日历响应长度无效";
// Serves both a string without its NUL and an offset at or past the end of the string table.
constexpr std::string_view kStringCut = "日历文本不完整";
constexpr std::string_view kStringNotUtf8 = "日历文本不是 UTF-8";

// These tokens are matched as whole bytes before a byte is taken for a tag, so 0x83 and 0xC3 never
// reach the check that refuses the attribute bit they also carry.
constexpr std::uint8_t kSwitchPage = 0x00;
constexpr std::uint8_t kEnd = 0x01;
constexpr std::uint8_t kStrI = 0x03;
constexpr std::uint8_t kStrT = 0x83;
constexpr std::uint8_t kOpaque = 0xC3;
// A tag byte is two flags above a six-bit code: 0x45 is tag 5 with content, 0x05 the same tag
// without any.
constexpr std::uint8_t kContent = 0x40;
constexpr std::uint8_t kAttributes = 0x80;
constexpr std::uint8_t kTagMask = 0x3F;
constexpr std::uint8_t kCharsetUtf8 = 106;

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// A forward cursor that copies nothing: the strings it hands out are views and last only as long
// as the body. The position must never pass the end, or the subtraction in take would wrap.
class Reader {
  public:
    explicit Reader(std::string_view body) : body_(body) {}

    [[nodiscard]] bool at_end() const { return at_ >= body_.size(); }
    [[nodiscard]] std::size_t position() const { return at_; }
    // Does no bounds check of its own; the caller tests at_end first or knows that a byte is left.
    std::uint8_t byte() { return static_cast<std::uint8_t>(body_[at_++]); }

    // Seven bits per byte, highest group first, with the top bit set on every byte but the last.
    // 0x81 0x00 gives (1 << 7) | 0 = 128. A fifth byte that still announces another is refused.
    Result<std::uint32_t> integer() {
        std::uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            if (at_end())
                return fail(kIntegerCut);
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return value;
        }
        return fail(kIntegerTooLong);
    }

    // The NUL-terminated string at `from` of `bytes`, and where it ends (past the NUL).
    static Result<std::pair<std::string_view, std::size_t>> terminated(std::string_view bytes, std::size_t from) {
        const std::size_t nul = bytes.find('\0', from);
        if (nul == std::string_view::npos)
            return fail(kStringCut);
        const std::string_view text = bytes.substr(from, nul - from);
        if (!util::is_valid_utf8(text))
            return fail(kStringNotUtf8);
        return std::pair{text, nul + 1};
    }

    Result<std::string_view> inline_string() {
        auto found = terminated(body_, at_);
        if (!found)
            return std::unexpected(std::move(found.error()));
        // The cursor moves only once the string is accepted, and then past its NUL.
        at_ = found->second;
        return found->first;
    }

    // `length` bytes from here, when they lie inside the body.
    std::optional<std::string_view> take(std::size_t length) {
        // Compared with what is left instead of adding to the position, so a huge length cannot
        // overflow. A length equal to the rest is accepted.
        if (length > body_.size() - at_)
            return std::nullopt;
        const std::string_view part = body_.substr(at_, length);
        at_ += length;
        return part;
    }

  private:
    std::string_view body_;
    std::size_t at_ = 0;
};

}  // namespace

// Searches this list only, not the children of its elements. The pointer leads into the list, so
// it is valid only while those elements stay where they are.
const WbxmlElement* find_child(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag) {
    for (const auto& element : list) {
        if (element.page == page && element.tag == tag)
            return &element;
    }
    return nullptr;
}

// A missing element and one without text look the same here; callers that must tell them apart
// need find_child.
std::string_view child_text(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag) {
    const WbxmlElement* found = find_child(list, page, tag);
    return found == nullptr ? std::string_view() : std::string_view(found->text);
}

void write_wbxml_element(std::string& out, const WbxmlElement& element, std::uint8_t& current_page) {
    // The tree a request is made of is a few levels deep, so recursion is bounded by the caller.
    if (element.page != current_page) {
        out.push_back(static_cast<char>(kSwitchPage));
        out.push_back(static_cast<char>(element.page));
        current_page = element.page;
    }
    // An element with neither text nor children is a single byte and gets no end token. The flag
    // and the end token must agree, because the decoder opens an entry exactly when the flag is
    // set.
    const bool content = !element.text.empty() || !element.children.empty();
    out.push_back(static_cast<char>((element.tag & kTagMask) | (content ? kContent : 0)));
    if (!element.text.empty()) {
        out.push_back(static_cast<char>(kStrI));
        out += element.text;
        out.push_back('\0');
    }
    // The page goes by reference: a switch made inside a child stays in force for whatever is
    // written after it.
    for (const auto& child : element.children)
        write_wbxml_element(out, child, current_page);
    if (content)
        out.push_back(static_cast<char>(kEnd));
}

std::string encode_wbxml_document(const WbxmlElement& root) {
    // With a root of page 0, tag 5 and text "1", the whole output is 03 01 6A 00 45 03 31 00 01.
    std::string out = {'\x03', '\x01', '\x6A', '\x00'};
    std::uint8_t page = 0;
    write_wbxml_element(out, root, page);
    return out;
}

Result<WbxmlElement> decode_wbxml_document(std::string_view body) {
    if (body.empty() || body.size() > kMaxWbxmlBody || body.front() != '\x03')
        return fail(kNotWbxml);
    Reader reader(body);
    reader.byte();
    auto public_id = reader.integer();
    if (!public_id)
        return std::unexpected(std::move(public_id.error()));
    // Zero means that the identifier is a string-table index, which follows. It is read only to
    // get past it.
    if (*public_id == 0) {
        if (auto index = reader.integer(); !index)
            return std::unexpected(std::move(index.error()));
    }
    auto charset = reader.integer();
    if (!charset)
        return std::unexpected(std::move(charset.error()));
    if (*charset != kCharsetUtf8)
        return fail(kCharset);
    auto table_length = reader.integer();
    if (!table_length)
        return std::unexpected(std::move(table_length.error()));
    const auto table = reader.take(*table_length);
    if (!table)
        return fail(kStringTable);

    // The bottom entry holds the result; it is never written out itself.
    std::vector<WbxmlElement> stack(1);
    std::size_t tags = 0;
    std::uint8_t page = 0;
    while (!reader.at_end()) {
        const std::uint8_t token = reader.byte();
        switch (token) {
        case kSwitchPage:
            if (reader.at_end())
                return fail(kPageCut);
            page = reader.byte();
            continue;
        case kEnd: {
            if (stack.size() == 1)
                return fail(kEndUnmatched);
            // Moved out before the pop destroys the entry; after the pop its parent is on top.
            WbxmlElement done = std::move(stack.back());
            stack.pop_back();
            stack.back().children.push_back(std::move(done));
            continue;
        }
        case kStrI: {
            auto text = reader.inline_string();
            if (!text)
                return std::unexpected(std::move(text.error()));
            stack.back().text += *text;
            continue;
        }
        case kStrT: {
            auto offset = reader.integer();
            if (!offset)
                return std::unexpected(std::move(offset.error()));
            if (*offset >= table->size())
                return fail(kStringCut);
            // Searches the table alone, so a string without a NUL there fails instead of running
            // on into the tokens.
            auto text = Reader::terminated(*table, *offset);
            if (!text)
                return std::unexpected(std::move(text.error()));
            stack.back().text += text->first;
            continue;
        }
        case kOpaque: {
            auto length = reader.integer();
            if (!length)
                return std::unexpected(std::move(length.error()));
            const auto data = reader.take(*length);
            if (!data)
                return fail(kOpaqueCut);
            if (!util::is_valid_utf8(*data))
                return fail(kOpaqueNotUtf8);
            stack.back().text += *data;
            continue;
        }
        default:
            break;
        }
        // Codes 0 to 4 are control tokens under each flag combination, so a tag code starts at 5.
        // Control tokens not handled above are refused here.
        if ((token & kAttributes) != 0 || (token & kTagMask) < 5)
            return fail(kUnsupported);
        // The stack includes the bottom entry: with 64 elements open its size is 65, and a further
        // tag is refused even when it has no content.
        if (++tags > kMaxWbxmlTags || stack.size() > kMaxWbxmlDepth)
            return fail(kTooLarge);
        WbxmlElement element{.page = page, .tag = static_cast<std::uint8_t>(token & kTagMask), .text = {}, .children = {}};
        if ((token & kContent) != 0)
            stack.push_back(std::move(element));
        else
            stack.back().children.push_back(std::move(element));
    }
    // Refuses a body that ends with elements still open, and one with no root or several.
    if (stack.size() != 1 || stack.front().children.size() != 1)
        return fail(kIncomplete);
    // A part of a local is not moved implicitly; without the move the whole tree would be copied.
    return std::move(stack.front().children.front());
}

}  // namespace quorvelle::calendar
