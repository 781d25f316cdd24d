/*
 * Checks the text of dialog filters and of the copyable failure message.
 */
#include "app/dialogs.h"

#include <gtest/gtest.h>

namespace quorvelle::app {
namespace {

TEST(NameFilters, ListPatternsPerFilter) {
    // Parentheses enclose the patterns for Qt, so they are dropped from names and extensions:
    // t(x)t becomes txt. A leading dot, an empty extension and a filter without extensions vanish.
    const QStringList filters = name_filters({
        {"图片", {"png", ".jpg", "JPEG"}},
        {"全部", {"*"}},
        {"nothing", {}},
        {"odd (x)", {"t(x)t", ""}},
    });
    EXPECT_EQ(filters, (QStringList{QStringLiteral("图片 (*.png *.jpg *.JPEG)"), QStringLiteral("全部 (*)"),
                                    QStringLiteral("odd x (*.txt)")}));
}

TEST(RuntimeFailure, TheCopyTextNamesVersionDetailAndDownloadPage) {
    EXPECT_EQ(runtime_failure_copy_text("阶段：启动前检测\r\nx"),
              std::string("Quorvelle 1.1.1 WebView2 准备失败\r\n阶段：启动前检测\r\nx\r\n官方下载：") +
                  kRuntimeDownloadAddress);
}

}  // namespace
}  // namespace quorvelle::app
