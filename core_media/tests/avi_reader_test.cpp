/*
 * Builds small RIFF files in memory and checks which duration, pixel size and creation date
 * AviReader takes from them. riff wraps chunks from the shared builders, and readAvi hands the
 * bytes to the reader through a MemorySource. The expected dates go through localToEpochMs because
 * the texts name no zone, so the last parseDate check holds only where the local zone skips that
 * hour.
 */
#include "core_media/src/avi_reader.h"

#include <gtest/gtest.h>

#include "core_media/src/local_time.h"
#include "core_media/tests/media_builders.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// The size field counts the four bytes of the form type as well as the body, but not the eight
// bytes before it.
Bytes riff(std::string_view form, const Bytes& body) {
  return cat({text("RIFF"), le32(static_cast<uint32_t>(4 + body.size())), text(form), body});
}
// The payload is 56 bytes: frame time at offset 0, frame count at 16, width at 32 and height at
// 36.
Bytes avih(uint32_t usPerFrame, uint32_t frames, uint32_t width, uint32_t height) {
  return chunk("avih", cat({le32(usPerFrame), zeros(12), le32(frames), zeros(12), le32(width), le32(height),
                            zeros(16)}));
}
Mp4Info readAvi(const Bytes& b) {
  MemorySource src(b);
  return AviReader::read(src);
}

TEST(AviReader, HeaderDatesAndNesting) {
  // The zeroed avih inside movi must not replace the real header, and IDIT must win over the ICRD
  // that comes before it.
  Bytes file = riff(
      "AVI ", cat({list("hdrl", avih(33367, 1800, 640, 480)), list("INFO", chunk("ICRD", text("2005-08-13"))),
                   chunk("IDIT", cat({text("Sat Aug 13 10:20:30 2005\n"), zeros(3)})),
                   list("movi", chunk("avih", zeros(40)))}));
  Mp4Info info = readAvi(file);
  // 33367 us times 1800 frames is 60060.6 ms, cut down to whole milliseconds.
  EXPECT_EQ(info.durationMs, 60060);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.creationMs, localToEpochMs({2005, 8, 13, 10, 20, 30, 0}));
  EXPECT_EQ(info.tzOffsetMin, std::nullopt);
}

TEST(AviReader, FirstUsableDatesAndOddSizes) {
  // JUNK holds three bytes, so the IDIT chunks behind it are found only if the reader steps over
  // odd sizes as the builder lays them out.
  Bytes file =
      riff("AVI ", cat({chunk("ICRD", text("2005-08-13")), chunk("JUNK", text("odd")),
                        chunk("IDIT", text("2006:01:02 03:04:05")), chunk("IDIT", text("2007:01:01"))}));
  EXPECT_EQ(readAvi(file).creationMs, localToEpochMs({2006, 1, 2, 3, 4, 5, 0}));
  Bytes icrdOnly = riff("AVI ", list("INFO", chunk("ICRD", text("2005-08-13"))));
  EXPECT_EQ(readAvi(icrdOnly).creationMs, localToEpochMs({2005, 8, 13, 0, 0, 0, 0}));
  // A date chunk that does not parse does not hide a later one of the same kind.
  Bytes unusableFirst = riff(
      "AVI ", cat({chunk("ICRD", text("garbage")), chunk("ICRD", text("2004-01-02")),
                   chunk("IDIT", text("0000:00:00 00:00:00")), chunk("IDIT", text("2006:01:02 03:04:05"))}));
  EXPECT_EQ(readAvi(unusableFirst).creationMs, localToEpochMs({2006, 1, 2, 3, 4, 5, 0}));
  Bytes icrdAfterBadIcrd = riff("AVI ", cat({chunk("ICRD", zeros(4)), chunk("ICRD", text("2004-01-02"))}));
  EXPECT_EQ(readAvi(icrdAfterBadIcrd).creationMs, localToEpochMs({2004, 1, 2, 0, 0, 0, 0}));
}

TEST(AviReader, HeaderLimits) {
  // Each value is judged alone: no frames means no duration, and a width of 70000 is dropped while
  // the height stays.
  Mp4Info zero = readAvi(riff("AVI ", avih(33367, 0, 70000, 480)));
  EXPECT_EQ(zero.durationMs, std::nullopt);
  EXPECT_EQ(zero.width, std::nullopt);
  EXPECT_EQ(zero.height, 480);
  // An avih four lists down is out of reach; three lists down is the deepest shown to be read.
  Bytes deep = riff("AVI ", list("a   ", list("b   ", list("c   ", list("d   ", avih(1000, 10, 8, 8))))));
  EXPECT_EQ(readAvi(deep).width, std::nullopt);
  Bytes three = riff("AVI ", list("a   ", list("b   ", list("c   ", avih(1000, 10, 8, 8)))));
  EXPECT_EQ(readAvi(three).width, 8);
  EXPECT_EQ(readAvi(riff("WAVE", avih(1000, 10, 8, 8))), Mp4Info());
}

TEST(AviReader, ParseDate) {
  EXPECT_EQ(AviReader::parseDate(" Sat Aug 13 10:20:30 2005 "), localToEpochMs({2005, 8, 13, 10, 20, 30, 0}));
  EXPECT_EQ(AviReader::parseDate("2005/8/3T7:05"), localToEpochMs({2005, 8, 3, 7, 5, 0, 0}));
  // Seconds past 59 carry into the minute, so 12:30:75 becomes 12:31:15, whereas day 30 of
  // February and hour 24 are refused.
  EXPECT_EQ(AviReader::parseDate("2005-08-13 12:30:75"), localToEpochMs({2005, 8, 13, 12, 31, 15, 0}));
  EXPECT_EQ(AviReader::parseDate("2005-02-30"), std::nullopt);
  EXPECT_EQ(AviReader::parseDate("2005-02-03 24:00:00"), std::nullopt);
  EXPECT_EQ(AviReader::parseDate("Sat Foo 13 10:20:30 2005"), std::nullopt);
  EXPECT_EQ(AviReader::parseDate("1969-12-31"), std::nullopt);
  // 02:30 on the spring-forward night does not exist in Berlin.
  EXPECT_EQ(AviReader::parseDate("2024-03-31 02:30:00"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::media
