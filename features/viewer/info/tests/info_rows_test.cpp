/*
 * Checks how the stored details of one file turn into the rows of the info panel. Most tests start
 * from storedPhoto(), change a few fields, wrap the result with inputOf() and hand it to
 * buildInfoLayout(), then look rows up by kind in the facts, technical or right part of the
 * layout. The helpers that write single texts are also called directly. Layouts are built anew
 * after a change, so a test can switch one flag and compare. The C locale is process-wide, so the
 * test that changes it puts it back.
 */
#include "features/viewer/info/info_rows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <clocale>

namespace ombrel::viewer {
namespace {

using sync::db::CaptureSource;
using sync::db::FileDetails;

// A stored photo this app may write: 4032 × 3024, 3.1 MB, taken 14 Nov 2023 22:13:20 UTC.
FileDetails storedPhoto() {
  FileDetails d;
  d.fileName = "IMG_0042.JPG";
  d.mime = "image/jpeg";
  d.sizeBytes = 3'100'000;
  // Shown and stored size start out equal. They are separate because sizeText() prints the shown
  // one, while the edited row quotes the stored one as the original; EditedAndMergedPhotos sets
  // them apart to prove it.
  d.width = d.storedWidth = 4032;
  d.height = d.storedHeight = 3024;
  d.captureMs = 1'700'000'000'000;
  d.tzOffsetMin = 60;
  d.metaWritable = true;
  return d;
}

InfoInput inputOf(FileDetails details) {
  InfoInput input;
  input.fileId = "f";
  input.details = std::move(details);
  // Rows and actions that lead out of the panel, such as other places and the map, need this.
  // Several tests switch it off.
  input.canLeave = true;
  return input;
}

// A copy: the layouts are temporaries.
std::optional<InfoRow> rowOf(const std::vector<InfoRow>& rows, const std::string& kind) {
  for (const auto& row : rows)
    if (row.kind == kind) return row;
  return std::nullopt;
}

std::vector<std::string> actionNames(const InfoRow& row) {
  std::vector<std::string> names;
  for (const auto& action : row.actions)
    names.push_back(action.name);
  return names;
}

TEST(InfoRows, ZonesAndTheWallClockWhereThePhotoWasTaken) {
  struct Case {
    std::optional<int64_t> offset;
    std::string zone;
    std::string title;
    std::string time;
  };
  const int64_t ms = 1'700'000'000'000;  // Tue 14 Nov 2023 22:13:20 UTC
  // 22:13:20 minus 5:30 is 16:43:20 on the same day; plus 12:45 it is 34:58:20, so 10:58:20 on
  // Wednesday. The title has to follow the shifted day, not the UTC one.
  for (const auto& c : std::vector<Case>{
           {-330, "UTC-05:30", "Tuesday, 14 November 2023", "16:43:20 · UTC-05:30"},
           {0, "UTC+00:00", "Tuesday, 14 November 2023", "22:13:20 · UTC+00:00"},
           {120, "UTC+02:00", "Wednesday, 15 November 2023", "00:13:20 · UTC+02:00"},
           {765, "UTC+12:45", "Wednesday, 15 November 2023", "10:58:20 · UTC+12:45"},
       }) {
    EXPECT_EQ(zoneText(c.offset), c.zone);
    EXPECT_EQ(infoDateTitle(ms, c.offset), c.title) << c.zone;
    EXPECT_EQ(infoTimeLine(ms, c.offset), c.time) << c.zone;
  }
  // No offset: the device's own date and time.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  // A missing offset is not the same as offset 0, which is a known zone and prints as UTC+00:00.
  EXPECT_EQ(zoneText(std::nullopt), "device time, zone unknown");
  // The expected text is worked out in the machine's own zone, so the check holds wherever the
  // test runs. QLocale::c() keeps the day and month names English.
  EXPECT_EQ(infoDateTitle(ms, std::nullopt),
            QLocale::c().toString(local, QStringLiteral("dddd, d MMMM yyyy")).toStdString());
  EXPECT_EQ(infoTimeLine(ms, std::nullopt),
            QLocale::c().toString(local, QStringLiteral("HH:mm:ss")).toStdString() +
                " · device time, zone unknown");
}

TEST(InfoRows, TheDateRowSaysHowTheDateWasFoundAndOffersAChangeWhenWritable) {
  struct Case {
    std::optional<CaptureSource> source;
    std::optional<std::string> line;
  };
  // A line appears only where the date is guessed, estimated, taken from a chat or set by hand.
  // Dates read from the file, its name or a sidecar stay without one, as does a file with no known
  // source.
  for (const auto& c :
       std::vector<Case>{{std::nullopt, std::nullopt},
                         {CaptureSource::exif, std::nullopt},
                         {CaptureSource::video, std::nullopt},
                         {CaptureSource::filename, std::nullopt},
                         {CaptureSource::sidecar, std::nullopt},
                         {CaptureSource::fileMtime, "Guessed from the file timestamp"},
                         {CaptureSource::importTime, "Guessed from the import time"},
                         {CaptureSource::estimated, "Estimated from the photos around it"},
                         {CaptureSource::message, "When it was sent in a chat, taken then or before"},
                         {CaptureSource::manual, "Set by hand"}}) {
    EXPECT_EQ(captureSourceLine(c.source), c.line);
  }
  FileDetails d = storedPhoto();
  d.captureSource = CaptureSource::manual;
  // Named, not a temporary: date below is a reference into layout.facts and would dangle
  // otherwise.
  auto layout = buildInfoLayout(inputOf(d));
  const InfoRow& date = layout.facts.front();
  EXPECT_EQ(date.kind, "date");
  EXPECT_EQ(date.title, "Tuesday, 14 November 2023");
  EXPECT_EQ(date.subtitle, "23:13:20 · UTC+01:00\nSet by hand");
  ASSERT_EQ(date.actions.size(), 1u);
  EXPECT_EQ(date.actions[0].label, "Change the date (D)");

  d.metaWritable = false;
  EXPECT_TRUE(buildInfoLayout(inputOf(d)).facts.front().actions.empty());
}

TEST(InfoRows, ExposureApertureFocalLengthAndIso) {
  struct Case {
    std::optional<double> f;
    std::optional<double> t;
    std::optional<int64_t> iso;
    std::optional<double> focal;
    std::string text;
  };
  // Parts with no value are skipped together with their separator. Among these cases, times up to
  // 0.25 s appear as a fraction, 1 / 0.004 = 250, while 0.5 s and longer are written as seconds.
  // Zero and negative times leave no text.
  for (const auto& c : std::vector<Case>{
           {2.0, 0.004, 100, 26.0, "f/2 · 1/250 s · ISO 100 · 26 mm"},
           {1.8, 0.25, std::nullopt, 4.2, "f/1.8 · 1/4 s · 4.2 mm"},
           {std::nullopt, 0.5, std::nullopt, std::nullopt, "0.5 s"},
           {std::nullopt, 2.0, 3200, std::nullopt, "2 s · ISO 3200"},
           {std::nullopt, 0.0, std::nullopt, std::nullopt, ""},
           {std::nullopt, -1.0, std::nullopt, std::nullopt, ""},
           {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
       }) {
    FileDetails d = storedPhoto();
    d.fNumber = c.f;
    d.exposureSeconds = c.t;
    d.iso = c.iso;
    d.focalMm = c.focal;
    EXPECT_EQ(exposureText(d), c.text);
  }
  EXPECT_EQ(gearNumber(2.0), "2");
  EXPECT_EQ(gearNumber(1.8), "1.8");
  EXPECT_EQ(gearNumber(0.5), "0.5");
}

// The panel's decimals keep their point where the C library's locale writes a comma.
TEST(InfoRows, DecimalsKeepTheirPointUnderAGermanLocale) {
  // A null locale only asks for the current name. It is copied into a string because the next
  // setlocale() call may overwrite the buffer it points to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // If the locale is not installed, setlocale() returns null and changes nothing. The test then
  // fails here instead of passing under the old locale, and there is nothing to restore.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (locales-all)";
  // Both texts are made while the comma locale is active and compared only after the old one is
  // back, so a failed check cannot leave later tests under it.
  const std::string gear = gearNumber(1.8);
  const std::string coordinates = coordinatesText(48.85837, 2.294481);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(gear, "1.8");
  EXPECT_EQ(coordinates, "48.85837, 2.29448");
}

TEST(InfoRows, CameraNamesTheMakeOnceAndTheLensAfterIt) {
  struct Case {
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> lens;
    std::string text;
  };
  // The make is left out when the model already starts with it, in whatever letter case, as in the
  // second and fourth rows. In the third the model shares only the first word of the make, so both
  // are kept and the word appears twice. Outer spaces are dropped, and a name made of spaces
  // counts as missing.
  for (const auto& c : std::vector<Case>{
           {"Apple", "iPhone 13", "iPhone 13 back camera 5.1mm f/1.6",
            "Apple iPhone 13 · iPhone 13 back camera 5.1mm f/1.6"},
           {"Canon", "Canon EOS R5", std::nullopt, "Canon EOS R5"},
           {"NIKON CORPORATION", "NIKON D750", std::nullopt, "NIKON CORPORATION NIKON D750"},
           {"SONY", "sony ILCE-7M3", std::nullopt, "sony ILCE-7M3"},
           {std::nullopt, "X100V", std::nullopt, "X100V"},
           {" Fujifilm ", std::nullopt, std::nullopt, "Fujifilm"},
           {std::nullopt, std::nullopt, "XF23mm", "XF23mm"},
           {std::nullopt, std::nullopt, std::nullopt, ""},
           {"  ", " ", std::nullopt, ""},
       }) {
    FileDetails d = storedPhoto();
    d.cameraMake = c.make;
    d.cameraModel = c.model;
    d.lensModel = c.lens;
    EXPECT_EQ(cameraText(d), c.text);
  }
  // No camera: no row.
  FileDetails d = storedPhoto();
  EXPECT_FALSE(rowOf(buildInfoLayout(inputOf(d)).technical, "camera"));
}

TEST(InfoRows, SizesOfPhotosAndVideos) {
  FileDetails d = storedPhoto();
  // 4032 × 3024 is 12,192,768 pixels, so 12.2 MP. Byte sizes count in thousands: 3,100,000 bytes
  // are 3.1 MB, not 2.96.
  EXPECT_EQ(sizeText(d), "4032 × 3024 · 12.2 MP · 3.1 MB · image/jpeg");
  // A size of 0 × 0 drops both the dimensions and the megapixels, not just one.
  d.width = d.height = 0;
  d.sizeBytes = 740'000;
  EXPECT_EQ(sizeText(d), "740 kB · image/jpeg");

  FileDetails video = storedPhoto();
  video.mime = "video/mp4";
  video.width = 1920;
  video.height = 1080;
  video.sizeBytes = 48'000'000;
  video.durationMs = 75'000;
  EXPECT_EQ(sizeText(video), "1920 × 1080 · 2.1 MP · 48 MB · 1:15 · video/mp4");
  auto layout = buildInfoLayout(inputOf(video));
  std::optional<InfoRow> size = rowOf(layout.technical, "size");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->icon, "videocam");
  EXPECT_TRUE(size->dense);
  EXPECT_EQ(rowOf(buildInfoLayout(inputOf(storedPhoto())).technical, "size")->icon, "photo");
  EXPECT_EQ(rowOf(layout.technical, "fileName")->title, "IMG_0042.JPG");
}

TEST(InfoRows, ThePlaceRowShowsCoordinatesAltitudeAndWhereItCanLead) {
  FileDetails d = storedPhoto();
  EXPECT_FALSE(rowOf(buildInfoLayout(inputOf(d)).facts, "place"));
  d.lat = 48.858370;
  EXPECT_FALSE(rowOf(buildInfoLayout(inputOf(d)).facts, "place"));
  d.lon = 2.294481;
  d.alt = 35.6;

  InfoInput input = inputOf(d);
  // One of three conditions for showOnMap; the others are canLeave, set by inputOf(), and
  // coordinates other than 0, 0. copyCoordinates needs none of them.
  input.mapAvailable = true;
  std::optional<InfoRow> place = rowOf(buildInfoLayout(input).facts, "place");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->title, "48.85837, 2.29448");
  EXPECT_EQ(place->subtitle, "36 m altitude");
  EXPECT_EQ(actionNames(*place), (std::vector<std::string>{"copyCoordinates", "showOnMap"}));

