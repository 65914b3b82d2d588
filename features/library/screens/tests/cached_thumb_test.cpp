#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/log/log.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/edit/pictures/edited_frame.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/screens/rounded_shimmer.h"
#include "features/library/screens/shimmer_clock.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/screens/thumb_picture.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/qt_warnings.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using Picture = library::ThumbSource::Picture;

// A source whose fetches wait until the test answers them.
class FakeThumbSource final : public library::ThumbSource {
 public:
  struct Waiting {
    ThumbKind kind;
    std::function<void(Picture)> done;
  };
  // Small thumbnails in memory under the id, large ones under the id and ":large".
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    auto it = memory.find(std::string(fileId) + (kind == ThumbKind::large ? ":large" : ""));
    return it == memory.end() ? nullptr : it->second;
  }
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    requests.push_back(fileId + (kind == ThumbKind::large ? ":large" : ""));
    waiting.push_back({kind, std::move(done)});
    return nullptr;
  }
  void drop(std::string_view fileId, ThumbKind) override { dropped.emplace_back(fileId); }
  bool isPending(std::string_view fileId) override { return pending.contains(std::string(fileId)); }
  int quarterTurns(std::string_view fileId) override {
    auto it = turns.find(std::string(fileId));
    return it == turns.end() ? 0 : it->second;
  }
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override {
    auto it = edits.find(std::string(fileId));
    return it == edits.end() ? std::nullopt : std::optional(media::PhotoEdit(*parseJson(it->second)));
  }
  int originalLongSide(std::string_view fileId) override {
    auto it = longSides.find(std::string(fileId));
    return it == longSides.end() ? 0 : it->second;
  }
  Hold watchFacts(std::function<void()> changed) override {
    factsChanged = std::move(changed);
    return nullptr;
  }

  // Answers every waiting request (of one kind, when given) with `bytes`.
  void answer(const Picture& bytes, std::optional<ThumbKind> kind = std::nullopt) {
    std::vector<Waiting> calls;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (!kind || it->kind == *kind) {
        calls.push_back(std::move(*it));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& call : calls)
      call.done(bytes);
  }

  std::map<std::string, Picture> memory;
  std::set<std::string> pending;
  std::map<std::string, int> turns;
  std::map<std::string, std::string> edits;
  std::map<std::string, int> longSides;
  std::function<void()> factsChanged;
  std::vector<std::string> requests;
  std::vector<std::string> dropped;
  std::vector<Waiting> waiting;
};

// A small landscape JPEG: sky over a field, so a screenshot shows the cover crop.
Picture jpeg(int width = 160, int height = 120) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width, height * 2 / 3, QColor(0x6a, 0xa8, 0xe0));
  painter.fillRect(0, height * 2 / 3, width, height - height * 2 / 3, QColor(0x4c, 0x9a, 0x4a));
  painter.setBrush(QColor(0xf6, 0xd0, 0x4d));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(width * 3 / 4, height / 4), height / 8, height / 8);
  painter.end();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return std::make_shared<const Bytes>(data.begin(), data.end());
}

class CachedThumbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FadedThumbs::clearForTests();
    ThumbLoader::setSource(source);
    ThumbLoader::setTimers(&timers);
  }
  void TearDown() override {
    ThumbLoader::setSource(nullptr);
    ThumbLoader::setTimers(nullptr);
  }

  // The control as a grid cell shows it, through a Loader: the harness window imports the kit only.
  // `more`: further properties of the control, as QML object members.
  QQuickWindow* show(const QString& fileId, const QString& more = {}) {
    auto* window = ui.load(QStringLiteral(R"(
  Loader {
    objectName: "thumb"
    x: 20
    y: 20
    width: 120
    height: 120
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Library/qml/CachedThumb.qml", {"fileId": "%1"%2})
  })")
                               .arg(fileId, more.isEmpty() ? QString() : QStringLiteral(", ") + more),
                           160, 160);
    return window && loader() ? window : nullptr;
  }
  ThumbLoader* loader() { return qobject_cast<ThumbLoader*>(ui.find(QStringLiteral("thumbLoader"))); }
  int state() { return loader() ? int(loader()->state()) : -1; }
  // Lets the pool decode and the answer reach the control.
  bool waitFor(ThumbLoader::State wanted) {
    return QTest::qWaitFor([&] {
      ui.settle(1);
      return state() == wanted;
    });
  }
  QString inBothPalettes(const QString& name) {
    QString problems;
    for (bool dark : {false, true}) {
      Theme::instance().setDark(dark);
      ui.settle();
      problems += testing::compareWithReference(
          ui.grab(), name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
    Theme::instance().setDark(false);
    return problems;
  }

  testing::UiHarness ui;
  std::shared_ptr<FakeThumbSource> source = std::make_shared<FakeThumbSource>();
  testing::FakeUiTimers timers;
};

TEST_F(CachedThumbTest, ShimmersOnceThePictureIsLateThenShowsIt) {
  const auto delay = std::chrono::milliseconds(ThumbLoader::kShimmerDelayMs);
  ASSERT_TRUE(show(QStringLiteral("f1")));
  EXPECT_EQ(state(), ThumbLoader::Loading);
  ASSERT_EQ(source->requests, std::vector<std::string>{"f1"});
  // A picture in time draws no shimmer: nothing is made before the delay has passed.
  timers.advance(delay - 1ms);
  ui.settle();
  EXPECT_FALSE(loader()->shimmers());
  EXPECT_EQ(ui.find(QStringLiteral("thumbShimmer")), nullptr);
  timers.advance(1ms);
  EXPECT_TRUE(loader()->shimmers());
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-loading")), QString());

  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  // Decoded for a cover at the shown size rounded up to 64: the shorter side is 128.
  EXPECT_EQ(loader()->image().height(), 128);
  EXPECT_TRUE(loader()->shouldFade());
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-picture")), QString());
}

// The fetcher answers on its own threads: the bytes go to the decode from there, and the decoded picture
// needs one turn of the UI thread to show.
TEST_F(CachedThumbTest, AFetchedPictureTakesOneTurnOfTheUiThread) {
  ASSERT_TRUE(show(QStringLiteral("f1")));
  std::thread fetcher([&] { source->answer(jpeg(320, 240)); });
  fetcher.join();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(state(), ThumbLoader::Loading);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(state(), ThumbLoader::Picture);
  EXPECT_EQ(loader()->image().height(), 128);
}

TEST_F(CachedThumbTest, FadesInOnlyTheFirstTimeAndNotFromMemory) {
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_TRUE(loader()->shouldFade());
  ui.settle(3);
  // In time: it faded in over what is behind it, with no shimmer made and no timer left.
  EXPECT_EQ(ui.find(QStringLiteral("thumbShimmer")), nullptr);
  EXPECT_EQ(timers.pending(), 0u);
  // Decoded already: shown in the control's first frame, without asking again, and with no shimmer made.
  ASSERT_TRUE(show(QStringLiteral("f1")));
  EXPECT_EQ(state(), ThumbLoader::Picture);
  EXPECT_FALSE(loader()->shouldFade());
  EXPECT_EQ(ui.find(QStringLiteral("thumbShimmer")), nullptr);
  EXPECT_EQ(source->requests, (std::vector<std::string>{"f1"}));

  DecodedThumbs::shared().clear();
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_FALSE(loader()->shouldFade());

  source->memory["f2"] = jpeg();
  ASSERT_TRUE(show(QStringLiteral("f2")));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_FALSE(loader()->shouldFade());
  EXPECT_EQ(source->requests, (std::vector<std::string>{"f1", "f1"}));
  EXPECT_TRUE(FadedThumbs::contains("f2", ThumbKind::small));
  EXPECT_FALSE(FadedThumbs::contains("f2", ThumbKind::large));
}

TEST_F(CachedThumbTest, BrokenUntilTheUserRetries) {
  struct Case {
    const char* what;
    Picture bytes;
  };
  const Case cases[] = {
      {"no thumbnail", nullptr},
      {"damaged bytes", std::make_shared<const Bytes>(Bytes{0xff, 0xd8, 0xff, 0x00, 0x13})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ExpectedQtWarnings jpegWarnings({QRegularExpression(QStringLiteral("JPEG"))});
    DecodedThumbs::shared().clear();
    source->requests.clear();
    source->dropped.clear();
    ASSERT_TRUE(show(QStringLiteral("f1")));
    source->answer(c.bytes);
    ASSERT_TRUE(waitFor(ThumbLoader::Broken));
    timers.advance(10s);
    EXPECT_EQ(source->requests.size(), 1u) << "a broken thumbnail waits for the user";
    if (c.bytes == nullptr) {
      EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-broken")), QString());
    }

    auto* retry = ui.find(QStringLiteral("thumbRetry"));
    ASSERT_TRUE(retry);
    auto* area = qobject_cast<QQuickItem*>(retry);
    QTest::mouseClick(area->window(), Qt::LeftButton, {},
                      area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint());
    ui.settle();
    EXPECT_EQ(source->dropped, std::vector<std::string>{"f1"});
    EXPECT_EQ(state(), ThumbLoader::Loading);
    source->answer(jpeg());
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  }
}

// A screen opens with many thumbnails on their way at once: one that loads makes no Loader, fade or box
// it does not show; a box comes with the state that shows it and goes with it, and the fade with the
// picture that fades in.
TEST_F(CachedThumbTest, ALoadingThumbnailMakesNothingItDoesNotShow) {
  Theme::instance().setReducedMotion(false);
  ASSERT_TRUE(show(QStringLiteral("f1")));
  auto* thumb =
      qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")))->property("item").value<QObject*>();
  ASSERT_TRUE(thumb);
  const auto made = [thumb](const char* className) {
    const QList<QObject*> all = thumb->findChildren<QObject*>();
    return std::count_if(all.begin(), all.end(), [className](QObject* object) {
      return QLatin1String(object->metaObject()->className()).startsWith(QLatin1String(className));
    });
  };
  EXPECT_EQ(made("QQuickLoader"), 0);
  EXPECT_EQ(made("QQuickNumberAnimation"), 0);

  source->answer(nullptr);
  ASSERT_TRUE(waitFor(ThumbLoader::Broken));
  EXPECT_NE(ui.find(QStringLiteral("thumbBroken")), nullptr);
  loader()->retry();
  ui.settle();
  EXPECT_EQ(state(), ThumbLoader::Loading);
  EXPECT_EQ(ui.find(QStringLiteral("thumbBroken")), nullptr);
  EXPECT_EQ(made("QQuickNumberAnimation"), 0);

  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_TRUE(loader()->shouldFade());
  EXPECT_EQ(made("QQuickNumberAnimation"), 1);
  EXPECT_EQ(made("QQuickLoader"), 0);
  ui.settle();
  EXPECT_EQ(ui.find(QStringLiteral("thumbPicture"))->property("opacity").toDouble(), 1.0) << "faded in";
  Theme::instance().setReducedMotion(true);
}

// A tile told its file late (a drag's pile) or moved on to another file: the box of the last one must not
// stay up while the new file's picture, found in memory, decodes.
TEST_F(CachedThumbTest, AnotherFileFoundInMemoryShimmersWhileItDecodesInPlaceOfTheLastOnesBox) {
  struct Case {
    const char* what;
    const char* first;
    ThumbLoader::State firstState;
  };
  const Case cases[] = {
      {"no file yet", "", ThumbLoader::Broken},
      {"a file waiting to upload", "w1", ThumbLoader::NoPreview},
      {"a file without a thumbnail", "b1", ThumbLoader::Broken},
  };
  source->pending.insert("w1");
  source->memory["m1"] = jpeg();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(show(QString::fromLatin1(c.first)));
    source->answer(nullptr);
    ASSERT_TRUE(waitFor(c.firstState));
    auto* thumb =
        qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")))->property("item").value<QObject*>();
    ASSERT_TRUE(thumb);
    // The new file is told once the load has begun: a control without a file never makes the box of a
    // broken one on its way to the first.
    std::vector<int> statesTold;
    const auto told =
        QObject::connect(loader(), &ThumbLoader::fileIdChanged, [&] { statesTold.push_back(state()); });
    thumb->setProperty("fileId", QStringLiteral("m1"));
    QObject::disconnect(told);
    EXPECT_EQ(statesTold, std::vector<int>{int(ThumbLoader::Loading)});
    if (*c.first == '\0') EXPECT_EQ(ui.find(QStringLiteral("thumbBroken")), nullptr);
    // The decode's answer needs a turn of the UI thread: none ran yet. Late, it shimmers.
    EXPECT_EQ(state(), ThumbLoader::Loading);
    EXPECT_FALSE(loader()->shimmers());
    timers.advance(std::chrono::milliseconds(ThumbLoader::kShimmerDelayMs));
    EXPECT_TRUE(loader()->shimmers());
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
    DecodedThumbs::shared().clear();
  }
}

TEST_F(CachedThumbTest, RetriesAPendingFileThreeTimesThenWaits) {
  source->pending.insert("f1");
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(nullptr);
  ASSERT_TRUE(waitFor(ThumbLoader::NoPreview));
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-no-preview")), QString());

  // After 1, 2 and 4 seconds, then no more.
  for (auto delay : {1000ms, 2000ms, 4000ms}) {
    timers.advance(delay - 1ms);
    ui.settle();
    EXPECT_TRUE(source->waiting.empty());
    timers.advance(1ms);
    ui.settle();
    ASSERT_EQ(source->waiting.size(), 1u);
    source->answer(nullptr);
    ASSERT_TRUE(waitFor(ThumbLoader::NoPreview));
  }
  timers.advance(60s);
  ui.settle();
  EXPECT_TRUE(source->waiting.empty());
  EXPECT_EQ(loader()->attempts(), 3);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(CachedThumbTest, FetchesAgainOnceTheUploadFinishes) {
  source->pending.insert("f1");
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(nullptr);
  ASSERT_TRUE(waitFor(ThumbLoader::NoPreview));

  source->pending.clear();
  timers.advance(1s);
  ui.settle();
  // The retry finds the file uploaded but its thumbnail not read yet: shimmer, and ask once more.
  source->answer(nullptr);
  ui.settle();
  EXPECT_EQ(state(), ThumbLoader::Loading);
  ASSERT_EQ(source->waiting.size(), 1u);
  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
}

TEST_F(CachedThumbTest, OneShimmerClockTicksOnlyWhileAShimmerMoves) {
  auto& clock = ShimmerClock::instance();
  ASSERT_TRUE(show(QStringLiteral("f1")));
  ASSERT_EQ(state(), ThumbLoader::Loading);
  EXPECT_EQ(clock.subscribers(), 0) << "reduced motion: a still box";
  EXPECT_FALSE(clock.ticking());

  Theme::instance().setReducedMotion(false);
  ui.settle(1);
  EXPECT_EQ(clock.subscribers(), 0) << "not late yet";
  timers.advance(std::chrono::milliseconds(ThumbLoader::kShimmerDelayMs));
  ui.settle(1);
  EXPECT_EQ(clock.subscribers(), 1);
  EXPECT_TRUE(clock.ticking());
  const double before = clock.phase();
  // The clock follows the animation timer, which a busy machine may serve late.
  for (int round = 0; round < 100 && clock.phase() == before; ++round) {
    QTest::qWait(10);
    ui.settle(1);
  }
  EXPECT_NE(clock.phase(), before);

  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  ui.settle(3);
  EXPECT_EQ(clock.subscribers(), 0) << "the late picture has faded in over the shimmer";
  EXPECT_FALSE(clock.ticking());
  Theme::instance().setReducedMotion(true);
}

TEST(ThumbDecode, RoundsTheSideAndNeverEnlarges) {
  EXPECT_EQ(ThumbLoader::decodeSide(0), 0);
  EXPECT_EQ(ThumbLoader::decodeSide(1), 64);
  EXPECT_EQ(ThumbLoader::decodeSide(128), 128);
  EXPECT_EQ(ThumbLoader::decodeSide(129), 192);

  const auto bytes = jpeg(160, 120);
  const QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
  const auto cover = ThumbLoader::Cover;
  EXPECT_EQ(ThumbLoader::decodeAt(data, 64, cover).size(), QSize(85, 64));
  EXPECT_EQ(ThumbLoader::decodeAt(data, 512, cover).size(), QSize(160, 120));
  EXPECT_EQ(ThumbLoader::decodeAt(data, 0, cover).size(), QSize(160, 120));
  // Any other fit decodes to the width.
  EXPECT_EQ(ThumbLoader::decodeAt(data, 64, ThumbLoader::Contain).size(), QSize(64, 48));
  EXPECT_EQ(ThumbLoader::decodeAt(data, 192, ThumbLoader::Contain).size(), QSize(160, 120));
  testing::ExpectedQtWarnings jpegWarnings({QRegularExpression(QStringLiteral("JPEG"))});
  EXPECT_TRUE(ThumbLoader::decodeAt(data.left(40), 64, cover).isNull());
}

// The share of pixels of which a colour channel differs by more than 24 between two pictures of one size.
double shareOfDifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      if (most > 24) ++differing;
    }
  }
  return double(differing) / (a.width() * a.height());
}

