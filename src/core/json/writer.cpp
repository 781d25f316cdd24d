/*
 * Turns values into compact JSON text by appending to one growing string. The free functions hold
 * no state: append_value walks a parsed tree and hands strings to append_string and floats to
 * float_text. TextWriter builds a text call by call on top of them, and take_comma decides each
 * separator from two pieces of state: first_, a stack with one entry per open object or array, and
 * after_key_, set between a member name and its value. Calls must therefore nest properly.
 */
#include "json/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/core.h>
#include <fmt/format.h>

namespace quorvelle::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

namespace {

// True when none of the eight bytes needs an escape (none below 0x20, no `"`, no `\`).
bool plain_word(std::string_view text, std::size_t at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // Sets a byte's high bit where that byte is zero. A borrow can also mark the byte above a real
    // zero, but never without one, so comparing the combined result with 0 stays exact.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // The same trick for a range: 0x0a - 0x20 wraps to 0xea, whose high bit is set, while 0x41
    // gives 0x21 and stays unmarked. `~word` drops bytes of 0x80 and above, so non-ASCII text
    // counts as plain.
    const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighs;
    return (below_space | has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes))) == 0;
}

}  // namespace

// Copies each unescaped stretch in one append: [run_start, i) is the part seen but not yet
// written. For `a"b` the quote at index 1 flushes `a`, moves run_start to 2 and writes the escape;
// the append after the loop adds `b`.
void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Long texts are mostly plain: skip them eight bytes at a time.
        while (i + 8 <= text.size() && plain_word(text, i))
            i += 8;
        // The skip can land exactly on the end, where text[i] must not be read.
        if (i >= text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (byte) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHexDigits[byte >> 4]);
                out.push_back(kHexDigits[byte & 0x0f]);
        }
    }
    // If the last byte was escaped, run_start equals size() and substr gives an empty view instead
    // of throwing.
    out.append(text.substr(run_start));
    out.push_back('"');
}

