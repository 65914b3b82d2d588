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
    coverage.add("other", "album", false);
    EXPECT_EQ(coveringCollection(moment, coverage).has_value(), held == 8) << held;
  }
}

TEST(AlbumCoverage, LargeSourcesDoNotCoverAndTheFullestWins) {
  const Moment moment = tenFiles();
  for (int size : {15, 16}) {
    AlbumCoverage coverage;
    for (int i = 0; i < 10; ++i)
      coverage.add("m" + std::to_string(i), "source", true);
    for (int i = 10; i < size; ++i)
      coverage.add("x" + std::to_string(i), "source", true);
    EXPECT_EQ(coveringCollection(moment, coverage).has_value(), size == 15) << size;
    EXPECT_EQ(coverage.collectionSize(0), size);
  }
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

}  // namespace ombrel::moments_test