TEST(ThumbDecode, JpegsDecodeStraightToTheGridsFormatAsTheToolkitWouldShowThem) {
  struct Case {
    int width, height, side;
    ThumbLoader::Fit fit;
    QSize size;
  };
  const Case cases[] = {
      {320, 240, 256, ThumbLoader::Cover, {320, 240}},    // no scaling
      {320, 240, 128, ThumbLoader::Cover, {170, 128}},    // DCT scale, then the rest
      {320, 240, 160, ThumbLoader::Contain, {160, 120}},  // exactly one DCT scale
      {240, 320, 64, ThumbLoader::Cover, {64, 85}},       // portrait: by the width
  };
  for (const auto& c : cases) {
    const auto bytes = jpeg(c.width, c.height);
    const QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    const QImage ours = ThumbLoader::decodeAt(data, c.side, c.fit);
    ASSERT_EQ(ours.size(), c.size) << c.width << "x" << c.height << " at " << c.side;
    EXPECT_EQ(ours.format(), QImage::Format_ARGB32_Premultiplied);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(c.size);
    const QImage toolkit = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Same picture: only the decoders' rounding and the scalers' filters differ, at edges.
    EXPECT_LE(shareOfDifferingPixels(ours, toolkit), 0.002) << c.width << "x" << c.height << " at " << c.side;
    EXPECT_EQ(qAlpha(ours.pixel(0, 0)), 255);
    // Decoded to be toned: the same pixels as RGBA bytes, which the toner works on where they are.
    const QImage forTone = ThumbLoader::decodeAt(data, c.side, c.fit, ThumbLoader::Pixels::forTone);
    EXPECT_EQ(forTone.format(), QImage::Format_RGBX8888) << c.width << "x" << c.height << " at " << c.side;
    EXPECT_EQ(forTone.convertToFormat(QImage::Format_ARGB32_Premultiplied), ours)
        << c.width << "x" << c.height << " at " << c.side;
  }

  // Other formats still go through the toolkit's reader.
  QImage picture(100, 50, QImage::Format_ARGB32);
  picture.fill(QColor(10, 200, 30, 128));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  const QImage decoded = ThumbLoader::decodeAt(png, 64, ThumbLoader::Contain);
  EXPECT_EQ(decoded.size(), QSize(64, 32));
  EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_NEAR(qAlpha(decoded.pixel(32, 16)), 128, 2);
}

TEST(FadedThumbsTest, ForgetsTheOldestPastTheLimit) {
  FadedThumbs::clearForTests();
  for (size_t i = 0; i <= FadedThumbs::kLimit; ++i)
    FadedThumbs::mark(std::to_string(i), ThumbKind::large);
  EXPECT_FALSE(FadedThumbs::contains("0", ThumbKind::large));
  EXPECT_TRUE(FadedThumbs::contains("1", ThumbKind::large));
  EXPECT_TRUE(FadedThumbs::contains(std::to_string(FadedThumbs::kLimit), ThumbKind::large));
  FadedThumbs::clearForTests();
}

TEST_F(CachedThumbTest, APictureDecodedAsWantedIsShownAtOnceAndAnyOtherIsAskedFor) {
  const auto loaderFor = [](int width, bool large, int turns) {
    auto made = std::make_unique<ThumbLoader>();
    made->setFileId(QStringLiteral("f1"));
    made->setPixelWidth(width);
    made->setLarge(large);
    made->setQuarterTurns(turns);
    made->componentComplete();
    return made;
  };
  auto first = loaderFor(120, false, -1);
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == ThumbLoader::Picture; }));

  struct Case {
    const char* what;
    int width;
    bool large;
    int turns;
    const char* edit;
    bool shownAtOnce;
  };
  const Case cases[] = {
      {"the same", 120, false, -1, nullptr, true},
      {"the file's own turns given", 120, false, 0, nullptr, true},
      {"a width decoded at the same size", 100, false, -1, nullptr, true},
      {"a wider one", 200, false, -1, nullptr, false},
      {"the large kind", 120, true, -1, nullptr, false},
      {"another turn", 120, false, 1, nullptr, false},
      {"an edit", 120, false, -1, R"({"v": 1, "brightness": 0.5})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    source->requests.clear();
    source->waiting.clear();
    if (c.edit) source->edits["f1"] = c.edit;
    auto second = loaderFor(c.width, c.large, c.turns);
    source->edits.clear();
    if (c.shownAtOnce) {
      EXPECT_EQ(second->state(), ThumbLoader::Picture);
      EXPECT_FALSE(second->shouldFade());
      EXPECT_TRUE(source->requests.empty());
      EXPECT_EQ(second->image().cacheKey(), first->image().cacheKey()) << "the same pixels, not a copy";
    } else {
      EXPECT_EQ(second->state(), ThumbLoader::Loading);
      EXPECT_EQ(source->requests.size(), 1u);
    }
  }

  DecodedThumbs::shared().clear();
  source->requests.clear();
  auto afterClear = loaderFor(120, false, -1);
  EXPECT_EQ(afterClear->state(), ThumbLoader::Loading);
  EXPECT_EQ(source->requests.size(), 1u);
}

// A loader for f-files 120 px wide, as a grid cell's.
std::unique_ptr<ThumbLoader> cellLoader(const char* fileId, int width = 120) {
  auto made = std::make_unique<ThumbLoader>();
  made->setFileId(QString::fromLatin1(fileId));
  made->setPixelWidth(width);
  made->componentComplete();
  return made;
}