  // A place name takes the title; the coordinates move below it.
  input.placeLabel = "Paris, France";
  place = rowOf(buildInfoLayout(input).facts, "place");
  EXPECT_EQ(place->title, "Paris, France");
  EXPECT_EQ(place->subtitle, "48.85837, 2.29448 · 36 m altitude");

  // 0, 0 is no real place; without a way to leave, or without a map, no map either.
  input.details.lat = 0;
  input.details.lon = 0;
  input.details.alt.reset();
  input.placeLabel.reset();
  // The row itself stays for 0, 0 and prints the numbers; only the map action goes. With the
  // altitude and the label reset, the subtitle is empty.
  place = rowOf(buildInfoLayout(input).facts, "place");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->title, "0.00000, 0.00000");
  EXPECT_EQ(place->subtitle, "");
  EXPECT_EQ(actionNames(*place), std::vector<std::string>{"copyCoordinates"});
  // Real coordinates again, so that the missing map action below comes from canLeave and
  // mapAvailable alone.
  input.details.lat = -33.8568;
  input.details.lon = 151.2153;
  input.canLeave = false;
  EXPECT_EQ(actionNames(*rowOf(buildInfoLayout(input).facts, "place")),
            std::vector<std::string>{"copyCoordinates"});
  input.canLeave = true;
  input.mapAvailable = false;
  EXPECT_EQ(actionNames(*rowOf(buildInfoLayout(input).facts, "place")),
            std::vector<std::string>{"copyCoordinates"});
}

