/*
 * Checks the text that store_error_text builds, using a table that pairs errors with expected
 * strings.
 */
#include "store/store_error.h"

#include <gtest/gtest.h>

namespace quorvelle::store {
namespace {

TEST(StoreErrorTest, EachKindHasItsText) {
    // The factories that take a detail yield a fixed prefix followed by that detail unchanged. The
    // last row sets the detail "ignored" by hand on EmptyOverwrite and still expects the fixed
    // sentence, so the kind alone decides that text.
    const std::vector<std::pair<StoreError, std::string>> cases = {
        {StoreError::database("disk I/O error"), "数据库错误：disk I/O error"},
        {StoreError::io("No such file or directory (os error 2)"),
         "文件错误：No such file or directory (os error 2)"},
        {StoreError::json("expected value at line 1 column 1"),
         "数据格式错误：expected value at line 1 column 1"},
        {StoreError::invalid_legacy("缺少数据文件"), "旧数据目录无效：缺少数据文件"},
        {StoreError::invalid_backup("恢复记录位置无效"), "备份文件无效：恢复记录位置无效"},
        {StoreError::invalid_import("备份已恢复，请重新加载当前内容后再编辑"),
         "导入数据无效：备份已恢复，请重新加载当前内容后再编辑"},
        {StoreError::empty_overwrite(), "拒绝用未加载的空面板覆盖已有待办"},
        {StoreError{StoreError::Kind::EmptyOverwrite, "ignored"}, "拒绝用未加载的空面板覆盖已有待办"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(store_error_text(error), text);
}

}  // namespace
}  // namespace quorvelle::store
