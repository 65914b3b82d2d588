/*
 * Tests which collection, if one does, counts as already covering a moment, and the table of file
 * and collection rows behind that answer. Each test fills an AlbumCoverage row by row and then
 * queries it; the first two share the ten-file moment from tenFiles.
 */
#include "features/moments/clustering/album_coverage.h"

#include <gtest/gtest.h>

namespace ombrel::moments_test {

Moment tenFiles() {
  Moment m;
  for (int i = 0; i < 10; ++i)
    m.fileIds.push_back("m" + std::to_string(i));
  return m;
}

TEST(AlbumCoverage, EightOfTenCoverSevenDoNot) {
  const Moment moment = tenFiles();
  EXPECT_FALSE(coveringCollection(moment, AlbumCoverage()));
  for (int held : {7, 8}) {
    AlbumCoverage coverage;
    for (int i = 0; i < held; ++i)
      coverage.add("m" + std::to_string(i), "album", false);
    // A file outside the moment must not count: with seven held, the album has eight files but
    // still does not cover.
    coverage.add("other", "album", false);
    EXPECT_EQ(coveringCollection(moment, coverage).has_value(), held == 8) << held;
  }
}

TEST(AlbumCoverage, LargeSourcesDoNotCoverAndTheFullestWins) {
  const Moment moment = tenFiles();
  // The source holds the whole moment both times, so only its total size decides between 15 and
  // 16.
  for (int size : {15, 16}) {
    AlbumCoverage coverage;
    for (int i = 0; i < 10; ++i)
      coverage.add("m" + std::to_string(i), "source", true);
    for (int i = 10; i < size; ++i)
      coverage.add("x" + std::to_string(i), "source", true);
    EXPECT_EQ(coveringCollection(moment, coverage).has_value(), size == 15) << size;
    EXPECT_EQ(coverage.collectionSize(0), size);
  }
  // "second" and "third" tie at ten files and the earlier one is expected. "first" loses with
  // nine, although it was added before both.
  AlbumCoverage both;
  for (int i = 0; i < 9; ++i)
    both.add("m" + std::to_string(i), "first", false);
  for (int i = 0; i < 10; ++i)
    both.add("m" + std::to_string(i), "second", false);
  for (int i = 0; i < 10; ++i)
    both.add("m" + std::to_string(i), "third", false);
  EXPECT_EQ(coveringCollection(moment, both), "second");
  EXPECT_EQ(both.collectionCount(), 3u);
}

TEST(AlbumCoverage, EachFileKeepsItsCollectionsInRowOrderAcrossTheTablesGrowth) {
  // Rows come file by file for one collection, then for the next: far more files than the table's first
  // size, each file's collections interleaved with every other file's.
  AlbumCoverage coverage;
  const int files = 5000;
  // The collections are not in alphabetical order, so a table that sorted them would fail. "c"
  // skips each third file, which gives files lists of two lengths.
  for (const char* collection : {"b", "a", "c"})
    for (int i = 0; i < files; ++i)
      if (i % 3 != 0 || std::string(collection) != "c")
        coverage.add("f" + std::to_string(i), collection, false);
  auto collectionsOf = [&](const std::string& id) {
    std::vector<std::string> names;
    coverage.forEachCollectionOf(id, [&](int32_t c) { names.push_back(coverage.collectionId(c)); });
    return names;
  };
  const std::vector<std::string> all{"b", "a", "c"}, firstTwo{"b", "a"};
  for (int i : {0, 1, 1023, 1024, 4999})
    EXPECT_EQ(collectionsOf("f" + std::to_string(i)), i % 3 == 0 ? firstTwo : all) << i;
  // Absent, a prefix of a present one, and one that is longer.
  for (const char* id : {"f5000", "f", "f10000", ""})
    EXPECT_TRUE(collectionsOf(id).empty()) << id;
  // Multiples of three below 5000 number 5002 / 3 = 1667, which leaves 3333 files in "c", the
  // third collection added.
  EXPECT_EQ(coverage.collectionSize(2), files - (files + 2) / 3);
}

}  // namespace ombrel::moments_test
