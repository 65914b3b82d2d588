// The map screen at 1920 x 1080 on the software renderer over 1,000,000 located photos (60 % near a home,
// 35 % at 400 trip spots, 5 % anywhere) with the real world outline and town labels: the time from the
// screen's push to its first rendered frame, once with the clusters built and once while they still build,
// against drawing the same scene's sea, land, borders, labels and dots with plain QPainter into a QImage
// (goal at most 1.5 times; target under 100 ms); and again for a later visit, in an engine that showed the
// screen before. Then panning by a held arrow key, each frame advanced by
// 16 ms, its bindings run and rendered at once: p95 against the 16 ms frame.
// The thumbnails come from a source that answers as the app's does on a first visit: nothing in memory,
// each request answered after the first frame. Each line prints beside it the way it was taken before,
// without any thumbnail source (every thumbnail a broken box from its first frame).
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/grain_jpeg.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core/theme/theme.h"
#include "features/library/screens/thumb_loader.h"
#include "features/map/paint/map_painters.h"
#include "features/map/screens/map_controller.h"
#include "features/places/places/place_index.h"

namespace {

using namespace ombrel;
using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

constexpr int kPoints = 1'000'000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 5;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1920; height: 1080; visible: true; color: Theme.surface
  Loader {
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Map/qml/MapScreen.qml", {"model": mapCtl})
  }
}
)";

