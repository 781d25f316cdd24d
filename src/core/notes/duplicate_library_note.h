#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/category_record.h"
#include "notes/attachment_owners.h"
#include "privacy/privacy_state.h"
#include "util/result.h"

namespace quorvelle::store {
class Store;
}
namespace quorvelle::privacy {
class PrivacyLayer;
}

namespace quorvelle::notes {

inline constexpr std::string_view kDuplicateSourceMissing = "便签不存在或已删除";
inline constexpr std::string_view kDuplicateImageForeign = "便签图片归属异常，已停止复制";
inline constexpr std::string_view kDuplicateImageRowGone = "便签图片不存在";
inline constexpr std::string_view kDuplicateReadBackFailed = "复制后的便签读取失败";
inline constexpr std::string_view kDuplicateTaskFailed = "复制便签任务失败：{}";

// The stored documents keep the order of their keys, so that a copy differs from its source only in ids.
using DocumentJson = nlohmann::ordered_json;

// The copy's title: the source's first characters and " 副本", " 副本2", " 副本3", … within 20 characters,
// the first one `taken` refuses not.
[[nodiscard]] std::string duplicate_title(std::string_view source,
                                          const std::function<bool(const std::string&)>& taken);

struct DuplicatedNote {
    model::CategoryRecord note;  // read back with the privacy applied: a private copy comes locked
    privacy::PrivacyStatus privacy;
};

// Copies a live note of the held store with its pictures and attached files under new ids, in one
// savepoint; a private note's copy is private and locked. A failure leaves neither rows nor privacy
// changes behind. A failure thrown on the way is reported as the task's failure.
[[nodiscard]] Result<DuplicatedNote> duplicate_library_note(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                            const AttachmentProtection& protection,
                                                            std::string_view source_id);

}  // namespace quorvelle::notes
