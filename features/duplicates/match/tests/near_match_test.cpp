/*
 * Pins down the pairwise rules for near duplicates: grid and hash distance, the order of files to
 * keep, the kind of a copy, and the evidence in names and dates. Most tests start from photo(),
 * which gives files with the same hash, grid and date, and then change one property, so that
 * property alone decides the result. Tables cover the distance and kind rules, and the grid
 * arithmetic is checked against a floating-point reference written out in the test.
 */
#include "features/duplicates/match/near_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace ombrel::duplicates::match_test {

// A grid with plenty of contrast: levels 20..219 in a repeating ramp.
Bytes rampGrid(int shift = 0) {
  // The highest level is 219, so a test can add up to 36 to a cell before the byte wraps round to
  // a dark value.
  Bytes grid(256);
  for (size_t i = 0; i < grid.size(); ++i)
    grid[i] = static_cast<uint8_t>(20 + (i * 7 + static_cast<size_t>(shift)) % 200);
  return grid;
}

// Two photos of the same size differ only in id and name. The byte size follows the pixels, so a
// smaller picture is also the lighter file: 4000 x 3000 gives 3,000,000 bytes and 640 x 480 gives
// 76,800.
NearInput photo(const std::string& id, const std::string& name, int64_t w = 4000, int64_t h = 3000) {
  NearInput input;
  input.id = id;
  input.dhash = 0x0123456789abcdefLL;
  input.gray = rampGrid();
  input.width = w;
  input.height = h;
  input.sizeBytes = w * h / 4;
  input.captureMs = 1'700'000'000'000;
  input.captureSource = "exif";
  input.fileName = name;
  input.kind = "image";
  return input;
}

TEST(GrayDiff, AnOverallBrightnessChangeIsNoDifference) {
  Bytes a = rampGrid(), brighter = a;
  for (auto& level : brighter)
    level = static_cast<uint8_t>(level + 30);
  GrayDiff same(a, brighter);
  EXPECT_DOUBLE_EQ(same.meanDelta, 0);
  EXPECT_EQ(same.thirdDelta, 0);

  // Three cells off by 12, 9 and 5 (after the tiny offset they bring): the third largest is 5.
  Bytes spots = a;
  spots[3] = static_cast<uint8_t>(spots[3] + 12);
  spots[40] = static_cast<uint8_t>(spots[40] + 9);
  spots[77] = static_cast<uint8_t>(spots[77] + 5);
  // The changes add up to 26, so the offset is 26 / 256, about 0.1. The third delta is therefore
  // about 4.9 and becomes 5 only by rounding.
  GrayDiff g(spots, a);
  EXPECT_EQ(g.thirdDelta, 5);
  // The three changed cells add 26 less three offsets, and the 253 untouched ones add one offset
  // each, which makes a mean of about 0.2.
  EXPECT_NEAR(g.meanDelta, (26.0 - 26.0 / 256 * 3) / 256 + 253 * (26.0 / 256) / 256, 1e-9);

  EXPECT_THROW(GrayDiff(ByteView(a).first(255), a), std::invalid_argument);
}