QByteArray geoAsset(const char* name) {
  QFile file(QStringLiteral(GEO_ASSET_DIR "/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "no %s\n", name);
    std::exit(1);
  }
  return file.readAll();
}

std::shared_ptr<const MapPoints> located() {
  auto out = std::make_shared<MapPoints>();
  out->reserve(kPoints, size_t{kPoints} * 32);
  std::mt19937_64 random(11);
  std::normal_distribution<double> nearHome(0, 0.05), nearSpot(0, 0.01);
  std::uniform_real_distribution<double> lat(-80, 80), lon(-180, 180);
  std::vector<std::pair<double, double>> spots(400);
  for (auto& spot : spots)
    spot = {lat(random), lon(random)};
  char id[40];
  for (int i = 0; i < kPoints; ++i) {
    std::snprintf(id, sizeof id, "%032x", i);
    double la, lo;
    const int kind = i % 20;
    if (kind < 12) {
      la = 50.73 + nearHome(random);
      lo = 7.1 + nearHome(random);
    } else if (kind < 19) {
      const auto& spot = spots[static_cast<size_t>(random() % spots.size())];
      la = spot.first + nearSpot(random);
      lo = spot.second + nearSpot(random);
    } else {
      la = lat(random);
      lo = lon(random);
    }
    out->add(id, std::clamp(la, -89.0, 89.0), std::clamp(lo, -179.9, 179.9));
  }
  return out;
}

// The app's thumbnail source on a first visit: nothing decoded or in memory yet, each file's bytes read
// from its cache on a thread of its own, so they come after the screen's first frame. Here each request
// waits until answer(), which the bench calls after the first frame, outside the measured time.
class LaterThumbs final : public library::ThumbSource {
 public:
  LaterThumbs() {
    for (int i = 0; i < 8; ++i)
      pictures_.push_back(std::make_shared<const Bytes>(bench::grainJpeg(96, 96, i)));
  }
  Picture memoryHit(std::string_view, ThumbKind) override { return nullptr; }
  Hold request(const std::string& fileId, ThumbKind, std::function<void(Picture)> done) override {
    auto hold = std::make_shared<int>(0);
    waiting_.push_back(
        {hold, pictures_[std::hash<std::string>()(fileId) % pictures_.size()], std::move(done)});
    return hold;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

  // Answers the requests still held, then waits until their pictures are decoded and shown, so that no
  // decode runs into the next measurement. Returns how many were answered.
  int answer() {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    int answered = 0;
    for (auto& request : waiting) {
      if (request.hold.expired()) continue;
      request.done(request.picture);
      ++answered;
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    return answered;
  }

 private:
  struct Waiting {
    std::weak_ptr<void> hold;
    Picture picture;
    std::function<void(Picture)> done;
  };
  std::vector<Picture> pictures_;
  std::vector<Waiting> waiting_;
};

// How the thumbnails get their pictures: from a source that answers after the first frame (the app's
// way), or from no source at all (the way this bench measured before: every thumbnail broken at once).
enum class Thumbs { later, none };

const char* thumbsName(Thumbs thumbs) {
  return thumbs == Thumbs::later ? "" : "no thumbnail source, as measured before: broken boxes";
}

struct Shared {
  std::shared_ptr<const WorldOutline> outline;
  std::shared_ptr<const MapLabels> labels;
  std::shared_ptr<const ClusterIndex> clusters;
  std::shared_ptr<LaterThumbs> later;
};

// A first visit: nothing decoded from an earlier one (a new source forgets what the last one decoded).
void useThumbs(const Shared& shared, Thumbs thumbs) {
  ThumbLoader::setSource(thumbs == Thumbs::later ? shared.later : nullptr);
}

// What the screen does after its first frame: the source answers and the pictures are shown.
int afterFirstFrame(const Shared& shared, Thumbs thumbs) {
  return thumbs == Thumbs::later ? shared.later->answer() : 0;
}

// Wall milliseconds of a push's steps: the controller, the engine and the window's objects, the events
// queued while they were made, the first frame.
struct Steps {
  double controller = 0, create = 0, events = 0, frame = 0;
  Steps& operator+=(const Steps& o) {
    controller += o.controller;
    create += o.create;
    events += o.events;
    frame += o.frame;
    return *this;
  }
};

struct Opened {
  std::unique_ptr<MapController> map;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QObject> root;
  QQuickWindow* window = nullptr;
};

// Pushes the screen over a controller that has (or still lacks) its clusters, up to its first frame: in an
// engine of its own, or in one that showed the screen before (the app's later visits: its engine and the
// types it compiled stay).
Opened push(const Shared& shared, bool withClusters, bench::Cost& cost, QQmlEngine* shownBefore = nullptr,
            Steps* steps = nullptr) {
  Opened o;
  Steps took;
  QElapsedTimer step;
  step.start();
  const bench::CostMeter meter(bench::CpuOf::process);
  o.map = std::make_unique<MapController>(MapScreenDeps{}, std::nullopt);
  o.map->setOutline(shared.outline);
  o.map->setLabels(shared.labels);
  if (withClusters) o.map->setClusters(shared.clusters);
  took.controller = double(step.nsecsElapsed()) / 1e6;
  QQmlEngine* engine = shownBefore;
  if (!engine) {
    o.engine = std::make_unique<QQmlEngine>();
    o.engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine = o.engine.get();
  }
  engine->rootContext()->setContextProperty(QStringLiteral("mapCtl"), o.map.get());
  QQmlComponent component(engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  o.root.reset(component.create());
  o.window = qobject_cast<QQuickWindow*>(o.root.get());
  if (!o.window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  took.create = double(step.nsecsElapsed()) / 1e6 - took.controller;
  QCoreApplication::processEvents();
  took.events = double(step.nsecsElapsed()) / 1e6 - took.controller - took.create;
  const QImage first = o.window->grabWindow();
  cost = meter.stop();
  took.frame = double(step.nsecsElapsed()) / 1e6 - took.controller - took.create - took.events;
  if (first.isNull()) std::exit(1);
  if (steps) *steps += took;
  return o;
}

std::string stepsNote(const Steps& total, int rounds) {
  char note[200];
  std::snprintf(
      note, sizeof note,
      "steps (wall ms): controller %.1f, engine and objects %.1f, queued events %.1f, first frame %.1f",
      total.controller / rounds, total.create / rounds, total.events / rounds, total.frame / rounds);
  return note;
}

// Each way's first frame in milliseconds against the target, and its steps.
void addFrameNotes(bench::RatioReport& report, const bench::Cost (&ours)[2], const Steps (&steps)[2]) {
  for (int way = 0; way < 2; ++way) {
    const char* name = way == 0 ? "" : " [no thumbnail source]";
    const double ms = ours[way].wall / kRounds * 1000;
    char note[200];
    std::snprintf(note, sizeof note, "first frame%s %.1f ms (target under 100 ms)%s", name, ms,
                  ms < 100 ? "" : " MISSED");
    report.notes.push_back(note);
    report.notes.push_back(stepsNote(steps[way], kRounds) + name);
  }
}

void close(Opened& o) {
  o.root.reset();
  o.engine.reset();
  o.map.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The peer: the same scene drawn into an image by plain QPainter, as the two painter items draw it but with
// every disc QPainter's own ellipse.
bench::Cost paintPlain(MapScene& scene) {
  return bench::measure(bench::CpuOf::process, [&] {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const MapColors colors = mapColorsOf(Theme::instance());
    paintMapBase(painter, scene, colors);
    paintMapMarkers(painter, scene, colors, MapDiscs::ellipses);
    painter.end();
  });
}

void sendKey(QQuickWindow* window, QEvent::Type type, bool repeat) {
  QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
  QCoreApplication::sendEvent(window, &event);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);

  Shared shared;
  {
    const QByteArray outline = geoAsset("world_outline.bin");
    shared.outline = std::make_shared<const WorldOutline>(WorldOutline::parse(
        std::span(reinterpret_cast<const uint8_t*>(outline.constData()), size_t(outline.size()))));
    const QByteArray places = geoAsset("places.csv");
    shared.labels = std::make_shared<const MapLabels>(
        MapLabels::build(PlaceIndex::parse(std::string_view(places.constData(), size_t(places.size())))));
  }
  const double beforeIndex = bench::residentMb();
  shared.clusters = std::make_shared<const ClusterIndex>(ClusterIndex::build(located()));
  const double withIndex = bench::residentMb();

  shared.later = std::make_shared<LaterThumbs>();

  const double stolenBefore = bench::stolenSeconds();
  constexpr Thumbs kWays[] = {Thumbs::later, Thumbs::none};
  for (const bool withClusters : {true, false}) {
    bench::Cost ours[2]{}, peer[2]{};
    Steps steps[2];
    int answered = 0;
    std::string load;
    // The first push of each kind warms QML's type caches; it is not counted. The two ways alternate.
    for (int round = 0; round <= kRounds; ++round) {
      for (int way = 0; way < 2; ++way) {
        useThumbs(shared, kWays[way]);
        bench::Cost pushed;
        Opened o = push(shared, withClusters, pushed, nullptr, round == 0 ? nullptr : &steps[way]);
        const int now = afterFirstFrame(shared, kWays[way]);
        load = o.map->load().toStdString();
        const bench::Cost painted = paintPlain(o.map->mapScene());
        close(o);
        if (round == 0) continue;
        if (way == 0) answered += now;
        ours[way] = ours[way] + pushed;
        peer[way] = peer[way] + painted;
      }
    }
    bench::RatioReport report;
    report.what = withClusters ? "\"/map\" pushed to its first frame, 1,000,000 photos clustered"
                               : "\"/map\" pushed to its first frame while the clusters still build";
    report.ours = "a MapController (outline, labels" + std::string(withClusters ? ", clusters" : "") +
                  ") and MapScreen.qml in a 1920 x 1080 window up to the first grabWindow (" + load +
                  "), its thumbnails asked of a source that answers after that frame";
    report.peer =
        "paintMapBase + paintMapMarkers (QPainter's ellipses) of the same scene into a 1920 x 1080 QImage";
    report.goal = bench::atMost(1.5);
    for (int way = 0; way < 2; ++way)
      report.ways.push_back({thumbsName(kWays[way]), ours[way] / kRounds, peer[way] / kRounds});
    report.stolenBefore = stolenBefore;
    addFrameNotes(report, ours, steps);
    char note[160];
    std::snprintf(note, sizeof note, "thumbnails answered after the first frame: %.1f a push",
                  double(answered) / kRounds);
    report.notes.push_back(note);
    if (withClusters) {
      std::snprintf(note, sizeof note, "the points and their cluster index %.1f MB resident",
                    withIndex - beforeIndex);
      report.notes.push_back(note);
    }
    bench::printRatio(report);
  }

  // Later visits: the same engine each time, after one visit that is not counted. With the source, a
  // later visit finds the pictures the earlier one decoded, as the app's does.
  {
    bench::Cost ours[2]{}, peer[2]{};
    Steps steps[2];
    for (int way = 0; way < 2; ++way) {
      useThumbs(shared, kWays[way]);
      QQmlEngine engine;
      engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
      for (int round = 0; round <= kRounds; ++round) {
        bench::Cost pushed;
        Opened o = push(shared, true, pushed, &engine, round == 0 ? nullptr : &steps[way]);
        afterFirstFrame(shared, kWays[way]);
        const bench::Cost painted = paintPlain(o.map->mapScene());
        close(o);
        if (round == 0) continue;
        ours[way] = ours[way] + pushed;
        peer[way] = peer[way] + painted;
      }
    }
    bench::RatioReport report;
    report.what = "\"/map\" pushed again to its first frame, 1,000,000 photos clustered";
    report.ours = "as the first line, in one engine that showed the screen before (its compiled types kept)";
    report.peer =
        "paintMapBase + paintMapMarkers (QPainter's ellipses) of the same scene into a 1920 x 1080 QImage";
    report.goal = bench::atMost(1.5);
    for (int way = 0; way < 2; ++way)
      report.ways.push_back({thumbsName(kWays[way]), ours[way] / kRounds, peer[way] / kRounds});
    report.stolenBefore = stolenBefore;
    addFrameNotes(report, ours, steps);
    bench::printRatio(report);
  }

  // Panning with the right arrow held: autorepeat presses every 30 ms, for 4 s; the thumbnails show
  // their pictures (or, the way before, broken boxes).
  for (const Thumbs thumbs : kWays) {
    const std::string way = thumbs == Thumbs::later ? "" : " [no thumbnail source]";
    useThumbs(shared, thumbs);
    bench::Cost ignored;
    Opened o = push(shared, true, ignored);
    afterFirstFrame(shared, thumbs);
    Frames idle, panning;
    for (int i = 0; i < 60; ++i)
      frame(o.window, driver, idle);
    idle.ms.clear();
    for (int i = 0; i < 120; ++i)
      frame(o.window, driver, idle);
    const double startX = o.map->camera().x();
    const bench::CostMeter meter(bench::CpuOf::process);
    sendKey(o.window, QEvent::KeyPress, false);
    for (int i = 0; i < 250; ++i) {
      if (i > 30 && i % 2 == 0) sendKey(o.window, QEvent::KeyPress, true);
      frame(o.window, driver, panning);
    }
    sendKey(o.window, QEvent::KeyRelease, false);
    const bench::Cost cost = meter.stop();
    const double idle99 = idle.percentile(0.99);
    bench::printFrames(("map at rest" + way).c_str(), idle, idle99);
    bench::printFrames(("right arrow held, 4 s" + way).c_str(), panning, idle99);
    const double p95 = panning.percentile(0.95);
    std::printf("camera x %.4f -> %.4f; panning p95%s %.2f ms (target at most 16)%s\n", startX,
                o.map->camera().x(), way.c_str(), p95, p95 <= 16 ? "" : " MISSED");
    std::printf("panning took %.3f s wall, %.3f CPU-s (%zu frames)\n", cost.wall, cost.cpu,
                panning.ms.size());
    std::printf("%s\n", bench::loadNow().c_str());
    close(o);
  }
  ThumbLoader::setSource(nullptr);
  return 0;
}