TEST_F(CachedThumbTest, ALoaderWantingAPictureWarmedAheadWaitsForItInsteadOfAskingAgain) {
  auto hold = ThumbLoader::warm("f1", ThumbKind::small, 120, ThumbLoader::Cover);
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(source->requests, std::vector<std::string>{"f1"});
  EXPECT_EQ(ThumbLoader::warm("f1", ThumbKind::small, 100, ThumbLoader::Cover), hold)
      << "decoded at the same size: the same decode";
  auto other = ThumbLoader::warm("f1", ThumbKind::small, 200, ThumbLoader::Cover);
  EXPECT_NE(other, hold) << "a wider one is decoded apart";
  other.reset();

  auto first = cellLoader("f1");
  auto second = cellLoader("f1");
  EXPECT_TRUE(first->waitsForWarm());
  EXPECT_TRUE(second->waitsForWarm());
  EXPECT_EQ(first->state(), ThumbLoader::Loading);
  EXPECT_FALSE(first->shimmers()) << "not drawn yet: its first frame may show the picture";
  // The other is drawn before its picture is decoded: it waits from that frame on, and shimmers once
  // late.
  EXPECT_FALSE(second->showWarmed());
  EXPECT_FALSE(second->shimmers());
  timers.advance(std::chrono::milliseconds(ThumbLoader::kShimmerDelayMs));
  EXPECT_TRUE(second->shimmers());
  EXPECT_FALSE(first->shimmers()) << "still not drawn";
  EXPECT_TRUE(second->waitsForWarm());
  EXPECT_EQ(source->requests, (std::vector<std::string>{"f1", "f1"}));
  // The waiting loaders keep the decode going.
  hold.reset();
  source->answer(jpeg(320, 240));
  QThreadPool::globalInstance()->waitForDone();

  // Decoded before the control's first frame: shown in it, without a fade.
  EXPECT_TRUE(first->showWarmed());
  EXPECT_EQ(first->state(), ThumbLoader::Picture);
  EXPECT_FALSE(first->shouldFade());
  EXPECT_EQ(first->image().height(), 128);
  EXPECT_FALSE(first->waitsForWarm());
  EXPECT_FALSE(first->shimmers());
  // The other hears of it through the event loop, as of any decode.
  EXPECT_EQ(second->state(), ThumbLoader::Loading);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(second->state(), ThumbLoader::Picture);
  EXPECT_EQ(second->image().cacheKey(), first->image().cacheKey());
  EXPECT_FALSE(second->waitsForWarm());
  EXPECT_FALSE(second->shimmers());

  EXPECT_EQ(ThumbLoader::warm("f1", ThumbKind::small, 120, ThumbLoader::Cover), nullptr) << "decoded already";
  EXPECT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(DecodedThumbs::shared().count(), 1u) << "the wider decode was given up with its hold";
}

TEST_F(CachedThumbTest, AWarmDecodeThatBringsNoPictureLeavesTheLoaderToAskByItself) {
  struct Case {
    const char* what;
    // What becomes of the warm decode once a loader waits for it.
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"the file has no thumbnail", [&] { source->answer(nullptr); }},
      {"a clear overtakes it",
       [&] {
         DecodedThumbs::shared().clear();
         source->answer(jpeg());
       }},
      {"the picture is damaged",
       [&] {
         source->answer(std::make_shared<const Bytes>(Bytes{1, 2, 3}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedThumbs::shared().clear();
    source->requests.clear();
    source->waiting.clear();
    auto hold = ThumbLoader::warm("f1", ThumbKind::small, 120, ThumbLoader::Cover);
    auto loader = cellLoader("f1");
    ASSERT_TRUE(loader->waitsForWarm());
    c.meanwhile();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(loader->waitsForWarm());
    timers.advance(std::chrono::milliseconds(ThumbLoader::kShimmerDelayMs));
    EXPECT_TRUE(loader->shimmers()) << "asking by itself, it shimmers once late";
    EXPECT_EQ(source->requests, (std::vector<std::string>{"f1", "f1"}));
    source->answer(jpeg());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->state() == ThumbLoader::Picture; }));
  }

  // Given up before any loader wanted it: a loader made later asks by itself.
  source->requests.clear();
  source->waiting.clear();
  DecodedThumbs::shared().clear();
  ThumbLoader::warm("f2", ThumbKind::small, 120, ThumbLoader::Cover).reset();
  auto later = cellLoader("f2");
  EXPECT_FALSE(later->waitsForWarm());
  EXPECT_EQ(source->requests, (std::vector<std::string>{"f2", "f2"}));

  // A loader given another file stops waiting.
  auto hold = ThumbLoader::warm("f3", ThumbKind::small, 120, ThumbLoader::Cover);
  auto moved = cellLoader("f3");
  ASSERT_TRUE(moved->waitsForWarm());
  moved->setFileId(QStringLiteral("f4"));
  EXPECT_FALSE(moved->waitsForWarm());
  EXPECT_EQ(source->requests.back(), "f4");
}

TEST(DecodedThumbsTest, KeepsTheMostRecentlyUsedWithinItsBound) {
  QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::red);
  const qint64 each = picture.sizeInBytes();
  DecodedThumbs thumbs(3 * each);
  for (const char* id : {"a", "b", "c"})
    thumbs.put(id, "v", picture, thumbs.epoch());
  EXPECT_FALSE(thumbs.find("a", "v").isNull()) << "a use makes it the newest";
  thumbs.put("d", "v", picture, thumbs.epoch());
  EXPECT_TRUE(thumbs.find("b", "v").isNull()) << "the least recently used went";
  for (const char* id : {"a", "c", "d"})
    EXPECT_FALSE(thumbs.find(id, "v").isNull()) << id;
  EXPECT_EQ(thumbs.bytes(), 3 * each);
  EXPECT_TRUE(thumbs.find("a", "w").isNull()) << "another variant";

  thumbs.put("a", "w", picture, thumbs.epoch());
  thumbs.forget("a");
  EXPECT_TRUE(thumbs.find("a", "v").isNull());
  EXPECT_TRUE(thumbs.find("a", "w").isNull());
  EXPECT_EQ(thumbs.count(), 2u);

  QImage tooLarge(256, 256, QImage::Format_ARGB32_Premultiplied);
  tooLarge.fill(Qt::blue);
  thumbs.put("e", "v", tooLarge, thumbs.epoch());
  EXPECT_TRUE(thumbs.find("e", "v").isNull()) << "larger than the bound";
  EXPECT_EQ(thumbs.count(), 2u);

  const quint64 before = thumbs.epoch();
  thumbs.clear();
  EXPECT_EQ(thumbs.count(), 0u);
  EXPECT_EQ(thumbs.bytes(), 0);
  thumbs.put("f", "v", picture, before);
  EXPECT_TRUE(thumbs.find("f", "v").isNull()) << "a decode the clear overtook is not kept";
}

TEST_F(CachedThumbTest, ALargeThumbnailShowsTheSmallOneUntilItArrives) {
  struct Case {
    const char* what;
    bool smallInMemory;
    bool largeArrives;
  };
  const Case cases[] = {
      {"small in memory, large arrives", true, true},
      {"small fetched, large arrives", false, true},
      {"small fetched, no large", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FadedThumbs::clearForTests();
    DecodedThumbs::shared().clear();
    source->memory.clear();
    source->requests.clear();
    if (c.smallInMemory) source->memory["f1"] = jpeg();
    ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("large": true, "fallbackToSmall": true)")));
    if (!c.smallInMemory) source->answer(jpeg(), ThumbKind::small);
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
    EXPECT_TRUE(loader()->showingSmall());
    EXPECT_FALSE(loader()->showingWanted());
    EXPECT_EQ(source->requests.back(), "f1:large");

    source->answer(c.largeArrives ? jpeg(640, 480) : nullptr, ThumbKind::large);
    if (c.largeArrives) {
      ASSERT_TRUE(QTest::qWaitFor([&] {
        ui.settle(1);
        return !loader()->showingSmall();
      }));
      EXPECT_TRUE(loader()->showingWanted());
    } else {
      ui.settle();
      EXPECT_TRUE(loader()->showingSmall()) << "the small one stays when there is no large one";
    }
    EXPECT_EQ(state(), ThumbLoader::Picture);
  }
}

TEST_F(CachedThumbTest, ThePictureIsTurnedAsTheFileIsAndFollowsATurn) {
  source->turns["f1"] = 1;
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("radius": 16)")));
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-rounded-loading")), QString());
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  // Decoded for a 128 px cover, then turned a quarter clockwise: portrait.
  EXPECT_EQ(loader()->image().width(), 128);
  EXPECT_EQ(loader()->image().height(), 170);
  ui.settle(30);
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-rounded-turned")), QString());

  source->turns["f1"] = 0;
  source->memory["f1"] = jpeg(320, 240);
  ASSERT_TRUE(source->factsChanged);
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().height() == 128;
  }));
  EXPECT_EQ(loader()->image().width(), 170);

  // A grid that knows the turns already gives them.
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("quarterTurns": 2)")));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_EQ(loader()->image().height(), 128);
}

