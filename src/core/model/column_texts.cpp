/*
 * Converts list and rule columns between their stored JSON text and typed values. Step lists get a
 * hand-written reader for their usual plain shape, and whatever it declines goes to the general
 * JSON reader, which also supplies the error texts. The same class can instead check that a text
 * is already in the exact written form, without building any steps. Empty lists skip the JSON
 * writer, and for most list types the parser too.
 */
#include "model/column_texts.h"

#include <array>
#include <cstdint>
#include <optional>

#include "json/writer.h"
#include "model/record_io.h"
#include "util/result.h"

namespace quorvelle::model {

namespace {

// Reads the shape nearly every stored step list has: a list of objects holding only step fields, each
// once and of its own type, strings without escapes, integers of at most 18 digits. It gives none for
// anything else, and the general reader then decides, so a list it does read reads exactly the same.
class PlainStepsReader {
  public:
    // The reader keeps only pointers into `text`, which must outlive it. The cursor moves forward
    // and is never reset, so `read` and `written_form` each need a reader of their own.
    explicit PlainStepsReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    std::optional<std::vector<TodoStep>> read() {
        std::vector<TodoStep> steps;
        skip_space();
        if (!take('['))
            return std::nullopt;
        skip_space();
        // The empty list is settled here because the loop insists on an object after each comma;
        // that is how "[{},]" is refused.
        if (!take(']')) {
            do {
                skip_space();
                // The step is filled in place in the list. A key that does not occur leaves the
                // member at its initial value, and a failure discards the whole list.
                if (!read_step(steps.emplace_back()))
                    return std::nullopt;
                skip_space();
            } while (take(','));
            if (!take(']'))
                return std::nullopt;
        }
        skip_space();
        if (at_ != end_)
            return std::nullopt;
        return steps;
    }

    // True when the text is exactly what `write_todo_steps` writes for what `read` reads from it: no
    // space, the keys in field order, no kept keys, strings the writer leaves as they are, integers in
    // their shortest form.
    bool written_form() {
        if (!take('['))
            return false;
        if (!take(']')) {
            do {
                // The first key follows a brace and the others a comma, so all eight must be
                // present in this order. A step written as "{}" can be read but is not in written
                // form.
                for (std::size_t index = 0; index < kKeys.size(); ++index) {
                    if (!take(index == 0 ? '{' : ',') || !take('"') || !word(kKeys[index]) || !word("\":") ||
                        !written_value(index))
                        return false;
                }
                if (!take('}'))
                    return false;
            } while (take(','));
            if (!take(']'))
                return false;
        }
        return at_ == end_;
    }

  private:
    // The positions are used as case numbers in `written_value` and `read_value` and as bits in
    // `read_step`, so a change of order or a new key has to be carried through all three.
    static constexpr std::array<std::string_view, 8> kKeys{
        "id", "title", "isDone", "notes", "priority", "dueDate", "remindAt", "reminderFired"};

    // The value of field `index` as `read_value` reads it, checked without being kept.
    bool written_value(std::size_t index) {
        switch (index) {
            case 2:
            case 7:
                return word("true") || word("false");
            case 4: {
                const char* first = at_;
                std::int64_t value = 0;
                // "-0" reads back as the 0 the writer writes.
                return integer_into(value) && !(*first == '-' && value == 0);
            }
            case 5:
            case 6:
                if (word("null"))
                    return true;
                // A date that is not null must be a string, like the text fields.
                [[fallthrough]];
            default: {
                std::string_view text;
                return plain_string(text);
            }
        }
    }

    bool read_step(TodoStep& step) {
        if (!take('{'))
            return false;
        skip_space();
        if (take('}'))
            return true;
        // One bit for each key already met. "title" has index 1 and sets the value 2; a second
        // "title" finds that bit set and the text is left to the general reader.
        unsigned seen = 0;
        do {
            skip_space();
            std::string_view key;
            if (!plain_string(key))
                return false;
            std::size_t index = 0;
            while (index < kKeys.size() && kKeys[index] != key)
                ++index;
            if (index == kKeys.size() || (seen & (1u << index)) != 0)
                return false;
            seen |= 1u << index;
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            if (!read_value(index, step))
                return false;
            skip_space();
        } while (take(','));
        return take('}');
    }

    bool read_value(std::size_t index, TodoStep& step) {
        switch (index) {
            case 0:
                return string_into(step.id);
            case 1:
                return string_into(step.title);
            case 2:
                return boolean_into(step.is_done);
            case 3:
                return string_into(step.notes);
            case 4:
                return integer_into(step.priority);
            case 5:
                return optional_string_into(step.due_date);
            case 6:
                return optional_string_into(step.remind_at);
            // Only index 7 arrives here, since `read_step` has already turned unknown keys away.
            default:
                return boolean_into(step.reminder_fired);
        }
    }

    bool string_into(std::string& out) {
        std::string_view text;
        if (!plain_string(text))
            return false;
        out.assign(text);
        return true;
    }
    bool optional_string_into(std::optional<std::string>& out) {
        // Nothing needs clearing for null: the step is new and each key is accepted once, so `out`
        // is still empty.
        if (word("null"))
            return true;
        std::string_view text;
        if (!plain_string(text))
            return false;
        out.emplace(text);
        return true;
    }
    bool boolean_into(bool& out) {
        if (word("true")) {
            out = true;
            return true;
        }
        out = false;
        return word("false");
    }
    bool integer_into(std::int64_t& out) {
        const bool negative = take('-');
        const char* first = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
            ++at_;
        const std::size_t digits = static_cast<std::size_t>(at_ - first);
        // Eighteen digits stay below the 64-bit limit of about 9.22e18, so the sum below cannot
        // overflow with either sign. "0" passes but "07" does not. For "1.5" this stops after the
        // 1, and the caller then fails on the point where it expects a comma or a closing brace.
        if (digits == 0 || digits > 18 || (digits > 1 && *first == '0'))
            return false;
        std::int64_t value = 0;
        for (const char* digit = first; digit != at_; ++digit)
            value = value * 10 + (*digit - '0');
        out = negative ? -value : value;
        return true;
    }