TEST(InfoRows, AlbumChipsAreSortedByNameWithTheirPaths) {
  FileDetails d = storedPhoto();
  // c9 below is not in this list, so its chip must not appear even though the collection is known.
  d.collectionIds = {"c1", "c2", "c3", "c4"};
  InfoInput input = inputOf(d);
  input.albumsAvailable = true;
  // Names are trimmed, and an empty one falls back to a title for its type, as in
  // collectionTitle(): c3 becomes "Album" and c2 "Device folder".
  input.collections = {{"c1", "album", "  zebra ", std::nullopt},
                       {"c2", "source", "", "Pictures"},
                       {"c3", "album", "", std::nullopt},
                       {"c9", "album", "Not holding it", std::nullopt},
                       {"c4", "album", "beach", "Trips / 2023"}};
  std::optional<InfoRow> albums = rowOf(buildInfoLayout(input).facts, "albums");
  ASSERT_TRUE(albums);
  EXPECT_TRUE(albums->chipsAct);
  // Sorted by the shown name without regard to case: a plain byte order would put "Device folder"
  // before "beach". The ids stay with their chips through the sort.
  std::vector<InfoChip> expected{{"c3", "Album", std::nullopt},
                                 {"c4", "beach", "Trips / 2023"},
                                 {"c2", "Device folder", "Pictures"},
                                 {"c1", "zebra", std::nullopt}};
  EXPECT_EQ(albums->chips, expected);
  // In the hidden items, or without album pages, the chips only name.
  input.canLeave = false;
  EXPECT_FALSE(rowOf(buildInfoLayout(input).facts, "albums")->chipsAct);
  input.canLeave = true;
  input.albumsAvailable = false;
  EXPECT_FALSE(rowOf(buildInfoLayout(input).facts, "albums")->chipsAct);
  input.details.collectionIds.clear();
  EXPECT_FALSE(rowOf(buildInfoLayout(input).facts, "albums"));
}

