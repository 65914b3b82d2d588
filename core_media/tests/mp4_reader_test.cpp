/*
 * Checks what is read from MP4 and QuickTime files: creation time, duration, picture size, camera
 * and position. Helpers build atoms from the inside out, and movie() wraps them in a file that
 * readBytes hands to the reader. The tests settle which source wins when several give the same
 * value, and which values count as unknown. Further tests call the position and date parsers
 * directly and try damaged or very long atom lists.
 */
#include "core_media/src/mp4_reader.h"

#include <gtest/gtest.h>

#include "core_media/src/local_time.h"
#include "core_media/tests/media_builders.h"
#include "testing/src/scoped_locale.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// Seconds from the start of 1904, where movie headers begin to count, to the start of 1970.
constexpr uint32_t kMac = 2082844800u;

Mp4Info readBytes(const Bytes& b) {
  MemorySource src(b);
  return Mp4Reader::read(src);
}

// Version 0 holds times and duration in 32 bits. The same value serves as creation and
// modification time, and zeros fill the remaining 80 bytes.
Bytes mvhd0(uint32_t creation, uint32_t scale, uint32_t duration) {
  return fullBox("mvhd", 0, cat({be32(creation), be32(creation), be32(scale), be32(duration), zeros(80)}));
}
// Version 1 widens the times and the duration to 64 bits, but the time scale stays at 32, so the
// fields after the times sit at other offsets.
Bytes mvhd1(uint64_t creation, uint32_t scale, uint64_t duration) {
  return fullBox("mvhd", 1, cat({be64(creation), be64(creation), be32(scale), be64(duration), zeros(80)}));
}

// A track header with the given matrix start (a, b, c, d as 16.16) and size.
Bytes tkhd(int a, int b, int c, int d, uint16_t width, uint16_t height) {
  // Covers the fields of a version 0 track header between its flags and the matrix.
  Bytes head = zeros(36);
  // Multiplying by 65536 puts the number in the upper 16 bits; -1 becomes FFFF0000 after the cast.
  auto fixed = [](int v) { return be32(static_cast<uint32_t>(v * 65536)); };
  Bytes matrix = cat({fixed(a), fixed(b), zeros(4), fixed(c), fixed(d), zeros(4), zeros(12)});
  // Width and height are also 16.16 numbers: the whole part, then a zero fraction.
  return fullBox("tkhd", 0, cat({head, matrix, be16(width), be16(0), be16(height), be16(0)}));
}
Bytes hdlr(std::string_view handler) {
  return fullBox("hdlr", 0, cat({be32(0), text(handler), zeros(12)}));
}
Bytes trak(const Bytes& tk, std::string_view handler) {
  return box("trak", cat({tk, box("mdia", hdlr(handler))}));
}
// Places the moov atom between ftyp and some media data, so the reader meets it before mdat.
Bytes movie(const Bytes& moovChildren) {
  return cat({ftyp("isom"), box("moov", moovChildren), box("mdat", zeros(64))});
}

// The metadata of a phone movie: keys then an item list.
Bytes keyedMeta(const std::vector<std::pair<std::string, std::string>>& items) {
  // The first four bytes are the version and flags of the keys atom, followed by the number of
  // keys.
  Bytes keys = cat({be32(0), be32(static_cast<uint32_t>(items.size()))});
  Bytes ilst;
  // Items refer to keys by position, starting at 1.
  uint32_t index = 1;
  for (const auto& [key, value] : items) {
    keys = cat({keys, be32(static_cast<uint32_t>(8 + key.size())), text("mdta"), text(key)});
    Bytes data = box("data", cat({be32(1), be32(0), text(value)}));
    // The type field of an item is a number, the key's index, so its header is put together by
    // hand: 8 bytes of header plus the data atom.
    ilst = cat({ilst, be32(static_cast<uint32_t>(8 + data.size())), be32(index++), data});
  }
  return box("meta", cat({hdlr("mdta"), box("keys", keys), box("ilst", ilst)}));
}

