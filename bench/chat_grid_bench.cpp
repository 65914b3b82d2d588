// Frame times of one chat's grid in the chat review, 5,000 photos over 100 days, flung at 3,000 px/s for
// 10 s on the software renderer, each frame advanced by 16 ms, its bindings run and rendered at once. The
// peer, in the same run: the timeline grid over 5,000 files flung the same way in a window of the same size,
// its thumbnails the same sixteen small JPEGs from memory that the chat's files hold (read from the page
// cache). The goal is the chat grid's p99 frame at most 1.2 times the timeline grid's.
#include <QBuffer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/ratio_report.h"
#include "core/theme/theme.h"
#include "core_chats/tests/zip_fixtures.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/chats/review/tests/review_fakes.h"
#include "features/library/screens/thumb_loader.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_grid.h"
#include "features/timeline/screens/timeline_screens.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

// Keep this a whole multiple of kDays: bigChat splits it by integer division, 5,000 / 100 = 50
// photos a day, and a remainder would spill into an extra day.
constexpr int kMedia = 5000;
constexpr int kDays = 100;
// 625 frames of 16 ms make the 10 s of the fling, and at 48 px a frame they ask for 30,000 px.
constexpr int kFlingFrames = 625;

// Loader.setSource hands the model over as an initial property. The name reviewModel is looked up
// as soon as the window completes, so the context property has to be set before this is created.
const char* chatQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1200; height: 800; visible: true; color: Theme.surface
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/ChatReview/qml/ChatReviewScreen.qml", {"model": reviewModel})
  }
}
)";

// The same window size and surface as the chat's, so both flings paint equal areas. The Loader has
// an object name because main reaches the loaded screen through its item property.
const char* timelineQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1200; height: 800; visible: true; color: Theme.surface
  Loader {
    objectName: "loader"
    anchors.fill: parent
    function open() {
      if (typeof screens.prepare === "function") screens.prepare(page)
      setSource("qrc:/qt/qml/Ombrel/Timeline/qml/TimelineScreen.qml", {model: screens, routePage: page})
    }
    Component.onCompleted: open()
  }
}
)";

// Builds sixteen JPEGs of 256 × 192 that differ by hue. The upper colour goes up to 15 × 22 = 330,
// inside the hue circle; the lower one adds 120 and needs the modulo, as 450 becomes 90.
std::vector<std::string> fewPictures() {
  std::vector<std::string> pictures;
  for (int i = 0; i < 16; ++i) {
    QImage image(256, 192, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 22, 120, 210));
    QPainter painter(&image);
    painter.fillRect(0, 120, 256, 72, QColor::fromHsv((i * 22 + 120) % 360, 140, 140));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    // The length is passed along because JPEG data holds zero bytes, at which a plain C string
    // would end.
    pictures.emplace_back(data.constData(), size_t(data.size()));
  }
  return pictures;
}

// One WhatsApp chat of 5,000 photos, fifty a day.
std::string bigChat(const testing::TempDir& dir, const std::vector<std::string>& pictures) {
  std::string chat;
  std::vector<chats::zip_test::Piece> pieces;
  pieces.reserve(kMedia + 1);
  char name[64], line[160];
  for (int i = 0; i < kMedia; ++i) {
    // Photo 4,999 falls on day 99, so month 6, day 10 and minute 49: IMG-20210610-WA4999.jpg, sent
    // 10.06.21, 10:49. Months count 30 days from March, so each date made here exists.
    const int day = i / (kMedia / kDays);
    const int month = 3 + day / 30, dayOfMonth = 1 + day % 30;
    const int minute = i % (kMedia / kDays);
    std::snprintf(name, sizeof name, "IMG-2021%02d%02d-WA%04d.jpg", month, dayOfMonth, i);
    std::snprintf(line, sizeof line, "%02d.%02d.21, %02d:%02d - Sam: %s (file attached)\n", dayOfMonth, month,
                  10 + minute / 60, minute % 60, name);
    chat += line;
    // The name carries i and so stays unique in the archive, though only sixteen different
    // contents go round.
    pieces.push_back({.name = name, .data = pictures[size_t(i) % pictures.size()]});
  }
  // Added after the loop, once the text has a line for each photo. The file names in it are the
  // very names of the pieces above.
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Everything.zip").string();
  chats::zip_test::writeBytes(path, chats::zip_test::buildZip(pieces));
  return path;
}