TEST(InfoRows, OtherPlacesShowOnlyWhereThePanelMayLead) {
  FileDetails d = storedPhoto();
  d.lat = 1;
  d.lon = 2;
  d.collectionIds = {"c1"};
  InfoInput input = inputOf(d);
  input.collections = {{"c1", "album", "Trip", std::nullopt}};
  input.places = {{"photos", "In Photos", std::nullopt}, {"day", "That day, 14 Nov 2023", std::nullopt}};
  auto layout = buildInfoLayout(input);
  std::vector<std::string> kinds;
  for (const auto& row : layout.facts)
    kinds.push_back(row.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"date", "place", "places", "albums"}));
  EXPECT_TRUE(rowOf(layout.facts, "places")->chipsAct);
  EXPECT_EQ(rowOf(layout.facts, "places")->chips, input.places);
  // Unlike the albums row, whose chips merely stop acting, this row is dropped when the panel
  // cannot lead away.
  input.canLeave = false;
  EXPECT_FALSE(rowOf(buildInfoLayout(input).facts, "places"));
}

TEST(InfoRows, APendingFileIsReadOnlyWithoutDateActionOrEdits) {
  FileDetails d = storedPhoto();
  d.pending = true;
  d.metaWritable = false;
  d.caption = "Sunset";
  d.edit = media::PhotoEdit(Json{{"crop", 1}});
  InfoInput input = inputOf(d);
  input.editorAvailable = true;
  // The run includes "f", the id from inputOf(), so the burst row is not missing merely because
  // the file is not a frame.
  input.burstFrames = std::vector<std::string>{"e", "f", "a"};
  input.merge = MergeMark{3, false};
  auto layout = buildInfoLayout(input);
  ASSERT_TRUE(layout.notice);
  EXPECT_EQ(layout.notice->title, "Waiting to upload");
  EXPECT_EQ(layout.notice->subtitle,
            "This is the copy on this device. You can edit it once it is in the library.");
  EXPECT_TRUE(layout.facts.front().actions.empty());
  EXPECT_FALSE(layout.editor);
  EXPECT_FALSE(rowOf(layout.right, "burst"));
  std::optional<InfoRow> edited = rowOf(layout.right, "edited");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->title, "Edited");
  EXPECT_TRUE(edited->actions.empty());
  EXPECT_EQ(rowOf(layout.right, "caption")->title, "Sunset");
}

