/*
 * Checks how a photo's stored crop, angle, tone and brightness, together with its quarter turns,
 * reach the screen. The first tests call the framing and placement functions directly on generated
 * pictures; the later ones drive a page over fake thumbnails and a fake fetcher, then the zoom
 * view and the flying picture, and last a real index. A page test puts edits and turns into the
 * fakes, opens the page, and announces later changes with factsChanged(). Toning runs on other
 * threads, so results are awaited while the event loop runs. The toner is one process-wide
 * setting, which tests install before making a page and take away at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/log/log.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/screens/thumb_loader.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/viewer/rules/viewer_rules.h"
#include "features/viewer/screen/edited_picture.h"
#include "features/viewer/screen/hero_shuttle.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_page.h"
#include "features/viewer/screen/zoom_image.h"

namespace ombrel::viewer {
namespace {

using namespace testing;

// The red of the mark in the top left corner of scene(). Finding it at an expected spot shows both
// how the picture was turned and that no toner painted over it.
const QColor kMark(0xc0, 0x30, 0x30);

// Compares channel by channel and ignores alpha. The default slack absorbs JPEG and scaling losses
// yet can't confuse the two tints: their reds, 250 and 20, are 230 apart.
bool near(QColor a, QColor b, int slack = 40) {
  return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
         std::abs(a.blue() - b.blue()) <= slack;
}

// A toner that paints the picture over in a colour its tone names: "exposure" warm, anything else cool;
// a tone with "fail" gives nothing back.
QImage tint(QImage image, const media::PhotoEdit& edit, int = 0) {
  // An edit without a tone reads as an empty object, so it would be painted cool rather than fail.
  const Json tone = edit.stored().value("tone", Json::object());
  if (tone.contains("fail")) return {};
  // The picture came in by value, so painting it leaves the caller's copy alone. Its size is kept,
  // which lets tests check framing and toning on the same result.
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  image.fill(tone.contains("exposure") ? QColor(250, 120, 20) : QColor(20, 60, 250));
  return image;
}

// Ties the toner to a scope, so that a test which stops early at an ASSERT doesn't leave it to the
// next one. Tests declare it before their page, so the page is destroyed first.
class TonerInUse {
 public:
  TonerInUse() { ThumbLoader::setToner(tint); }
  ~TonerInUse() { ThumbLoader::setToner({}); }
};

// The same toner, held back while the gate is shut: the test sees what shows before the toned picture.
class GatedToner {
 public:
  GatedToner() {
    ThumbLoader::setToner([](QImage image, const media::PhotoEdit& edit, int) {
      // The wait is bounded: a gate that is never opened holds a worker for 5000 sleeps of at
      // least 1 ms, some five seconds or more, and not for good.
      for (int round = 0; round < 5000 && !open(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return tint(std::move(image), edit);
    });
  }
  ~GatedToner() {
    // The gate opens before the toner is taken away, so a worker still waiting inside it can
    // finish. It also leaves the gate open for the next GatedToner.
    open() = true;
    ThumbLoader::setToner({});
  }
  void shut() { open() = false; }
  void release() { open() = true; }

 private:
  // Static, because the toner captures no object and a worker may still be inside it when the
  // GatedToner is gone. Atomic, because the test's thread writes it while workers read it.
  static std::atomic<bool>& open() {
    static std::atomic<bool> gate{true};
    return gate;
  }
};

// Polls a condition for at least ten seconds, 2000 rounds of 5 ms. QTest::qWait runs the event
// loop, without which queued results from other threads would not be delivered. On a timeout it
// returns false and fails nothing itself, so callers assert on the result.
template <class F>
bool waitFor(F done) {
  for (int round = 0; round < 2000; ++round) {
    if (done()) return true;
    QTest::qWait(5);
  }
  // One more look, since the last qWait may have brought the awaited result.
  return done();
}

// One pixel is enough to tell a toned picture, because the test toners fill the whole image with
// one colour.
QColor middleOf(const QImage& image) {
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(EditedPicture, BrightnessMapsEachChannelAndLeavesAlpha) {
  // The mapping shifts as well as scales: at 0.5 a channel of 0 rises to 10 and 100 becomes 128.
  // Results are held to 0 to 255, so at -1 a 20 ends at 0, and at 1 a 200 ends at 255.
  const struct {
    double brightness;
    QColor in;
    QColor want;
  } cases[] = {
      {0, QColor(100, 150, 200), QColor(100, 150, 200)},
      {0.5, QColor(100, 0, 255), QColor(128, 10, 255)},
      {-1, QColor(20, 100, 255), QColor(0, 45, 145)},
      {1, QColor(200, 10, 0), QColor(255, 34, 20)},
  };
  for (const auto& c : cases) {
    // These layouts differ in bytes per pixel and in channel order. The input colours have unequal
    // channels, so mixing up two of them would show.
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_RGBA8888}) {
      QImage image(4, 2, format);
      image.fill(c.in);
      const QImage out = ThumbLoader::brightened(image, c.brightness);
      // The pixel lies in the second row and column, so stepping from row to row is covered too.
      EXPECT_EQ(out.pixelColor(1, 1), c.want) << c.brightness << " format " << format;
      EXPECT_EQ(out.pixelColor(1, 1).alpha(), 255);
    }
  }
}

TEST(EditedPicture, FramingCropsStraightensTurnsAndTonesUnlessPlain) {
  const TonerInUse toner;
  const QImage picture = scene(400, 300);
  const media::PhotoEdit leftHalf(Json{{"crop", {0, 0, 0.5, 1}}});
  // A crop is left, top, right and bottom as fractions of the picture, and turns are clockwise
  // quarters applied after it. Example: the right half of 400 x 300 is 200 x 300, and three turns
  // make it 300 x 200.
  const struct {
    Json edit;
    int turns;
    // How much of the edit's colour is drawn: toned applies the tone and the brightness, untoned
    // leaves out the tone, and plain leaves out both. Crop and turns apply whichever is chosen.
    Colours colours;
    QSize size;
    // Where the red corner mark ends up, when it shows.
    std::optional<QPoint> mark;
    // Set where the toner is expected to have painted. It covers the corner mark as well, so that
    // case has no mark to look for.
    std::optional<QColor> middle;
  } cases[] = {
      {nullptr, 0, Colours::toned, {400, 300}, QPoint(5, 5), std::nullopt},
      {nullptr, 1, Colours::toned, {300, 400}, QPoint(295, 5), std::nullopt},
      {Json{{"crop", {0, 0, 0.5, 1}}}, 0, Colours::toned, {200, 300}, QPoint(5, 5), std::nullopt},
      {Json{{"crop", {0.5, 0, 1, 1}}}, 3, Colours::toned, {300, 200}, std::nullopt, std::nullopt},
      {Json{{"tone", {{"exposure", 0.4}}}},
       0,
       Colours::toned,
       {400, 300},
       std::nullopt,
       QColor(250, 120, 20)},
      {Json{{"tone", {{"exposure", 0.4}}}}, 0, Colours::untoned, {400, 300}, QPoint(5, 5), std::nullopt},
      {Json{{"tone", {{"exposure", 0.4}}}}, 0, Colours::plain, {400, 300}, QPoint(5, 5), std::nullopt},
      // A toner that fails leaves the picture plain.
      {Json{{"tone", {{"exposure", 0.4}, {"fail", true}}}},
       0,
       Colours::toned,
       {400, 300},
       QPoint(5, 5),
       std::nullopt},
  };
  for (const auto& c : cases) {
    PictureLook look{.edit = std::nullopt, .quarterTurns = c.turns};
    // A null Json stands for a photo without an edit, so the optional stays empty rather than
    // holding an edit made from null.
    if (!c.edit.is_null()) look.edit = media::PhotoEdit(c.edit);
    const QImage framed = framedPicture(picture, look, c.colours);
    EXPECT_EQ(framed.size(), c.size) << c.edit.dump() << " turns " << c.turns;
    if (c.mark) {
      EXPECT_TRUE(near(framed.pixelColor(*c.mark), kMark)) << c.edit.dump() << " turns " << c.turns;
    }
    if (c.middle) {
      EXPECT_TRUE(near(middleOf(framed), *c.middle)) << c.edit.dump();
    }
  }
  // Straightened: the largest upright part of the turned picture, its corner mark turned away.
  const QImage straightened =
      framedPicture(picture, {.edit = media::PhotoEdit(Json{{"angle", 10}}), .quarterTurns = 0});
  const media::PixelSizeF inner = media::rotatedInnerSize({400, 300}, 10);
  // The inner size is fractional while an image has whole pixels, hence the allowance of one.
  EXPECT_NEAR(straightened.width(), inner.width, 1);
  EXPECT_NEAR(straightened.height(), inner.height, 1);
  // Brightness is part of every look but the plain one.
  const PictureLook brighter{.edit = media::PhotoEdit(Json{{"brightness", 0.6}}), .quarterTurns = 0};
  EXPECT_GT(middleOf(framedPicture(picture, brighter, Colours::untoned)).lightness(),
            middleOf(picture).lightness() + 20);
  // Compared without slack: the plain look must leave the pixel exactly as it was.
  EXPECT_EQ(middleOf(framedPicture(picture, brighter, Colours::plain)), middleOf(picture));
}

// Where a corner of the whole picture lands in the box that frames it.
QPointF placedCorner(const PicturePlacement& placed, Qt::Corner corner) {
  // The rectangle is in the coordinates before the transform, so a corner has to go through the
  // transform to land in the box. QRectF corners are the true edges, so 400 wide from 10 ends at
  // 410.
  const QRectF r = placed.rect;
  const QPointF at = corner == Qt::TopLeftCorner      ? r.topLeft()
                     : corner == Qt::TopRightCorner   ? r.topRight()
                     : corner == Qt::BottomLeftCorner ? r.bottomLeft()
                                                      : r.bottomRight();
  return placed.transform.map(at);
}

// Rotation and scaling leave tiny rounding errors, which an exact comparison would report as a
// miss.
bool samePoint(QPointF a, QPointF b) {
  return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

TEST(EditedPicture, ThePlacementShowsTheKeptPartTurnedInItsBox) {
  // Worked example, the right half turned back: the kept 2000 x 3000 becomes 3000 x 2000 and fits
  // 600 x 400 at a scale of 0.2. The whole picture is then 800 x 600, or 600 x 800 once turned, so
  // its top left lands at (0, 800), well below the box, and its bottom right at (600, 0).
  const struct {
    const char* name;
    Json edit;
    int turns;
    QSizeF picture;
    QRectF box;
    // Where the picture's top left and bottom right corners land.
    QPointF topLeft;
    QPointF bottomRight;
    // True where the placed picture reaches beyond the box, so that drawing it has to be cut off
    // at the box's edge. Turns or a colour change alone keep it false.
    bool clipped;
  } cases[] = {
      {"plain", nullptr, 0, {400, 300}, {10, 20, 400, 300}, {10, 20}, {410, 320}, false},
      {"turned clockwise", nullptr, 1, {400, 300}, {0, 0, 300, 400}, {300, 0}, {0, 400}, false},
      {"turned back", nullptr, 3, {400, 300}, {0, 0, 30, 40}, {0, 40}, {30, 0}, false},
      {"a colour only", Json{{"brightness", 0.5}}, 2, {40, 30}, {0, 0, 40, 30}, {40, 30}, {0, 0}, false},
      // The left half of 4000 x 3000 in 400 x 600: laid out at 800 x 600, its left half in the box.
      {"left half",
       Json{{"crop", {0, 0, 0.5, 1}}},
       0,
       {4000, 3000},
       {0, 0, 400, 600},
       {0, 0},
       {800, 600},
       true},
      // The right half turned back: its top right corner is the box's top left.
      {"right half turned back",
       Json{{"crop", {0.5, 0, 1, 1}}},
       3,
       {4000, 3000},
       {0, 0, 600, 400},
       {0, 800},
       {600, 0},
       true},
      // The bottom right quarter, turned over.
      {"quarter turned over",
       Json{{"crop", {0.5, 0.5, 1, 1}}},
       2,
       {400, 300},
       {0, 0, 200, 150},
       {400, 300},
       {0, 0},
       true},
  };
  for (const auto& c : cases) {
    PictureLook look{.edit = std::nullopt, .quarterTurns = c.turns};
    if (!c.edit.is_null()) look.edit = media::PhotoEdit(c.edit);
    const PicturePlacement placed = placePicture(look, c.picture, c.box);
    EXPECT_TRUE(samePoint(placedCorner(placed, Qt::TopLeftCorner), c.topLeft))
        << c.name << ": " << placedCorner(placed, Qt::TopLeftCorner).x() << ", "
        << placedCorner(placed, Qt::TopLeftCorner).y();
    EXPECT_TRUE(samePoint(placedCorner(placed, Qt::BottomRightCorner), c.bottomRight))
        << c.name << ": " << placedCorner(placed, Qt::BottomRightCorner).x() << ", "
        << placedCorner(placed, Qt::BottomRightCorner).y();
    EXPECT_EQ(placed.clipped, c.clipped) << c.name;
    EXPECT_FALSE(placed.straightened) << c.name;
    // Any scale of the same picture lands alike.
    const PicturePlacement half = placePicture(look, c.picture / 2, c.box);
    EXPECT_TRUE(samePoint(placedCorner(half, Qt::TopLeftCorner), c.topLeft)) << c.name << " at half";
  }
  // Straightened, turned or not: the box's corners all fall inside the picture, its centre on the kept
  // part's centre.
  for (const int turns : {0, 1}) {
    const PictureLook look{.edit = media::PhotoEdit(Json{{"angle", 10}, {"crop", {0.1, 0, 0.9, 0.8}}}),
                           .quarterTurns = turns};
    const QSizeF picture(400, 300);
    const media::PixelRect kept = look.edit->outputRect({400, 300});
    // An odd number of turns swaps the sides. The box has the kept part's own size, so nothing is
    // scaled by a shape that doesn't match.
    const QRectF box(0, 0, turns ? kept.height() : kept.width(), turns ? kept.width() : kept.height());
    const PicturePlacement placed = placePicture(look, picture, box);
    EXPECT_TRUE(placed.straightened);
    EXPECT_TRUE(placed.clipped);
    // The picture lies at an angle in the box, so its bounds there are no upright rectangle.
    // Taking the box's corners back into the picture's own coordinates allows a plain contains(),
    // with a hair of room for rounding.
    const QTransform back = placed.transform.inverted();
    for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
      EXPECT_TRUE(placed.rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(back.map(corner)))
          << "turns " << turns << " corner " << corner.x() << ", " << corner.y();
    // The kept part's centre, taken in the straightened picture, is the box's.
    const QPointF keptCentre((kept.left + kept.right) / 2, (kept.top + kept.bottom) / 2);
    // k is the scale from the source picture to the placed one. The kept rectangle and the placed
    // one share the origin that the straightening turns about, so a plain rotate(-10) leads from
    // the straightened picture back to the unturned one.
    const double k = placed.rect.width() / picture.width();
    const QPointF inPicture = QTransform().rotate(-10).map(keptCentre * k);
    EXPECT_TRUE(samePoint(placed.transform.map(inPicture), box.center())) << "turns " << turns;
  }
}

TEST(EditedPicture, AWholePictureIsFittedSoItsKeptPartFitsTheView) {
  // The answer is the size of the whole picture before it is turned. With one turn 1600 x 1200
  // shows as 1200 x 1600 and fits 600 x 800 at half size, which gives 800 x 600. Keeping a quarter
  // of 800 x 600 pixels fills the same view at full size, so the whole is 1600 x 1200. An empty
  // bound gives an empty size.
  const struct {
    Json edit;
    int turns;
    QSize bound;
    QSize picture;
    QSize want;
  } cases[] = {
      {nullptr, 0, {800, 600}, {1600, 1200}, {800, 600}},
      {nullptr, 1, {600, 800}, {1600, 1200}, {800, 600}},
      // The left half fills the view's height: the whole is twice as wide.
      {Json{{"crop", {0, 0, 0.5, 1}}}, 0, {800, 600}, {1600, 1200}, {800, 600}},
      {Json{{"crop", {0, 0, 0.5, 0.5}}}, 0, {800, 600}, {1600, 1200}, {1600, 1200}},
      {nullptr, 0, {}, {1600, 1200}, {}},
  };
  for (const auto& c : cases) {
    PictureLook look{.edit = std::nullopt, .quarterTurns = c.turns};
    if (!c.edit.is_null()) look.edit = media::PhotoEdit(c.edit);
    EXPECT_EQ(wholePictureBound(c.bound, look, c.picture), c.want) << c.edit.dump() << " turns " << c.turns;
  }
}

// One photo page over a fake library: a 1600 x 1200 original and its thumbnails.
class PhotoLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    original = std::filesystem::path(dir.path().toStdString()) / "a.jpg";
    // JPEG is lossy, so colours read back from this file are compared with some slack.
    ASSERT_TRUE(scene(1600, 1200).save(QString::fromStdString(original.string()), "JPEG", 92));
    // The large thumbnail has the original's 4:3 shape but fewer pixels, so a picture's size tells
    // which of the two it came from.
    fetcher->large["a"] = jpegBytes(scene(480, 360));
    fetcher->originals["a"] = original;
  }

  // Makes a current page for photo "a". Edits and turns belong in thumbs before this call; one
  // made later reaches the page through factsChanged().
  std::unique_ptr<ViewerPage> open() {
    ViewerServices services;
    services.fetcher = fetcher;
    services.thumbs = thumbs;
    auto page = std::make_unique<ViewerPage>("a", services);
    // The shape and the pixel size of the original, from which the 1600 x 1200 base size follows.
    // They arrive after the constructor, which may already have put a small thumbnail up.
    page->setFacts(4.0 / 3.0, 1600);
    page->setCurrent(true);
    return page;
  }

  // Gives false on a timeout, so callers assert on it before they look at the picture.
  bool showsOriginal(ViewerPage& page) {
    return waitFor([&] { return page.stage() == ViewerPage::Original; });
  }

  // Declared first and so destroyed last: the folder with the original goes after the fakes that
  // refer to it.
  QTemporaryDir dir;
  std::filesystem::path original;
  // Shared with the services handed to each page, so a test can change what the fakes hold while
  // the page is alive.
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::shared_ptr<MemoryThumbs> thumbs = std::make_shared<MemoryThumbs>();
};

TEST_F(PhotoLookTest, TheOriginalShowsItsEditAndTurnsAtTheOriginalsScale) {
  // The base size is the kept part in original pixels, with its sides swapped by odd turns.
  // Example: the top left quarter of 1600 x 1200 is 800 x 600, and three turns make it 600 x 800.
  const struct {
    Json edit;
    int turns;
    QSizeF base;
  } cases[] = {
      {nullptr, 0, {1600, 1200}},
      {nullptr, 1, {1200, 1600}},
      {Json{{"crop", {0, 0, 0.5, 1}}}, 0, {800, 1200}},
      {Json{{"crop", {0, 0, 0.5, 0.5}}}, 3, {600, 800}},
      {Json{{"brightness", 0.3}}, 2, {1600, 1200}},
  };
  for (const auto& c : cases) {
    // The cases share one set of fakes, so the edit of the case before has to go first.
    thumbs->edits.clear();
    if (!c.edit.is_null()) thumbs->edits["a"] = c.edit;
    thumbs->turns["a"] = c.turns;
    auto page = open();
    ASSERT_TRUE(showsOriginal(*page)) << c.edit.dump();
    // One logical pixel per pixel of the original when zoomed in: the kept part at the original's size.
    EXPECT_EQ(page->baseSize(), c.base) << c.edit.dump() << " turns " << c.turns;
    // The picture stays whole and upright: the view frames it.
    EXPECT_EQ(page->picture().size(), QSize(1600, 1200)) << c.edit.dump();
    EXPECT_EQ(page->shownLook().quarterTurns, c.turns);
    EXPECT_EQ(page->shownLook().edit.has_value(), !c.edit.is_null());
    EXPECT_EQ(page->status(), "");
  }
}

// The tone's detail is scaled to the original: the picture shown is toned as a copy of the original's
// stored size, even when the page learns that size after it started drawing.
TEST_F(PhotoLookTest, ThePictureShownIsTonedForTheOriginalsStoredSize) {
  // Paints the picture in a red that tells the long side it was toned for.
  ThumbLoader::setToner([](QImage image, const media::PhotoEdit&, int originalLongSide) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // For 1600 the red is 160. The 480 pixel thumbnail would give 48 and an unknown size of 0
    // gives 0, so a wrong size shows up in the colour. The clamp keeps the value within what
    // QColor takes.
    image.fill(QColor(std::clamp(originalLongSide / 10, 0, 255), 60, 250));
    return image;
  });
  thumbs->edits["a"] = Json{{"tone", {{"clarity", 0.5}}}};
  auto page = open();
  const bool shown = showsOriginal(*page);
  // Removed before the assertion, which would otherwise leave the test with this toner still set.
  ThumbLoader::setToner({});
  ASSERT_TRUE(shown);
  // With a slack of 2 the red may be 158 to 162, which stands for long sides from 1580 to 1629.
  EXPECT_TRUE(near(middleOf(page->picture()), QColor(160, 60, 250), 2))
      << middleOf(page->picture()).name().toStdString();
}

TEST_F(PhotoLookTest, HoldingAnEditedPhotoShowsTheUntonedPictureUntilTheRelease) {
  const TonerInUse toner;
  thumbs->edits["a"] = Json{{"crop", {0, 0, 0.5, 1}}, {"tone", {{"exposure", 0.5}}}};
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  EXPECT_TRUE(near(middleOf(page->restingPicture()), QColor(250, 120, 20)));
  const QSize whole = page->picture().size();

  page->holdStarted();
  EXPECT_TRUE(page->comparing());
  EXPECT_EQ(page->status(), "original");
  EXPECT_EQ(page->fadeMs(), 0) << "the untoned picture swaps in at once";
  EXPECT_EQ(page->picture().size(), whole);
  EXPECT_EQ(page->shownLook().edit, page->look().edit) << "still cropped by the view";
  EXPECT_FALSE(near(middleOf(page->restingPicture()), QColor(250, 120, 20)));
  // The toner's fill would have hidden the mark, so finding it proves that the untoned pixels are
  // shown and not just another tint.
  EXPECT_TRUE(near(page->restingPicture().pixelColor(5, 5), kMark));

  page->holdEnded();
  EXPECT_FALSE(page->comparing());
  EXPECT_EQ(page->status(), "");
  EXPECT_TRUE(near(middleOf(page->restingPicture()), QColor(250, 120, 20)));

  // Once the edit no longer changes the colours, comparing ends and holding does nothing.
  page->holdStarted();
  // The tone goes away while the hold is still on: comparing has to end through the change of
  // facts, without a holdEnded().
  thumbs->edits["a"] = Json{{"crop", {0, 0, 0.5, 1}}};
  thumbs->factsChanged();
  ASSERT_TRUE(waitFor([&] { return !page->comparing(); }));
  page->holdStarted();
  EXPECT_FALSE(page->comparing());
  EXPECT_NE(page->status(), "original");
}

TEST_F(PhotoLookTest, HoldingAnUneditedOrOnlyCroppedPhotoDoesNothing) {
  // Neither edit touches the colours, so there is no other version to compare with. Brightness
  // does count as a colour change, as the last test in the file shows.
  for (const Json& edit : {Json(nullptr), Json{{"crop", {0, 0, 0.5, 1}}, {"angle", 4}}}) {
    thumbs->edits.clear();
    if (!edit.is_null()) thumbs->edits["a"] = edit;
    auto page = open();
    ASSERT_TRUE(showsOriginal(*page));
    // Made after the original has arrived, so that loading the page adds nothing to the count.
    QSignalSpy changed(page.get(), &ViewerPage::pictureChanged);
    page->holdStarted();
    EXPECT_FALSE(page->comparing()) << edit.dump();
    EXPECT_EQ(changed.count(), 0) << edit.dump();
    page->holdEnded();
  }
}

TEST_F(PhotoLookTest, ANewToneRedrawsThePreviewThenTheOriginalAndCrossFades) {
  const TonerInUse toner;
  thumbs->edits["a"] = Json{{"tone", {{"exposure", 0.5}}}};
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  EXPECT_TRUE(near(middleOf(page->picture()), QColor(250, 120, 20)));

  // Stage and fade are noted inside the signal, because the next picture replaces both before the
  // wait below is over.
  std::vector<std::pair<int, int>> stages;
  QObject::connect(page.get(), &ViewerPage::pictureChanged,
                   [&] { stages.emplace_back(page->stage(), page->fadeMs()); });
  QSignalSpy moved(page.get(), &ViewerPage::geometryChanged);
  thumbs->edits["a"] = Json{{"tone", {{"warmth", -0.5}}}};
  thumbs->factsChanged();
  // Both conditions are needed. The stage is already Original before anything is redrawn, and the
  // new colour comes first with the preview.
  ASSERT_TRUE(waitFor([&] {
    return page->stage() == ViewerPage::Original && near(middleOf(page->picture()), QColor(20, 60, 250));
  }));
  // At rest the re-toned preview cross-fades in and stands in until the re-toned original is revealed
  // over it.
  EXPECT_EQ(stages,
            (std::vector<std::pair<int, int>>{{ViewerPage::Large, 320}, {ViewerPage::Original, 180}}));
  EXPECT_EQ(moved.count(), 0) << "a tone moves nothing";
  EXPECT_EQ(page->picture().size(), QSize(1600, 1200));
}

TEST_F(PhotoLookTest, ZoomedInTheOriginalStaysUntilItIsRetoned) {
  const TonerInUse toner;
  thumbs->edits["a"] = Json{{"tone", {{"exposure", 0.5}}}};
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  // Not at rest means zoomed in. The coarser preview would then be a visible loss of detail, so
  // the page is expected to skip it and change pictures once.
  page->setResting(false);
  std::vector<int> stages;
  QObject::connect(page.get(), &ViewerPage::pictureChanged, [&] { stages.push_back(page->stage()); });
  thumbs->edits["a"] = Json{{"tone", {{"warmth", -0.5}}}};
  thumbs->factsChanged();
  // The colour alone will do here, since the page isn't expected to leave the Original stage on
  // the way.
  ASSERT_TRUE(waitFor([&] { return near(middleOf(page->picture()), QColor(20, 60, 250)); }));
  EXPECT_EQ(stages, std::vector<int>{ViewerPage::Original});
  EXPECT_EQ(page->fadeMs(), 320) << "a new tone cross-fades even zoomed in";
}

TEST_F(PhotoLookTest, ANewCropOrTurnSendsTheViewBackToRestAndRedraws) {
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  QSignalSpy moved(page.get(), &ViewerPage::geometryChanged);
  std::vector<std::pair<int, int>> shown;
  QObject::connect(page.get(), &ViewerPage::pictureChanged,
                   [&] { shown.emplace_back(page->stage(), page->fadeMs()); });
  // An empty list has to be ruled out through the recorded signals: page->stage() still says
  // Original from before the change.
  const auto redrawn = [&] {
    return waitFor([&] { return !shown.empty() && shown.back().first == ViewerPage::Original; });
  };

  thumbs->turns["a"] = 1;
  thumbs->factsChanged();
  ASSERT_TRUE(redrawn());
  EXPECT_EQ(moved.count(), 1);
  // The preview of the new shape swaps in at once, the original is revealed over it.
  EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{ViewerPage::Large, 0}, {ViewerPage::Original, 180}}));
  EXPECT_EQ(page->baseSize(), QSizeF(1200, 1600));
  EXPECT_EQ(page->shownLook().quarterTurns, 1);
  EXPECT_EQ(page->picture().size(), QSize(1600, 1200)) << "turned by the view";

  // Without this the old last entry, Original, would end the next wait at once.
  shown.clear();
  thumbs->edits["a"] = Json{{"brightness", 0.2}};
  thumbs->factsChanged();
  ASSERT_TRUE(redrawn());
  EXPECT_EQ(moved.count(), 1) << "brightness moves nothing";
  // The preview's fade depends on what changed: 0 for a new shape, as the two pictures don't line
  // up, 180 for brightness and 320 for a tone.
  EXPECT_EQ(shown.front(), std::make_pair(int(ViewerPage::Large), 180));
}

TEST_F(PhotoLookTest, ATonedOriginalDecodesWithinTwiceTheDisplayAndAnUntonedOneWhole) {
  const TonerInUse toner;
  // The limit depends on the display the test runs on, so the assertion makes sure that 3000
  // pixels really exceed it.
  const int limit = decodeSideLimit(largestDisplaySide());
  ASSERT_LT(limit, 3000) << "the test's original is larger than the limit";
  ASSERT_TRUE(scene(3000, 2000).save(QString::fromStdString(original.string()), "JPEG", 90));
  // Only the tone brings the limit in. Brightness alone still decodes all 3000 pixels.
  const struct {
    Json edit;
    int width;
  } cases[] = {
      {nullptr, 3000},
      {Json{{"brightness", 0.3}}, 3000},
      {Json{{"tone", {{"exposure", 0.2}}}}, limit},
  };
  for (const auto& c : cases) {
    thumbs->edits.clear();
    if (!c.edit.is_null()) thumbs->edits["a"] = c.edit;
    // The page is built by hand, since open() would tell it the facts of the 1600 pixel original.
    ViewerServices services;
    services.fetcher = fetcher;
    services.thumbs = thumbs;
    ViewerPage page("a", services);
    page.setFacts(1.5, 3000);
    page.setCurrent(true);
    ASSERT_TRUE(showsOriginal(page)) << c.edit.dump();
    EXPECT_EQ(page.picture().width(), c.width) << c.edit.dump();
    // Zoomed in, the original's scale all the same.
    EXPECT_EQ(page.baseSize().width(), 3000) << c.edit.dump();
    EXPECT_NEAR(page.baseSize().height(), 2000, 2) << c.edit.dump();
  }
}

TEST_F(PhotoLookTest, TheViewCrossFadesANewToneZoomedInAndSwapsAtOnceWithReducedMotion) {
  const TonerInUse toner;
  thumbs->edits["a"] = Json{{"tone", {{"exposure", 0.5}}}};
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  // Declared after the page, so the window and the items in it are gone before the page they show.
  ombrel::testing::UiHarness ui;
  auto* window = ui.load(QString(), 800, 600);
  ASSERT_TRUE(window);
  auto* zoom = new ZoomImage(window->contentItem());
  zoom->setSize(QSizeF(800, 600));
  zoom->setPage(page.get());
  zoom->setZoomed(true);
  // Each case sets a tone that differs from the one before it. Storing the same tone again would
  // change nothing and bring no signal to wait for.
  const struct {
    bool reducedMotion;
    Json tone;
    bool fades;
  } cases[] = {
      {false, Json{{"warmth", -0.5}}, true},
      {true, Json{{"exposure", 0.5}}, false},
  };
  for (const auto& c : cases) {
    // Theme is one shared instance, so this has to be set before the change whose fade is checked.
    Theme::instance().setReducedMotion(c.reducedMotion);
    QSignalSpy arrived(page.get(), &ViewerPage::pictureChanged);
    thumbs->edits["a"] = Json{{"tone", c.tone}};
    thumbs->factsChanged();
    // Toning ends on another thread and its result comes through the event loop, which this wait
    // runs.
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_TRUE(zoom->zoomed());
    // Read right after the new picture arrives: a reveal below 1 means a fade has begun, while
    // with reduced motion it is complete at once.
    EXPECT_EQ(zoom->reveal() < 1.0, c.fades) << c.tone.dump();
  }
  Theme::instance().setReducedMotion(true);
  // A turn sends the view back to rest.
  thumbs->turns["a"] = 1;
  thumbs->factsChanged();
  ASSERT_TRUE(waitFor([&] { return !zoom->zoomed(); }));
}

TEST_F(PhotoLookTest, ASmallThumbnailInMemoryShowsAtOnceUntonedThenToned) {
  GatedToner toner;
  // Shut before the page is made, because the constructor alone starts the toning.
  toner.shut();
  thumbs->memory["a"] = jpegBytes(scene(160, 120));
  thumbs->edits["a"] = Json{{"crop", {0, 0, 0.5, 1}}, {"tone", {{"exposure", 0.5}}}};
  // Keeps the large thumbnail back, so that the toned small one can be seen before it is replaced.
  fetcher->holdLarge = true;
  ViewerServices services;
  services.fetcher = fetcher;
  services.thumbs = thumbs;
  ViewerPage page("a", services);
  // At once, whole for the view to frame, in its own colours: toning happens off the UI thread.
  ASSERT_EQ(page.stage(), ViewerPage::Small);
  EXPECT_EQ(page.picture().size(), QSize(160, 120));
  // No facts were given, so the size comes from the thumbnail: the left half of 160 x 120.
  EXPECT_EQ(page.baseSize(), QSizeF(80, 120));
  EXPECT_FALSE(near(middleOf(page.picture()), QColor(250, 120, 20)));
  toner.release();
  ASSERT_TRUE(waitFor([&] { return near(middleOf(page.picture()), QColor(250, 120, 20)); }));
  EXPECT_EQ(page.stage(), ViewerPage::Small);
  EXPECT_EQ(page.picture().size(), QSize(160, 120));
  fetcher->holdLarge = false;
  ASSERT_TRUE(waitFor([&] { return page.stage() == ViewerPage::Large; }));
}

// The view and the flying picture frame the page's whole picture themselves: the left half of the
// scene, turned clockwise, its red corner mark at the top right and the sun (in the right half) gone.
TEST_F(PhotoLookTest, TheViewAndTheFlightDrawTheCropAndTurnsOfTheWholePicture) {
  thumbs->edits["a"] = Json{{"crop", {0, 0, 0.5, 1}}};
  thumbs->turns["a"] = 1;
  auto page = open();
  ASSERT_TRUE(showsOriginal(*page));
  ASSERT_EQ(page->picture().size(), QSize(1600, 1200));
  ombrel::testing::UiHarness ui;
  auto* window = ui.load(QString(), 600, 400);
  ASSERT_TRUE(window);
  auto* zoom = new ZoomImage(window->contentItem());
  zoom->setSize(QSizeF(400, 400));
  zoom->setPage(page.get());
  auto* flight = new HeroShuttle(window->contentItem());
  // The two items stand side by side, so samples with x from 400 belong to the flight.
  flight->setPosition({400, 0});
  flight->setSize(QSizeF(200, 200));
  flight->setPage(page.get());
  flight->setProgress(1);
  ui.settle();
  // The grab has to wait for the reveal to finish, or it would catch a blend of two pictures.
  ASSERT_TRUE(waitFor([&] { return zoom->reveal() == 1.0; }));
  // 1200 x 800 shown in 400 x 400: 400 x 266.7 from y 66.7; in 200 x 200: 200 x 133.3 from y 33.3.
  EXPECT_EQ(zoom->pictureRect(), QRectF(0, 200 - 400.0 / 3, 400, 800.0 / 3));
  EXPECT_EQ(flight->pictureRect(), QRectF(0, 100 - 200.0 / 3, 200, 400.0 / 3));
  const QImage shot = ui.grab();
  const QColor sky(0x6a, 0xa8, 0xe0);
  const QColor field(0x4c, 0x9a, 0x4a);
  const QColor sun(0xf6, 0xd0, 0x4d);
  // The clockwise turn brings the upright picture's top to the right and its left side to the top.
  // Sky is therefore expected on the right, field on the left and the corner mark at the top
  // right, with the second row repeating this at half scale.
  const struct {
    QPoint at;
    QColor want;
  } samples[] = {
      {{395, 72}, kMark}, {{300, 200}, sky}, {{50, 200}, field},
      {{597, 37}, kMark}, {{550, 100}, sky}, {{420, 100}, field},
  };
  for (const auto& sample : samples)
    EXPECT_TRUE(near(shot.pixelColor(sample.at), sample.want, 24))
        << sample.at.x() << ", " << sample.at.y() << ": " << shot.pixelColor(sample.at).name().toStdString();
  // Counts over the whole window, so sun showing in either item, or spilling outside its box,
  // would be found.
  int sunny = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      sunny += near(shot.pixelColor(x, y), sun, 24) ? 1 : 0;
  EXPECT_EQ(sunny, 0) << "the right half is cropped away";
  // Outside the picture's box nothing is drawn.
  EXPECT_FALSE(near(shot.pixelColor(200, 30), sky, 60));
  EXPECT_FALSE(near(shot.pixelColor(200, 370), field, 60));
}

// Log handlers stay for the process: one, added once, counts the viewer's dropped toned pictures.
std::atomic<int>& droppedTones() {
  static std::atomic<int> dropped = 0;
  static bool added = [] {
    // Matches the logger's name and the message word for word. If the viewer's wording changes,
    // this count stays at 0 and the test that expects one drop fails.
    Log::addHandler([](const LogRecord& record) {
      if (record.loggerName == "ombrel.viewer" && record.message == "toned image no longer wanted") ++dropped;
    });
    return true;
  }();
  (void)added;
  return dropped;
}

TEST_F(PhotoLookTest, PagesToneTheirPicturesWithinTheLimitAndAPageLeftWhileWaitingIsDropped) {
  // Shared by the toner's threads and the test, under the mutex. inside is how many toners are
  // held right now, mostInside the highest that number has been, and calls how many ever started.
  struct Held {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int inside = 0;
    int mostInside = 0;
    int calls = 0;
  } held;
  ThumbLoader::setToner([&held](QImage image, const media::PhotoEdit& edit, int) {
    std::unique_lock lock(held.mutex);
    ++held.calls;
    held.mostInside = std::max(held.mostInside, ++held.inside);
    // Waiting lets go of the mutex, so further toners can come in and be counted while this one is
    // held.
    held.opened.wait(lock, [&] { return held.open; });
    --held.inside;
    return tint(std::move(image), edit);
  });
  const Level rootLevel = Log::rootLevel();
  // Opens the log to every level, so the drop message reaches the handler whatever level it is
  // written at. The old level is put back at the end.
  Log::setRootLevel(Level::all);
  // This call also adds the handler, so it has to come before the page is dropped.
  droppedTones() = 0;
  const int limit = edit::toneJobs().limit();
  // Two more pages than slots. With a limit of 2 there are four pages, two of them toning and two
  // waiting; one waiting page is then left, so three toners run.
  const int count = limit + 2;
  // No large thumbnails: the small ones stay up.
  ViewerServices services;
  services.fetcher = fetcher;
  services.thumbs = thumbs;
  std::vector<std::unique_ptr<ViewerPage>> pages;
  for (int i = 0; i < count; ++i) {
    const std::string id = "p" + std::to_string(i);
    // Every page has its own id and a thumbnail in memory, so making it is enough to ask for a
    // toning job.
    thumbs->memory[id] = jpegBytes(scene(160, 120));
    thumbs->edits[id] = Json{{"tone", {{"exposure", 0.5}}}};
    pages.push_back(std::make_unique<ViewerPage>(id, services));
  }
  // The slots fill from other threads, so the job counts below hold only once the last free slot
  // is taken.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(held.mutex);
    return held.inside == limit;
  }));
  EXPECT_EQ(edit::toneJobs().running(), limit);
  EXPECT_EQ(edit::toneJobs().waiting(), 2u);
  // The newest page, first in line, is left before a slot frees.
  pages.back().reset();
  {
    std::lock_guard lock(held.mutex);
    // Set under the mutex, so that a toner between checking the flag and going to sleep can't miss
    // the change. The flag stays set, and the jobs that were waiting pass straight through.
    held.open = true;
  }
  held.opened.notify_all();
  // Stops one short of the end, where the page has been reset and its pointer is null.
  for (int i = 0; i + 1 < count; ++i)
    ASSERT_TRUE(waitFor([&] { return near(middleOf(pages[size_t(i)]->picture()), QColor(250, 120, 20)); }))
        << i;
  // The toner refers to the local held, so the test may not end, nor read the counts without the
  // lock, while a job is still inside.
  ASSERT_TRUE(waitFor([] { return edit::toneJobs().running() == 0; }));
  ThumbLoader::setToner({});
  Log::setRootLevel(rootLevel);
  EXPECT_EQ(held.mostInside, limit);
  EXPECT_EQ(held.calls, count - 1);
  EXPECT_EQ(droppedTones(), 1);
}

TEST_F(PhotoLookTest, TheEnhancingNoticeStaysUntilThePictureCarriesTheNewTone) {
  GatedToner toner;
  // The notice depends on the edit the photo has when the run starts: with an automatic tone it
  // says "unenhancing", otherwise "enhancing".
  const Json automatic{{"tone", {{"auto", true}, {"exposure", 0.3}}}};
  const Json manual{{"tone", {{"warmth", 0.3}}}};
  const struct {
    Json before;
    Json after;
    const char* says;
    QColor shows;
  } cases[] = {
      {nullptr, automatic, "enhancing", QColor(250, 120, 20)},
      {automatic, manual, "unenhancing", QColor(20, 60, 250)},
  };
  for (const auto& c : cases) {
    thumbs->edits.clear();
    if (!c.before.is_null()) thumbs->edits["a"] = c.before;
    // The gate is open at this point, at first by default and later through the release of the
    // case before, so the page can reach its toned original.
    auto page = open();
    ASSERT_TRUE(showsOriginal(*page));
    page->setEnhancing(true);
    EXPECT_EQ(page->status(), c.says);
    // The run stores its tone, then ends: the notice stays until the re-toned picture is on screen.
    toner.shut();
    thumbs->edits["a"] = c.after;
    thumbs->factsChanged();
    // The page already knows the new edit while the shut gate keeps its picture back. That is the
    // gap the notice has to cover.
    ASSERT_TRUE(waitFor([&] { return page->look().edit == media::PhotoEdit(c.after); }));
    page->setEnhancing(false);
    EXPECT_EQ(page->status(), c.says);
    toner.release();
    ASSERT_TRUE(waitFor([&] { return page->status() == ""; })) << c.says;
    EXPECT_TRUE(near(middleOf(page->picture()), c.shows)) << c.says;
  }
  // A run that changes nothing, or a page with nothing on screen, ends the notice with the run.
  ViewerServices bare;
  bare.thumbs = thumbs;
  // Without a fetcher or a thumbnail in memory this page has no picture, so there is no re-toned
  // one to wait for.
  ViewerPage empty("a", bare);
  empty.setEnhancing(true);
  EXPECT_EQ(empty.status(), "enhancing");
  empty.setEnhancing(false);
  EXPECT_EQ(empty.status(), "");
}

// The edits the grid draws come from the index: the page follows a stored edit and its changes.
TEST(PhotoLookFromTheIndex, AStoredEditFramesThePictureAndItsChangeRedrawsIt) {
  QTemporaryDir dir;
  const auto original = std::filesystem::path(dir.path().toStdString()) / "a.jpg";
  ASSERT_TRUE(scene(1600, 1200).save(QString::fromStdString(original.string()), "JPEG", 92));
  sync::db::fixtures::TestIndex index;
  sync::db::fixtures::addFile(index, "a",
                              "width = 1600, height = 1200, quarter_turns = 1, "
                              "edit_json = '{\"v\":1,\"crop\":[0,0,0.5,1]}'");
  // The shared pointer has a deleter that does nothing, because the index keeps owning its
  // database. The index is declared earlier and so outlives the repository.
  auto repository = std::make_shared<DatabaseTimelineRepository>(DatabaseTimelineRepository::Options{
      .db = std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
      .pace = {},
      .edits = {},
      .editCodec = std::make_shared<media::StoredPhotoEdits>()});
  ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository)}};
  auto source = std::make_shared<ProviderThumbSource>(container);
  // The index is read in the background, and the edit and the turns may arrive apart. Waiting for
  // both means the page starts out with the full look.
  ASSERT_TRUE(waitFor([&] { return source->edit("a").has_value() && source->quarterTurns("a") == 1; }));

  auto fetcher = std::make_shared<FakeFetcher>();
  fetcher->originals["a"] = original;
  ViewerServices services;
  services.fetcher = fetcher;
  services.thumbs = source;
  ViewerPage page("a", services);
  page.setFacts(4.0 / 3.0, 1600);
  page.setCurrent(true);
  ASSERT_TRUE(waitFor([&] { return page.stage() == ViewerPage::Original; }));
  // The left half, turned clockwise, as the view frames the whole picture.
  EXPECT_EQ(page.picture().size(), QSize(1600, 1200));
  // The left half is 800 x 1200, and one clockwise turn makes it 1200 x 800.
  EXPECT_EQ(page.baseSize(), QSizeF(1200, 800));
  EXPECT_EQ(page.shownLook().quarterTurns, 1);
  EXPECT_EQ(page.shownLook().edit, media::PhotoEdit(Json{{"v", 1}, {"crop", {0, 0, 0.5, 1}}}));

  QSignalSpy moved(&page, &ViewerPage::geometryChanged);
  // Replaces the whole stored edit, so the crop goes as well and the base size returns to the full
  // picture.
  index.exec("UPDATE files SET quarter_turns = 0, edit_json = '{\"v\":1,\"brightness\":0.5}' WHERE id = 'a'");
  // Waits for the turns, the edit and the final stage together, since a state in between may show
  // just one of the changes.
  ASSERT_TRUE(waitFor([&] {
    return page.shownLook().quarterTurns == 0 && page.shownLook().edit &&
           page.shownLook().edit->brightness() == 0.5 && page.stage() == ViewerPage::Original;
  }));
  EXPECT_EQ(page.baseSize(), QSizeF(1600, 1200));
  // The turns and the edits come from the index apart: each may move the picture.
  EXPECT_GE(moved.count(), 1);
  // The same file decoded without any look gives the lightness to measure against, so the numbers
  // don't depend on what the JPEG did to the colours.
  const QColor plain = middleOf(decodeOriginalPicture(original));
  EXPECT_GT(middleOf(page.picture()).lightness(), plain.lightness() + 10) << "brighter";
  page.holdStarted();
  EXPECT_EQ(page.status(), "original");
  // Holding takes the brightness off too, not just a tone. The small allowance covers differences
  // between the two decodes.
  EXPECT_NEAR(middleOf(page.picture()).lightness(), plain.lightness(), 3);
  page.holdEnded();
}

}  // namespace
}  // namespace ombrel::viewer
