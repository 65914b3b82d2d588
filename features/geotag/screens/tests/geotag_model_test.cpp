// The geotag page without a window: opening tracks, the settings, the review's rows and the bar; and how
// the page looks.
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <QPromise>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/startup/foreground_hold.h"
#include "core/ui/tests/ui_harness.h"
#include "features/geotag/screens/geotag_launcher.h"
#include "features/geotag/screens/geotag_model.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::geotag::screen_test {

constexpr int64_t kMin = 60'000;
constexpr int64_t kT0 = 1717401600000;  // 2024-06-03T08:00:00Z, a Monday

// One point per minute with both ends included, so track("Ride", 0, 10) has 11 points. Latitude
// rises by 0.01 a minute from 50, which lets a test pick a town by picking a minute. The NaN
// elevations stand for none, and all points share one segment.
OpenTrack track(std::string name, int64_t fromMin, int64_t toMin) {
  auto t = std::make_shared<GpxTrack>();
  for (int64_t m = fromMin; m <= toMin; ++m) {
    t->times.push_back(kT0 + m * kMin);
    t->lats.push_back(50 + static_cast<double>(m) / 100);
    t->lons.push_back(7);
    t->eles.push_back(std::nan(""));
    t->segments.push_back(1);
  }
  return {std::move(name), t};
}

struct Fakes {
  std::vector<GeotagCandidate> candidates;
  std::vector<std::string> picked;
  std::vector<std::pair<std::string, bool>> toasts;
  bool failLoad = false;
  bool holdAdding = false;
  std::function<void(int)> progress;
  int added = 0;

  GeotagDeps deps() {
    GeotagDeps d;
    d.pickFiles = [this]() -> QCoro::Task<std::vector<std::string>> { co_return picked; };
    d.loadCandidates = [this](GeotagInputs) -> QCoro::Task<std::vector<GeotagCandidate>> {
      // As from the index's thread, the answer comes on a later turn of the event loop; nothing of the
      // fakes is read after it, since a test may be over by then.
      const bool fail = failLoad;
      auto answer = candidates;
      // This suspension is what leaves the model computing when addTrack or a setter returns.
      // Without it the review could be finished before the tests look for "Matching".
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      if (fail) throw std::runtime_error("index closed");
      co_return answer;
    };
    d.towns = []() -> QCoro::Task<TownAt> {
      co_return [](double lat, double) -> std::optional<std::string> {
        // The track reaches 50.05 at minute 5, so a photo at minute 2 (50.02) lies in Bonn and one
        // at minute 9 (50.09) in Königswinter.
        return lat < 50.05 ? "Bonn" : "Königswinter";
      };
    };
    d.pickAlbum = [](QObject*) -> QCoro::Task<std::optional<GeotagScope>> {
      co_return GeotagScope{"al", "Rhine trip"};
    };
    // Completes without suspending, after one progress report.
    d.addPlaces = [this](GeotagReview, std::function<void(int)> onProgress) -> QCoro::Task<> {
      progress = onProgress;
      onProgress(1);
      ++added;
      co_return;
    };
    d.toast = [this](const std::string& text, bool error) { toasts.emplace_back(text, error); };
    return d;
  }
};

// Returns the row by value, so indexing it with a key the row lacks gives an invalid variant that
// reads as "". A misspelt key therefore shows up as an empty string and not as a crash. The index
// itself must be in range, which is why the tests check the size first.
QVariantMap at(const QVariantList& rows, int i) {
  return rows.at(i).toMap();
}