TEST_F(CachedThumbTest, AWaitingFileIsAskedAgainWhenItsUploadFinishes) {
  source->pending.insert("f1");
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("radius": 16)")));
  source->answer(nullptr);
  ASSERT_TRUE(waitFor(ThumbLoader::NoPreview));
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-rounded-no-preview")), QString());

  // Without waiting for a retry: the pending files changed.
  source->pending.clear();
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return source->waiting.size() == 1;
  }));
  source->answer(jpeg());
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
}

TEST(RoundedShimmerTest, TheBandSweepsInsideTheRoundedCorners) {
  RoundedShimmer shimmer;
  shimmer.setSize(QSizeF(100, 100));
  shimmer.setProperty("base", QColor(Qt::black));
  shimmer.setProperty("highlight", QColor(Qt::white));
  shimmer.setProperty("radius", 20.0);
  auto paintedAt = [&](double phase, bool moving) {
    shimmer.setProperty("phase", phase);
    shimmer.setProperty("moving", moving);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    shimmer.paint(&painter);
    return image;
  };
  // Half way through, the band's bright middle crosses the box's middle (the skew moves it by 0.15).
  QImage middle = paintedAt(0.5, true);
  EXPECT_GT(qGray(middle.pixel(35, 50)), 200);
  EXPECT_EQ(qAlpha(middle.pixel(1, 1)), 0) << "the corner stays clear";
  EXPECT_LT(qGray(paintedAt(0.0, true).pixel(50, 50)), 50) << "the band starts left of the box";
  EXPECT_EQ(qGray(paintedAt(0.5, false).pixel(35, 50)), 0) << "still: the base alone";

  // Inside a rounded card only the corners it shares with the card are rounded.
  struct Case {
    int corners;
    bool clear[4];  // top left, top right, bottom left, bottom right
  } cases[] = {
      {15, {true, true, true, true}},    {1 | 2, {true, true, false, false}},
      {2, {false, true, false, false}},  {4 | 8, {false, false, true, true}},
      {0, {false, false, false, false}},
  };
  const QPoint cornerPixels[4] = {{1, 1}, {98, 1}, {1, 98}, {98, 98}};
  for (const Case& c : cases) {
    shimmer.setProperty("corners", c.corners);
    const QImage image = paintedAt(0.5, false);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(qAlpha(image.pixel(cornerPixels[i])) == 0, c.clear[i])
          << "corners " << c.corners << ", " << i;
  }
}

TEST_F(CachedThumbTest, AContainFitShowsTheWholePictureInsideTheBox) {
  // 1: ThumbLoader.Contain, which the harness window (the kit only) cannot name.
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("fit": 1, "radius": 8)")));
  source->answer(jpeg(400, 300));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  // Shown 120 wide: decoded 128 wide.
  EXPECT_EQ(loader()->image().size(), QSize(128, 96));
  ui.settle(30);
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-contain")), QString());
}

// A viewer's zoom grows a rounded thumbnail far past its picture's size every frame: the picture is scaled
// by the scene, and only its corners (and edges that end within a pixel) are drawn again, still rounded.
TEST_F(CachedThumbTest, ARoundedPictureGrowingDrawsOnlyItsCornersAndEdgesAgain) {
  struct Case {
    const char* properties;
    int radius;
  } cases[] = {{R"("radius": 16)", 16}, {R"("fit": 1, "radius": 4)", 4}};
  const QColor sky(0x6a, 0xa8, 0xe0);
  const auto near = [](QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())}) <= 24;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    source->waiting.clear();
    QQuickWindow* window = show(QStringLiteral("f1"), QString::fromUtf8(c.properties));
    ASSERT_TRUE(window);
    source->answer(jpeg(320, 240));
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
    ui.settle(30);
    auto* box = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")));
    auto* picture = qobject_cast<ThumbPicture*>(ui.find(QStringLiteral("thumbPicture")));
    ASSERT_TRUE(box && picture);
    ui.grab();
    const int side = int(std::ceil(c.radius * window->effectiveDevicePixelRatio()));
    for (const QSizeF size : {QSizeF(400, 300), QSizeF(1600, 1200), QSizeF(6000, 4500)}) {
      const qint64 before = picture->copiedPixels();
      box->setSize(size);
      const QImage shown = ui.grab();
      const qint64 copied = picture->copiedPixels() - before;
      EXPECT_GT(copied, 0) << size.width() << ": the corners are drawn for the new size";
      // The corners, and at most a pixel along each edge.
      const double ratio = window->effectiveDevicePixelRatio();
      EXPECT_LE(copied, 4 * side * side + 2 * std::ceil((size.width() + size.height()) * ratio))
          << size.width() << ": only the corners and edges are copied";
      // The box's corner at (20, 20) is cut away; just inside the curve and along the edges is the sky.
      EXPECT_FALSE(near(shown.pixelColor(20, 20), sky)) << size.width();
      EXPECT_TRUE(near(shown.pixelColor(20 + c.radius, 20 + c.radius), sky)) << size.width();
      EXPECT_TRUE(near(shown.pixelColor(20 + c.radius + 2, 20), sky)) << size.width();
      EXPECT_TRUE(near(shown.pixelColor(20, 20 + c.radius + 2), sky)) << size.width();
      EXPECT_TRUE(near(shown.pixelColor(100, 100), sky)) << size.width();
    }
  }
}

// A box resized to another decode size keeps its last picture up while the new size decodes, and says
// that picture is not the one it wants yet: what waits for a finished picture waits for the new size.
TEST_F(CachedThumbTest, APictureKeptUpWhileAnotherSizeDecodesIsNotTheWantedOne) {
  DecodedThumbs::shared().clear();
  source->waiting.clear();
  ASSERT_TRUE(show(QStringLiteral("resized")));
  EXPECT_FALSE(loader()->showingWanted()) << "still loading";
  source->answer(jpeg(640, 480));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_TRUE(loader()->showingWanted());
  EXPECT_EQ(loader()->image().height(), 128);

  qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")))->setSize(QSizeF(300, 300));
  ui.settle();
  EXPECT_EQ(loader()->state(), ThumbLoader::Picture) << "the last picture stays up";
  EXPECT_EQ(loader()->image().height(), 128);
  EXPECT_FALSE(loader()->showingWanted());
  source->answer(jpeg(640, 480));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->showingWanted();
  }));
  EXPECT_EQ(loader()->image().height(), 320);
}