// The deltas are worked out in whole numbers; they must be the very values the plain floating-point
// definition gives, since the near and burst rules compare them with fixed bounds.
TEST(GrayDiff, WholeNumberDeltasEqualTheFloatingPointDefinition) {
  // The definition step by step: take out the mean difference, average the absolute remainders,
  // and round the third largest. std::round takes halves away from zero, so 127.5 becomes 128.
  auto reference = [](const Bytes& a, const Bytes& b) {
    double sumA = 0, sumB = 0;
    for (size_t i = 0; i < 256; ++i) {
      sumA += a[i];
      sumB += b[i];
    }
    const double offset = (sumA - sumB) / 256;
    double total = 0;
    std::vector<double> deltas;
    for (size_t i = 0; i < 256; ++i) {
      deltas.push_back(std::fabs(double(a[i]) - double(b[i]) - offset));
      total += deltas.back();
    }
    // Sorting through reverse iterators leaves the largest first, so deltas[2] is the third
    // largest.
    std::sort(deltas.rbegin(), deltas.rend());
    return std::pair(total / 256, int(std::round(deltas[2])));
  };
  std::mt19937 random(7);
  auto noise = [&](int from, int span) {
    Bytes grid(256);
    for (auto& level : grid)
      level = static_cast<uint8_t>(from + int(random() % uint32_t(span)));
    return grid;
  };
  const Bytes black(256, 0), white(256, 255);
  Bytes halves = black;
  std::fill(halves.begin(), halves.begin() + 128, uint8_t(255));
  // The extremes matter here. Black against white has an offset of 255 and no difference left,
  // while halves against black has an offset of 127.5 and leaves 127.5 in each cell, a tie that
  // must round up to 128. The last case has a large negative offset.
  const std::pair<Bytes, Bytes> cases[] = {
      {rampGrid(), rampGrid(3)},
      {black, white},
      {halves, black},
      {white, halves},
      {noise(0, 256), black},
      {noise(0, 256), noise(0, 256)},
      {noise(100, 9), noise(100, 9)},
      {noise(0, 3), noise(250, 6)},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const auto& [a, b] = cases[c];
    const auto [mean, third] = reference(a, b);
    // Exact equality is fair: each delta is a multiple of 1/256, which a double holds without
    // error, and so is their sum.
    EXPECT_EQ(grayMeanDelta(a, b), mean) << "case " << c;
    const GrayDiff diff(a, b);
    EXPECT_EQ(diff.meanDelta, mean) << "case " << c;
    EXPECT_EQ(diff.thirdDelta, third) << "case " << c;
  }
  EXPECT_THROW(grayMeanDelta(rampGrid(), ByteView(rampGrid()).first(100)), std::invalid_argument);
}

// The top bit counts like the others, so hashes that are negative as int64_t need no special care.
TEST(NearMatch, HammingDistanceCountsEveryBit) {
  EXPECT_EQ(hammingDistance64(0, -1), 64);
  EXPECT_EQ(hammingDistance64(0x8000000000000001LL, 0), 2);
  EXPECT_EQ(hammingDistance64(0x0f0f, 0x0f0f), 0);
}

// One row of the distance table. Both files come from photo() with equal grids, so hash, dates,
// names and shape are what can tell them apart.
struct DistanceCase {
  const char* name;
  uint64_t flipBits;                   // XOR into b's hash
  int64_t apartMs;                     // b's capture time later by this much
  std::optional<std::string> bSource;  // b's capture source
  std::string aName, bName;
  int64_t bHeight;
  bool expected;
};

TEST(NearMatch, NearInputDistanceTable) {
  const std::vector<DistanceCase> cases = {
      {"identical", 0, 0, "exif", "a.jpg", "b.jpg", 3000, true},
      {"five bits apart, trusted equal dates", 0x1f, 0, "exif", "a.jpg", "b.jpg", 3000, true},
      {"six bits apart", 0x3f, 0, "exif", "a.jpg", "b.jpg", 3000, false},
      {"one hour apart: a zone shift", 0, 3'600'000, "exif", "a.jpg", "b.jpg", 3000, true},
      {"an hour and 100 s apart", 0, 3'700'000, "exif", "a.jpg", "b.jpg", 3000, false},
      {"an hour and 100 s apart, one date weak", 0, 3'700'000, "fileMtime", "a.jpg", "b.jpg", 3000, true},
      {"26 hours apart: the widest zone shift", 0, 26 * 3'600'000LL, "exif", "a.jpg", "b.jpg", 3000, true},
      {"27 hours apart: no zone shift is that wide", 0, 27 * 3'600'000LL, "exif", "a.jpg", "b.jpg", 3000,
       false},
      {"three months apart on the hour", 0, 90 * 86'400'000LL, "exif", "a.jpg", "b.jpg", 3000, false},
      {"five bits, weak date, unrelated names", 0x1f, 0, "importTime", "IMG_1234.JPG", "other.jpg", 3000,
       false},
      {"five bits, weak date, equal copy stems", 0x1f, 0, "importTime", "IMG_1234.JPG", "img_1234 copy 2.jpg",
       3000, true},
      {"4000 x 3008 has a similar aspect", 0, 0, "exif", "a.jpg", "b.jpg", 3008, true},
      {"4000 x 3100 does not", 0, 0, "exif", "a.jpg", "b.jpg", 3100, false},
  };
  for (const auto& c : cases) {
    NearInput a = photo("a", c.aName);
    NearInput b = photo("b", c.bName, 4000, c.bHeight);
    // XOR makes the number of set bits in flipBits the exact distance: 0x1f gives 5 and 0x3f gives
    // 6.
    b.dhash = static_cast<int64_t>(static_cast<uint64_t>(b.dhash) ^ c.flipBits);
    *b.captureMs += c.apartMs;
    b.captureSource = c.bSource;
    EXPECT_EQ(nearInputDistance(a, b), c.expected) << c.name;
    // The rule must not depend on the order of its arguments, so each case runs both ways,
    // including those where only one file has a weak date.
    EXPECT_EQ(nearInputDistance(b, a), c.expected) << c.name << " (swapped)";
  }
}

