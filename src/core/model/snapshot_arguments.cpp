/*
 * Adapts the typed readers to the command layer: each factory returns a callable that reads one
 * JSON argument and wraps the record in std::any, so the consumer must cast to that exact type,
 * while a reader's error passes through unchanged.
 */
#include "model/snapshot_arguments.h"

#include "model/app_snapshot.h"

namespace quorvelle::model {

commands::RecordReader app_snapshot_argument_reader() {
    return [](const commands::Json& value) -> std::expected<std::any, std::string> {
        auto snapshot = read_app_snapshot(value);
        if (!snapshot)
            return std::unexpected(std::move(snapshot.error()));
        return std::any(std::move(*snapshot));
    };
}

commands::RecordReader timeline_remark_drafts_argument_reader() {
    return [](const commands::Json& value) -> std::expected<std::any, std::string> {
        auto drafts = read_timeline_remark_drafts(value);
        if (!drafts)
            return std::unexpected(std::move(drafts.error()));
        return std::any(std::move(*drafts));
    };
}

}  // namespace quorvelle::model
