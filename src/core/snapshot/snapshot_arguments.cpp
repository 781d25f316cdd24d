#include "snapshot/snapshot_arguments.h"

#include "model/app_snapshot.h"
#include "util/result.h"

namespace quorvelle::snapshot {

namespace {

// The record goes into the `std::any` the command context hands out; a failed read keeps its text.
template <class T>
commands::RecordReader argument_reader(Result<T> (*read)(const model::Json&)) {
    return [read](const commands::Json& value) -> Result<std::any> {
        auto record = read(value);
        if (!record)
            return std::unexpected(std::move(record.error()));
        return std::any(std::move(*record));
    };
}

}  // namespace

commands::RecordReader app_snapshot_argument_reader() {
    return argument_reader(&model::read_app_snapshot);
}

commands::RecordReader timeline_remark_drafts_argument_reader() {
    return argument_reader(&model::read_timeline_remark_drafts);
}

}  // namespace quorvelle::snapshot