TEST(NearMatch, GridDifferencesDecideWithoutNames) {
  NearInput a = photo("a", "a.jpg"), b = photo("b", "b.jpg");
  // One strongly changed cell and two smaller ones: the third largest decides.
  b.gray[10] = static_cast<uint8_t>(b.gray[10] + 30);
  b.gray[20] = static_cast<uint8_t>(b.gray[20] + 30);
  b.gray[30] = static_cast<uint8_t>(b.gray[30] + 11);
  // The cells are off by 30, 30 and 11, an offset of about 0.28, so the third delta rounds to 11
  // and is too much. With 9 in place of 11 it rounds to 9 and passes, although the two cells
  // changed by 30 are still there.
  EXPECT_FALSE(nearInputDistance(a, b));
  b.gray[30] = static_cast<uint8_t>(b.gray[30] - 2);
  EXPECT_TRUE(nearInputDistance(a, b));
  // A file without a print (a burst member) matches nothing rather than reading past its grid.
  b.gray.clear();
  EXPECT_FALSE(nearInputDistance(a, b));
}

TEST(NearMatch, BestFileOrder) {
  // The ids work against the expected result: "a" sorts before "z", yet the file with more pixels
  // must win.
  NearInput big = photo("z", "big.jpg"), small = photo("a", "small.jpg", 2000, 1500);
  EXPECT_LT(compareNearBest(big, small), 0);
  NearInput heavier = photo("y", "h.jpg");
  heavier.sizeBytes += 1;
  EXPECT_LT(compareNearBest(heavier, big), 0);
  NearInput earlier = photo("x", "e.jpg");
  *earlier.captureMs -= 1;
  EXPECT_LT(compareNearBest(earlier, big), 0);
  // Equal in all but the id: the lesser id first.
  EXPECT_GT(compareNearBest(big, photo("b", "other.jpg")), 0);
  // A trusted date beats an earlier weak one.
  earlier.captureSource = "estimated";
  // The estimated date is still 1 ms earlier and the id still lesser, so only the trust in the
  // source can turn the order round.
  EXPECT_GT(compareNearBest(earlier, big), 0);
}

// One row of the kind table. The two roles are not interchangeable: best is the file to keep, and
// other is the one being classified.
struct PairCase {
  const char* name;
  std::string bestName;
  int64_t bestW, bestH;
  std::string otherName;
  int64_t otherW, otherH;
  NearSet expected;
};

// A name counts only together with the measured size. The suffix 640x480 makes a thumbnail of a
// file of that size, in either orientation, but 800x600 on a 640 x 480 file leaves it a plain
// smaller copy. Without a known size for the kept file, even a thumbnail name gives sameSize.
TEST(NearMatch, PairKindTable) {
  const std::vector<PairCase> cases = {
      {"thumb suffix", "photo.jpg", 4000, 3000, "photo_thumb.jpg", 640, 480, NearSet::thumbCopy},
      {"size suffix", "photo.jpg", 4000, 3000, "photo-640x480.jpg", 640, 480, NearSet::thumbCopy},
      {"size suffix turned", "photo.jpg", 4000, 3000, "photo-640x480.jpg", 480, 640, NearSet::thumbCopy},
      {"size suffix of another size", "photo.jpg", 4000, 3000, "photo-800x600.jpg", 640, 480,
       NearSet::smallerCopy},
      {"renamed copy", "holiday.jpg", 4000, 3000, "holiday (2).jpeg", 4000, 3000, NearSet::renamedCopy},
      {"renamed copy, roles swapped", "holiday (2).jpeg", 4000, 3000, "holiday.jpg", 4000, 3000,
       NearSet::sameSize},
      {"another extension of one family", "beach.JPG", 4000, 3000, "beach.jpeg", 4000, 3000,
       NearSet::renamedCopy},
      {"edited", "beach.jpg", 4000, 3000, "beach-edited.jpg", 4000, 3000, NearSet::sameSize},
      {"kept file looks like a thumbnail", "thumb.jpg", 4000, 3000, "x.jpg", 640, 480, NearSet::sameSize},
      {"smaller under another name", "a.jpg", 4000, 3000, "b.jpg", 2000, 1500, NearSet::smallerCopy},
      {"same size under another name", "a.jpg", 4000, 3000, "b.jpg", 4000, 3000, NearSet::sameSize},
      {"unknown size", "photo.jpg", 0, 0, "photo_thumb.jpg", 640, 480, NearSet::sameSize},
  };
  for (const auto& c : cases) {
    NearInput best = photo("1", c.bestName, c.bestW, c.bestH);
    NearInput other = photo("2", c.otherName, c.otherW, c.otherH);
    EXPECT_EQ(pairSetOf(best, other), c.expected) << c.name;
  }
}

