/*
 * Turns the body of a WebDAV multistatus answer into DavRecord values, or into one message for the
 * user. read_multistatus first sends the text through XmlPrecheck, a single forward walk that
 * refuses what pugixml would let pass, and parses it only when the walk finds no problem. Each
 * response element then goes through read_record, which matches elements by local name, so any
 * namespace prefix will do. parse_status_line_code reads the status lines, and its numbers decide
 * which calendar data is kept. The walk holds views into the body, so the body must stay in place
 * until the walk is over.
 */
#include "calendar/caldav_xml.h"

#include <charconv>

#include <pugixml.hpp>

namespace quorvelle::calendar {
namespace {

// These texts reach the caller unchanged. They are views of string literals, so the walk can
// return one without copying, and read_multistatus makes the std::string.
constexpr std::string_view kNotMultistatus = "服务器没有返回 CalDAV 日历结果";
constexpr std::string_view kDeclaration = "日历服务器返回了不支持的 XML 声明";
constexpr std::string_view kBadReference = "日历文本转义有误";
constexpr std::string_view kUnknownEntity = "日历服务器返回了不支持的 XML 实体";
constexpr std::string_view kBadEncoding = "日历文本编码有误";
constexpr std::string_view kMalformed = "日历服务器返回了无法读取的 XML";
constexpr std::string_view kCut = "日历服务器响应不完整";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up count as name characters, so a name in multi-byte UTF-8 is taken whole. The
// cast matters where char is signed: the byte 0xE6 would otherwise compare as a negative number
// and end the name.
bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '-' || c == '.';
}

// pugixml takes a DOCTYPE or an unknown entity without a word and cannot tell a document that broke off
// from a malformed one, so the text is walked once first: references, declarations and the nesting of
// tags. What it lets through is still malformed when pugixml says so.
class XmlPrecheck {
  public:
    explicit XmlPrecheck(std::string_view text) : text_(text) {}

    // Each branch either moves at_ forward or returns a problem, so the loop ends. The first
    // problem found is the answer.
    std::optional<std::string_view> run() {
        while (at_ < text_.size()) {
            std::optional<std::string_view> problem;
            if (text_[at_] == '&')
                problem = reference();
            else if (text_[at_] == '<')
                problem = markup();
            else
                ++at_;
            if (problem)
                return problem;
        }
        // A text that ends with tags still open, or that held no element, counts as broken off; an
        // empty body therefore gives kCut, not kMalformed.
        if (!open_.empty() || !seen_element_)
            return kCut;
        return std::nullopt;
    }

  private:
    bool ahead(std::string_view what) const { return text_.substr(at_).starts_with(what); }

