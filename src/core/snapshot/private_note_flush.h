#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "commands/dispatcher.h"
#include "model/category_record.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::snapshot {

inline constexpr std::size_t kPrivateDraftLimit = 500;
inline constexpr std::size_t kPrivateDraftContentLimit = 8388608;
inline constexpr std::string_view kPrivateDraftSourceText = "隐私草稿来源无效";
inline constexpr std::string_view kPrivateDraftSaveFailedText = "保存隐私草稿失败";

// Writes back, sealed, the drafts of unlocked private notes that the web side still holds. A draft is
// written only while its note is protected, the draft is not locked and not too large, its edit token
// is the one the privacy state holds and has not expired, and the stored note is not newer; any other
// draft is skipped without error. A sealing failure stops with the codec's text, a failed update with
// "保存隐私草稿失败"; drafts written before either stay written.
[[nodiscard]] Result<> flush_private_drafts(store::Store& store, const privacy::PrivacyLayer& privacy,
                                            std::span<const model::CategoryRecord> drafts);

// `privacy_flush_private_notes`: only from the main panel, at most 500 drafts.
[[nodiscard]] commands::Command privacy_flush_private_notes_command();

}  // namespace quorvelle::snapshot