TEST(GeotagModel, ReviewsTheOpenTracksAndTellsTheBar) {
  // The expected texts hold clock times and a weekday, so the test must not depend on the
  // machine's own zone.
  testing::ScopedTimeZone zone("UTC");
  Fakes fakes;
  // Photos a and b fall inside the track's minutes 0 to 10. The third shares b's time but carries
  // false, and the last lies 20 minutes past the end. Only a and b are counted below.
  fakes.candidates = {{"a", kT0 + 2 * kMin, true, 0},
                      {"b", kT0 + 9 * kMin, true, 0},
                      {"video", kT0 + 9 * kMin, false, 0},
                      {"far", kT0 + 30 * kMin, true, 0}};
  GeotagModel model(fakes.deps());
  EXPECT_FALSE(model.hasTracks());
  EXPECT_TRUE(model.addTrack(track("Ride", 0, 10)));
  // Read before the event loop turns again, while the candidates are still on their way.
  EXPECT_EQ(model.barTitle(), "Matching");
  EXPECT_FALSE(model.canAdd());
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  EXPECT_EQ(at(model.tracks(), 0)["subtitle"].toString(), "3 Jun 2024, 08:00 to 08:10, 11 points");
  ASSERT_EQ(model.days().size(), 1);
  EXPECT_EQ(at(model.days(), 0)["title"].toString(), "Mon, 3 Jun 2024");
  EXPECT_EQ(at(model.days(), 0)["towns"].toString(), "Bonn, Königswinter");
  EXPECT_EQ(at(model.days(), 0)["count"].toString(), "2");
  EXPECT_EQ(model.unmatched(), "");
  EXPECT_EQ(model.barTitle(), "2 photos get a place");
  EXPECT_TRUE(model.canAdd());

  // The same track again is refused; a narrower window keeps the old days on show while matching.
  EXPECT_FALSE(model.addTrack(track("Ride again", 0, 10)));
  // The refusal above came although the name differed, so it is the points that make two tracks
  // the same.
  model.setWindow("1 min");
  EXPECT_EQ(model.barTitle(), "Matching");
  EXPECT_EQ(model.days().size(), 1);
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  EXPECT_EQ(model.window(), "1 min");

  model.setShift("2 h ahead");
  // A camera clock two hours ahead is put right by taking 120 minutes off. The photo of 08:02 then
  // belongs to 06:02, before the track's start at 08:00, so nothing is left to place.
  EXPECT_EQ(model.inputs().settings.clockShiftMin, -120);
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  EXPECT_EQ(model.barTitle(), "No photo to place");
  EXPECT_EQ(model.noDaysText(), "No photo without a place in the track's time");

  model.closeTrack(0);
  EXPECT_FALSE(model.hasTracks());
}

// No candidates are set, so both reviews that succeed are empty. The text for an empty review
// depends on the scope, which is why the album gets its own wording here.
TEST(GeotagModel, AlbumScopeAndAFailingReview) {
  Fakes fakes;
  GeotagModel model(fakes.deps());
  model.addTrack(track("Ride", 0, 10));
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  QCoro::waitFor(model.chooseAlbumNow(nullptr));
  EXPECT_EQ(model.scope(), "Rhine trip");
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  EXPECT_EQ(model.noDaysText(), "Nothing in this album to place");
  EXPECT_EQ(model.barTitle(), "No photo to place");
  // The fake reads this flag at the start of each load, so it affects the review started by the
  // next line and none before it.
  fakes.failLoad = true;
  model.setEveryPhoto();
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  EXPECT_EQ(model.reviewState(), "error");
  EXPECT_FALSE(model.canAdd());
}

TEST(GeotagModel, OpensFilesOneByOneAndSaysWhatWentWrong) {
  testing::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned.
  const auto write = [&](const std::string& name, const std::string& text) {
    const auto path = dir.path() / name;
    std::ofstream(path) << text;
    return path.string();
  };
  // It has no name element, so an opened track takes its name from the file: "Morning ride.gpx"
  // becomes "Morning ride".
  const std::string gpx =
      "<gpx><trk><trkseg><trkpt lat=\"1\" "
      "lon=\"2\"><time>2024-06-03T08:00:00Z</time></trkpt></trkseg></trk></gpx>";
  Fakes fakes;
  const std::string big = (dir.path() / "big.gpx").string();
  // resize_file needs an existing file, hence the empty write first. One byte over the limit is
  // the smallest size that is refused, and no large text has to be built for it.
  std::filesystem::resize_file(write("big.gpx", ""), kGpxMaxFileBytes + 1);
  fakes.picked = {write("Morning ride.gpx", gpx), big, write("again.gpx", gpx), write("notes.gpx", "hello")};
  GeotagModel model(fakes.deps());
  QCoro::waitFor(model.openFilesNow());
  EXPECT_FALSE(model.reading());
  ASSERT_EQ(model.tracks().size(), 1);
  EXPECT_EQ(at(model.tracks(), 0)["name"].toString(), "Morning ride");
  // The messages come in the order the files were picked, and a refused file does not stop the
  // ones after it. A track that is open already is told as a plain note, the other two as errors.
  EXPECT_EQ(fakes.toasts,
            (std::vector<std::pair<std::string, bool>>{{"This file is larger than 64 MB.", true},
                                                       {"That track is open already.", false},
                                                       {"This is not a GPX file with a track.", true}}));
  // The opened track's review is the last of the work.
  EXPECT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
}