// The parts hold pointers into this rig, to its timers and through captured this, so it must
// outlive the controller built from them. The folder is declared first and thus removed last,
// after the fakes are gone.
struct ChatRig {
  testing::TempDir dir;
  testing::FakeUiTimers timers;
  std::shared_ptr<chats::review_fakes::FakeEmbedder> embedder =
      std::make_shared<chats::review_fakes::FakeEmbedder>();
  std::shared_ptr<chats::review_fakes::FakeFaces> faces = std::make_shared<chats::review_fakes::FakeFaces>();
  std::shared_ptr<chats::review_fakes::FakeNamer> namer = std::make_shared<chats::review_fakes::FakeNamer>();
  std::shared_ptr<const chats::ChatLibraryIndex> index = std::make_shared<chats::ChatLibraryIndex>();

  chats::ChatReviewParts parts() {
    using namespace ombrel::chats;
    ChatReviewParts p;
    p.timers = &timers;
    const std::string inbox = (dir / "chat_inbox").string();
    // The export is read by the real loader; only the inbox folder is the rig's own. The path is
    // captured by value since parts() has returned by the time this runs.
    p.read = [inbox](std::string path, std::function<void(int64_t, int64_t)> progress) {
      return loadChatExportPreview(path, inbox, std::move(progress), {});
    };
    p.libraryIndex = [this]() -> QCoro::Task<SharedLibraryIndex> { co_return index; };
    p.loadPeople = [](SharedPeopleIndex) -> QCoro::Task<ChatPeople> {
      co_return ChatPeople({1}, {{1.f}}, {"p:anna"});
    };
    // A coroutine lambda reads its captures through the closure, also after the co_await, so the
    // stored function has to stay alive until the looker is made.
    p.makeLooker = [this](ChatPeople people) -> QCoro::Task<std::shared_ptr<ChatLooker>> {
      auto prompts = co_await loadSortVectors(*embedder);
      co_return std::make_shared<ChatLooker>(embedder, prompts, faces, people, ChatFrameSource{});
    };
    p.namer = namer;
    p.readNamesSetting = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    p.writeNamesSetting = [](bool) -> QCoro::Task<void> { co_return; };
    // Nothing is imported in this run; an empty result satisfies the controller's parts.
    p.import = [](ChatApp, bool, std::vector<ChatImportChoice>, std::function<void(double)>,
                  std::function<void(int64_t)>) -> QCoro::Task<folder_import::SourcedImport> {
      co_return folder_import::SourcedImport{};
    };
    p.toast = [](const std::string&, bool) {};
    p.finished = [](std::optional<std::string>) {};
    return p;
  }
};

// The sixteen pictures by file id, as the memory cache hands them.
class WarmSource final : public library::ThumbSource {
 public:
  // Each picture is copied once here; after that only shared pointers are handed out, so a hit
  // costs no copy of the bytes.
  explicit WarmSource(const std::vector<std::string>& pictures) {
    for (const auto& p : pictures)
      pictures_.push_back(std::make_shared<const Bytes>(p.begin(), p.end()));
  }
  // Ids are a letter and a number, as main makes them: "f17" gives 17, and 17 % 16 picks picture
  // 1. The kind makes no difference. An empty id would throw in substr.
  Picture memoryHit(std::string_view fileId, ThumbKind) override {
    return pictures_[size_t(std::atoi(std::string(fileId.substr(1)).c_str())) % pictures_.size()];
  }
  // Calls done before it returns, so there is never a request to hold, drop or report as pending.
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

 private:
  std::vector<Picture> pictures_;
};

// The cost covers the fling alone, without the idle frames; reached is the distance in px from
// where the view rested.
struct Flung {
  Frames idle, flinging;
  bench::Cost cost;
  double reached = 0;
};

// Idle frames, then 3,000 px/s down `flick` for 10 s.
Flung fling(QQuickWindow* window, QQuickItem* flick, SteppedDriver& driver) {
  Flung out;
  for (int i = 0; i < 300; ++i)
    frame(window, driver, out.idle);
  // From where the view rests: a list view's top lies above 0 by its header.
  const double start = flick->property("contentY").toDouble();
  // The offset is summed here and not read back from the view, so each frame asks for exactly 48
  // px more, whatever the view does with contentY in between.
  double offset = start;
  const bench::CostMeter meter(bench::CpuOf::process);
  for (int i = 0; i < kFlingFrames; ++i) {
    offset += 3000.0 * 0.016;
    flick->setProperty("contentY", offset);
    // Beside the wall time, the GUI thread's own CPU: what the frame cost it, without the time the machine
    // and the decoding pool took its core away.
    const double cpuBefore = bench::threadCpuMs();
    frame(window, driver, out.flinging);
    // One entry for each flung frame. The span opens after contentY is set, so what the setter
    // runs directly counts in out.cost and not here.
    out.flinging.cpuMs.push_back(bench::threadCpuMs() - cpuBefore);
  }
  out.cost = meter.stop();
  // Read back from the view, so the report shows how far it really moved beside the 30,000 px
  // asked for.
  out.reached = flick->property("contentY").toDouble() - start;
  return out;
}

