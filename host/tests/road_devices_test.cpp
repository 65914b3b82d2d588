// The road of a photo on two computers, each a separate run of the program with its own folders and its
// own keyring: a library made on Apache WebDAV from the first screen, a folder of camera files dropped
// onto the window, the grid, the failed uploads, the viewer playing the video, a second computer joining
// with the recovery phrase, a trash and its undo travelling between them, a photo added on the second
// reaching the first, the lock, and a restart that opens the library from its index.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ui/tests/ui_harness.h"
#include "host/tests/driven_device.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::DrivenDevice;

constexpr const char* kRoadPassphrase = "correct horse battery staple";

struct CameraDay {
  const char* exifDate;  // "YYYY:MM:DD"
  int photos;
};
// Three years of a camera card, newest last.
constexpr CameraDay kCameraDays[] = {
    {"2021:07:14", 6}, {"2022:03:02", 5}, {"2022:12:24", 5}, {"2023:05:20", 4}, {"2023:08:09", 5}};

bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString();
    return false;
  }
  return true;
}

QString qpath(const fs::path& path) {
  return QString::fromStdString(path.string());
}

void saveJpeg(const fs::path& file, int hue, int width) {
  QImage image(width, width * 3 / 4, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(hue % 360, 180, 220));
  // A darker band, so that a thumbnail shows which way up it is.
  for (int y = 0; y < image.height() / 4; ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(x, y, QColor::fromHsv(hue % 360, 220, 90));
  ASSERT_TRUE(image.save(qpath(file), "JPEG", 90));
}

// A JPEG's segments after its start marker get an XMP block that says a video follows, and the video.
void makeMotionPhoto(const fs::path& still, const fs::path& video, const fs::path& out) {
  std::ifstream s(still, std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(s)), {});
  std::ifstream v(video, std::ios::binary);
  std::string mp4((std::istreambuf_iterator<char>(v)), {});
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
      "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
      "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" GCamera:MotionPhoto=\"1\" "
      "GCamera:MotionPhotoVersion=\"1\" GCamera:MotionPhotoPresentationTimestampUs=\"0\">"
      "<Container:Directory><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\" "
      "Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
      "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" "
      "Item:Semantic=\"MotionPhoto\" "
      "Item:Length=\"" +
      std::to_string(mp4.size()) +
      "\" Item:Padding=\"0\"/></rdf:li>"
      "</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + xmp;
  const size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  std::ofstream o(out, std::ios::binary);
  o << jpeg.substr(0, 2) << segment << jpeg.substr(2) << mp4;
}

struct CardFolder {
  fs::path folder;
  std::map<std::string, int> perDay;  // "YYYY-MM-DD" to the files shown under it
  int shown = 0;                      // photos and videos the grid shows
  std::string corruptName;
};