TEST(NearMatch, RawPairsEditsAndDistantDatesAreSameSize) {
  NearInput best = photo("1", "photo.jpg"), thumb = photo("2", "photo_thumb.jpg", 640, 480);
  ASSERT_EQ(pairSetOf(best, thumb), NearSet::thumbCopy);
  NearInput raw = thumb;
  raw.kind = "raw";
  EXPECT_EQ(pairSetOf(best, raw), NearSet::sameSize);
  NearInput paired = thumb;
  paired.paired = true;
  EXPECT_EQ(pairSetOf(best, paired), NearSet::sameSize);
  // The bound is two days, 172,800,000 ms, and is inclusive: one millisecond more gives sameSize,
  // and taking it off again gives thumbCopy.
  NearInput later = thumb;
  *later.captureMs += 172'800'001;
  EXPECT_EQ(pairSetOf(best, later), NearSet::sameSize);
  *later.captureMs -= 1;
  EXPECT_EQ(pairSetOf(best, later), NearSet::thumbCopy);
  // A renamed copy whose look changed is an edit, not a copy.
  NearInput copy = photo("3", "holiday (2).jpeg"), original = photo("4", "holiday.jpg");
  // Raising every second cell by 3 gives an offset of 1.5 and leaves 1.5 in each cell. An even
  // rise of the whole grid would cancel out and prove nothing.
  for (size_t i = 0; i < 256; i += 2)
    copy.gray[i] = static_cast<uint8_t>(copy.gray[i] + 3);
  EXPECT_EQ(pairSetOf(original, copy), NearSet::sameSize);
}

TEST(NearMatch, OneSameSizePairMakesTheGroupSameSize) {
  std::vector<NearInput> files = {photo("1", "photo.jpg"), photo("2", "photo_thumb.jpg", 640, 480),
                                  photo("3", "photo-640x480.jpg", 640, 480)};
  EXPECT_EQ(nearSetOf(files), NearSet::thumbCopy);
  // One pair of the kind sameSize outweighs the two thumbnail pairs, as it ranks above them in
  // NearSet.
  files.push_back(photo("4", "unrelated.jpg"));
  EXPECT_EQ(nearSetOf(files), NearSet::sameSize);
}

TEST(NearNames, CopyStemsAndParts) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> stems = {
      {"img_1234 copy 2.jpg", "img_1234"},
      {"IMG_1234.JPG", "img_1234"},
      {"/dcim/Photo (1) (2).png", "photo"},
      {"C:\\pics\\Urlaub-Kopie.jpg", "urlaub"},
      {".hidden", ".hidden"},
      {std::nullopt, ""},
      {"ÄPFEL.JPG", "äpfel"},
  };
  for (const auto& [name, stem] : stems)
    EXPECT_EQ(copyStem(name), stem) << name.value_or("(none)");

  // The copy number stays in the stem here, whereas copyStem strips it. A leading dot starts no
  // extension, and a path that ends in a slash has no name at all.
  EXPECT_EQ(nameParts("dir/Holiday (2).JPEG"), (NameParts{"holiday (2)", "jpeg"}));
  EXPECT_EQ(nameParts(".jpg"), (NameParts{".jpg", ""}));
  EXPECT_EQ(nameParts("a/"), std::nullopt);
  EXPECT_EQ(nameParts(std::nullopt), std::nullopt);
}