TEST(GeotagModel, AddingBlocksTheInputsAndReviewsAgain) {
  Fakes fakes;
  fakes.candidates = {{"a", kT0 + 2 * kMin, true, 0}};
  GeotagModel model(fakes.deps());
  model.addTrack(track("Ride", 0, 10));
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  QCoro::waitFor(model.addPlacesNow());
  EXPECT_EQ(fakes.added, 1);
  EXPECT_FALSE(model.adding());
  // Has to be checked before the event loop turns again, since the new review ends on a later
  // turn.
  EXPECT_TRUE(model.computing()) << "the review runs again without the placed photos";
  EXPECT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
}

// Both ends of the channel live in one registry, so the test plays the host and sees the call the
// picker sends.
TEST(GeotagPicker, AsksTheHostForGpxFilesInsideTheHold) {
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  auto files = std::make_shared<MethodChannel>(registry, channelName("file_trash"), ChannelSide::App);
  std::vector<MethodCall> calls;
  // Starts at -1 so that a handler that never ran can be told from one that ran with no hold
  // taken.
  int heldDuring = -1;
  // The handler captures this by reference, so assigning a new reply further down changes what the
  // next call gets. The relative path is there to be dropped: only the absolute one comes back.
  ChannelReply answer = ChannelReply::success(
      ChannelList{ChannelValue(std::string("/home/a/Ride.gpx")), ChannelValue(std::string("relative.gpx"))});
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    calls.push_back(call);
    heldDuring = ForegroundHold::instance().count();
    result.reply(answer);
  });
  EXPECT_EQ(QCoro::waitFor(pickGpxFiles(files)), (std::vector<std::string>{"/home/a/Ride.gpx"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "chooseFiles");
  EXPECT_EQ(
      calls[0].arguments,
      ChannelValue(ChannelMap{{"title", "Open GPX files"},
                              {"multiple", true},
                              {"filterName", "GPX files"},
                              {"patterns", ChannelList{ChannelValue("*.gpx"), ChannelValue("*.GPX")}}}));
  EXPECT_EQ(heldDuring, 1);
  // The hold counted as 1 inside the handler is released once the reply has been handled.
  EXPECT_EQ(ForegroundHold::instance().count(), 0);
  answer = ChannelReply::error("unavailable", "no portal");
  // An error from the host ends as an empty list, the same answer as when the person cancelled,
  // and not as an exception.
  EXPECT_TRUE(QCoro::waitFor(pickGpxFiles(files)).empty());
}

// An ASSERT that fails in here leaves only this helper; the calling test goes on. The model is
// handed over through setSource's initial properties, so the screen has it from its creation on.
void shoot(GeotagModel& model, const char* name, int height) {
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("geotagModel"), &model);
  ASSERT_NE(ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Geotag/qml/GeotagScreen.qml", {"model": geotagModel})
    })"),
                    600, height),
            nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui, name);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(GeotagView, Screenshots) {
  testing::ScopedTimeZone zone("UTC");
  Fakes fakes;
  GeotagModel empty(fakes.deps());
  shoot(empty, "geotag_empty", 480);

  // Photo c is taken 24 hours after the start, so it falls on a second day. The one called far is
  // matched this time, because the first track runs to minute 40.
  fakes.candidates = {{"a", kT0 + 2 * kMin, true, 0},
                      {"b", kT0 + 9 * kMin, true, 0},
                      {"c", kT0 + 24 * 60 * kMin, true, 0},
                      {"far", kT0 + 30 * kMin, true, 0}};
  GeotagModel reviewing(fakes.deps());
  reviewing.addTrack(track("<b>Morning</b> ride", 0, 40));
  // Minutes 1435 to 1445, that is 07:55 to 08:05 on 4 June, around photo c at 08:00.
  auto second = track("Day two", 24 * 60 - 5, 24 * 60 + 5);
  reviewing.addTrack(second);
  ASSERT_TRUE(testing::spinUntil([&] { return !reviewing.computing(); }));
  shoot(reviewing, "geotag_reviewing", 1300);

  // Adding: the bar shows how far it got, and the inputs are held.
  QPromise<void> gate;
  // The promise keeps the fake writer suspended until finish(), so the page can be pictured
  // halfway through adding.
  gate.start();
  bool done = false;
  GeotagDeps deps = fakes.deps();
  deps.addPlaces = [future = gate.future(), doneAt = &done](GeotagReview,
                                                            std::function<void(int)> onProgress) {
    // The inner lambda captures nothing and takes its values as parameters, because a coroutine
    // keeps its parameters in its own frame, while captures stay in the lambda object, which here
    // is a temporary.
    return [](QFuture<void> future, bool* done, std::function<void(int)> progress) -> QCoro::Task<> {
      progress(1);
      co_await future;
      *done = true;
    }(future, doneAt, std::move(onProgress));
  };
  GeotagModel adding(std::move(deps));
  adding.addTrack(track("Morning ride", 0, 40));
  ASSERT_TRUE(testing::spinUntil([&] { return !adding.computing(); }));
  adding.addPlaces();
  // addPlaces() returns as soon as the work suspends on the gate, so adding is already under way
  // here.
  ASSERT_TRUE(adding.adding());
  EXPECT_FALSE(adding.editable());
  shoot(adding, "geotag_adding", 720);
  gate.finish();
  // Adding ends with a review of what is left.
  ASSERT_TRUE(testing::spinUntil([&] { return done && !adding.adding() && !adding.computing(); }));
}