    // A string without escapes or control characters, in well-formed UTF-8.
    bool plain_string(std::string_view& out) {
        // `out` is a view into the source text, which is exact because no escape has to be
        // resolved. A missing closing quote ends in the refusal after the loop.
        if (!take('"'))
            return false;
        const char* first = at_;
        while (at_ != end_) {
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                out = std::string_view(first, static_cast<std::size_t>(at_ - first));
                ++at_;
                return true;
            }
            if (byte == '\\' || byte < 0x20)
                return false;
            if (byte < 0x80) {
                ++at_;
                continue;
            }
            if (!utf8_sequence(byte))
                return false;
        }
        return false;
    }

    bool utf8_sequence(unsigned char lead) {
        // `low` and `high` bound the next following byte. Only the second byte of a sequence has
        // narrower limits: after E0 and F0 they exclude overlong forms, after ED the surrogates,
        // and after F4 anything above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        std::size_t follow = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The lead byte counts too: a three-byte character has `follow` 2 and needs three bytes
        // left, so two are refused before anything past the end is read.
        if (static_cast<std::size_t>(end_ - at_) <= follow)
            return false;
        for (std::size_t i = 1; i <= follow; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            if (byte < low || byte > high)
                return false;
            // From the third byte on the full range applies again. E4 B8 AD passes both rounds and
            // moves the cursor by three.
            low = 0x80;
            high = 0xBF;
        }
        at_ += follow + 1;
        return true;
    }

    // The cursor moves only on a full match, so a caller can try "null" and then a string at the
    // same place. What follows the word is not checked: "nullx" matches, and the next `take`
    // rejects the x.
    bool word(std::string_view text) {
        if (static_cast<std::size_t>(end_ - at_) < text.size() || std::string_view(at_, text.size()) != text)
            return false;
        at_ += text.size();
        return true;
    }
    bool take(char c) {
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }
    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    const char* at_;
    const char* end_;
};

// "[]" is what most list columns hold; it reads as the empty list without a parse.
template <class T>
Result<std::vector<T>> read_list_text(std::string_view text) {
    if (text == "[]")
        return std::vector<T>{};
    return detail::read_text_as<std::vector<T>>(text);
}

// An empty list is "[]" without a writer; a longer one gets room for its usual size at once (a save
// forms these texts for every row it compares).
template <class List, class Write>
std::string list_text(const List& list, std::size_t room_per_item, Write write) {
    if (list.empty())
        return "[]";
    // Three tag ids, at 40 bytes each, reserve 16 + 120 = 136 bytes.
    json::TextWriter out(16 + room_per_item * list.size());
    write(out);
    return out.take();
}

}  // namespace

std::string json_list_to_text(const std::vector<Json>& values) {
    return list_text(values, 64, [&](json::TextWriter& out) { out.value_array(values); });
}

std::string tag_ids_to_text(const std::vector<std::string>& tag_ids) {
    return list_text(tag_ids, 40, [&](json::TextWriter& out) { out.string_array(tag_ids); });
}

std::string priorities_to_text(const std::vector<std::int64_t>& priorities) {
    return list_text(priorities, 4, [&](json::TextWriter& out) { out.integer_array(priorities); });
}

std::string write_todo_steps(const std::vector<TodoStep>& steps) {
    return list_text(steps, 192, [&](json::TextWriter& out) { write_todo_steps(steps, out); });
}

std::string write_completion_changes(const std::vector<CompletionTimeChange>& changes) {
    return list_text(changes, 128, [&](json::TextWriter& out) { write_completion_changes(changes, out); });
}

std::string write_timeline_source(const TimelineRecordSource& source) {
    json::TextWriter out;
    write_timeline_source(source, out);
    return out.take();
}

std::optional<std::string> calendar_rule_to_text(const std::optional<Json>& rule) {
    // A missing rule and a JSON null both give none, so the text "null" is never produced.
    if (!rule || rule->is_null())
        return std::nullopt;
    return json::value_to_text(*rule);
}

Result<std::vector<Json>> read_json_list_text(std::string_view text) {
    return read_list_text<Json>(text);
}

Result<std::vector<std::string>> read_tag_ids_text(std::string_view text) {
    return read_list_text<std::string>(text);
}

Result<std::vector<std::int64_t>> read_priorities_text(std::string_view text) {
    return read_list_text<std::int64_t>(text);
}

bool is_written_steps_text(std::string_view text) {
    return PlainStepsReader(text).written_form();
}

Result<std::vector<TodoStep>> read_todo_steps_text(std::string_view text) {
    // After a refusal the general reader takes the whole text from the start, so it alone decides
    // whether unusual spelling, such as an escaped string, is valid.
    if (auto steps = PlainStepsReader(text).read())
        return std::move(*steps);
    return detail::read_text_as<std::vector<TodoStep>>(text);
}

Result<std::vector<CompletionTimeChange>> read_completion_changes_text(std::string_view text) {
    return read_list_text<CompletionTimeChange>(text);
}

Result<TimelineRecordSource> read_timeline_source_text(std::string_view text) {
    return detail::read_text_as<TimelineRecordSource>(text);
}

}  // namespace quorvelle::model
