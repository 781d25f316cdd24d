#pragma once

#include <expected>
#include <string>

namespace quorvelle::store {

// The error of every store operation and data command. A failed data command answers with exactly
// `store_error_text` of it.
struct StoreError {
    enum class Kind {
        Database,        // "数据库错误：{}" with the database's own message
        Io,              // "文件错误：{}" with the system's message
        Json,            // "数据格式错误：{}" with the JSON reader's message
        InvalidLegacy,   // "旧数据目录无效：{}"
        InvalidBackup,   // "备份文件无效：{}"
        InvalidImport,   // "导入数据无效：{}"
        EmptyOverwrite,  // the fixed refusal; carries no message
    };

    Kind kind = Kind::Database;
    std::string message;

    [[nodiscard]] static StoreError database(std::string message) {
        return {Kind::Database, std::move(message)};
    }
    [[nodiscard]] static StoreError io(std::string message) { return {Kind::Io, std::move(message)}; }
    [[nodiscard]] static StoreError json(std::string message) { return {Kind::Json, std::move(message)}; }
    [[nodiscard]] static StoreError invalid_legacy(std::string message) {
        return {Kind::InvalidLegacy, std::move(message)};
    }
    [[nodiscard]] static StoreError invalid_backup(std::string message) {
        return {Kind::InvalidBackup, std::move(message)};
    }
    [[nodiscard]] static StoreError invalid_import(std::string message) {
        return {Kind::InvalidImport, std::move(message)};
    }
    [[nodiscard]] static StoreError empty_overwrite() { return {Kind::EmptyOverwrite, {}}; }

    friend bool operator==(const StoreError&, const StoreError&) = default;
};

// The outcome of a store step that gives nothing back.
using StoreResult = std::expected<void, StoreError>;

// The user text of the error.
[[nodiscard]] std::string store_error_text(const StoreError& error);

}  // namespace quorvelle::store