// User-data text starts with its length in 16 bits and a second 16-bit field, so the characters
// begin 4 bytes into the atom.
Bytes qtText(std::string_view type, std::string_view value) {
  return box(type, cat({be16(static_cast<uint32_t>(value.size())), be16(0x15C7), text(value)}));
}

TEST(Mp4Reader, KeyedCreationDateWinsOverMovieHeader) {
  // The movie header says 1000 seconds after 1970 and the keyed date says 2024, so the winner is
  // easy to see. The duration still comes from the header.
  Bytes file =
      movie(cat({mvhd0(kMac + 1000, 600, 90000),
                 keyedMeta({{"com.apple.quicktime.creationdate", "2024-05-01T10:20:30+0200"},
                            {"com.apple.quicktime.make", " Apple "},
                            {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2945+035.000/"}})}));
  Mp4Info info = readBytes(file);
  // An offset without a colon is understood: 10:20:30 at +0200 is 08:20:30 UTC.
  EXPECT_EQ(info.creationMs, utcToEpochMs({2024, 5, 1, 8, 20, 30, 0}));
  EXPECT_EQ(info.tzOffsetMin, 120);
  EXPECT_EQ(info.durationMs, 150000);
  EXPECT_EQ(info.make, "Apple");
  EXPECT_DOUBLE_EQ(*info.lat, 48.8577);
  EXPECT_DOUBLE_EQ(*info.lon, 2.2945);
  EXPECT_DOUBLE_EQ(*info.alt, 35.0);
}

TEST(Mp4Reader, MovieHeaderTimesAndDurations) {
  EXPECT_EQ(readBytes(movie(mvhd0(kMac + 1000, 600, 90000))).creationMs, 1000000);
  // The header counts in UTC and says nothing of the local zone, so the offset stays unset.
  EXPECT_EQ(readBytes(movie(mvhd0(kMac + 1000, 600, 90000))).tzOffsetMin, std::nullopt);
  // A creation time of 0 means not set, rather than a date in 1904.
  EXPECT_EQ(readBytes(movie(mvhd0(0, 600, 90000))).creationMs, std::nullopt);
  Mp4Info v1 = readBytes(movie(mvhd1(uint64_t{kMac} + 5, 1000, 1500)));
  EXPECT_EQ(v1.creationMs, 5000);
  EXPECT_EQ(v1.durationMs, 1500);
  // A scale of 0 cannot be divided by, so the duration is unknown.
  EXPECT_EQ(readBytes(movie(mvhd0(0, 0, 90000))).durationMs, std::nullopt);
  // All bits set marks an unknown duration.
  EXPECT_EQ(readBytes(movie(mvhd0(0, 600, 0xFFFFFFFF))).durationMs, std::nullopt);
  // At one unit per second this is 366 days and one second, just past what is accepted.
  EXPECT_EQ(readBytes(movie(mvhd0(0, 1, 31622401))).durationMs, std::nullopt);
  EXPECT_EQ(readBytes(movie(mvhd0(0, 1000, 1234))).durationMs, 1234);
}

TEST(Mp4Reader, FirstVideoTrackDecidesTheSize) {
  // The matrix describes a quarter turn, so 1920 by 1080 is reported as 1080 by 1920. The half
  // turn below leaves the size as stored.
  EXPECT_EQ(readBytes(movie(trak(tkhd(0, 1, -1, 0, 1920, 1080), "vide"))).width, 1080);
  EXPECT_EQ(readBytes(movie(trak(tkhd(0, 1, -1, 0, 1920, 1080), "vide"))).height, 1920);
  EXPECT_EQ(readBytes(movie(trak(tkhd(-1, 0, 0, -1, 1920, 1080), "vide"))).width, 1920);
  // The sound track is passed over because of its handler, and the second video track must not
  // overwrite the first.
  Bytes soundFirst =
      movie(cat({trak(tkhd(1, 0, 0, 1, 0, 0), "soun"), trak(tkhd(1, 0, 0, 1, 640, 480), "vide"),
                 trak(tkhd(1, 0, 0, 1, 320, 240), "vide")}));
  EXPECT_EQ(readBytes(soundFirst).width, 640);
  EXPECT_EQ(readBytes(soundFirst).height, 480);
}

TEST(Mp4Reader, UserDataTexts) {
  // The "day" literal is split because d and a are hex digits and would otherwise be read as part
  // of the \xA9 escape.
  Bytes udta = box("udta", cat({qtText("\xA9xyz", "+48.8577+002.2945+035.000/"),
                                qtText("\xA9"
                                       "day",
                                       "2020-01-02T03:04:05Z"),
                                qtText("\xA9mak", "Maker"), qtText("\xA9mod", "Model\0\0")}));
  Mp4Info info = readBytes(movie(cat({mvhd0(kMac + 1000, 600, 600), udta})));
  // The user-data date also outranks the movie header.
  EXPECT_EQ(info.creationMs, utcToEpochMs({2020, 1, 2, 3, 4, 5, 0}));
  // A Z gives an offset of 0, which is not the same as no offset.
  EXPECT_EQ(info.tzOffsetMin, 0);
  EXPECT_DOUBLE_EQ(*info.lat, 48.8577);
  EXPECT_EQ(info.make, "Maker");
  EXPECT_EQ(info.model, "Model");
  // A keyed position replaces the user-data one, wherever it stands.
  Bytes both = movie(cat({keyedMeta({{"com.apple.quicktime.location.ISO6709", "+10.0+020.0/"}}), udta}));
  EXPECT_DOUBLE_EQ(*readBytes(both).lat, 10.0);
}

TEST(Mp4Reader, ItemListWithoutKeysContributesNothing) {
  // The item holds a valid date but there is no keys atom to name it. With no movie header either,
  // any creation time would have to come from this item.
  Bytes data = box("data", cat({be32(1), be32(0), text("2020-01-02T03:04:05Z")}));
  Bytes ilst = box("ilst", box("\xA9"
                               "day",
                               data));
  EXPECT_EQ(readBytes(movie(box("meta", cat({hdlr("mdir"), ilst})))).creationMs, std::nullopt);
}

// A video's place is read the same where the process locale writes a decimal comma.
TEST(Mp4Reader, Iso6709UnderAGermanLocale) {
  struct Case {
    const char* text;
    double lat, lon;
    std::optional<double> alt;
  };
  // The digits before the point tell the form. A latitude has 2 for degrees, 4 for degrees and
  // minutes, or 6 with seconds, and a longitude has one more in each case. So +4851.46 is 48
  // degrees and 51.46 minutes, about 48.857667. The sign covers the whole value, minutes and
  // seconds included.
  const Case cases[] = {
      {"+48.8577+002.2950/", 48.8577, 2.295, std::nullopt},
      {"+4851.46+00217.67+35.5/", 48 + 51.46 / 60, 2 + 17.67 / 60, 35.5},
      {"-335130.5+1511236-2.25/", -(33 + 51 / 60.0 + 30.5 / 3600), 151 + 12 / 60.0 + 36 / 3600.0, -2.25},
  };
  ::ombrel::testing::ScopedGermanLocale german;
  // Without that locale the point would stay the decimal sign and the loop would prove nothing, so
  // the test fails instead.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (const auto& c : cases) {
    const auto pos = Mp4Reader::parseIso6709(c.text);
    ASSERT_TRUE(pos) << c.text;
    EXPECT_NEAR(pos->lat, c.lat, 1e-9) << c.text;
    EXPECT_NEAR(pos->lon, c.lon, 1e-9) << c.text;
    EXPECT_EQ(pos->alt, c.alt) << c.text;
  }
}

TEST(Mp4Reader, Iso6709AndDateTexts) {
  auto pos = Mp4Reader::parseIso6709("+4851.46+00217.67/");
  ASSERT_TRUE(pos);
  EXPECT_NEAR(pos->lat, 48 + 51.46 / 60, 1e-9);
  EXPECT_NEAR(pos->lon, 2 + 17.67 / 60, 1e-9);
  auto dms = Mp4Reader::parseIso6709("-335130.5+1511236/");
  ASSERT_TRUE(dms);
  EXPECT_NEAR(dms->lat, -(33 + 51 / 60.0 + 30.5 / 3600), 1e-9);
  // A latitude beyond 90 degrees is refused.
  EXPECT_FALSE(Mp4Reader::parseIso6709("+95.0+002.0/"));
  // Zero for both is a valid position and is not taken for a missing one.
  EXPECT_TRUE(Mp4Reader::parseIso6709("+00.0+000.0/"));
  EXPECT_FALSE(Mp4Reader::parseIso6709("48.1+002.0"));

  // An offset of 25 hours is impossible. The date is kept, the offset is dropped, and the time is
  // read as local.
  auto local = Mp4Reader::parseDate("2024-05-01 10:20:30+25:00");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->tzOffsetMin, std::nullopt);
  EXPECT_EQ(local->epochMs, localToEpochMs({2024, 5, 1, 10, 20, 30, 0}));
  // A negative offset is added to reach UTC: 10:20:30 plus 5:30 is 15:50:30, and the fraction .5
  // becomes 500 ms.
  EXPECT_EQ(Mp4Reader::parseDate("2024-05-01T10:20:30.5-05:30")->epochMs,
            utcToEpochMs({2024, 5, 1, 15, 50, 30, 500}));
  // Dates before 1970 are refused, as is a month of 13.
  EXPECT_FALSE(Mp4Reader::parseDate("1969-05-01T10:20:30Z"));
  EXPECT_FALSE(Mp4Reader::parseDate("2024-13-01T10:20:30Z"));
}

TEST(Mp4Reader, AtomSizes) {
  // A 64-bit size and a size-0 atom running to the end of its parent are read.
  Bytes mv = mvhd0(kMac + 7, 1000, 2000);
  // A size field of 1 says that the real size follows the type in 64 bits. The header is then 16
  // bytes long, and the size includes it.
  Bytes large = cat({be32(1), text("moov"), be64(16 + mv.size()), mv});
  EXPECT_EQ(readBytes(cat({ftyp("isom"), large})).creationMs, 7000);
  Bytes toEnd = cat({ftyp("isom"), be32(0), text("moov"), mv});
  EXPECT_EQ(readBytes(toEnd).durationMs, 2000);
  // An atom that claims more than its parent ends that level.
  Bytes overlong = cat({ftyp("isom"), be32(static_cast<uint32_t>(8 + mv.size() + 100)), text("moov"), mv});
  // Nothing is taken from the overlong moov, although a complete movie header lies inside it.
  EXPECT_EQ(readBytes(overlong), Mp4Info());
}

TEST(Mp4Reader, StopsAfterTheAtomBudget) {
  // 17000 empty atoms are more than the reader will visit in one file, which bounds the work on a
  // long or damaged list.
  Bytes many;
  Bytes freeAtom = box("free", {});
  for (int i = 0; i < 17000; ++i)
    many.insert(many.end(), freeAtom.begin(), freeAtom.end());
  // The moov stands after the budget has run out, so its values are not found.
  Bytes file = cat({ftyp("isom"), many, box("moov", mvhd0(kMac + 1, 1000, 1000))});
  EXPECT_EQ(readBytes(file), Mp4Info());
  // The same atoms after the moov do no harm: what was read before the limit is kept.
  Bytes early = cat({ftyp("isom"), box("moov", mvhd0(kMac + 1, 1000, 1000)), many});
  EXPECT_EQ(readBytes(early).creationMs, 1000);
}

}  // namespace
}  // namespace ombrel::media
