#include "store/database.h"

#include <gtest/gtest.h>

#include "store/bound_statement.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace quorvelle::store {
namespace {

// A database of one NOT NULL text column in a folder of its own.
class TextTable : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quorvelle-db-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        auto opened = Connection::open(dir_ / "t.db");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
        ASSERT_TRUE(db_.execute("CREATE TABLE t (v TEXT NOT NULL)"));
    }
    void TearDown() override {
        db_.close();
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> stored() {
        std::vector<std::string> texts;
        auto read = db_.prepare("SELECT v FROM t ORDER BY rowid");
        EXPECT_TRUE(read);
        while (read->step().value_or(false)) {
            EXPECT_EQ(read->column_type(0), ColumnType::Text);
            texts.push_back(read->column_text(0));
        }
        return texts;
    }

    std::filesystem::path dir_;
    Connection db_;
};

// Both binds store the text as given; a view without storage is the empty text, not NULL, so a NOT
// NULL column takes it.
TEST_F(TextTable, TheCopiedAndTheBorrowedBindStoreTheText) {
    const std::string long_text(5000, 'x');
    const std::vector<std::string_view> texts = {std::string_view{}, std::string_view{"", 0}, "待办", long_text};
    auto insert = db_.prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert) << insert.error();
    std::vector<std::string> expected;
    for (const bool borrowed : {false, true}) {
        for (const std::string_view text : texts) {
            ASSERT_TRUE(borrowed ? insert->bind_borrowed_text(1, text) : insert->bind_text(1, text));
            auto done = insert->step();
            ASSERT_TRUE(done) << done.error();
            insert->reset();
            expected.emplace_back(text);
        }
    }
    EXPECT_EQ(stored(), expected);
}

// A text made for the binding ends before the run: the columns sink copies it, and borrows only what
// outlives the run.
TEST_F(TextTable, TheColumnsSinkCopiesTheTextsMadeForTheBinding) {
    auto insert = db_.prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert) << insert.error();
    const std::string own = "记录自己的文本";
    const auto made = [] { return std::string(200, 'm'); };
    for (int turn = 0; turn < 2; ++turn) {
        BoundStatement row(*insert);
        BorrowingColumns sink(row);
        if (turn == 0)
            sink.text(own);
        else
            sink.text(made());
        // Memory freed by the temporary is taken and written over before the step.
        std::vector<std::string> reuse(8, std::string(200, 'z'));
        ASSERT_TRUE(row.run());
    }
    EXPECT_EQ(stored(), (std::vector<std::string>{own, std::string(200, 'm')}));
}

}  // namespace
}  // namespace quorvelle::store