TEST(InfoRows, AFileANewerAppWroteIsLocked) {
  FileDetails d = storedPhoto();
  // Read-only while not pending is what selects the lock notice instead of the upload one.
  d.metaWritable = false;
  d.rating = 4;
  d.tags = {"beach", "family"};
  InfoInput input = inputOf(d);
  input.editorAvailable = true;
  auto layout = buildInfoLayout(input);
  ASSERT_TRUE(layout.notice);
  EXPECT_EQ(layout.notice->icon, "lock");
  EXPECT_EQ(layout.notice->title, "A newer version of the app wrote this item");
  EXPECT_EQ(layout.notice->subtitle, "Update the app to edit it.");
  EXPECT_TRUE(layout.facts.front().actions.empty());
  EXPECT_FALSE(layout.editor);
  EXPECT_TRUE(layout.showRight);
  EXPECT_EQ(rowOf(layout.right, "rating")->title, "4 of 5 stars");
  EXPECT_EQ(rowOf(layout.right, "tags")->title, "beach, family");
  EXPECT_FALSE(rowOf(layout.right, "caption"));
}

TEST(InfoRows, TheRightColumnOfAPlainReadOnlyFileIsLeftOut) {
  FileDetails d = storedPhoto();
  d.metaWritable = false;
  d.caption = "";
  EXPECT_FALSE(buildInfoLayout(inputOf(d)).showRight);
  d.quarterTurns = 1;
  EXPECT_TRUE(buildInfoLayout(inputOf(d)).showRight);
  // A writable file always has its editor.
  auto writable = buildInfoLayout(inputOf(storedPhoto()));
  EXPECT_TRUE(writable.showRight);
  // Not the same as editorAvailable, which inputOf() leaves alone and which governs the "edit"
  // action of the edited row.
  EXPECT_TRUE(writable.editor);
  EXPECT_TRUE(writable.right.empty());
}

