// Stepping the burst screen's highlighted pane through a burst of 30 frames with the right-arrow key, two
// panes wide, on the software renderer with every large thumbnail already in memory: each step pressed every
// sixth 16 ms frame, each frame advanced, its bindings run and rendered at once. The peer is the same window
// at rest; the target is a p99 frame under 16 ms and at most 2 thumbnail decodes a step.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_timing.h"
#include "bench/ratio_report.h"
#include "core/theme/theme.h"
#include "features/bursts/screens/burst_screen_controller.h"
#include "features/library/screens/thumb_loader.h"

namespace {

using namespace ombrel;
using ombrel::bench::frame;
using ombrel::bench::Frames;
using ombrel::bench::SteppedDriver;

constexpr int kFrames = 30;
constexpr int kFramesPerStep = 6;

const char* windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
ApplicationWindow {
  width: 1280; height: 800; visible: true
  Loader {
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Bursts/qml/BurstCompare.qml", {"ctl": burstCtl})
  }
}
)";

std::string frameId(int i) {
  char id[8];
  std::snprintf(id, sizeof id, "f%02d", i);
  return id;
}

// A frame of a little scene where the ball moves a bit further each frame.
Bytes sceneJpeg(int index, int width) {
  const int height = width * 2 / 3;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(120, 170, 215));
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 150, 80));
  p.drawRect(0, height * 2 / 3, width, height / 3);
  p.setBrush(QColor(230, 120, 60));
  const int r = height / 8;
  p.drawEllipse(QPoint(width / 8 + index * width / 40, height / 2), r, r);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return Bytes(bytes.begin(), bytes.end());
}

// Every thumbnail in memory; counts the bytes it hands out, each of which the loader decodes.
class CachedThumbs final : public library::ThumbSource {
 public:
  CachedThumbs() {
    for (int i = 0; i < kFrames; ++i) {
      large_.push_back(std::make_shared<const Bytes>(sceneJpeg(i, 1440)));
      small_.push_back(std::make_shared<const Bytes>(sceneJpeg(i, 320)));
    }
  }
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    const int i = std::atoi(std::string(fileId.substr(1)).c_str());
    if (i < 0 || i >= kFrames) return nullptr;
    ++(kind == ThumbKind::large ? large : small);
    return kind == ThumbKind::large ? large_[size_t(i)] : small_[size_t(i)];
  }
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override {
    done(memoryHit(fileId, kind));
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }

  // The panes' pictures and the row of frames' tiles.
  std::atomic<int> large{0};
  std::atomic<int> small{0};

 private:
  std::vector<Picture> large_, small_;
};

// No original is wanted at the fitted zoom; one asked for is counted and fails.
class NoOriginals final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<std::filesystem::path> original(std::string, Progress) override {
    if (asked.fetch_add(1) >= 0) throw std::runtime_error("no original");
    co_return std::filesystem::path();
  }
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }
  std::atomic<int> asked{0};
};

// The side the arrows step: the highlighted one of two, else the only one.
QString steppedId(const bursts::BurstScreenController& ctl) {
  const auto sides = ctl.sides();
  for (const auto& side : sides) {
    const auto m = side.toMap();
    if (m.value("highlighted").toBool() || sides.size() == 1) return m.value("fileId").toString();
  }
  return {};
}