std::string float_text(double number) {
    // Must come first: fmt's `inf` and `nan` would otherwise gain a `.0` below.
    if (!std::isfinite(number))
        return "null";
    // fmt's default form is the shortest text that reads back as the same double.
    std::string text = fmt::format("{}", number);
    // 300 prints as `300` and needs the `.0` to be read back as a float; `0.1` and `1e+300`
    // already show their kind.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

void append_value(std::string& out, const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        case value_t::null:
        case value_t::discarded:
        case value_t::binary:
            out.append("null");
            return;
        case value_t::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case value_t::number_integer:
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
            return;
        // Kept apart from the signed case because values above the std::int64_t maximum would not
        // fit there.
        case value_t::number_unsigned:
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
            return;
        case value_t::number_float:
            out.append(float_text(value.get<double>()));
            return;
        case value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case value_t::object: {
            // The object is a std::map of std::string: iteration is ascending byte order already.
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                append_value(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string value_to_text(const nlohmann::json& value) {
    std::string out;
    out.reserve(kInitialTextCapacity);
    append_value(out, value);
    return out;
}

TextWriter::TextWriter() : TextWriter(kInitialTextCapacity) {}

TextWriter::TextWriter(std::size_t capacity) {
    out_.reserve(capacity);
}

// Call it once per key or value, as it changes the state it reads. For {"a":1,"b":2} the first key
// finds 1, gets no comma and stores 0; its value finds after_key_ set and only clears it; the
// second key finds 0 and gets the comma.
bool TextWriter::take_comma() {
    if (after_key_) {
        after_key_ = false;
        return false;
    }
    if (first_.empty())
        return false;
    const bool comma = first_.back() == 0;
    first_.back() = 0;
    return comma;
}

void TextWriter::before_value() {
    if (take_comma())
        out_.push_back(',');
}

void TextWriter::begin_object() {
    // Comes before the push because the comma belongs to the enclosing container, whose entry must
    // still be on top.
    before_value();
    out_.push_back('{');
    first_.push_back(1);
}

// Needs a matching begin, since pop_back on an empty vector is undefined. The entry underneath
// became 0 when this object or its key was written, so the next sibling gets its comma.
void TextWriter::end_object() {
    out_.push_back('}');
    first_.pop_back();
}

void TextWriter::begin_array() {
    before_value();
    out_.push_back('[');
    first_.push_back(1);
}

void TextWriter::end_array() {
    out_.push_back(']');
    first_.pop_back();
}

void TextWriter::key(std::string_view name) {
    const bool comma = take_comma();
    // Member names are nearly always short and plain: comma, name and colon in one append.
    constexpr std::size_t kShortName = 60;
    const bool plain = name.size() <= kShortName && std::ranges::none_of(name, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == '"' || byte == '\\';
    });
    if (plain) {
        // The four extra bytes are the comma, two quotes and the colon: a 60-byte name can fill
        // all 64.
        char text[kShortName + 4];
        std::size_t size = 0;
        if (comma)
            text[size++] = ',';
        text[size++] = '"';
        std::memcpy(text + size, name.data(), name.size());
        size += name.size();
        text[size++] = '"';
        text[size++] = ':';
        out_.append(text, size);
    } else {
        if (comma)
            out_.push_back(',');
        append_string(out_, name);
        out_.push_back(':');
    }
    // Makes the coming value skip its comma, as the one for this member is already placed.
    after_key_ = true;
}

void TextWriter::key(const MemberName& name) {
    const std::string_view written = name.written();
    // The other overload takes the comma and sets after_key_ itself, hence the return. An empty
    // name does not come here: its written text is `"":`, three characters.
    if (written.empty()) {
        key(name.name());
        return;
    }
    if (take_comma())
        out_.push_back(',');
    out_.append(written);
    after_key_ = true;
}

void TextWriter::string(std::string_view text) {
    before_value();
    append_string(out_, text);
}

void TextWriter::integer(std::int64_t number) {
    before_value();
    const fmt::format_int digits(number);
    out_.append(digits.data(), digits.size());
}

void TextWriter::unsigned_integer(std::uint64_t number) {
    before_value();
    const fmt::format_int digits(number);
    out_.append(digits.data(), digits.size());
}

void TextWriter::float64(double number) {
    before_value();
    out_.append(float_text(number));
}

void TextWriter::boolean(bool flag) {
    before_value();
    out_.append(flag ? "true" : "false");
}

void TextWriter::null() {
    before_value();
    out_.append("null");
}

// append_value places the commas inside the tree; for first_ the whole tree is a single element.
void TextWriter::value(const nlohmann::json& value) {
    before_value();
    append_value(out_, value);
}

void TextWriter::written(std::string_view text) {
    before_value();
    out_.append(text);
}

void TextWriter::optional_string(const std::optional<std::string>& text) {
    if (text)
        string(*text);
    else
        null();
}

void TextWriter::optional_integer(const std::optional<std::int64_t>& number) {
    if (number)
        integer(*number);
    else
        null();
}

void TextWriter::optional_unsigned(const std::optional<std::uint32_t>& number) {
    if (number)
        unsigned_integer(*number);
    else
        null();
}

void TextWriter::optional_float64(const std::optional<double>& number) {
    if (number)
        float64(*number);
    else
        null();
}

void TextWriter::optional_boolean(const std::optional<bool>& flag) {
    if (flag)
        boolean(*flag);
    else
        null();
}

void TextWriter::optional_value(const std::optional<nlohmann::json>& value) {
    // `this->` is needed because the parameter hides the method of the same name.
    if (value)
        this->value(*value);
    else
        null();
}

// An empty list still gives `[]`; the elements get their commas through string().
void TextWriter::string_array(const std::vector<std::string>& texts) {
    begin_array();
    for (const auto& text : texts)
        string(text);
    end_array();
}

void TextWriter::integer_array(const std::vector<std::int64_t>& numbers) {
    begin_array();
    for (const auto number : numbers)
        integer(number);
    end_array();
}

void TextWriter::value_array(const std::vector<nlohmann::json>& values) {
    begin_array();
    for (const auto& element : values)
        value(element);
    end_array();
}

}  // namespace quorvelle::json
