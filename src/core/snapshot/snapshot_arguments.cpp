/*
 * Adapts the model's typed readers to the type-erased readers the command dispatcher takes. One
 * template wraps readers of JSON values, the other readers of parsed payload elements, and each
 * exported function binds one model reader to one of them.
 */
#include "snapshot/snapshot_arguments.h"

#include "model/app_snapshot.h"
#include "util/result.h"

namespace quorvelle::snapshot {

namespace {

// The record goes into the `std::any` the command context hands out; a failed read keeps its text.
template <class T>
commands::RecordReader argument_reader(Result<T> (*read)(const model::Json&)) {
    // The lambda copies just the function pointer, so the reader may outlive this call. The
    // std::any holds exactly T, and std::any_cast has to name that same type.
    return [read](const commands::Json& value) -> Result<std::any> {
        auto record = read(value);
        if (!record)
            return std::unexpected(std::move(record.error()));
        return std::any(std::move(*record));
    };
}

// Unlike argument_reader, a refusal here carries no text, just an empty result.
template <class T>
commands::ParsedRecordReader parsed_reader(std::optional<T> (*read)(const simdjson::dom::element&)) {
    return [read](const simdjson::dom::element& value) -> std::optional<std::any> {
        auto record = read(value);
        if (!record)
            return std::nullopt;
        return std::any(std::move(*record));
    };
}

}  // namespace

commands::ParsedRecordReader app_snapshot_parsed_reader() {
    return parsed_reader(&model::read_app_snapshot_parsed);
}

commands::ParsedRecordReader timeline_remark_drafts_parsed_reader() {
    return parsed_reader(&model::read_timeline_remark_drafts_parsed);
}

commands::RecordReader app_snapshot_argument_reader() {
    return argument_reader(&model::read_app_snapshot);
}

commands::RecordReader timeline_remark_drafts_argument_reader() {
    return argument_reader(&model::read_timeline_remark_drafts);
}

commands::RecordReader private_drafts_argument_reader() {
    return argument_reader(&model::read_category_records);
}

}  // namespace quorvelle::snapshot
