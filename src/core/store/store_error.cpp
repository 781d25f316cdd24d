/*
 * Turns a store error into the text shown to the user: the kind picks a fixed label and the
 * message follows it unchanged.
 */
#include "store/store_error.h"

#include <fmt/core.h>

namespace quorvelle::store {

std::string store_error_text(const StoreError& error) {
    switch (error.kind) {
        case StoreError::Kind::Database:
            return fmt::format("数据库错误：{}", error.message);
        case StoreError::Kind::Io:
            return fmt::format("文件错误：{}", error.message);
        case StoreError::Kind::Json:
            return fmt::format("数据格式错误：{}", error.message);
        case StoreError::Kind::InvalidLegacy:
            return fmt::format("旧数据目录无效：{}", error.message);
        case StoreError::Kind::InvalidBackup:
            return fmt::format("备份文件无效：{}", error.message);
        case StoreError::Kind::InvalidImport:
            return fmt::format("导入数据无效：{}", error.message);
        // Leaves the switch for the fixed text below, which takes no message. With no default
        // label, a compiler can warn about a kind without a case.
        case StoreError::Kind::EmptyOverwrite:
            break;
    }
    return "拒绝用未加载的空面板覆盖已有待办";
}

}  // namespace quorvelle::store