// A folder of files as a camera card and a phone would leave them: JPEGs across three years, two HEIC,
// a motion photo, a short video and one corrupt file.
CardFolder makeCard(const fs::path& under) {
  CardFolder card;
  card.folder = under / "Camera card";
  const fs::path work = under / "work";
  fs::create_directories(card.folder);
  fs::create_directories(work);
  QStringList exif{"-q", "-overwrite_original"};
  // Every file its own minute, so that the order within a day is the same at every run.
  int minute = 0;
  const auto dated = [&](const fs::path& file, const std::string& date) {
    const QString time = QStringLiteral(" 10:%1:00").arg(minute++, 2, 10, QLatin1Char('0'));
    exif << "-DateTimeOriginal=" + QString::fromStdString(date) + time << qpath(file) << "-execute"
         << "-q"
         << "-overwrite_original";
  };
  const auto dayOf = [](const std::string& exifDate) {
    std::string day = exifDate;
    day[4] = day[7] = '-';
    return day;
  };
  int n = 0;
  for (const auto& day : kCameraDays) {
    for (int i = 0; i < day.photos; ++i, ++n) {
      const fs::path file = card.folder / ("IMG_" + std::to_string(2000 + n) + ".JPG");
      saveJpeg(file, n * 37, 640 + 8 * n);
      dated(file, day.exifDate);
      ++card.perDay[dayOf(day.exifDate)];
    }
  }
  // Two HEIC from the phone, on the last day.
  for (int i = 0; i < 2; ++i) {
    const fs::path source = work / ("heic_" + std::to_string(i) + ".jpg");
    saveJpeg(source, 200 + 60 * i, 512);
    const fs::path heic = card.folder / ("IMG_" + std::to_string(3000 + i) + ".HEIC");
    run("heif-enc", {"-q", "60", qpath(source), "-o", qpath(heic)});
    dated(heic, "2023:08:09");
    ++card.perDay["2023-08-09"];
  }
  // A short video and a motion photo made with it.
  const fs::path clip = card.folder / "VID_4000.mp4";
  run("ffmpeg",
      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=15", "-pix_fmt",
       "yuv420p", "-c:v", "libx264", "-metadata", "creation_time=2023-05-20T12:00:00Z", qpath(clip)});
  ++card.perDay["2023-05-20"];
  const fs::path still = work / "motion_still.jpg";
  saveJpeg(still, 320, 600);
  dated(still, "2022:12:24");
  exif.removeLast();
  exif.removeLast();
  exif.removeLast();
  run("exiftool", exif);
  makeMotionPhoto(still, clip, card.folder / "PXL_5000.MP.jpg");
  ++card.perDay["2022-12-24"];
  // A file that says it is a JPEG and is not one.
  card.corruptName = "IMG_6666.JPG";
  std::ofstream(card.folder / card.corruptName, std::ios::binary)
      << std::string("\xFF\xD8\xFF\xE0") << std::string(3000, '\x5A');
  for (const auto& [day, count] : card.perDay)
    card.shown += count;
  return card;
}

// Every shown cell has its thumbnail and no upload under way.
int picturedCells(const QJsonObject& grid) {
  int count = 0;
  for (const auto& value : grid.value("cells").toArray()) {
    const auto cell = value.toObject();
    if (cell.value("picture").toBool() && cell.value("phase").toString().isEmpty()) ++count;
  }
  return count;
}

// The files the device's background scans have still to read, over all its scans; none while a scan's
// counts load. Each scan reads a file's large thumbnail from the store when the thumbnail cache has none,
// so a scan that a quit interrupted reads those after the next start, whenever it gets to them.
std::optional<int64_t> filesLeftToScan(DrivenDevice& device) {
  const QJsonObject answer = device.ask({{"do", "scans"}});
  if (!answer.contains("scans")) return std::nullopt;
  int64_t left = 0;
  for (const auto& value : answer.value("scans").toArray()) {
    const auto scan = value.toObject();
    if (!scan.contains("total")) return std::nullopt;
    left += std::max<int64_t>(0, scan.value("total").toInteger() - scan.value("done").toInteger());
  }
  return left;
}

std::vector<int> dayCounts(const QJsonObject& grid) {
  std::vector<int> counts;
  for (const auto& day : grid.value("days").toArray())
    counts.push_back(day.toObject().value("count").toInt());
  return counts;
}

// Milliseconds between the first lines of a program's log that hold `from` and `to`; -1 without both.
int64_t logSpanMs(const std::string& log, const std::string& from, const std::string& to) {
  const auto timeOf = [&](const std::string& what) -> std::optional<QDateTime> {
    const size_t at = log.find(what);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const auto stamp =
        QDateTime::fromString(QString::fromStdString(log.substr(start, 26)), Qt::ISODateWithMs);
    if (!stamp.isValid()) return std::nullopt;
    return stamp;
  };
  const auto begin = timeOf(from);
  const auto end = timeOf(to);
  return begin && end ? begin->msecsTo(*end) : -1;
}

