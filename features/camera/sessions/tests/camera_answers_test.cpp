/*
 * Feeds literal camera answers to the parsers and compares the entries, files, names and dates
 * they return, without any network. The cases follow the camera families, OM, GoPro, Ricoh and
 * PTP, and end with URL escaping and media extensions. Many inputs are deliberately malformed, to
 * fix whether a bad item is dropped, kept without a date or refused.
 */
#include "features/camera/sessions/camera_answers.h"

#include <gtest/gtest.h>

namespace ombrel::camera::answers_test {

using media::LocalDateTime;

// Of twelve lines two survive. The others have no fields, a deep path, a space, percent sign or
// colon in a name, a leading dot, a field too few, a size that is not a number or one too large to
// hold.
TEST(OmList, KeepsSafeLinesAndReadsTheirFields) {
  auto entries = parseOmList(
      "VER_100\r\n"
      "/DCIM/100OLYMP,P1010001.JPG,512,0,22629,14597\n"
      "/DCIM/100OLYMP,A,B.JPG,7,0,0,3\n"
      "\n"
      "/DCIM/a/b/c/d/e,X.JPG,1,0,0,0\n"
      "/DCIM/100 OLY,X.JPG,1,0,0,0\n"
      "/DCIM/100OLYMP,X%.JPG,1,0,0,0\n"
      "/DCIM/100OLYMP,X:Y.JPG,1,0,0,0\n"
      "/DCIM/100OLYMP,.hidden,1,0,0,0\n"
      "/DCIM/100OLYMP,X.JPG,1,0,0\n"
      "/DCIM/100OLYMP,X.JPG,big,0,0,0\n"
      "/DCIM/100OLYMP,X.JPG,99999999999999999999,0,0,0\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (OmEntry{"/DCIM/100OLYMP", "P1010001.JPG", 512, 0, 22629, 14597}));
  // The comma belongs to the name; the four numbers after it are still read correctly.
  EXPECT_EQ(entries[1].name, "A,B.JPG");

  CameraFile file = cameraFileFromOmEntry(entries[0]);
  EXPECT_EQ(file.stamp, "22629|14597");
  // The date sits above the 16 time bits, so sorting by order sorts by date and then time.
  EXPECT_EQ(file.order, (int64_t{22629} << 16) | 14597);
  // 22629 is 44·512 + 3·32 + 5, giving 1980 + 44, March 5. 14597 is 7·2048 + 8·32 + 5, giving
  // 07:08 and five two-second steps.
  EXPECT_EQ(file.takenAt, (LocalDateTime{2024, 3, 5, 7, 8, 10, 0}));

  CameraFile undated = cameraFileFromOmEntry(entries[1]);
  // Date 0 has month 0, so there is no capture time, yet stamp and order still carry the raw
  // numbers.
  EXPECT_EQ(undated.stamp, "0|3");
  EXPECT_EQ(undated.order, 3);
  EXPECT_FALSE(undated.takenAt);
}

TEST(OmList, PackedTimesRollOverAndRefuseImpossibleFields) {
  // 2024-01-31 23:59:58 plus one more two-second step is the next day.
  int date = (44 << 9) | (1 << 5) | 31;
  EXPECT_EQ(packedDateTime(date, (23 << 11) | (59 << 5) | 30), (LocalDateTime{2024, 2, 1, 0, 0, 0, 0}));
  // February 31 rolls over: 2024 has 29 days in February, which leaves March 2. Month 13, day 0,
  // hour 24 (0xC000 >> 11) and minute 60 are refused instead.
  EXPECT_EQ(packedDateTime((44 << 9) | (2 << 5) | 31, 0), (LocalDateTime{2024, 3, 2, 0, 0, 0, 0}));
  EXPECT_FALSE(packedDateTime((44 << 9) | (13 << 5) | 1, 0));
  EXPECT_FALSE(packedDateTime((44 << 9) | (1 << 5), 0));
  EXPECT_FALSE(packedDateTime(date, 0xC000));
  EXPECT_FALSE(packedDateTime(date, 60 << 5));
}

TEST(OmAnswers, CameraInfoAndCommandNames) {
  EXPECT_EQ(omCameraInfo("<caminfo><model> OM-1 </model><Serial1></Serial1></caminfo>"),
            (CameraInfo{"OM-1", std::nullopt}));
  // The first model element holds another tag, so the search goes on to the next one.
  EXPECT_EQ(omTag("<model>a<b></model><model>TG-7</model>", "model"), "TG-7");
  EXPECT_EQ(omCommandNames("<cgi name=\"exec_erase\"><cgi name=\"bad-name\"><cgi name=\"get_imglist\">"),
            (std::set<std::string>{"exec_erase", "get_imglist"}));
  EXPECT_EQ(latin1Text(toBytes("\xe9")), "\xc3\xa9");
}

TEST(GoProAnswers, ListsEntriesAndExpandsGroups) {
  Json answer = Json::parse(R"({"media":[{"d":"100GOPRO","fs":[
      {"n":"GOPR0001.JPG","s":"2048","cre":"1700000000"},
      {"n":"G0010001.JPG","s":9,"mod":1700000100,"g":"1","b":1,"l":4,"m":["3"]},
      {"n":"GOPR0002.LRV","s":1},
      {"n":"bad/name.JPG","s":1},
      {"n":"GOPR0003.MP4"}]},
    {"d":"a/b","fs":[{"n":"X.JPG","s":1}]},
    {"fs":[]}]})");
  // The group runs from 1 to 4 with 3 listed as missing, which leaves 1, 2 and 4. Their size is
  // -1, because the entry's own size is not taken over for the members. The LRV file, the name
  // with a slash, the entry without a size and the two unusable folders are left out.
  auto files = goProFiles(answer);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& file : *files)
    names.push_back(file.name + ":" + std::to_string(file.size));
  EXPECT_EQ(names, (std::vector<std::string>{"GOPR0001.JPG:2048", "G0010001.JPG:-1", "G0010002.JPG:-1",
                                             "G0010004.JPG:-1"}));
  EXPECT_EQ((*files)[0].stamp, "1700000000");
  // The seconds are read as UTC clock time.
  EXPECT_EQ((*files)[0].takenAt, (LocalDateTime{2023, 11, 14, 22, 13, 20, 0}));
  EXPECT_EQ((*files)[1].order, 1700000100);
  EXPECT_FALSE(goProFiles(Json::parse(R"({"files":[]})")));

  struct Case {
    const char* entry;
    size_t count;
  };
  // A count of 1 means the entry stayed a single file. That happens for a reversed range, a
  // missing group, a start that is not a number and a range of 10001; a range of 10000 is still
  // expanded.
  const Case cases[] = {
      {R"({"g":1,"b":4,"l":1})", 1}, {R"({"g":1,"b":1,"l":10001})", 1}, {R"({"g":1,"b":1,"l":10000})", 10000},
      {R"({"b":1,"l":3})", 1},       {R"({"g":1,"b":"x","l":3})", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(goProGroupFiles(Json::parse(c.entry), "G0010001.JPG", 5).size(), c.count) << c.entry;
  // The name has no digits to count up, so it cannot be expanded.
  EXPECT_EQ(goProGroupFiles(Json::parse(R"({"g":1,"b":1,"l":3})"), "ABC.JPG", 5).size(), 1u);
}

TEST(GoProAnswers, EndlessGroupsStopTheListing) {
  Json entries = Json::array();
  // Numbers 0 to 9999 make 10,000 files per entry, so 101 entries make 1,010,000. LRV files are
  // left out of listings, yet they count towards the limit here.
  for (int i = 0; i < 101; ++i)
    entries.push_back({{"n", "G0010001.LRV"}, {"s", 1}, {"g", 1}, {"b", 0}, {"l", 9999}});
  Json answer = {{"media", {{{"d", "100GOPRO"}, {"fs", entries}}}}};
  try {
    goProFiles(answer);
    FAIL() << "a listing past a million files";
  } catch (const CameraLinkError& error) {
    EXPECT_EQ(error.kind(), "no_list");
    EXPECT_EQ(error.message(), "The camera did not show its card. Is a card in it?");
  }
}

TEST(GoProAnswers, ModelNames) {
  // Both the nested and the flat layout are read. "GoPro" goes in front of a HERO model but not in
  // front of "Max", and a blank model gives no info.
  EXPECT_EQ(goProInfo(Json::parse(R"({"info":{"model_name":"HERO12 Black","serial_number":" C1 "}})")),
            (CameraInfo{"GoPro HERO12 Black", "C1"}));
  EXPECT_EQ(goProInfo(Json::parse(R"({"model_name":"Max"})")), (CameraInfo{"Max", std::nullopt}));
  EXPECT_FALSE(goProInfo(Json::parse(R"({"info":{"model_name":"  "}})")));
}

TEST(RicohAnswers, FilesAndDates) {
  auto candidates = ricohCandidates(Json::parse(
      R"({"dirs":[{"name":"100RICOH","files":["R0001.JPG","R0002.DNG",".x.JPG","notes.txt",7]},{"name":"a/b","files":["Y.JPG"]}]})"));
  ASSERT_TRUE(candidates);
  // The hidden file, the text file, the number and the folder with a slash are dropped.
  EXPECT_EQ(candidates->size(), 2u);
  auto file =
      ricohFile("100RICOH", "R0001.JPG", Json::parse(R"({"size":"12","datetime":"2024-03-05T07:08:09"})"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 12);
  EXPECT_EQ(file->takenAt, (LocalDateTime{2024, 3, 5, 7, 8, 9, 0}));
  EXPECT_EQ(file->order, media::localToEpochMs(*file->takenAt));
  // An unreadable date does not cost the file: the raw text stays as its stamp and the order is 0.
  // A missing size does cost it.
  auto undated = ricohFile("100RICOH", "R0002.DNG", Json::parse(R"({"size":3,"datetime":"soon"})"));
  ASSERT_TRUE(undated);
  EXPECT_EQ(undated->stamp, "soon");
  EXPECT_EQ(undated->order, 0);
  EXPECT_FALSE(ricohFile("100RICOH", "R0003.JPG", std::nullopt));
  EXPECT_FALSE(ricohFile("100RICOH", "R0003.JPG", Json::parse(R"({"datetime":"2024-03-05"})")));

  // The offset is taken off to reach UTC, 07:08 becoming 06:08, and the fraction is dropped.
  EXPECT_EQ(isoLocalDateTime("2024-03-05T07:08:09.5+01:00"), (LocalDateTime{2024, 3, 5, 6, 8, 9, 0}));
  EXPECT_EQ(isoLocalDateTime("2024-03-05T00:30:00Z"), (LocalDateTime{2024, 3, 5, 0, 30, 0, 0}));
  EXPECT_EQ(isoLocalDateTime("20240305 070809"), (LocalDateTime{2024, 3, 5, 7, 8, 9, 0}));
  // Unlike the packed OM dates, an impossible day is refused here rather than rolled over.
  EXPECT_FALSE(isoLocalDateTime("2024-02-30T00:00:00"));
}

TEST(PtpNames, MakerInFrontUnlessTheModelHoldsIt) {
  // Just the first word of the maker is used, and it is not repeated when the model already has
  // it.
  EXPECT_EQ(ptpCameraName("Nikon Corporation", "Z 6_2"), "Nikon Z 6_2");
  EXPECT_EQ(ptpCameraName("Canon Inc.", "Canon EOS R6"), "Canon EOS R6");
  EXPECT_EQ(ptpCameraName("  ", " X-T5 "), "X-T5");
  EXPECT_FALSE(ptpCameraName("Sony", "  "));
  EXPECT_EQ(ptpDateStamp(LocalDateTime{2024, 3, 5, 7, 8, 9, 0}), "20240305T070809");
}

TEST(CameraNames, EncodingChangesOnlyWhatWouldChangeTheUrl) {
  // Slashes stay as they are in both encoders.
  EXPECT_EQ(encodeCameraQueryValue("/DCIM/100OLYMP/P1010001.JPG"), "/DCIM/100OLYMP/P1010001.JPG");
  EXPECT_EQ(encodeCameraQueryValue("100GOPRO/A&B=C+D #1.JPG"), "100GOPRO/A%26B%3DC%2BD%20%231.JPG");
  EXPECT_EQ(encodeCameraPath("/DCIM/100OLYMP/A B?.JPG"), "/DCIM/100OLYMP/A%20B%3F.JPG");
  EXPECT_EQ(encodeCameraPath("100GOPRO/GOPR0001.MP4"), "100GOPRO/GOPR0001.MP4");

  CameraFile upper{.name = "IMG.JPG"};
  CameraFile none{.name = "README"};
  EXPECT_TRUE(isCameraMediaExtension(upper.extension()));
  EXPECT_EQ(none.extension(), "");
  EXPECT_FALSE(isCameraMediaExtension("txt"));
}

}  // namespace ombrel::camera::answers_test