    // Skips to past `end`; false when the text ends first.
    bool skip_past(std::string_view end) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos)
            return false;
        at_ = found + end.size();
        return true;
    }

    std::optional<std::string_view> markup() {
        // The longer markers are tested before the bare "<!", or a comment or CDATA section would
        // be refused as a declaration. What stands inside either is skipped, so "&" and "<" are
        // allowed there.
        if (ahead("<!--"))
            return skip_past("-->") ? std::nullopt : std::optional(kCut);
        if (ahead("<![CDATA["))
            return skip_past("]]>") ? std::nullopt : std::optional(kCut);
        if (ahead("<?"))
            return processing_instruction();
        if (ahead("<!")) {
            // A marker the text ends inside of is a cut, not a declaration.
            const std::string_view rest = text_.substr(at_);
            // With "<![CD" at the end of the text, rest is a prefix of the CDATA marker and the
            // answer is kCut; "<!DOCTYPE" is a prefix of neither marker and gives kDeclaration.
            if (std::string_view("<!--").starts_with(rest) || std::string_view("<![CDATA[").starts_with(rest))
                return kCut;
            return kDeclaration;
        }
        if (ahead("</"))
            return end_tag();
        return start_tag();
    }

    std::optional<std::string_view> processing_instruction() {
        const std::size_t start = at_;
        if (!skip_past("?>"))
            return kCut;
        const std::string_view body = text_.substr(start, at_ - start);
        // Only UTF-8 is read; a declaration naming another encoding cannot be decoded.
        if (body.starts_with("<?xml") && body.size() > 5 && is_space(body[5])) {
            // The space required after "<?xml" keeps "<?xml-stylesheet" from being taken for the
            // declaration. A declaration that names no encoding passes.
            const std::size_t key = body.find("encoding");
            if (key != std::string_view::npos) {
                std::size_t quote = body.find_first_of("\"'", key);
                if (quote != std::string_view::npos) {
                    // The value ends at the same kind of quote that opened it, and letter case is
                    // ignored: "utf-8" becomes "UTF-8" and passes, "gbk" becomes "GBK" and is
                    // refused.
                    const std::size_t close = body.find(body[quote], quote + 1);
                    std::string name(body.substr(quote + 1, close - quote - 1));
                    for (char& c : name)
                        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                    if (name != "UTF-8" && name != "UTF8")
                        return kBadEncoding;
                }
            }
        }
        return std::nullopt;
    }

    std::string_view name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_name_char(text_[at_]))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    std::optional<std::string_view> end_tag() {
        at_ += 2;
        const std::string_view tag = name();
        while (at_ < text_.size() && is_space(text_[at_]))
            ++at_;
        if (at_ >= text_.size())
            return kCut;
        // Tags must close in the reverse order of their opening, compared with their prefix as
        // written: "<d:a><d:b></d:a>" fails because the last open name is "d:b". The empty test
        // has to come before back(), which needs an element.
        if (text_[at_] != '>' || open_.empty() || open_.back() != tag)
            return kMalformed;
        open_.pop_back();
        ++at_;
        return std::nullopt;
    }

    std::optional<std::string_view> start_tag() {
        ++at_;
        const std::string_view tag = name();
        // Tested before the empty name, so a text that stops right after "<" is a cut and not a
        // malformed tag.
        if (at_ >= text_.size())
            return kCut;
        if (tag.empty())
            return kMalformed;
        if (seen_element_ && open_.empty())
            return kMalformed;  // a second root
        seen_element_ = true;
        char quote = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return kMalformed;
                else if (c == '&') {
                    // reference() leaves at_ past the ";", so the loop goes on without the
                    // increment below, which would skip one character, possibly the closing quote.
                    if (auto problem = reference())
                        return problem;
                    continue;
                }
                ++at_;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // A tag with a slash right before ">" closes itself and is not pushed:
                // "<d:calendar/>" leaves open_ as it was and no end tag is expected.
                if (text_[at_ - 1] != '/')
                    open_.push_back(tag);
                ++at_;
                return std::nullopt;
            } else if (c == '<' || c == '&') {
                return kMalformed;
            }
            ++at_;
        }
        return kCut;
    }

    // Starts with at_ on "&" and leaves it past the ";". A character that cannot stand in a
    // reference stops the search at once, so "& " is malformed rather than a cut. "&amp;" passes,
    // "&nbsp;" is an unknown entity and "&;" is malformed.
    std::optional<std::string_view> reference() {
        const std::size_t start = ++at_;
        while (at_ < text_.size() && text_[at_] != ';') {
            const char c = text_[at_];
            if (!is_name_char(c) && c != '#')
                return kMalformed;
            ++at_;
        }
        if (at_ >= text_.size())
            return kCut;
        const std::string_view ref = text_.substr(start, at_ - start);
        ++at_;
        if (ref.starts_with('#'))
            return character_reference(ref.substr(1));
        if (ref == "lt" || ref == "gt" || ref == "amp" || ref == "apos" || ref == "quot")
            return std::nullopt;
        if (ref.empty())
            return kMalformed;
        return kUnknownEntity;
    }

    // Takes what follows the "#": "x41" is read in base 16 as 65, and "65" in base 10 gives the
    // same. from_chars must use up the whole text, so "12a" fails, and a number too large for 32
    // bits fails through its error code. The range 0xD800 to 0xDFFF is refused because surrogates
    // are no characters on their own.
    static std::optional<std::string_view> character_reference(std::string_view digits) {
        int base = 10;
        if (digits.starts_with('x')) {
            base = 16;
            digits.remove_prefix(1);
        }
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return kBadReference;
        // NUL cannot stand in an XML text either.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return kBadReference;
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // Names of the elements still open, outermost first, as views into text_.
    std::vector<std::string_view> open_;
    bool seen_element_ = false;
};

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node) == local;
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node child : parent.children())
        if (named(child, local))
            return child;
    return {};
}