void sendKey(QQuickWindow* window, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString());
  QCoreApplication::sendEvent(window, &release);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ombrel::bench::useKitLook();
  SteppedDriver driver;
  driver.install();
  Theme::instance().setReducedMotion(false);

  auto thumbs = std::make_shared<CachedThumbs>();
  ThumbLoader::setSource(thumbs);
  auto fetcher = std::make_shared<NoOriginals>();
  std::vector<bursts::BurstShot> shots;
  std::vector<std::string> ids;
  for (int i = 0; i < kFrames; ++i) {
    bursts::BurstShot s;
    s.id = frameId(i);
    s.captureMs = 1'709'474'700'000 + int64_t(i) * 100;
    s.tzOffsetMin = 60;
    s.width = 6000;
    s.height = 4000;
    s.sizeBytes = 3'000'000 + i;
    shots.push_back(s);
    ids.push_back(s.id);
  }
  bursts::BurstServices services;
  services.shots = [shots](const std::string&, auto onShots) {
    onShots(shots);
    return std::shared_ptr<void>();
  };
  services.fetcher = fetcher;
  services.timers = &UiTimers::system();
  services.captureDate = [](const bursts::BurstShot&, bool withTime) {
    return std::string(withTime ? "3 Mar 2024, 15:05" : "3 Mar 2024");
  };
  bursts::BurstArgs args;
  args.files = ids;
  auto ctl = std::make_unique<bursts::BurstScreenController>(std::move(services), std::move(args));
  ctl->open();

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("burstCtl"), ctl.get());
  QQmlComponent component(&engine);
  component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Main.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  window->requestActivate();

  // The first pictures decode and the screen settles; the idle frames are the peer.
  Frames warm, idle, stepping;
  for (int i = 0; i < 120; ++i)
    frame(window, driver, warm);
  for (int i = 0; i < 120; ++i)
    frame(window, driver, idle);
  if (!ctl->twoPanes()) std::printf("note: the screen shows one pane\n");

  // The highlighted side back to the first frame, untimed, so that the steps go through the whole burst.
  Frames rewinding;
  for (int i = 0; i < kFrames && steppedId(*ctl) != QString::fromStdString(frameId(0)); ++i) {
    sendKey(window, Qt::Key_Left);
    for (int f = 0; f < kFramesPerStep; ++f)
      frame(window, driver, rewinding);
  }
  for (int i = 0; i < 60; ++i)
    frame(window, driver, rewinding);
  const QString first = steppedId(*ctl);
  const QString last = QString::fromStdString(frameId(kFrames - 1));
  int steps = 0, mostDecodes = 0, totalDecodes = 0, mostTiles = 0, totalTiles = 0;
  const bench::CostMeter meter(bench::CpuOf::process);
  while (steppedId(*ctl) != last && steps < 2 * kFrames) {
    const int before = thumbs->large.load(), tilesBefore = thumbs->small.load();
    sendKey(window, Qt::Key_Right);
    ++steps;
    for (int i = 0; i < kFramesPerStep; ++i)
      frame(window, driver, stepping);
    const int decodes = thumbs->large.load() - before, tiles = thumbs->small.load() - tilesBefore;
    mostDecodes = std::max(mostDecodes, decodes);
    totalDecodes += decodes;
    mostTiles = std::max(mostTiles, tiles);
    totalTiles += tiles;
  }
  const bench::Cost cost = meter.stop();

  const double idle99 = idle.percentile(0.99);
  bench::printFrames("burst screen at rest", idle, idle99);
  const std::string motion = "right arrow, " + std::to_string(steps) + " steps";
  bench::printFrames(motion.c_str(), stepping, idle99);
  const double p99 = stepping.percentile(0.99);
  std::printf("the highlighted side went %s -> %s in %d steps; stepping p99 %.2f ms (target at most 16)%s\n",
              qPrintable(first), qPrintable(steppedId(*ctl)), steps, p99, p99 <= 16 ? "" : " MISSED");
  std::printf(
      "large thumbnail decodes for the panes: at most %d a step (target at most 2)%s, %d in all; the row's "
      "small tiles: at most %d a step, %d in all; originals asked %d\n",
      mostDecodes, mostDecodes <= 2 ? "" : " MISSED", totalDecodes, mostTiles, totalTiles,
      fetcher->asked.load());
  std::printf("stepping took %.3f s wall, %.3f CPU-s (%zu frames)\n", cost.wall, cost.cpu,
              stepping.ms.size());
  std::printf("%s\n", bench::loadNow().c_str());

  root.reset();
  ctl.reset();
  ThumbLoader::setSource(nullptr);
  return 0;
}
