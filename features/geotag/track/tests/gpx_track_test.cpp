/*
 * Checks the GPX reading against results worked out by hand: time texts, the choice of points,
 * their order and segments, the track's name, comments, the point cap and the reading of files.
 * Most tests build a small text with point and inTrack, parse it and compare whole columns. The
 * GpxFile tests write real files into a temporary directory and look at the track or at the
 * message of the GpxProblem thrown.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "features/geotag/track/gpx_track.h"

namespace ombrel::geotag::track_test {

// 2024-06-01T08:00:00Z
constexpr int64_t kJune1At8 = 1717228800000;

// `inner` goes in after the time element. Values are pasted in unescaped, so a caller can pass
// malformed ones.
std::string point(const std::string& lat, const std::string& lon, const std::string& time,
                  const std::string& inner = "") {
  return "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"><time>" + time + "</time>" + inner + "</trkpt>";
}

std::string inTrack(const std::string& body) {
  return "<?xml version=\"1.0\"?><gpx><trk><trkseg>" + body + "</trkseg></trk></gpx>";
}

// `ms` is empty for a text that must be refused.
struct TimeCase {
  std::string text;
  std::optional<int64_t> ms;
};

// The accepted cases mostly come back to 08:00 UTC on 1 June: 10:00 at +02 is 08:00, and hour 24
// is 16 hours later. Fractions are cut, so ",987654" adds 987 ms. The refused cases sit just past
// a limit, such as +15:00 next to the accepted -14:00, or break the form, such as a one-digit
// month.
TEST(GpxTime, ReadsTheFormsAndRefusesTheRest) {
  const std::vector<TimeCase> cases{
      {"2024-06-01T10:00:00+0200", kJune1At8},
      {"2024-06-01T10:00:00+02:00", kJune1At8},
      {"2024-06-01 08:00Z", kJune1At8},
      {"  2024-06-01t08:00:00z  ", kJune1At8},
      {"2024-06-01T08:00", kJune1At8},
      {"2024-06-01T10:00:00 +02", kJune1At8},
      {"2024-06-01T08:00:00.5Z", kJune1At8 + 500},
      {"2024-06-01T08:00:00,987654Z", kJune1At8 + 987},
      {"2024-06-01T08:00:00.05Z", kJune1At8 + 50},
      {"2024-06-01T24:00:00Z", kJune1At8 + 16 * 3'600'000},
      {"2024-06-01T08:00:60Z", kJune1At8 + 60'000},
      {"2024-04-31T00:00:00Z", 1714521600000},  // 1 May
      {"2024-06-01T08:00:00-14:00", kJune1At8 + 14 * 3'600'000},
      {"2024-06-01T10:00:00+15:00", std::nullopt},
      {"2024-06-01T10:00:00+02:60", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2201-01-01T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-06-00T00:00:00Z", std::nullopt},
      {"2024-06-01T25:00:00Z", std::nullopt},
      {"2024-06-01T08:60:00Z", std::nullopt},
      {"2024-06-01T08:00:61Z", std::nullopt},
      {"2024-06-01T08:00:00.Z", std::nullopt},
      {"2024-06-01T08:00:00+2", std::nullopt},
      {"2024-06-01T08:00:00+02:3", std::nullopt},
      {"2024-06-01T08Z", std::nullopt},
      {"2024-6-01T08:00Z", std::nullopt},
      {"2024-06-01T08:00:00ZZ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseGpxTime(c.text), c.ms) << c.text;
}

TEST(GpxTrackRead, KeepsUsablePointsAndDropsTheRest) {
  const std::string text = inTrack(
      "<trkpt lat=\"0\" lon=\"0\"><time>2024-06-01T08:00:00Z</time></trkpt>"  // no position
      "<trkpt lat=\"91\" lon=\"5\"><time>2024-06-01T08:00:00Z</time></trkpt>"
      "<trkpt lat=\"45\" lon=\"east\"><time>2024-06-01T08:00:00Z</time></trkpt>"
      "<trkpt lat=\"45\" lon=\"5\"><time>1969-06-01T08:00:00Z</time></trkpt>"  // untimed
      "<trkpt lat=\"45\" lon=\"5\"></trkpt>"                                   // untimed
      "<TRKPT lat=\"46\" lon=\"6\"><time>2024-06-01T08:00:00Z</time></TRKPT>"
      "<gpx:trkpt lat='47' lon = \"7\"><ele>120.5</ele><ele>9</ele><time>x</time>"
      "<time>2024-06-01T08:00:01Z</time></gpx:trkpt>"
      "<trkpt\tlat=\" -33.5 \" lon=\"+151.25\" ><ele>1e5</ele><time>2024-06-01T08:00:02Z</time></trkpt>");
  const GpxTrack track = parseGpx(text);
  ASSERT_EQ(track.length(), 2u);
  // Only the 1969 point and the one without a time element count. The three with a bad position
  // are dropped uncounted, and the upper-case TRKPT is not seen as a point at all.
  EXPECT_EQ(track.untimed, 2);
  EXPECT_EQ(track.lats, (std::vector<double>{47, -33.5}));
  EXPECT_EQ(track.lons, (std::vector<double>{7, 151.25}));
  // The first usable elevation stays and the later 9 is ignored. In the same point the time "x" is
  // unusable, so the second time element is taken.
  EXPECT_EQ(track.eles[0], 120.5);
  // An elevation of 1e5 is out of range; that costs the point its elevation, not its place in the
  // track.
  EXPECT_TRUE(std::isnan(track.eles[1]));
  EXPECT_EQ(track.times, (std::vector<int64_t>{kJune1At8 + 1000, kJune1At8 + 2000}));
  EXPECT_FALSE(track.truncated);
}

TEST(GpxTrackRead, NumbersIgnoreTheLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that `saved` points
  // to.
  const std::string before = saved ? saved : "C";
  // The German locale may not be installed. The test then runs with the numbers already in force,
  // and the failure message says which was used.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const GpxTrack track = parseGpx(inTrack(point("48.1", "11.5", "2024-06-01T08:00:00Z")));
  // Restored before the assertions, since a failing ASSERT leaves the function and would pass a
  // changed locale on to later tests.
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_EQ(track.length(), 1u);
  EXPECT_EQ(track.lats[0], 48.1) << (german ? "German" : "C") << " numbers";
}

TEST(GpxTrackRead, OrdersByTimeAndNumbersSegments) {
  const std::string text = "<gpx><trk><name>Ride</name><trkseg>" + point("1", "1", "2024-06-01T08:00:02Z") +
                           point("2", "2", "2024-06-01T08:00:00Z") + "</trkseg><trkseg>" +
                           point("3", "3", "2024-06-01T08:00:02Z") +
                           "</trkseg></trk><rte>"
                           "<rtept lat=\"4\" lon=\"4\"><time>2024-06-01T08:00:03Z</time></rtept></rte>"
                           "<rtept lat=\"5\" lon=\"5\"><time>2024-06-01T08:00:04Z</time></rtept></gpx>";
  const GpxTrack track = parseGpx(text);
  EXPECT_EQ(track.name, "Ride");
  EXPECT_EQ(track.lats, (std::vector<double>{2, 1, 3, 4, 5}));  // equal times stay in file order
  // trk, its two trksegs and rte take the numbers 1 to 4 as they open. The last rtept stands after
  // </rte> and still gets 4, because closing tags do not change the number.
  EXPECT_EQ(track.segments, (std::vector<int32_t>{2, 2, 3, 4, 4}));
}

// `body` is what goes between the gpx tags; an empty `name` means that the track must have none.
struct NameCase {
  std::string body;
  std::optional<std::string> name;
};

// A name counts only directly inside a trk or rte: those of the metadata, of a point, or after
// </trk> are passed over, and so is a blank one. Entities are decoded once, so "&amp;eacute;" ends
// as the text "&eacute;". An invalid UTF-8 byte turns into U+FFFD.
TEST(GpxTrackRead, TakesTheTrackNameOnly) {
  const std::string pt = point("1", "1", "2024-06-01T08:00:00Z");
  const std::string ptNamed =
      "<trkpt lat=\"1\" lon=\"1\"><name>Point</name><time>2024-06-01T08:00:00Z</time></trkpt>";
  const std::string longName(150, 'a');
  const std::vector<NameCase> cases{
      {"<metadata><name>Meta</name></metadata><trk>" + pt + "</trk>", std::nullopt},
      {"<trk>" + ptNamed + "<name>After</name></trk>", "After"},
      {"<trk><name>  </name><name> Second </name>" + pt + "</trk>", "Second"},
      {"<trk><name>Caf&amp;eacute; &lt;1&gt; &quot;x&quot; &apos;y&apos;</name>" + pt + "</trk>",
       "Caf&eacute; <1> \"x\" 'y'"},
      {"<trk><name><![CDATA[ <Alps> ]]></name>" + pt + "</trk>", "<Alps>"},
      {"<trk><name>" + longName + "</name>" + pt + "</trk>", std::string(100, 'a')},
      // 99 units and then a pair: the pair is not split.
      {"<trk><name>" + std::string(99, 'b') + "\xF0\x9F\x98\x80</name>" + pt + "</trk>",
       std::string(99, 'b')},
      {"<trk><name>Bad \xC3 byte</name>" + pt + "</trk>", "Bad \xEF\xBF\xBD byte"},
      {"<trk></trk><name>Outside</name><trk>" + pt + "</trk>", std::nullopt},
      {"<trk><!-- <name>Hidden</name> --><na<!-- x -->me>Shown</name>" + pt + "</trk>", "Shown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseGpx("<gpx>" + c.body + "</gpx>").name, c.name) << c.body;
}

// Point 2 lies in a closed comment and is gone. Point 3 has its tag split by a comment and is
// whole again once that is removed. Point 4 follows a comment that never ends, which also swallows
// the closing tags, yet the points already read remain.
TEST(GpxTrackRead, CommentsAreLeftOutAndAnOpenOneSwallowsTheRest) {
  const std::string text =
      inTrack(point("1", "1", "2024-06-01T08:00:00Z") + "<!--" + point("2", "2", "2024-06-01T08:00:01Z") +
              "-->" + "<trk<!-- split -->pt lat=\"3\" lon=\"3\"><time>2024-06-01T08:00:02Z</time>" +
              "</trkpt><!-- never closed " + point("4", "4", "2024-06-01T08:00:03Z"));
  const GpxTrack track = parseGpx(text);
  EXPECT_EQ(track.lats, (std::vector<double>{1, 3}));
}

TEST(GpxTrackRead, StopsAtThePointCap) {
  // The app's cap is half a million points; a smaller one reads the same way in a fraction of the time.
  constexpr size_t cap = 3'000;
  std::string text = "<gpx><trk><trkseg>";
  // Each point written below is 64 characters long, which also fits the buffer of 96 with its end
  // mark.
  text.reserve(cap * 64);
  char buffer[96];
  // Runs to `cap` inclusive, one point too many: exactly `cap` points would fill the track without
  // setting `truncated`.
  for (size_t i = 0; i <= cap; ++i) {
    // Times run backwards so the cap keeps the first points read, not the earliest.
    const int s = static_cast<int>(cap - i);
    std::snprintf(buffer, sizeof buffer,
                  "<trkpt lat=\"1\" lon=\"2\"><time>2024-01-%02dT%02d:%02d:%02dZ</time></trkpt>",
                  1 + s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
    text += buffer;
  }
  text += "</trkseg></trk></gpx>";
  const GpxTrack track = parseGpx(text, cap);
  EXPECT_EQ(track.length(), cap);
  EXPECT_TRUE(track.truncated);
  // Under the app's own cap the same text is read whole.
  EXPECT_FALSE(parseGpx(text).truncated);
  EXPECT_TRUE(std::is_sorted(track.times.begin(), track.times.end()));
  // The point at 00:00:00 of the first day came last and was left out.
  EXPECT_EQ(track.startMs(), 1704067200000 + 1000);
}

// Each test gets a directory of its own making, removed again afterwards with all that was written
// to it.
class GpxFile : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side from sharing files.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("gpx_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before anyone reads it. Binary mode keeps line ends, and thus the size, as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The message of the GpxProblem, or an empty string when the file was read. Other exceptions go
  // on to the test.
  static std::string problemOf(const std::string& path) {
    try {
      readTrackFile(path);
    } catch (const GpxProblem& problem) {
      return problem.message();
    }
    return "";
  }
};

TEST_F(GpxFile, NamesTheTrackAndTellsWhatIsWrong) {
  const std::string body = inTrack(point("1", "1", "2024-06-01T08:00:00Z"));
  // Without a name of its own the track takes the file's, less the extension.
  EXPECT_EQ(readTrackFile(write("Morning ride.gpx", body)).name, "Morning ride");
  EXPECT_EQ(readTrackFile(write("a.gpx", "<gpx><trk><name>Own</name>" +
                                             point("1", "1", "2024-06-01T08:00:00Z") + "</trk></gpx>"))
                .name,
            "Own");
  EXPECT_EQ(problemOf(write("waypoints.gpx", "<gpx><wpt lat=\"1\" lon=\"1\"/></gpx>")),
            "This is not a GPX file with a track.");
  // A point with a position but no time gives a different message from a file without track
  // points, such as the one with only a waypoint.
  EXPECT_EQ(problemOf(write("untimed.gpx", inTrack("<trkpt lat=\"1\" lon=\"1\"/>"))),
            "This track has no times, so nothing can be matched to it.");
  // A missing file is a file-system error and not a GpxProblem, so callers have to expect both
  // kinds.
  EXPECT_THROW(readTrackFile((dir_ / "missing.gpx").string()), std::filesystem::filesystem_error);
}

TEST_F(GpxFile, ReadsUpTo64MiBAndRefusesOneByteMore) {
  std::string body = inTrack(point("1", "1", "2024-06-01T08:00:00Z"));
  // Blanks after the closing gpx tag bring the file to exactly 67108864 bytes without touching its
  // one point, so only the size decides. The limit itself is still accepted.
  body.resize(kGpxMaxFileBytes, ' ');
  EXPECT_EQ(readTrackFile(write("exact.gpx", body)).track->length(), 1u);
  body.push_back(' ');
  EXPECT_EQ(problemOf(write("over.gpx", body)), "This file is larger than 64 MB.");
}

}  // namespace ombrel::geotag::track_test