// Searches depth first below `parent`, which is not itself tested. Without a match the result is a
// null node, which text_of reads as empty text.
pugi::xml_node descendant_named(const pugi::xml_node& parent, std::string_view local) {
    return parent.find_node([local](const pugi::xml_node& node) { return named(node, local); });
}

// Text, CDATA and replaced references directly inside the element, joined.
std::string text_of(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// Gathers calendar data in document order; a propstat holding some whose status is not 2xx drops what
// the response gathered.
void gather_calendar_data(const pugi::xml_node& node, DavRecord& record) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (named(child, "calendar-data"))
            record.calendar_data += text_of(child);
        gather_calendar_data(child, record);
        if (named(child, "propstat") && descendant_named(child, "calendar-data")) {
            pugi::xml_node status;
            for (pugi::xml_node s : child.children())
                if (named(s, "status"))
                    status = s;
            // When several status elements are present the last one counts. A missing or
            // unreadable status keeps the data; "HTTP/1.1 404 Not Found" gives 404 and drops it.
            const auto code = parse_status_line_code(text_of(status));
            if (code && (*code < 200 || *code > 299))
                record.calendar_data.clear();
        }
    }
}

DavRecord read_record(const pugi::xml_node& response) {
    DavRecord record;
    // Only direct children count here, since the principal and the home set carry href elements of
    // their own deeper down.
    record.href = text_of(child_named(response, "href"));
    record.status = text_of(child_named(response, "status"));
    if (pugi::xml_node principal = descendant_named(response, "current-user-principal"))
        record.principal = text_of(descendant_named(principal, "href"));
    if (pugi::xml_node home = descendant_named(response, "calendar-home-set"))
        record.home_set = text_of(descendant_named(home, "href"));
    pugi::xml_node last_status;
    for (pugi::xml_node propstat : response.children()) {
        if (!named(propstat, "propstat"))
            continue;
        for (pugi::xml_node status : propstat.children())
            if (named(status, "status"))
                last_status = status;
    }
    if (last_status)
        record.propstat_code = parse_status_line_code(text_of(last_status));
    // The search is used for its side effect: it stops at the first resourcetype that holds a
    // calendar element, and the node it finds is ignored.
    response.find_node([&record](const pugi::xml_node& node) {
        if (named(node, "resourcetype") && child_named(node, "calendar"))
            record.is_calendar = true;
        return record.is_calendar;
    });
    gather_calendar_data(response, record);
    return record;
}

}  // namespace

std::optional<std::uint16_t> parse_status_line_code(std::string_view line) {
    auto skip_space = [&line] {
        while (!line.empty() && (is_space(line.front()) || line.front() == '\f' || line.front() == '\v'))
            line.remove_prefix(1);
    };
    auto word = [&line] {
        std::size_t end = 0;
        while (end < line.size() && !is_space(line[end]) && line[end] != '\f' && line[end] != '\v')
            ++end;
        const std::string_view out = line.substr(0, end);
        line.remove_prefix(end);
        return out;
    };
    skip_space();
    word();
    skip_space();
    std::string_view code = word();
    if (code.starts_with('+'))
        code.remove_prefix(1);
    std::uint16_t value = 0;
    // The word must be a whole number that fits 16 bits: "207" gives 207, while "20x" leaves a
    // character over and "70000" is out of range, so both give none. A lone "+" leaves an empty
    // word, also none.
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (code.empty() || error != std::errc() || end != code.data() + code.size())
        return std::nullopt;
    return value;
}

Result<std::vector<DavRecord>> read_multistatus(std::string_view body) {
    if (auto problem = XmlPrecheck(body).run())
        return std::unexpected(std::string(*problem));
    pugi::xml_document document;
    // The encoding is fixed to UTF-8, so pugixml does not guess it from the bytes.
    const pugi::xml_parse_result parsed =
        document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return std::unexpected(std::string(kMalformed));
    const pugi::xml_node root = document.document_element();
    // A null root is no element and ends here too. A multistatus without any response is no error
    // and gives an empty list.
    if (!named(root, "multistatus"))
        return std::unexpected(std::string(kNotMultistatus));
    std::vector<DavRecord> records;
    for (pugi::xml_node response : root.children())
        if (named(response, "response"))
            records.push_back(read_record(response));
    return records;
}

}  // namespace quorvelle::calendar
