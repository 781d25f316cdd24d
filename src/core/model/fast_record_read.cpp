#include "model/fast_record_read.h"

namespace quorvelle::model::detail {

bool read_fast(FastValue value, Json& out, int depth) {
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
        case Type::NULL_VALUE:
            out = nullptr;
            return true;
        case Type::BOOL:
            out = value.get_bool().value_unsafe();
            return true;
        case Type::INT64: {
            // The full parser holds a non-negative integer as unsigned.
            const std::int64_t number = value.get_int64().value_unsafe();
            if (number >= 0)
                out = static_cast<std::uint64_t>(number);
            else
                out = number;
            return true;
        }
        case Type::UINT64:
            out = value.get_uint64().value_unsafe();
            return true;
        case Type::DOUBLE: {
            const double number = value.get_double().value_unsafe();
            if (number == 0.0 && std::signbit(number))
                return false;
            out = number;
            return true;
        }
        case Type::STRING:
            out = std::string(value.get_string().value_unsafe());
            return true;
        case Type::ARRAY: {
            if (depth >= kFastOpenDepth)
                return false;
            const simdjson::dom::array array = value.get_array().value_unsafe();
            out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (FastValue element : array) {
                if (!read_fast(element, items.emplace_back(), depth + 1))
                    return false;
            }
            return true;
        }
        case Type::OBJECT: {
            if (depth >= kFastOpenDepth)
                return false;
            const simdjson::dom::object object = value.get_object().value_unsafe();
            out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            for (const simdjson::dom::key_value_pair member : object) {
                const auto [slot, added] = members.try_emplace(std::string(member.key));
                if (!added || !read_fast(member.value, slot->second, depth + 1))
                    return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace quorvelle::model::detail
