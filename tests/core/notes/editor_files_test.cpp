#include "notes/editor_files.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::notes {
namespace {

namespace fs = std::filesystem;

TEST(OpenedCopiesTest, ReleasingDeletesEachCopyAndItsFolderWhenEmpty) {
    fakes::TempFolder root;
    fakes::write_file(root / "a" / "report.pdf", "pdf");
    fakes::write_file(root / "b" / "photo.png", "png");
    fakes::write_file(root / "b" / "kept.txt", "not ours");
    {
        OpenedCopies copies;
        copies.add(root / "a" / "report.pdf");
        copies.add(root / "b" / "photo.png");
        copies.add(root / "c" / "gone.txt");  // already removed by the user
    }
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_FALSE(fs::exists(root / "b" / "photo.png"));
    EXPECT_TRUE(fs::exists(root / "b" / "kept.txt"));
}

}  // namespace
}  // namespace quorvelle::notes
