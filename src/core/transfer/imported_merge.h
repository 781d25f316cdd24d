#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"

namespace quorvelle::transfer {

// The highest data version an import accepts; merged data is written as this version.
inline constexpr std::int64_t kSupportedSchemaVersion = 17;
inline constexpr std::size_t kMaxQuickAddPresets = 12;
inline constexpr std::size_t kMaxSavedFilters = 20;
// Advanced reminders allowed per to-do, and at least this many in all.
inline constexpr std::size_t kRemindersPerTodo = 40;

inline constexpr std::string_view kNewerVersionText = "数据版本 {} 高于当前支持的版本 {}";
inline constexpr std::string_view kNoCategoriesText = "缺少分类数据";
inline constexpr std::string_view kNoFixedListText = "缺少固定待办分类";
inline constexpr std::string_view kBadIdsText = "{}包含空或重复 ID";
inline constexpr std::string_view kBadTagNamesText = "标签名称为空或重复";
inline constexpr std::string_view kUnknownCategoryText = "待办引用了不存在的分类";
inline constexpr std::string_view kBadTemplateText = "待办模板名称或内容无效";
inline constexpr std::string_view kBadPresetText = "快速添加预设内容无效";
inline constexpr std::string_view kTooManyPresetsText = "快速添加预设不能超过 12 个";
inline constexpr std::string_view kBadFilterText = "筛选方案内容无效";
inline constexpr std::string_view kTooManyFiltersText = "筛选方案不能超过 20 个";
inline constexpr std::string_view kBadReminderText = "高级提醒内容无效";
inline constexpr std::string_view kReminderCountText = "高级提醒数量异常";

// Two parts split at the first colon, each exactly two characters read as an unsigned decimal number
// (a leading plus counts as one of them): hours 0 to 23, minutes 0 to 59.
[[nodiscard]] bool is_time_text(std::string_view text);

// An RFC 3339 date-time with its offset; "T", "t" or a space between date and time.
[[nodiscard]] bool is_offset_date_time(std::string_view text);

// `current` with the records of `imported` it does not have yet (by id, per list), tags matched by name
// ignoring ASCII case, every imported to-do in the current fixed list; then normalised (one fixed list,
// values clamped or reset, stray references dropped) and validated. Imported settings, privacy and
// migration facts are not taken. Every refusal is an import-kind store error.
[[nodiscard]] std::expected<model::AppSnapshot, store::StoreError> merge_imported_snapshot(
    model::AppSnapshot current, model::AppSnapshot imported);

// The merge of `imported` into the store's own rows; once it validates, a manual database backup, then
// the write through the save path (no remark drafts), then the store's reloaded snapshot. Nothing is
// written when the merge or the backup fails. The store is held by the caller.
[[nodiscard]] std::expected<model::AppSnapshot, store::StoreError> merge_into_store(
    store::Store& store, const privacy::PrivacyLayer& privacy, model::AppSnapshot imported);

}  // namespace quorvelle::transfer