// "Photos" opens a sheet under that title whose rows show their labels whole; its album row asks for the
// album.
TEST(GeotagView, ThePhotosChoiceIsASheetTitledPhotos) {
  testing::ScopedTimeZone zone("UTC");
  Fakes fakes;
  fakes.candidates = {{"a", kT0 + 2 * kMin, true, 0}};
  GeotagModel model(fakes.deps());
  model.addTrack(track("Morning ride", 0, 40));
  ASSERT_TRUE(testing::spinUntil([&] { return !model.computing(); }));
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("geotagModel"), &model);
  QQuickWindow* window = ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Geotag/qml/GeotagScreen.qml", {"model": geotagModel})
    })"),
                                 800, 900);
  ASSERT_NE(window, nullptr);
  ui.settle(5);
  auto* row = testing::findItem(window, QStringLiteral("geotagScopeRow"));
  ASSERT_TRUE(row);
  // Clicks the item's middle, mapped to scene coordinates because the event goes to the window and
  // not to the item.
  const auto clickOn = [&](QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    ui.settle(5);
  };
  clickOn(row);
  QQuickItem* title = nullptr;
  // The sheet may take several turns to appear. The title can be missing or still hidden at first,
  // so both are tested on each turn.
  ASSERT_TRUE(testing::spinUntil([&] {
    ui.settle(1);
    title = testing::findItem(window, QStringLiteral("choiceSheetTitle"));
    return title && title->isVisible();
  }));
  EXPECT_EQ(title->property("text").toString(), "Photos");
  for (const char* label : {"Every photo in the track's time", "Of one album"}) {
    auto* choice = testing::findItem(window, QStringLiteral("choiceSheetRow ") + QString::fromUtf8(label));
    ASSERT_TRUE(choice) << label;
    // Stays false unless a text with exactly this label is found, so a missing label fails as well
    // as a shortened one.
    bool whole = false;
    for (auto* text : choice->findChildren<QQuickItem*>())
      if (text->property("text").toString() == QString::fromUtf8(label))
        whole = !text->property("truncated").toBool();
    EXPECT_TRUE(whole) << label;
  }
  // The pointer leaves the row it opened the sheet from, which the sheet's first row now covers.
  QTest::mouseMove(window, QPoint(790, 890));
  ui.settle(20);
  const QString problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("geotag_photos_sheet"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  clickOn(testing::findItem(window, QStringLiteral("choiceSheetRow Of one album")));
  EXPECT_TRUE(testing::spinUntil([&] { return model.scope() == "Rhine trip"; }));
}

}  // namespace ombrel::geotag::screen_test