// A picture shown whole (its stored pixels all fit) is not decoded again for a wider box, as a zoom widens
// it every frame; one shown smaller than stored is, and so is any picture for a box it no longer fits.
TEST_F(CachedThumbTest, APictureShownWholeIsNotDecodedAgainForAWiderBox) {
  struct Case {
    const char* fileId;
    QSize stored;
    bool askedWider;
  } cases[] = {{"whole", {160, 120}, false}, {"larger", {640, 480}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileId);
    source->waiting.clear();
    source->requests.clear();
    ASSERT_TRUE(show(QString::fromUtf8(c.fileId)));
    source->answer(jpeg(c.stored.width(), c.stored.height()));
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
    auto* box = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")));
    ASSERT_NE(box, nullptr);
    for (const double side : {400.0, 2000.0}) {
      box->setSize(QSizeF(side, side));
      ui.settle();
    }
    // The larger picture is asked for at each wider size.
    EXPECT_EQ(source->requests.size(), c.askedWider ? 3u : 1u);
    EXPECT_EQ(loader()->state(), ThumbLoader::Picture);
    // Smaller than the stored picture again: decoded for the box.
    source->answer(jpeg(c.stored.width(), c.stored.height()));
    ui.settle();
    const size_t before = source->requests.size();
    box->setSize(QSizeF(60, 60));
    ui.settle();
    EXPECT_EQ(source->requests.size(), before + 1);
  }

  // A whole picture says nothing of the next file's: widened while that one is on its way, it is asked for
  // at the new size.
  source->waiting.clear();
  source->requests.clear();
  ASSERT_TRUE(show(QStringLiteral("whole next")));
  source->answer(jpeg(160, 120));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  loader()->setProperty("fileId", QStringLiteral("next"));
  ui.settle();
  qobject_cast<QQuickItem*>(ui.find(QStringLiteral("thumb")))->setSize(QSizeF(400, 400));
  ui.settle();
  EXPECT_EQ(source->requests, (std::vector<std::string>{"whole next", "next", "next"}));
}

TEST_F(CachedThumbTest, TheBrightnessOfAnEditIsDrawnWithoutAToner) {
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  const QColor plain = loader()->image().pixelColor(10, 10);
  source->memory["f1"] = jpeg(320, 240);
  source->edits["f1"] = R"({"v": 1, "brightness": 1})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().pixelColor(10, 10) != plain;
  }));
  const QColor bright = loader()->image().pixelColor(10, 10);
  EXPECT_GT(bright.red() + bright.green() + bright.blue(), plain.red() + plain.green() + plain.blue());
  EXPECT_EQ(loader()->image().size(), QSize(170, 128)) << "a brightness alone keeps the frame";
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// The box of an edited, turned picture in a control: the edited shape kept, covering the control or inside
// it, centred.
TEST(EditedThumbs, TheFramedPictureFillsItsBoxAsTheFitSays) {
  const auto reading = [](const char* stored) { return media::PhotoEdit(*parseJson(stored)); };
  struct Case {
    const char* name;
    const char* edit;
    int turns;
    ThumbLoader::Fit fit;
    QRectF box;
  } cases[] = {
      // The left half of 320 x 240 is 160 x 240: a 120 px square covered at 0.75, or holding it at 0.5.
      {"left half, cover", R"({"crop": [0, 0, 0.5, 1]})", 0, ThumbLoader::Cover, {0, -30, 120, 180}},
      {"left half, contain", R"({"crop": [0, 0, 0.5, 1]})", 0, ThumbLoader::Contain, {20, 0, 80, 120}},
      {"left half on its side", R"({"crop": [0, 0, 0.5, 1]})", 1, ThumbLoader::Cover, {-30, 0, 180, 120}},
      {"three turns as one", R"({"crop": [0, 0, 0.5, 1]})", 3, ThumbLoader::Contain, {0, 20, 120, 80}},
      {"a quarter keeps the shape",
       R"({"crop": [0.5, 0, 1, 0.5]})",
       0,
       ThumbLoader::Cover,
       {-20, 0, 160, 120}},
  };
  for (const auto& c : cases) {
    const QRectF box = ThumbLoader::frameBoxOf({320, 240}, reading(c.edit), c.turns, c.fit, 120, 120);
    EXPECT_NEAR(box.x(), c.box.x(), 1e-9) << c.name;
    EXPECT_NEAR(box.y(), c.box.y(), 1e-9) << c.name;
    EXPECT_NEAR(box.width(), c.box.width(), 1e-9) << c.name;
    EXPECT_NEAR(box.height(), c.box.height(), 1e-9) << c.name;
  }
  // Straightened: the inner upright rectangle of the turned picture, its shape kept.
  const media::PhotoEdit turned = reading(R"({"angle": 10})");
  const media::PixelSizeF inner = turned.outputSize({320, 240});
  const QRectF box = ThumbLoader::frameBoxOf({320, 240}, turned, 0, ThumbLoader::Contain, 120, 120);
  EXPECT_NEAR(box.width() / box.height(), inner.width / inner.height, 1e-9);
  EXPECT_NEAR(box.width(), 120, 1e-9);
  // Nothing to lay out in: the control itself.
  EXPECT_EQ(ThumbLoader::frameBoxOf({0, 0}, turned, 0, ThumbLoader::Cover, 120, 90), QRectF(0, 0, 120, 90));
}

TEST(EditedThumbs, TheCropIsDecodedAtTheShownSize) {
  const auto reading = [](const char* stored) { return media::PhotoEdit(*parseJson(stored)); };
  // Half of the shorter side kept, shown 100 px: 100 / 0.5, rounded up to 256.
  EXPECT_EQ(ThumbLoader::editedDecodeSide(100, {400, 300}, reading(R"({"crop": [0, 0, 0.5, 0.5]})")), 256);
  EXPECT_EQ(ThumbLoader::editedDecodeSide(100, {400, 300}, reading(R"({"angle": 0})")), 128);
  EXPECT_EQ(ThumbLoader::editedDecodeSide(0, {400, 300}, reading(R"({"crop": [0, 0, 0.5, 0.5]})")), 0);
  EXPECT_EQ(ThumbLoader::editedDecodeSide(100, {0, 0}, reading(R"({"crop": [0, 0, 0.5, 0.5]})")), 0);
}

// A loader that is not laid out draws the edit into its picture.
TEST_F(CachedThumbTest, ASavedEditIsDrawnCroppedStraightenedAndTurned) {
  // The top right quarter, where the sun is.
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 0.5]})";
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("radius": 16)")));
  loader()->setLaidOut(false);
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  // Only the crop is left, at the thumbnail's own scale (its shorter side is not above the decode side).
  EXPECT_EQ(loader()->image().size(), QSize(160, 120));
  const QColor middle = loader()->image().pixelColor(80, 60);
  EXPECT_GT(middle.red(), 200) << "the sun fills the crop's middle";
  EXPECT_LT(middle.blue(), 140);
  ui.settle(30);
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-edited")), QString());

  // Turned too: the crop stands on its side.
  source->memory["f1"] = jpeg(320, 240);
  source->turns["f1"] = 1;
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().size() == QSize(120, 160);
  }));

  // Straightened: the picture is cut inside the turned frame, so no corner is empty.
  source->turns.clear();
  source->edits["f1"] = R"({"v": 1, "angle": 10})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().width() < 320 && loader()->image().height() < 240;
  }));
  const QImage& straightened = loader()->image();
  for (const QPoint corner : {QPoint(0, 0), QPoint(straightened.width() - 1, straightened.height() - 1)})
    EXPECT_EQ(straightened.pixelColor(corner).alpha(), 255);

  // The edit removed: the whole picture again.
  source->edits.clear();
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().size() == QSize(170, 128);
  }));
}