TEST(InfoRows, EditedAndMergedPhotos) {
  FileDetails d = storedPhoto();
  d.edit = media::PhotoEdit(Json{{"crop", 1}});
  d.width = 3000;
  d.height = 2000;
  InfoInput input = inputOf(d);
  input.editDescription = "Light adjusted, cropped";
  input.editorAvailable = true;
  std::optional<InfoRow> edited = rowOf(buildInfoLayout(input).right, "edited");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->icon, "tune");
  EXPECT_EQ(edited->subtitle, "Light adjusted, cropped\nThe original, 4032 × 3024, is kept as it is");
  EXPECT_EQ(actionNames(*edited), (std::vector<std::string>{"edit", "resetEdit"}));

  // No editor in this build, a trashed file, a newer edit or a video: no "Edit".
  input.editorAvailable = false;
  EXPECT_EQ(actionNames(*rowOf(buildInfoLayout(input).right, "edited")),
            std::vector<std::string>{"resetEdit"});
  input.editorAvailable = true;
  input.trashed = true;
  EXPECT_EQ(actionNames(*rowOf(buildInfoLayout(input).right, "edited")),
            std::vector<std::string>{"resetEdit"});
  input.trashed = false;
  input.details.editFromNewerVersion = true;
  EXPECT_EQ(actionNames(*rowOf(buildInfoLayout(input).right, "edited")),
            std::vector<std::string>{"resetEdit"});

  // A merged photo without an edit: the merge is the title, with no subtitle.
  InfoInput merged = inputOf(storedPhoto());
  merged.merge = MergeMark{3, false};
  edited = rowOf(buildInfoLayout(merged).right, "edited");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->title, "Merged from 3 frames");
  EXPECT_EQ(edited->icon, "layers");
  EXPECT_EQ(edited->subtitle, "");
  merged.merge = MergeMark{1, true};
  EXPECT_EQ(rowOf(buildInfoLayout(merged).right, "edited")->title,
            "Merged from 1 frame of different exposures");
  // Turned and merged: both in the subtitle.
  merged.details.quarterTurns = 1;
  // With a turn the row is about an edit again, so the merge text moves from the title into the
  // subtitle, between the description and the line about the original.
  merged.editDescription = "Rotated";
  EXPECT_EQ(
      rowOf(buildInfoLayout(merged).right, "edited")->subtitle,
      "Rotated\nMerged from 1 frame of different exposures\nThe original, 4032 × 3024, is kept as it is");
  // A video's row facts are not read: no merge shows.
  merged.details.durationMs = 3000;
  // The turn is undone so that the merge is the only thing left that could bring the row. The type
  // is still image/jpeg, so the duration is what marks the file as a video.
  merged.details.quarterTurns = 0;
  EXPECT_FALSE(rowOf(buildInfoLayout(merged).right, "edited"));
}

TEST(InfoRows, BurstFramesCountFromTheOldest) {
  // Newest first, while the numbers count from the other end: "b" is at index 3 of 5, so it is
  // frame 5 - 3 = 2, and "e" at index 0 is frame 5.
  const std::vector<std::string> frames{"e", "d", "c", "b", "a"};
  auto row = burstRow("b", frames, {}, true);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Frame 2 of 5 of a burst");
  EXPECT_EQ(
      row->subtitle,
      "Merge lines the frames up on this one and makes a new photo from them, with less noise. The frames "
      "stay as they are.");
  EXPECT_EQ(actionNames(*row), std::vector<std::string>{"mergeBurst"});
  EXPECT_EQ(burstRow("e", frames, {}, false)->title, "Frame 5 of 5 of a burst");
  EXPECT_TRUE(burstRow("e", frames, {}, false)->actions.empty());
  // Merged photos in the run are not frames.
  EXPECT_EQ(burstRow("b", {"m", "e", "d", "c", "b", "a"}, {"m"}, true)->title, "Frame 2 of 5 of a burst");
  // No row for a merged photo itself, for a file outside the run, or for a run with one real frame
  // left: {"m", "a"} without "m" is just "a".
  EXPECT_FALSE(burstRow("m", {"m", "e", "d"}, {"m"}, true));
  EXPECT_FALSE(burstRow("x", frames, {}, true));
  EXPECT_FALSE(burstRow("a", {"m", "a"}, {"m"}, true));

  // The layout: a merged photo of the burst shows no burst row; a trashed one neither.
  InfoInput input = inputOf(storedPhoto());
  // The id has to be one of the frames, or the row would be missing from the start and the checks
  // below would prove nothing.
  input.fileId = "b";
  input.burstFrames = frames;
  ASSERT_TRUE(rowOf(buildInfoLayout(input).right, "burst"));
  input.merge = MergeMark{5, false};
  EXPECT_FALSE(rowOf(buildInfoLayout(input).right, "burst"));
  input.merge.reset();
  input.trashed = true;
  EXPECT_FALSE(rowOf(buildInfoLayout(input).right, "burst"));
}

TEST(InfoRows, CollectionTitles) {
  EXPECT_EQ(collectionTitle("album", " Trip "), "Trip");
  EXPECT_EQ(collectionTitle("album", ""), "Album");
  EXPECT_EQ(collectionTitle("source", "  "), "Device folder");
  // 720 is the first width with two columns.
  EXPECT_TRUE(infoTwoColumns(720));
  EXPECT_FALSE(infoTwoColumns(719));
}

}  // namespace
}  // namespace ombrel::viewer
