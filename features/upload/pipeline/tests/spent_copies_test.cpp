/*
 * Checks the keeper of used-up encrypted copies: `remove` takes a copy away under its name but may
 * hold the file back as a spare, and `reuseAs` gives a spare a new name. The tests count the files
 * really in the folder, so a spare that is forgotten but still on disk is noticed as well.
 */
#include "features/upload/pipeline/spent_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSpentMiB = 1 << 20;

size_t filesIn(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
    ++count;
  return count;
}

// Copies removed one after another: the name goes at once, and the file stays as a spare while there is
// room in count and in bytes, each copy within its own limit.
TEST(SpentCopies, KeepsTheLastCopiesWithinTheirLimitsAndDeletesTheRest) {
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    size_t kept;
  };
  // Sizes are in bytes. Three copies of 30 MiB and one of a single byte must leave three files,
  // and a copy one byte over `kMaxSpareBytes` leaves none.
  const Case cases[] = {
      {"one photo", {9 * kSpentMiB}, 1},
      {"up to the count", {1, 2, 3, 4, 5, 6}, SpentCopies::kMaxSpares},
      {"up to the bytes", {30 * kSpentMiB, 30 * kSpentMiB, 30 * kSpentMiB, 1}, 3},
      {"a copy too large", {SpentCopies::kMaxSpareBytes + 1}, 0},
      {"a copy at the limit", {SpentCopies::kMaxSpareBytes}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    {
      // The inner block ends the keeper's life before the last count, so its destructor has to
      // delete the spares.
      SpentCopies spent;
      for (size_t i = 0; i < c.sizes.size(); ++i) {
        fs::path copy = dir.path() / ("F" + std::to_string(i) + ".bin");
        testing::writeFile(copy, toBytes("sealed"));
        // Sets the length without writing the content out; sizes 1 to 5 cut the six-byte file
        // short.
        fs::resize_file(copy, c.sizes[i]);
        spent.remove(copy);
        EXPECT_FALSE(fs::exists(copy));
      }
      EXPECT_EQ(spent.spares().size(), c.kept);
      EXPECT_EQ(filesIn(dir.path()), c.kept);
    }
    EXPECT_EQ(filesIn(dir.path()), 0u) << "spares outlive their keeper";
  }
}

TEST(SpentCopies, HandsASpareOnUnderTheNewNameAndSkipsOnesSweptAway) {
  testing::TempDir dir;
  SpentCopies spent;
  EXPECT_FALSE(spent.reuseAs(dir.path() / "none.bin"));
  for (const char* name : {"A.bin", "B.bin"}) {
    testing::writeFile(dir.path() / name, toBytes(name));
    spent.remove(dir.path() / name);
  }
  ASSERT_EQ(spent.spares().size(), 2u);
  // The worker's sweep deletes what no row names, spares included.
  fs::remove(spent.spares().back());
  // The target name is already taken, so the spare has to replace this file.
  testing::writeFile(dir.path() / "C.bin", toBytes("left by a crash"));
  ASSERT_TRUE(spent.reuseAs(dir.path() / "C.bin"));
  // The spare at the back was B's and is gone from disk, so the next one, A's, is used.
  EXPECT_EQ(testing::readFile(dir.path() / "C.bin"), toBytes("A.bin"));
  EXPECT_TRUE(spent.spares().empty());
  EXPECT_FALSE(spent.reuseAs(dir.path() / "D.bin"));
  EXPECT_FALSE(fs::exists(dir.path() / "D.bin"));
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace ombrel
