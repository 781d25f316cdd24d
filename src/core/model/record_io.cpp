#include "model/record_io.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "json/reader.h"
#include "util/result.h"

namespace quorvelle::model::detail {

namespace {

constexpr std::size_t kMaxDepth = 128;
constexpr std::string_view kDepthError = "recursion limit exceeded";

template <class T>
Error take(Result<T> result, T& out) {
    if (!result)
        return std::move(result.error());
    out = std::move(*result);
    return std::nullopt;
}

// Builds the document like nlohmann's own DOM parser, but notes every key repeated in one object. The
// value a repeated key replaces is retired into `duplicates` so that no later object can reuse the
// address of a map already noted.
class DuplicateNotingBuilder {
  public:
    DuplicateNotingBuilder(Json& root, DuplicateKeys& duplicates) : root_(root), duplicates_(duplicates) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool flag) { return put(Json(flag)) != nullptr; }
    bool number_integer(Json::number_integer_t number) { return put(Json(number)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t number) { return put(Json(number)) != nullptr; }
    bool number_float(Json::number_float_t number, const Json::string_t&) {
        return put(Json(number)) != nullptr;
    }
    bool string(Json::string_t& text) { return put(Json(std::move(text))) != nullptr; }
    bool binary(Json::binary_t& bytes) { return put(Json::binary(std::move(bytes))) != nullptr; }

    bool start_object(std::size_t) {
        if (too_deep())
            return false;
        stack_.push_back(put(Json::object()));
        return true;
    }
    bool key(Json::string_t& name) {
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        auto [slot, inserted] = object.try_emplace(name);
        if (!inserted) {
            duplicates_.add(&object, name);
            duplicates_.retire(std::exchange(slot->second, Json()));
        }
        member_ = &slot->second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (too_deep())
            return false;
        stack_.push_back(put(Json::array()));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = json::parser_message(error);
        return false;
    }

    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    // Writing and copying a value recurse over its depth: text nested deeper than any record needs is
    // refused before it can exhaust the stack.
    bool too_deep() {
        if (stack_.size() + 1 < kMaxDepth)
            return false;
        error_ = kDepthError;
        return true;
    }

    Json* put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            auto& elements = parent->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    Json& root_;
    DuplicateKeys& duplicates_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    std::string error_;
};

}  // namespace

void DuplicateKeys::add(const Json::object_t* object, const std::string& key) {
    keys_[object].insert(key);
}

void DuplicateKeys::retire(Json value) {
    if (value.is_structured())
        retired_.push_back(std::move(value));
}

bool DuplicateKeys::contains(const Json& object, const std::string& key) const {
    if (!object.is_object())
        return false;
    const auto found = keys_.find(&object.get_ref<const Json::object_t&>());
    return found != keys_.end() && found->second.contains(key);
}

Result<Json> parse_noting_duplicates(std::string_view text, DuplicateKeys& duplicates) {
    if (auto nul = json::nul_outside_strings_error(text))
        return std::unexpected(std::move(*nul));
    Json root;
    DuplicateNotingBuilder builder(root, duplicates);
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return std::unexpected(builder.error());
    return root;
}

Error read_field(const Json& value, std::string& out, const ReadContext&) {
    return take(json::read_string(value), out);
}

Error read_field(const Json& value, bool& out, const ReadContext&) {
    return take(json::read_bool(value), out);
}

Error read_field(const Json& value, std::uint8_t& out, const ReadContext&) {
    return take(json::read_u8(value), out);
}

Error read_field(const Json& value, std::uint32_t& out, const ReadContext&) {
    return take(json::read_u32(value), out);
}

Error read_field(const Json& value, std::int64_t& out, const ReadContext&) {
    return take(json::read_i64(value), out);
}

Error read_field(const Json& value, double& out, const ReadContext&) {
    return take(json::read_f64(value), out);
}

Error read_field(const Json& value, Json& out, const ReadContext&) {
    out = value;
    return std::nullopt;
}

void TreeWriter::put(Json value) {
    if (stack_.empty()) {
        result_ = std::move(value);
        return;
    }
    auto& parent = stack_.back().value;
    if (parent.is_array())
        parent.push_back(std::move(value));
    else
        parent[std::exchange(pending_key_, {})] = std::move(value);
}

void TreeWriter::begin_object() {
    stack_.push_back(Frame{Json::object(), std::exchange(pending_key_, {})});
}

void TreeWriter::end_object() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(frame.key);
    put(std::move(frame.value));
}

void TreeWriter::begin_array() {
    stack_.push_back(Frame{Json::array(), std::exchange(pending_key_, {})});
}

void TreeWriter::end_array() {
    end_object();
}

void TreeWriter::key(std::string_view name) {
    pending_key_ = name;
}

void TreeWriter::string(std::string_view text) {
    put(Json(std::string(text)));
}

void TreeWriter::integer(std::int64_t number) {
    put(Json(number));
}

void TreeWriter::unsigned_integer(std::uint64_t number) {
    put(Json(number));
}

void TreeWriter::float64(double number) {
    put(std::isfinite(number) ? Json(number) : Json(nullptr));
}

void TreeWriter::boolean(bool flag) {
    put(Json(flag));
}

void TreeWriter::null() {
    put(Json(nullptr));
}

void TreeWriter::value(const Json& value) {
    put(value);
}

void TreeWriter::optional_string(const std::optional<std::string>& text) {
    put(text ? Json(*text) : Json(nullptr));
}

void TreeWriter::optional_integer(const std::optional<std::int64_t>& number) {
    put(number ? Json(*number) : Json(nullptr));
}

void TreeWriter::optional_unsigned(const std::optional<std::uint32_t>& number) {
    put(number ? Json(*number) : Json(nullptr));
}

void TreeWriter::optional_float64(const std::optional<double>& number) {
    if (number)
        float64(*number);
    else
        null();
}

void TreeWriter::optional_boolean(const std::optional<bool>& flag) {
    put(flag ? Json(*flag) : Json(nullptr));
}

void TreeWriter::optional_value(const std::optional<Json>& value) {
    put(value ? *value : Json(nullptr));
}

void TreeWriter::string_array(const std::vector<std::string>& texts) {
    put(Json(texts));
}

void TreeWriter::integer_array(const std::vector<std::int64_t>& numbers) {
    put(Json(numbers));
}

void TreeWriter::value_array(const std::vector<Json>& values) {
    put(Json(values));
}

}  // namespace quorvelle::model::detail
