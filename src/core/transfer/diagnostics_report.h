#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/auth_diagnostics.h"
#include "model/app_snapshot.h"
#include "store/storage.h"

namespace quorvelle::transfer {

inline constexpr std::string_view kReportPrivacyNote = "此报告不包含待办标题、详情、步骤、标签名称或便签正文";
// The diagnostic events a report carries, newest last.
inline constexpr std::size_t kReportEvents = 100;

// The support report of one account: counts, three settings, the machine and the last events of the
// diagnostics log in `data_home`, none of the user's text.
[[nodiscard]] std::expected<nlohmann::ordered_json, store::StoreError> build_diagnostics_report(
    store::Store& store, const std::filesystem::path& data_home, const account::RuntimeFacts& facts);

// Writes the report as "tivelark-diagnostics-{local %Y%m%d-%H%M%S-%3f}.json" into "exports" of the
// store's folder, atomically, so that a failure leaves no part of it. Gives the file's path.
[[nodiscard]] std::expected<std::filesystem::path, store::StoreError> export_diagnostics(
    store::Store& store, const std::filesystem::path& data_home, const account::RuntimeFacts& facts);

}  // namespace quorvelle::transfer