// The caller's root owns the window, and the returned pointer is good only as long as root is.
// Null means the QML failed to load or its root is no window; the component's errors are then
// printed.
QQuickWindow* windowOf(QQmlEngine& engine, const char* qml, std::unique_ptr<QObject>& root) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  root.reset(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  // Both variables must be set before the application object, which picks its platform plugin as
  // it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);
  const auto pictures = fewPictures();
  ThumbLoader::setSource(std::make_shared<WarmSource>(pictures));

  // The chat review, read, searched and looked at before its grid is flung.
  Flung chat;
  {
    // Declaration order matters in this block: rig, controller, engine, root. On an early return
    // they go in reverse, so the QML objects leave before the engine and model they use.
    ChatRig rig;
    auto review = std::make_unique<chats::ChatReviewController>(rig.parts(), bigChat(rig.dir, pictures), "");
    review->start();
    review->providePeople(nullptr);
    review->provideMoments(std::make_shared<std::vector<MomentView>>());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("reviewModel"), review.get());
    std::unique_ptr<QObject> root;
    QQuickWindow* window = windowOf(engine, chatQml, root);
    if (!window) return 1;
    Frames ignored;
    // The count is checked before chats()[0] is touched, as the list may still be empty while the
    // export is read.
    const auto ready = [&] {
      return review->phase() == chats::ChatReviewController::Phase::ready && review->chatCount() == 1 &&
             review->chats()[0].lookStep == chats::ChatStep::done &&
             review->chats()[0].libraryStep == chats::ChatStep::done;
    };
    // The reading, the search and the looks run on the loop and the pools; the loop sleeps between checks.
    for (int i = 0; i < 30'000 && !ready(); ++i) {
      // A nested loop of 20 ms lets posted results arrive. 30,000 rounds give the preparation
      // about ten minutes before giving up.
      QEventLoop wait;
      QTimer::singleShot(20, &wait, &QEventLoop::quit);
      wait.exec();
    }
    // Sixty unmeasured frames let the screen build its grid and settle.
    for (int i = 0; i < 60; ++i)
      frame(window, driver, ignored);
    auto* grid = root->findChild<QQuickItem*>(QStringLiteral("chatGrid"));
    // Asks ready() again because the wait above also ends when its rounds run out.
    if (!ready() || !grid || !grid->isVisible()) {
      std::fprintf(stderr, "the chat's grid never showed\n");
      return 1;
    }
    // How many tiles the grid made: the ones on screen and a margin, or every one.
    std::function<int(QQuickItem*)> pictures = [&](QQuickItem* item) {
      // The match counts as 1 or 0 for this item, then its children are added. It looks for a part
      // of the name because QML types get a generated suffix on their class name.
      int n =
          QString::fromLatin1(item->metaObject()->className()).contains(QStringLiteral("ChatTilePicture"));
      for (auto* child : item->childItems())
        n += pictures(child);
      return n;
    };
    // Taken before the fling, so it counts the tiles of the resting grid.
    const int tiles = pictures(grid);
    std::printf("chat grid: %d tile pictures made for %d photos\n", tiles, kMedia);
    chat = fling(window, grid, driver);
    // The window goes first, then deferred deletions are delivered by hand since no event loop is
    // running, then the pool drains. Work left over here would run into the timeline's measured
    // frames.
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
    auto busy = review->busyToken();
    review.reset();
    // Our own copy of the token counts as one, so a count above 1 means someone still holds it.
    // Waits at most 500 × 20 ms = 10 s, while the rig is still alive.
    for (int i = 0; i < 500 && busy.use_count() > 1; ++i) {
      QEventLoop wait;
      QTimer::singleShot(20, &wait, &QEventLoop::quit);
      wait.exec();
    }
  }

  // The timeline grid over the same pictures.
  Flung timeline;
  {
    auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
    ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository)}};
    TimelineScreens screens(container);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("screens"), &screens);
    engine.rootContext()->setContextProperty(
        QStringLiteral("page"),
        QVariantMap{{"screen", "TimelineScreen"}, {"args", QVariantMap{{"scope", "timeline"}}}});
    std::unique_ptr<QObject> root;
    QQuickWindow* window = windowOf(engine, timelineQml, root);
    if (!window) return 1;
    Frames ignored;
    // The screen gets some frames to open its scope before the files are pushed to it.
    for (int i = 0; i < 30 && !repository->isOpen("timeline"); ++i)
      frame(window, driver, ignored);
    auto files = std::make_shared<std::vector<TimelineEntry>>();
    for (int i = 0; i < kMedia; ++i) {
      TimelineEntry entry;
      entry.id = "f" + std::to_string(i);
      // Newest first, 28.8 minutes apart: 86,400,000 / 1,728,000 = 50 files per 24 hours, the
      // chat's density.
      entry.captureMs = 1'620'000'000'000 - int64_t(i) * 1'728'000;
      entry.tzOffsetMin = 0;
      entry.width = 256;
      entry.height = 192;
      files->push_back(std::move(entry));
    }
    repository->push("timeline", std::move(files));
    auto* loader = root->findChild<QObject*>(QStringLiteral("loader"));
    auto* screen = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    auto* grid = screen ? screen->findChild<TimelineGrid*>(QStringLiteral("timelineGrid")) : nullptr;
    auto* flick = screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineFlick")) : nullptr;
    if (!grid || !flick) {
      std::fprintf(stderr, "no timeline grid\n");
      return 1;
    }
    // The grid lays itself out over several frames; the controller is tested before its geometry
    // because either may still be null.
    for (int i = 0; i < 600 && !(grid->controller() && grid->controller()->geometry()); ++i)
      frame(window, driver, ignored);
    // Here the scrolling item is separate from the grid, whereas the chat's grid carries contentY
    // itself.
    timeline = fling(window, flick, driver);
    root.reset();
  }
  // The loader's source is set globally, so it is cleared before the application object goes away.
  ThumbLoader::setSource(nullptr);

  const double chatIdle = chat.idle.percentile(0.99), timelineIdle = timeline.idle.percentile(0.99);
  bench::printFrames("chat grid at rest", chat.idle, chatIdle);
  bench::printFrames("chat grid fling 3,000 px/s", chat.flinging, chatIdle);
  bench::printFrames("timeline grid at rest", timeline.idle, timelineIdle);
  bench::printFrames("timeline fling 3,000 px/s", timeline.flinging, timelineIdle);
  const double chat99 = chat.flinging.percentile(0.99), timeline99 = timeline.flinging.percentile(0.99);
  const double chat95 = chat.flinging.percentile(0.95), timeline95 = timeline.flinging.percentile(0.95);
  // A p99 of zero yields 0 instead of a division by zero. With 9 ms against 6 ms the ratio is 1.50
  // and the line ends in MISSED; the exit code stays 0, as 1 is kept for a window or grid that
  // never came up.
  const double ratio = timeline99 > 0 ? chat99 / timeline99 : 0;
  std::printf(
      "chat grid p99 %.2f ms against the timeline grid's %.2f ms: %.2f x (goal at most 1.2)%s; p95 %.2f "
      "against %.2f ms\n",
      chat99, timeline99, ratio, ratio <= 1.2 ? "" : " MISSED", chat95, timeline95);
  std::printf(
      "chat fling %.3f s wall, %.3f CPU-s, flung %.0f px; timeline fling %.3f s wall, %.3f CPU-s, "
      "flung %.0f px\n",
      chat.cost.wall, chat.cost.cpu, chat.reached, timeline.cost.wall, timeline.cost.cpu, timeline.reached);
  // Shows whether a high wall ratio comes from the GUI thread's own work or from time spent
  // waiting for a core.
  const double chatCpu99 = chat.flinging.cpuPercentile(0.99),
               timelineCpu99 = timeline.flinging.cpuPercentile(0.99);
  std::printf("GUI-thread CPU per fling frame: chat p99 %.2f ms against the timeline's %.2f ms: %.2f x\n",
              chatCpu99, timelineCpu99, timelineCpu99 > 0 ? chatCpu99 / timelineCpu99 : 0);
  std::printf("%s\n", bench::loadNow().c_str());
  return 0;
}
