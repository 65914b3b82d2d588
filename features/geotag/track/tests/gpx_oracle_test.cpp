/*
 * Feeds the same random texts to the scanner and to the slow reading and demands equal results,
 * for whole tracks and for single times. Tracks start well formed and are then damaged a little,
 * so that many still hold points while the markup around them breaks in odd places. The generators
 * have fixed seeds, so a failing round comes back on the next run, and the failure message carries
 * the text that caused it.
 */
#include <gtest/gtest.h>

#include <random>

#include "core_base/src/utf16.h"
#include "features/geotag/track/gpx_track.h"
#include "features/geotag/track/tests/gpx_oracle.h"

namespace ombrel::geotag::oracle_test {

// Pieces that the reading treats specially, joined at random: most joins are malformed markup.
const std::vector<std::string> kPieces{"<trk>",
                                       "</trk>",
                                       "<trkseg>",
                                       "</trkseg>",
                                       "<rte>",
                                       "<rte/>",
                                       "<trk/>",
                                       "<trkpt lat=\"1.5\" lon=\"2\">",
                                       "<trkpt lat='0' lon='0'>",
                                       "<rtept lat = \"-3\"\tlon=\"4e1\"/>",
                                       "<gpx:trkpt lat=\"5\" lon=\"6\">",
                                       "</trkpt>",
                                       "<TRKPT lat=\"1\" lon=\"1\">",
                                       "<time>",
                                       "</time>",
                                       "2024-06-01T10:00:00Z",
                                       "2024-06-01 10:00+02",
                                       "2024-06-01T24:00:00.123456-01:30",
                                       "<ele>",
                                       "</ele>",
                                       " 12.5 ",
                                       "1e5",
                                       "<name>",
                                       "</name>",
                                       "Caf&amp;eacute; &lt;",
                                       "<![CDATA[ x ]]>",
                                       "<!--",
                                       "-->",
                                       "<",
                                       ">",
                                       "/",
                                       " ",
                                       "\n",
                                       "\xC2\xA0",
                                       "\xE2\x80\xAF",
                                       "lat=\"7\"",
                                       "<trkpt\xE3\x80\x80lat=\"8\" lon=\"9\">",
                                       "<metadata>",
                                       "<time/>",
                                       "<x:y:trkpt lat=\"1\" lon=\"1\">",
                                       "<trkptx lat=\"1\" lon=\"1\">",
                                       "\"",
                                       "'",
                                       "\xF0\x9F\x98\x80"};

TEST(GpxOracle, TheScannerAgreesWithTheRegularExpressions) {
  // The sequence of mt19937 is set by the standard, and plain remainders are used in place of the
  // library's distributions, whose results may differ between implementations.
  std::mt19937 random(20261229);
  int withPoints = 0, named = 0;
  for (int round = 0; round < 3000; ++round) {
    // A well-formed track of a few points, then a few pieces put in, taken out or swapped.
    std::vector<std::string> pieces{"<gpx>", "<trk>", "<name>", " Ride ", "</name>", "<trkseg>"};
    const int points = 1 + static_cast<int>(random() % 4);
    // Odd points are at 10:00+02, which is 08:00 UTC, and even ones at 10:00 UTC. With four points
    // the sorted order is 1, 3, 0, 2, so both reordering and equal times are covered before any
    // damage.
    for (int i = 0; i < points; ++i)
      for (const char* piece :
           {"<trkpt lat=\"1.5\" lon=\"2\">", "<ele>", " 12.5 ", "</ele>", "<time>",
            i % 2 ? "2024-06-01 10:00+02" : "2024-06-01T10:00:00Z", "</time>", "</trkpt>"})
        pieces.push_back(piece);
    for (const char* piece : {"</trkseg>", "</trk>", "</gpx>"})
      pieces.push_back(piece);
    // Zero to four changes: some rounds keep the track intact, and the others stay close enough to
    // a real one to yield points.
    const int changes = static_cast<int>(random() % 5);
    for (int i = 0; i < changes; ++i) {
      // `at` is an existing index, valid for erasing and swapping; an insertion lands before that
      // piece, so nothing is added after the last one.
      const size_t at = random() % pieces.size();
      const std::string& other = kPieces[random() % kPieces.size()];
      switch (random() % 3) {
        case 0:
          pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(at), other);
          break;
        case 1:
          pieces.erase(pieces.begin() + static_cast<ptrdiff_t>(at));
          break;
        default:
          pieces[at] = other;
      }
      if (pieces.empty()) pieces.push_back(other);
    }
    std::string text;
    for (const auto& piece : pieces)
      text += piece;
    const GpxTrack track = parseGpx(text);
    // Both readings use the same default cap, kGpxMaxPoints, so `truncated` can be compared as
    // well.
    const auto difference = oracle::differenceOf(track, oracle::parseGpxSlowly(text));
    ASSERT_FALSE(difference) << *difference << " in " << text;
    withPoints += !track.isEmpty();
    named += track.name.has_value();
  }
  // The joins reach the interesting paths, not only the empty track.
  EXPECT_GT(withPoints, 1000);
  EXPECT_GT(named, 1000);
}

TEST(GpxOracle, TimesAgreeWithTheRegularExpression) {
  // Chosen around the limits: "1969" lies before the first year accepted, "60" is good as seconds
  // but not as minutes, and offsets end at 14 hours. "\xE2\x80\x80" is U+2000, a space outside
  // ASCII.
  const std::vector<std::string> parts{
      "2024", "-", "06", "01", "T", "t", " ",  ":",  "10",  "60",           "24",   ".",
      ",",    "5", "Z",  "z",  "+", "-", "14", "15", ":30", "\xE2\x80\x80", "1969", "x"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Pure chance rarely builds a whole date, so every other round is given one and the random
    // parts go to the clock and the zone. Adding "10", ":", "10", "+", "14" makes 20:10 UTC on 31
    // May.
    std::string text = round % 2 ? "2024-06-01T" : "";
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
      text += parts[random() % parts.size()];
    // Two refusals count as agreement too, so this also checks that both turn down the same texts.
    ASSERT_EQ(parseGpxTime(text), oracle::parseGpxTimeSlowly(text)) << text;
  }
}

}  // namespace ombrel::geotag::oracle_test