class RoadDevices : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    for (auto* device : {first_.get(), second_.get()}) {
      if (device) std::fprintf(stderr, "---- %s\n%s\n", device->home().c_str(), device->outputTail().c_str());
    }
  }

  // The stable screens are compared in both palettes; the light one is kept last.
  void compareScreens(DrivenDevice& device, const std::string& name) {
    for (bool dark : {true, false}) {
      const QImage shot(device.screenshot(name, dark));
      ASSERT_FALSE(shot.isNull());
      const QString problem =
          testing::compareWithReference(shot, QString::fromStdString(name + (dark ? "_dark" : "_light")));
      EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
  }

  // The page as it stays: once a sync round's "Up to date" line, shown for a moment, has gone.
  static bool quietBar(DrivenDevice& device) {
    QElapsedTimer quiet;
    return DrivenDevice::pollFor(
        [&] {
          if (device.read("uploadStatusBar", "shown").toBool())
            quiet.invalidate();
          else if (!quiet.isValid())
            quiet.start();
          return quiet.isValid() && quiet.elapsed() >= 3'000;
        },
        60'000);
  }

  // From the storage list to the WebDAV address form, filled and sent.
  void pickApache(DrivenDevice& device, testing::ApacheWebDav& apache) {
    ASSERT_TRUE(device.shows("storagePickerScreen")) << device.location();
    ASSERT_TRUE(device.reveal("option_webdav"));
    ASSERT_TRUE(device.clickTo("option_webdav", "/onboarding/storage/webdav"));
    ASSERT_TRUE(device.reveal("service_other-webdav"));
    ASSERT_TRUE(device.clickTo("service_other-webdav", "/onboarding/storage/webdav/other-webdav"));
    ASSERT_TRUE(device.click("addressInput"));
    device.type(apache.rootUrl() + "library");
    ASSERT_TRUE(device.click("userInput"));
    device.type(apache.user());
    ASSERT_TRUE(device.click("passwordInput"));
    device.type(apache.password());
    ASSERT_TRUE(device.click("continueButton"));
  }

  testing::TempDir root_;
  std::unique_ptr<DrivenDevice> first_;
  std::unique_ptr<DrivenDevice> second_;
};

TEST_F(RoadDevices, TwoComputersShareALibraryMadeFromTheFirstScreen) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "heif-enc", "ffmpeg", "exiftool"}) {
    if (!testing::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  testing::ApacheWebDav apache;
  const CardFolder card = makeCard(root_.path() / "cards");
  if (HasFailure()) return;

  // 1. A first start with empty folders shows the welcome screen.
  first_ = std::make_unique<DrivenDevice>(root_.path() / "first");
  ASSERT_TRUE(first_->start());
  ASSERT_TRUE(first_->arrivesAt("/onboarding", 180'000)) << first_->location();
  ASSERT_TRUE(first_->shows("createButton"));
  compareScreens(*first_, "road_welcome");

  // 2. A library on Apache from the screens: the storage list, the address, the passphrase twice, the
  // recovery phrase confirmed; then the empty photos page.
  ASSERT_TRUE(first_->clickTo("createButton", "/onboarding/storage"));
  pickApache(*first_, apache);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(first_->arrivesAt("/onboarding/passphrase")) << first_->location();
  ASSERT_TRUE(first_->hasFocus("passphraseInput"));
  first_->type(kRoadPassphrase);
  first_->key("Return");
  first_->type(kRoadPassphrase);
  first_->key("Return");
  ASSERT_TRUE(first_->arrivesAt("/onboarding/recovery", 120'000)) << first_->location();
  ASSERT_TRUE(first_->click("wroteItDownButton"));
  ASSERT_TRUE(first_->hasFocus("checkWord0"));
  const QJsonArray words = first_->read("recoveryScreen", "ctl.words").toArray();
  const QJsonArray positions = first_->read("recoveryScreen", "ctl.positions").toArray();
  ASSERT_EQ(words.size(), 24);
  ASSERT_EQ(positions.size(), 3);
  std::string phrase;
  for (const auto& word : words)
    phrase += (phrase.empty() ? "" : " ") + word.toString().toStdString();
  for (const auto& position : positions) {
    first_->type(words[position.toInt()].toString().toStdString());
    first_->key("Return");
  }
  ASSERT_TRUE(first_->arrivesAt("/")) << first_->location();
  ASSERT_TRUE(first_->shows("timelineEmpty"));
  ASSERT_TRUE(quietBar(*first_));
  compareScreens(*first_, "road_empty_library");

  // 3. The card's folder dropped onto the window: the grid fills with thumbnails under their days, and the
  // corrupt file stays out with its reason. The window is tall enough to show the whole grid meanwhile, so
  // that every cell is on screen when its thumbnail comes, not when the test's walk scrolls to it.
  const QJsonObject place = first_->ask({{"do", "where"}});
  first_->ask({{"do", "size"}, {"height", 3200}});
  QElapsedTimer sinceDrop;
  sinceDrop.start();
  ASSERT_TRUE(first_->ask({{"do", "drop"}, {"paths", QJsonArray{qpath(card.folder)}}}).value("ok").toBool());
  ASSERT_TRUE(first_->shows("barText"));
  QJsonObject grid;
  const auto filled = [&](DrivenDevice& device) {
    grid = device.grid();
    return picturedCells(grid) == card.shown;
  };
  // The corrupt file's cell comes with the waiting list's next read, which may follow the last thumbnail.
  const auto failedCount = [](const QJsonObject& shown) {
    int count = 0;
    for (const auto& cell : shown.value("cells").toArray())
      count += cell.toObject().value("phase").toString() == "failed";
    return count;
  };
  ASSERT_TRUE(
      testing::DrivenDevice::pollFor([&] { return filled(*first_) && failedCount(grid) == 1; }, 600'000))
      << picturedCells(grid) << " of " << card.shown << " thumbnails shown, " << failedCount(grid)
      << " failed";
  const qint64 seenAllMs = sinceDrop.elapsed();
  // The app's own moments: the drop, and each cell's first showing of its thumbnail with its upload done.
  const QJsonObject shownTimes = first_->ask({{"do", "shownTimes"}});
  const QJsonObject shownMs = shownTimes.value("shownMs").toObject();
  qint64 lastShownMs = -1;
  int unstamped = 0;
  for (const auto& value : grid.value("cells").toArray()) {
    const auto cell = value.toObject();
    if (!cell.value("picture").toBool() || !cell.value("phase").toString().isEmpty()) continue;
    const QJsonValue at = shownMs.value(cell.value("id").toString());
    unstamped += !at.isDouble();
    lastShownMs = std::max<qint64>(lastShownMs, at.toInteger(-1));
  }
  const qint64 dropToThumbsMs = lastShownMs - shownTimes.value("dropMs").toInteger();
  first_->ask({{"do", "size"}, {"width", place.value("width")}, {"height", place.value("height")}});
  // The same files' upload as the app itself timed it, beside the time until the person saw them all.
  const int64_t uploadMs =
      logSpanMs(first_->outputTail(1 << 20), "upload drain started", "upload drain finished");
  // Newest day first; the corrupt file waits as a failed upload under today.
  std::vector<int> expected{1};
  for (auto it = card.perDay.rbegin(); it != card.perDay.rend(); ++it)
    expected.push_back(it->second);
  EXPECT_EQ(dayCounts(grid), expected) << QJsonDocument(grid).toJson().toStdString();
  const QJsonObject firstGrid = grid;
  EXPECT_EQ(failedCount(grid), 1);
  // The status bar counts it; its activity sheet lists the drop, and the drop's files give the reason.
  EXPECT_EQ(first_->read("barFailed", "text").toString(), "1 failed");
  ASSERT_TRUE(first_->click("barFailed"));
  ASSERT_TRUE(first_->click("importRow"));
  ASSERT_TRUE(first_->shows("operationFiles"));
  QJsonArray fileTexts;
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        fileTexts = first_->ask({{"do", "texts"}, {"name", "operationFiles"}}).value("texts").toArray();
        return !fileTexts.isEmpty();
      },
      30'000));
  EXPECT_EQ(fileTexts,
            (QJsonArray{QString::fromStdString(card.corruptName), "Not a readable photo or video"}));
  const auto shown = [](DrivenDevice& device, const char* name) {
    return device.ask({{"do", "shown"}, {"name", name}}).value("shown").toBool();
  };
  // Escape closes the files, then the sheet.
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        const bool open = shown(*first_, "importRow") || shown(*first_, "operationFiles");
        if (open) first_->key("Escape");
        return !open;
      },
      30'000));

  // The failed uploads page lists it under its reason, reached from the activity sheet's Failed count.
  ASSERT_TRUE(first_->click("barFailed"));
  ASSERT_TRUE(first_->clickTo("statFailed", "/diagnostics/uploads"));
  ASSERT_TRUE(first_->shows("failedUploadsList"));
  QJsonArray failedTexts;
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        failedTexts = first_->ask({{"do", "texts"}, {"name", "failedUploadsList"}}).value("texts").toArray();
        return failedTexts.contains(QString::fromStdString(card.corruptName));
      },
      30'000))
      << QJsonDocument(failedTexts).toJson().toStdString();
  // Top to bottom: the summary, the group's title and explanation, then the file.
  const auto at = [&](const QString& text) {
    for (qsizetype i = 0; i < failedTexts.size(); ++i)
      if (failedTexts[i].toString() == text) return i;
    return qsizetype(-1);
  };
  const qsizetype summaryAt = at("1 failed");
  const qsizetype titleAt = at("Not a readable photo or video, 1");
  const qsizetype textAt = at("The file is damaged, or it is something else with a photo's extension.");
  const qsizetype fileAt = at(QString::fromStdString(card.corruptName));
  EXPECT_TRUE(summaryAt == 0 && titleAt > summaryAt && textAt > titleAt && fileAt > textAt)
      << QJsonDocument(failedTexts).toJson().toStdString();
  // Escape leaves the page for where it was opened; the sidebar's Photos row goes home.
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        if (first_->location() == "/diagnostics/uploads") first_->key("Escape");
        return first_->location() != "/diagnostics/uploads";
      },
      30'000))
      << QJsonDocument(first_->ask({{"do", "focus"}}).value("chain").toArray()).toJson().toStdString();
  ASSERT_TRUE(first_->clickTo("sidebarRow /", "/")) << first_->location();

  // 4. A photo opens in the viewer and pages on to the video, which plays two seconds; Escape closes it.
  int video = -1;
  const QJsonArray cells = grid.value("cells").toArray();
  for (int i = 0; i < cells.size(); ++i)
    if (cells[i].toObject().value("video").toBool()) video = i;
  ASSERT_GT(video, 0);
  ASSERT_TRUE(first_->ask({{"do", "clickCell"}, {"index", video - 1}}).value("ok").toBool());
  ASSERT_TRUE(first_->arrivesAt("/viewer"));
  const auto currentId = [&](DrivenDevice& device) {
    return device.read("viewerScreen", "currentId", "viewerController").toString();
  };
  ASSERT_TRUE(DrivenDevice::pollFor([&] { return !currentId(*first_).isEmpty(); }, 30'000));
  first_->key("Right");
  const QString videoId = cells[video].toObject().value("id").toString();
  ASSERT_TRUE(DrivenDevice::pollFor([&] { return currentId(*first_) == videoId; }, 30'000));
  const auto player = [&](const char* what) { return first_->read("viewerVideoPage", what).toVariant(); };
  ASSERT_TRUE(first_->shows("viewerVideoPlay"));
  // Space plays; pressed again only when a press went unheard (nothing starting a while after it).
  QElapsedTimer sincePress;
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        if (player("video.playing").toBool() || player("video.cannotPlay").toBool()) return true;
        const bool busy = player("video.starting").toBool() || player("video.loading").toBool();
        if (!busy && (!sincePress.isValid() || sincePress.elapsed() > 5'000)) {
          first_->key("Space");
          sincePress.start();
        }
        return false;
      },
      60'000));
  ASSERT_FALSE(player("video.cannotPlay").toBool()) << "the video cannot play";
  const double startMs = player("video.positionMs").toDouble();
  double playedToMs = startMs;
  double durationMs = 0;
  // Two seconds of it, or to its end when it is shorter.
  EXPECT_TRUE(DrivenDevice::pollFor(
      [&] {
        playedToMs = player("video.positionMs").toDouble();
        durationMs = player("video.durationMs").toDouble();
        const bool ended = durationMs > 0 && durationMs - startMs < 2000 && playedToMs >= durationMs - 100;
        return playedToMs - startMs >= 2000 || ended;
      },
      60'000))
      << "played from " << startMs << " to " << playedToMs << " of " << durationMs << " ms";
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        first_->key("Escape");
        return first_->location() == "/";
      },
      30'000));

  // 5. A second computer joins with the recovery phrase and shows the same days with their thumbnails.
  second_ = std::make_unique<DrivenDevice>(root_.path() / "second");
  ASSERT_TRUE(second_->start());
  ASSERT_TRUE(second_->arrivesAt("/onboarding", 180'000)) << second_->location();
  ASSERT_TRUE(second_->clickTo("joinButton", "/onboarding/storage"));
  pickApache(*second_, apache);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(second_->arrivesAt("/onboarding/join")) << second_->location();
  ASSERT_TRUE(second_->click("toggleButton"));
  ASSERT_TRUE(second_->hasFocus("phraseInput"));
  second_->type(phrase);
  ASSERT_TRUE(second_->click("mainButton"));
  ASSERT_TRUE(second_->arrivesAt("/", 120'000)) << second_->location();
  QElapsedTimer sinceJoin;
  sinceJoin.start();
  ASSERT_TRUE(DrivenDevice::pollFor([&] { return filled(*second_); }, 300'000))
      << picturedCells(grid) << " of " << card.shown << " thumbnails shown";
  const qint64 joinToAllMs = sinceJoin.elapsed();
  // The joined grid at its top, once the date label of the walk through it has gone.
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] { return second_->read("timelineScrubLabel", "text").toString().isEmpty(); }, 60'000));
  ASSERT_TRUE(quietBar(*second_));
  compareScreens(*second_, "road_joined_grid");
  expected.erase(expected.begin());
  EXPECT_EQ(dayCounts(grid), expected);
  QJsonArray firstDays = firstGrid.value("days").toArray();
  firstDays.removeFirst();
  EXPECT_EQ(grid.value("days").toArray(), firstDays);

  // 6. Trashed on the second computer, a photo leaves the first one's grid after its next round; undone
  // there, it comes back on both.
  const int firstPhotos = firstGrid.value("photos").toInt();
  ASSERT_TRUE(second_->ask({{"do", "clickCell"}, {"index", 0}}).value("ok").toBool());
  ASSERT_TRUE(second_->arrivesAt("/viewer"));
  ASSERT_TRUE(DrivenDevice::pollFor([&] { return !currentId(*second_).isEmpty(); }, 30'000));
  second_->key("Delete");
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        if (second_->location() != "/") second_->key("Escape");
        return second_->location() == "/" && second_->grid().value("photos").toInt() == card.shown - 1;
      },
      60'000));
  QElapsedTimer sinceTrash;
  sinceTrash.start();
  ASSERT_TRUE(DrivenDevice::pollFor([&] { return first_->grid().value("photos").toInt() == firstPhotos - 1; },
                                    120'000))
      << "the first computer shows " << first_->grid().value("photos").toInt() << ", not " << firstPhotos - 1;
  const qint64 trashReachedMs = sinceTrash.elapsed();
  second_->key("Ctrl+Z");
  ASSERT_TRUE(
      DrivenDevice::pollFor([&] { return second_->grid().value("photos").toInt() == card.shown; }, 60'000));
  ASSERT_TRUE(
      DrivenDevice::pollFor([&] { return first_->grid().value("photos").toInt() == firstPhotos; }, 120'000));

  // 7. A photo dropped on the second computer reaches the first after its next round, with its thumbnail.
  const fs::path added = root_.path() / "added" / "IMG_3000.JPG";
  fs::create_directories(added.parent_path());
  saveJpeg(added, 300, 800);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(second_->ask({{"do", "drop"}, {"paths", QJsonArray{qpath(added)}}}).value("ok").toBool());
  const int withAdded = card.shown + 1;
  QElapsedTimer sinceAdded;
  sinceAdded.start();
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        grid = first_->grid();
        return grid.value("photos").toInt() == firstPhotos + 1 && picturedCells(grid) == withAdded;
      },
      300'000))
      << "the first computer shows " << picturedCells(grid) << " thumbnails, not " << withAdded;
  const qint64 addedReachedMs = sinceAdded.elapsed();
  const QJsonArray daysWithAdded = grid.value("days").toArray();

  // 8. Locked and unlocked with the passphrase; both quit; the first starts on the unlock screen and opens
  // its library from its index, downloading none of it again.
  first_->ask({{"do", "appLock"}});
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        first_->key("Ctrl+L");
        return first_->location() == "/unlock";
      },
      30'000));
  ASSERT_TRUE(first_->hasFocus("passphraseInput"));
  compareScreens(*first_, "road_unlock");
  first_->type(kRoadPassphrase);
  first_->key("Return");
  ASSERT_TRUE(first_->arrivesAt("/", 120'000)) << first_->location();
  // The grid's place was written before the lock closed the library.
  EXPECT_EQ(first_->outputTail(1 << 20).find("grid position not saved"), std::string::npos);
  std::optional<int64_t> leftToScan;
  ASSERT_TRUE(
      DrivenDevice::pollFor([&] { return (leftToScan = filesLeftToScan(*first_)).has_value(); }, 60'000));
  const int64_t firstPeakKb = first_->peakMemoryKb();
  const int64_t secondPeakKb = second_->peakMemoryKb();
  EXPECT_TRUE(second_->quit());
  EXPECT_TRUE(first_->quit());
  std::ifstream before(apache.accessLog());
  const std::string logBefore((std::istreambuf_iterator<char>(before)), {});

  ASSERT_TRUE(first_->start());
  ASSERT_TRUE(first_->arrivesAt("/unlock", 180'000)) << first_->location();
  ASSERT_TRUE(first_->hasFocus("passphraseInput"));
  first_->type(kRoadPassphrase);
  first_->key("Return");
  ASSERT_TRUE(first_->arrivesAt("/", 120'000)) << first_->location();
  ASSERT_TRUE(DrivenDevice::pollFor(
      [&] {
        grid = first_->grid();
        return picturedCells(grid) == withAdded;
      },
      120'000))
      << picturedCells(grid) << " of " << withAdded << " thumbnails shown after the restart";
  EXPECT_EQ(grid.value("days").toArray(), daysWithAdded);
  // Since the restart the store gave only the key bundle and device records, none of the library, and the
  // large thumbnails of files that the scans had still to read before the quit, if they got to them yet.
  std::ifstream after(apache.accessLog());
  const std::string logAfter((std::istreambuf_iterator<char>(after)), {});
  std::istringstream since(logAfter.substr(logBefore.size()));
  int getsSince = 0;
  int64_t scanReadsSince = 0;
  const std::regex largeThumb("GET /[^ ]*/library/files/[0-9a-f-]+/thumb_l .*");
  for (std::string line; std::getline(since, line);) {
    if (line.rfind("GET ", 0) != 0) continue;
    if (std::regex_match(line, largeThumb)) {
      ++scanReadsSince;
      continue;
    }
    ++getsSince;
    EXPECT_TRUE(line.find("/library/keys/") != std::string::npos ||
                line.find("/library/devices/") != std::string::npos)
        << line;
  }
  EXPECT_LE(getsSince, 4);
  EXPECT_LE(scanReadsSince, *leftToScan) << "large thumbnails read since the restart";
  EXPECT_TRUE(first_->quit());

  std::printf("road: drop to the last thumbnail shown on the first computer %lld ms, as the app saw it\n",
              static_cast<long long>(dropToThumbsMs));
  std::printf("road: the test saw them all after %lld ms; cells without the app's moment: %d\n",
              static_cast<long long>(seenAllMs), unstamped);
  std::printf("road: the app's upload of the same files %lld ms (drop to thumbnails / upload: %.2f)\n",
              static_cast<long long>(uploadMs),
              uploadMs > 0 ? double(dropToThumbsMs) / double(uploadMs) : 0.0);
  std::printf("road: second computer joined to all photos shown %lld ms (sync period 15 s)\n",
              static_cast<long long>(joinToAllMs));
  std::printf("road: a trash on the second computer reached the first in %lld ms\n",
              static_cast<long long>(trashReachedMs));
  std::printf("road: a photo added on the second computer reached the first with its thumbnail in %lld ms\n",
              static_cast<long long>(addedReachedMs));
  std::printf("road: peak memory first %lld MB, second %lld MB\n", static_cast<long long>(firstPeakKb / 1024),
              static_cast<long long>(secondPeakKb / 1024));
}

}  // namespace
}  // namespace ombrel