// Names in ASCII alone are split without ICU. A name that differs only by a letter beyond ASCII at the very
// end of its extension takes the ICU way, and its stem must come out the same, whatever ASCII character
// stands at either end of the stem, inside it, or before the slash.
TEST(NearNames, AsciiNamesSplitAsTheUnicodeWayDoes) {
  const std::string beyond = "\xc3\xa9";  // é
  std::vector<std::string> names = {"IMG_0001",  "a/B\\C", " Photo (2) ", ".hidden", "..x", "x.", "dir/.jpg",
                                    "DSC 1.tar", "",       "/",           "a/"};
  // Covers each ASCII character but NUL, among them dots, spaces, both slashes and control
  // characters, in the five positions where it could shift a split.
  for (int c = 1; c < 128; ++c) {
    const std::string one(1, char(c));
    for (const std::string& name : {one + "Ab" + one, one, "ab" + one + "cd", one + "/ab", "ab." + one})
      names.push_back(name);
  }
  for (const auto& name : names) {
    // For "IMG_0001" the first call gives img_0001 and jpg, and the second must give the same stem
    // with the extra letter on the extension.
    const auto ascii = nameParts(name + ".JpG");
    const auto unicode = nameParts(name + ".JpG" + beyond);
    ASSERT_EQ(ascii.has_value(), unicode.has_value()) << "[" << name << "]";
    if (!ascii) continue;
    // A last part that starts with its only dot has no extension: the letter then ends the stem.
    const bool split = !ascii->extension.empty();
    EXPECT_EQ(ascii->stem + (split ? "" : beyond), unicode->stem) << "[" << name << "]";
    EXPECT_EQ(ascii->extension + (split ? beyond : ""), unicode->extension) << "[" << name << "]";
  }
  EXPECT_EQ(nameParts(std::string(1024, 'a')), (NameParts{std::string(1024, 'a'), ""}));
  EXPECT_EQ(nameParts(std::string(1025, 'a')), std::nullopt);
}

TEST(NearNames, HostileNamesGiveNoEvidence) {
  // Over 1,024 UTF-16 units: no name evidence at all.
  std::string longName(1025, 'a');
  EXPECT_EQ(copyStem(longName + ".jpg"), "");
  EXPECT_EQ(nameParts(longName), std::nullopt);
  // The limit covers the whole name: 1,020 letters and ".jpg" make exactly 1,024 units, which
  // still pass.
  EXPECT_EQ(copyStem(std::string(1020, 'a') + ".jpg"), std::string(1020, 'a'));
  // Broken UTF-8 is read, not refused.
  EXPECT_EQ(copyStem(std::string("\xff\xfe copy.jpg")), "\xef\xbf\xbd\xef\xbf\xbd");
  // Digits of other scripts are no sizes.
  NearInput file = photo("1", "x", 640, 480);
  EXPECT_EQ(thumbnailBase("photo-\xd9\xa6\xd9\xa4\xd9\xa0x480", file), std::nullopt);
  EXPECT_EQ(thumbnailBase("photo-640x480", file), "photo");
}

TEST(NearNames, SmallHelpers) {
  EXPECT_TRUE(sameImageFormat("jpg", "jfif"));
  EXPECT_TRUE(sameImageFormat("tif", "tiff"));
  EXPECT_FALSE(sameImageFormat("jpg", "png"));
  // Zone shifts come in quarter hours of 900,000 ms with one second of tolerance either way. Three
  // quarters and 1,000 ms pass, as does one quarter less 1,000 ms, but 1,001 ms from a shift of
  // zero does not.
  EXPECT_TRUE(sameMomentAcrossZones(0, 900'000 * 3 + 1000));
  EXPECT_TRUE(sameMomentAcrossZones(900'000 - 1000, 0));
  EXPECT_FALSE(sameMomentAcrossZones(0, 1001));
  EXPECT_TRUE(sameMomentAcrossZones(0, 26 * 3'600'000LL + 1000));
  // 26 hours and 15 minutes is a whole number of quarters, but lies beyond the widest shift
  // allowed.
  EXPECT_FALSE(sameMomentAcrossZones(0, 26 * 3'600'000LL + 900'000));
  EXPECT_FALSE(sameMomentAcrossZones(7 * 86'400'000LL, 0));
  // A file without a capture time has a weak date. One with a time but no source does not count as
  // weak.
  NearInput undated;
  EXPECT_TRUE(hasWeakDate(undated));
  undated.captureMs = 5;
  EXPECT_FALSE(hasWeakDate(undated));
  EXPECT_EQ(pairKey("b", "a"), "a|b");
  EXPECT_EQ(pairKey("a", "b"), "a|b");
}

}  // namespace ombrel::duplicates::match_test
