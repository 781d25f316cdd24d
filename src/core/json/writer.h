#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvelle::json {

// Every top-level text (a command reply, a column text) starts with this much room.
inline constexpr std::size_t kInitialTextCapacity = 128;

// Appends `text` as a JSON string: only `"`, `\` and characters below U+0020 are escaped (\b \t \n \f
// \r, else \u00xx in lower case); the slash and non-ASCII bytes pass unchanged.
void append_string(std::string& out, std::string_view text);
// Shortest text that reads back as the same double, always with a fraction part or an exponent
// (300.0, 0.0, 0.1, 1e+300); "null" for NaN and the infinities.
[[nodiscard]] std::string float_text(double number);
// Appends any JSON value compactly. Objects come out in ascending byte order of their keys at every
// depth; integers, unsigned integers and floats keep the kind they were parsed as.
void append_value(std::string& out, const nlohmann::json& value);
// `append_value` into a fresh buffer of `kInitialTextCapacity` bytes.
[[nodiscard]] std::string value_to_text(const nlohmann::json& value);

// A member name known when the program is built, held as its written text `"name":` so that writing it
// is one append. A name that needs an escape or is longer than the room is written through `key`.
class MemberName {
  public:
    static constexpr std::size_t kRoom = 48;

    constexpr explicit MemberName(std::string_view name) : name_(name) {
        if (name.size() + 3 > kRoom)
            return;
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == '"' || byte == '\\')
                return;
        }
        std::size_t at = 0;
        text_[at++] = '"';
        for (const char c : name)
            text_[at++] = c;
        text_[at++] = '"';
        text_[at++] = ':';
        size_ = at;
    }

    [[nodiscard]] constexpr std::string_view name() const { return name_; }
    // Empty when the name is written through `key`.
    [[nodiscard]] constexpr std::string_view written() const { return {text_, size_}; }

  private:
    std::string_view name_;
    char text_[kRoom] = {};
    std::size_t size_ = 0;
};

// Compact JSON text writer over a growing buffer. Callers keep the structure well formed (a key before
// each member value, balanced begin/end); the writer only places commas and colons.
class TextWriter {
  public:
    TextWriter();
    // Starts with room for `capacity` bytes: a large text written into one buffer, never moved.
    explicit TextWriter(std::size_t capacity);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next value is this object member.
    void key(std::string_view name);
    void key(const MemberName& name);

    void string(std::string_view text);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    void float64(double number);
    void boolean(bool flag);
    void null();
    void value(const nlohmann::json& value);
    // Text that already is one value as this writer writes it.
    void written(std::string_view text);

    // Absent values are written as null.
    void optional_string(const std::optional<std::string>& text);
    void optional_integer(const std::optional<std::int64_t>& number);
    void optional_unsigned(const std::optional<std::uint32_t>& number);
    void optional_float64(const std::optional<double>& number);
    void optional_boolean(const std::optional<bool>& flag);
    void optional_value(const std::optional<nlohmann::json>& value);

    void string_array(const std::vector<std::string>& texts);
    void integer_array(const std::vector<std::int64_t>& numbers);
    void value_array(const std::vector<nlohmann::json>& values);

    [[nodiscard]] const std::string& text() const { return out_; }
    [[nodiscard]] std::string take() { return std::move(out_); }

  private:
    void before_value();

    // The comma a member or element needs: none for the first of its object or array.
    [[nodiscard]] bool take_comma();

    std::string out_;
    // One entry per open object or array: 1 until its first element is written (bytes, not bits: this
    // is read for every value).
    std::vector<char> first_;
    bool after_key_ = false;
};

}  // namespace quorvelle::json
