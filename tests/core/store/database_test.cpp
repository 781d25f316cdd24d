#include "store/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace quorvelle::store {
namespace {

// A text bound from a view without storage is the empty text, not NULL, so a NOT NULL column takes it.
TEST(DatabaseStatement, AnEmptyViewWithoutStorageBindsTheEmptyText) {
    const auto dir = std::filesystem::temp_directory_path() / ("quorvelle-db-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto db = Connection::open(dir / "t.db");
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->execute("CREATE TABLE t (v TEXT NOT NULL)"));
    auto insert = db->prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert) << insert.error();
    for (const std::string_view text : {std::string_view{}, std::string_view{"", 0}}) {
        ASSERT_TRUE(insert->bind_text(1, text));
        auto done = insert->step();
        ASSERT_TRUE(done) << done.error();
        insert->reset();
    }
    auto read = db->prepare("SELECT v FROM t");
    ASSERT_TRUE(read);
    int rows = 0;
    while (read->step().value_or(false)) {
        EXPECT_EQ(read->column_type(0), ColumnType::Text);
        EXPECT_EQ(read->column_text(0), "");
        ++rows;
    }
    EXPECT_EQ(rows, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvelle::store