// A square control lays an edited photo out with its own edited frame: the whole picture (with the edit's
// colours) is decoded once, at a size where its crop fills the control, and the renderer crops, straightens
// and turns it. Rounded, the control's picture does the same in bands around its rounded corners.
TEST_F(CachedThumbTest, AnEditedPhotoIsLaidOutByTheControlsFrame) {
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 0.5]})";
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_TRUE(loader()->framing());
  EXPECT_EQ(loader()->image().size(), QSize(320, 240)) << "whole: its crop's shorter side is the box's";
  auto* frame = qobject_cast<edit::EditedFrame*>(ui.find(QStringLiteral("thumbFrame")));
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->framing());
  EXPECT_EQ(frame->pictureSize(), QSizeF(320, 240));
  EXPECT_EQ(frame->size(), QSizeF(160, 120));
  ui.settle(30);
  // The crop's middle, where the sun is, is the control's middle.
  const auto middle = [&] { return ui.grab().pixelColor(80, 80); };
  EXPECT_GT(middle().red(), 200);
  EXPECT_LT(middle().blue(), 140);
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-laid-out")), QString());

  // Turned: the frame turns, the picture is the same whole one, found decoded, not made again.
  source->turns["f1"] = 1;
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->frameTurns() == 1;
  }));
  EXPECT_EQ(loader()->image().size(), QSize(320, 240));
  EXPECT_EQ(frame->size(), QSizeF(160, 120));

  // The right half turned a quarter clockwise: the field to the left, the sun to the right.
  source->memory["f1"] = jpeg(320, 240);
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 1]})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return frame->size() == QSizeF(120, 180);
  }));
  ui.settle(30);
  const QImage turned = ui.grab();
  EXPECT_GT(turned.pixelColor(30, 80).green(), turned.pixelColor(30, 80).blue()) << "the field";
  EXPECT_GT(turned.pixelColor(125, 80).red(), 200) << "the sun";
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-laid-out-turned")), QString());

  // Straightened and brightened: the colours are in the picture, the angle in the frame.
  source->turns.clear();
  source->memory["f1"] = jpeg(320, 240);
  source->edits["f1"] = R"({"v": 1, "angle": 10, "brightness": 0.5})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->frameTurns() == 0 && loader()->frameEdit().toMap().value(QStringLiteral("angle")) == 10;
  }));
  EXPECT_EQ(loader()->image().width() * 3, loader()->image().height() * 4) << "whole";
  ui.settle(30);
  const QImage straightened = ui.grab();
  // The control's corners show the picture, not what is behind it.
  for (const QPoint corner : {QPoint(21, 21), QPoint(138, 138)})
    EXPECT_NE(straightened.pixelColor(corner), straightened.pixelColor(5, 5)) << corner.x();
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-laid-out-straightened")), QString());

  // Rounded: the same whole picture, not decoded again, framed by the control's own picture in bands
  // around its rounded corners; only the corners are copies.
  source->memory["f1"] = jpeg(320, 240);
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 0.5]})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->framing() && loader()->frameEdit().toMap().value(QStringLiteral("angle")) == 0;
  }));
  const qint64 whole = loader()->image().cacheKey();
  auto* picture = qobject_cast<ThumbPicture*>(ui.find(QStringLiteral("thumbPicture")));
  ASSERT_TRUE(picture);
  const qint64 copiedBefore = picture->copiedPixels();
  ui.find(QStringLiteral("thumb"))->property("item").value<QQuickItem*>()->setProperty("radius", 16);
  ui.settle(30);
  EXPECT_TRUE(loader()->framing());
  EXPECT_EQ(loader()->image().cacheKey(), whole) << "the same decoded picture";
  EXPECT_TRUE(picture->isVisible());
  const QImage rounded = ui.grab();
  EXPECT_EQ(rounded.pixelColor(21, 21), rounded.pixelColor(5, 5)) << "a rounded corner";
  EXPECT_NE(rounded.pixelColor(36, 21), rounded.pixelColor(5, 5)) << "the top edge past the corner";
  EXPECT_GT(rounded.pixelColor(80, 80).red(), 200) << "the crop's middle, the sun";
  const qint64 copied = picture->copiedPixels() - copiedBefore;
  EXPECT_GT(copied, 0);
  EXPECT_EQ(copied % (4 * 16 * 16), 0) << "the four corners alone";
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-laid-out-rounded")), QString());

  // Rounded, turned and straightened: the right half turned a quarter clockwise, the field on the left and
  // the sun on the right, the corners still rounded.
  source->memory["f1"] = jpeg(320, 240);
  source->turns["f1"] = 1;
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 1], "angle": 6})";
  source->factsChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->frameTurns() == 1 && loader()->frameEdit().toMap().value(QStringLiteral("angle")) == 6;
  }));
  ui.settle(30);
  const QImage roundedTurned = ui.grab();
  EXPECT_EQ(roundedTurned.pixelColor(21, 21), roundedTurned.pixelColor(5, 5)) << "a rounded corner";
  EXPECT_EQ(roundedTurned.pixelColor(138, 138), roundedTurned.pixelColor(5, 5)) << "a rounded corner";
  EXPECT_GT(roundedTurned.pixelColor(40, 80).green(), roundedTurned.pixelColor(40, 80).blue()) << "the field";
  EXPECT_EQ(inBothPalettes(QStringLiteral("cached-thumb-laid-out-rounded-turned")), QString());
}

// Inside an edited frame, which lays out the crop: the whole picture with the edit's colours, decoded and
// kept apart from the framed one.
TEST_F(CachedThumbTest, AnUnframedPictureIsWholeWithTheEditsColours) {
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 0.5], "brightness": 1})";
  ASSERT_TRUE(show(QStringLiteral("f1"), QStringLiteral(R"("framed": false)")));
  const Picture bytes = jpeg(320, 240);
  source->answer(bytes);
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  EXPECT_EQ(loader()->image().size(), QSize(170, 128)) << "the whole frame";
  const QColor unframed = loader()->image().pixelColor(10, 10);
  const QColor before =
      ThumbLoader::decodeAt(
          QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
          ThumbLoader::decodeSide(120), ThumbLoader::Cover)
          .pixelColor(10, 10);
  EXPECT_GT(unframed.red() + unframed.green() + unframed.blue(),
            before.red() + before.green() + before.blue())
      << "brightened";

  // Framed again, by the control's own frame: the whole picture, decoded so that its crop fills the box.
  source->memory["f1"] = bytes;
  loader()->setFramed(true);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->framing() && loader()->image().size() == QSize(320, 240);
  }));

  // Geometry alone leaves no colours: the plain picture.
  source->memory["f1"] = bytes;
  source->edits["f1"] = R"({"v": 1, "crop": [0.5, 0, 1, 0.5]})";
  loader()->setFramed(false);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    return loader()->image().size() == QSize(170, 128);
  }));
  EXPECT_EQ(loader()->image().pixelColor(10, 10), before);
}

TEST_F(CachedThumbTest, TheToneOfAnEditIsTheTonersToDraw) {
  source->edits["f1"] = R"({"v": 1, "tone": {"exposure": 0.5}})";
  std::atomic<int> toned = 0;
  ThumbLoader::setToner([&toned](QImage image, const media::PhotoEdit& edit, int) {
    if (!edit.tone().isNone()) ++toned;
    image.invertPixels();
    return image;
  });
  ASSERT_TRUE(show(QStringLiteral("f1")));
  source->answer(jpeg(320, 240));
  ASSERT_TRUE(waitFor(ThumbLoader::Picture));
  ThumbLoader::setToner({});
  EXPECT_EQ(toned, 1);
  EXPECT_EQ(loader()->image().size(), QSize(170, 128)) << "a tone alone keeps the frame";
  EXPECT_LT(loader()->image().pixelColor(10, 10).blue(), 100) << "the sky drawn by the toner";
}

// The toner scales the tone's detail to the original, so it is told the original's size, not a guess.
TEST_F(CachedThumbTest, TheTonerIsToldTheOriginalsStoredLongSide) {
  // A tone alone, and a tone on a straightened frame: the two ways an edited thumbnail is drawn.
  const std::pair<const char*, const char*> cases[] = {
      {"f1", R"({"v": 1, "tone": {"clarity": 0.5}})"},
      {"f2", R"({"v": 1, "tone": {"clarity": 0.5}, "angle": 3})"},
  };
  for (const auto& [id, edit] : cases) {
    SCOPED_TRACE(edit);
    source->edits[id] = edit;
    source->longSides[id] = 6000;
    std::atomic<int> told = -1;
    ThumbLoader::setToner([&told](QImage image, const media::PhotoEdit&, int originalLongSide) {
      told = originalLongSide;
      return image;
    });
    ASSERT_TRUE(show(QString::fromLatin1(id)));
    source->answer(jpeg(320, 240));
    ASSERT_TRUE(waitFor(ThumbLoader::Picture));
    ThumbLoader::setToner({});
    EXPECT_EQ(told, 6000);
  }
}

// Log handlers stay for the process: one, added once, keeps the lines of the "thumbs" log.
std::vector<std::string>& thumbsLogLines() {
  static std::vector<std::string> lines;
  static bool added = [] {
    Log::addHandler([](const LogRecord& record) {
      if (record.loggerName == "ombrel.thumbs") lines.push_back(record.message);
    });
    return true;
  }();
  (void)added;
  return lines;
}

// A toner that holds every picture until the test lets them go, telling each by its width.
struct HeldToner {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  int inside = 0;
  int mostInside = 0;
  std::vector<int> widths;

  ThumbLoader::Toner toner() {
    return [this](QImage image, const media::PhotoEdit&, int) {
      std::unique_lock lock(mutex);
      widths.push_back(image.width());
      mostInside = std::max(mostInside, ++inside);
      opened.wait(lock, [this] { return open; });
      --inside;
      return image;
    };
  }
  void letGo() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  std::vector<int> seen() {
    std::lock_guard lock(mutex);
    return widths;
  }
};

// A loader as a grid cell makes it, without a window: the limiter and the cache do not need one.
std::unique_ptr<ThumbLoader> cellFor(const QString& fileId) {
  auto loader = std::make_unique<ThumbLoader>();
  loader->setFileId(fileId);
  loader->componentComplete();
  return loader;
}

TEST_F(CachedThumbTest, AtMostTheLimitOfTonedPicturesToneAtOnceAndOnesScrolledAwayAreDropped) {
  const int limit = edit::toneJobs().limit();
  const int count = limit + 3;
  HeldToner held;
  ThumbLoader::setToner(held.toner());
  const Level rootLevel = Log::rootLevel();
  Log::setRootLevel(Level::all);
  thumbsLogLines().clear();
  std::vector<std::unique_ptr<ThumbLoader>> cells;
  for (int i = 0; i < count; ++i) {
    const std::string id = "t" + std::to_string(i);
    source->edits[id] = R"({"v": 1, "tone": {"exposure": 0.4}})";
    // Each file its own width, so the toner tells them apart.
    source->memory[id] = jpeg(160 + 2 * i, 120);
    cells.push_back(cellFor(QString::fromStdString(id)));
  }
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return int(held.seen().size()) == limit && edit::toneJobs().waiting() == 3; }));
  EXPECT_EQ(edit::toneJobs().running(), limit);

  // Two of the three waiting scroll away before a slot frees.
  std::vector<int> waitingCells;
  const std::vector<int> toned = held.seen();
  for (int i = 0; i < count; ++i)
    if (std::find(toned.begin(), toned.end(), 160 + 2 * i) == toned.end()) waitingCells.push_back(i);
  ASSERT_EQ(waitingCells.size(), 3u);
  cells[waitingCells[0]]->setFileId(QStringLiteral("elsewhere-1"));
  cells[waitingCells[1]]->setFileId(QStringLiteral("elsewhere-2"));
  held.letGo();
  ThumbLoader* kept = cells[waitingCells[2]].get();
  ASSERT_TRUE(QTest::qWaitFor([&] { return kept->state() == ThumbLoader::Picture; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit::toneJobs().running() == 0; }));
  ThumbLoader::setToner({});
  Log::setRootLevel(rootLevel);

  EXPECT_EQ(held.mostInside, limit);
  EXPECT_EQ(int(held.seen().size()), limit + 1) << "the two scrolled away were never toned";
  EXPECT_EQ(edit::toneJobs().waiting(), 0u);
  EXPECT_EQ(std::count(thumbsLogLines().begin(), thumbsLogLines().end(), "toned image no longer wanted"), 2);
  for (int i = 0; i < count; ++i)
    if (i != waitingCells[0] && i != waitingCells[1]) EXPECT_EQ(cells[i]->state(), ThumbLoader::Picture) << i;
}

// Scrolling back finds the toned picture kept; the original's size keys it only when the tone's detail
// work scales with it.
TEST_F(CachedThumbTest, ScrollingBackShowsTheTonedPictureKept) {
  struct Case {
    const char* edit;
    bool anotherOriginalTonesAgain;
  };
  const Case cases[] = {
      {R"({"v": 1, "tone": {"exposure": 0.4}})", false},
      {R"({"v": 1, "tone": {"sharpen": 0.5}})", true},
      {R"({"v": 1, "tone": {"denoise": 0.5}, "crop": [0, 0, 0.5, 1]})", true},
  };
  std::atomic<int> toned = 0;
  ThumbLoader::setToner([&toned](QImage image, const media::PhotoEdit&, int) {
    ++toned;
    image.invertPixels();
    return image;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    DecodedThumbs::shared().clear();
    toned = 0;
    source->edits["f1"] = c.edit;
    source->longSides["f1"] = 4000;
    source->memory["f1"] = jpeg(320, 240);
    QImage first;
    {
      auto cell = cellFor(QStringLiteral("f1"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return cell->state() == ThumbLoader::Picture; }));
      first = cell->image();
    }
    EXPECT_EQ(toned, 1);
    // Back on screen: shown in the same call, from the cache, not toned again.
    const size_t requests = source->requests.size();
    {
      auto cell = cellFor(QStringLiteral("f1"));
      EXPECT_EQ(cell->state(), ThumbLoader::Picture);
      EXPECT_EQ(cell->image(), first);
    }
    EXPECT_EQ(toned, 1);
    EXPECT_EQ(source->requests.size(), requests);

    source->longSides["f1"] = 6000;
    auto cell = cellFor(QStringLiteral("f1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell->state() == ThumbLoader::Picture; }));
    EXPECT_EQ(toned, c.anotherOriginalTonesAgain ? 2 : 1);
  }
  ThumbLoader::setToner({});
}

// A toner that fails leaves the picture untoned, shown anyway, with a warning.
TEST_F(CachedThumbTest, ATonerThatFailsShowsTheUntonedPicture) {
  thumbsLogLines().clear();
  ThumbLoader::setToner(
      [](QImage, const media::PhotoEdit&, int) -> QImage { throw std::runtime_error("x"); });
  source->edits["f1"] = R"({"v": 1, "tone": {"exposure": 0.4}})";
  source->memory["f1"] = jpeg(320, 240);
  auto cell = cellFor(QStringLiteral("f1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell->state() == ThumbLoader::Picture; }));
  ThumbLoader::setToner({});
  EXPECT_GT(cell->image().pixelColor(10, 10).blue(), 180) << "the sky as it was";
  ASSERT_EQ(thumbsLogLines().size(), 1u);
  EXPECT_EQ(thumbsLogLines()[0].rfind("tone not applied: ", 0), 0u) << thumbsLogLines()[0];
}

}  // namespace
}  // namespace ombrel
