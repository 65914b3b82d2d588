// The editor's live preview: a drag of 120 Exposure changes on a 1280 x 960 preview with denoise 0.3, each
// change timed until its toned picture is shown, against one raw applyToneAndDetail of the same pixels in
// the same run (target at most 1.3 times).
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/ratio_report.h"
#include "core/async/image_pool.h"
#include "core_media/src/edit/photo_detail.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/edit/screens/edit_screen_controller.h"

namespace {

using namespace ombrel;
using namespace ombrel::edit;

Picture photoLike(int width, int height) {
  Picture p{height, Bytes(size_t(width) * size_t(height) * 4, 255), width};
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int((state >> 24) % 25) - 12;
      const double u = double(x) / width, v = double(y) / height;
      const double wave = 40 * std::sin(u * 17) * std::cos(v * 11);
      uint8_t* px = p.rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      px[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      px[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      px[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  return p;
}

// Waits, sleeping, until the controller shows a toned picture other than `before` and renders nothing.
void waitForPicture(EditScreenController& c, qint64 before) {
  while (c.toneBusy() || c.toned().isNull() || c.toned().cacheKey() == before)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const Picture preview = photoLike(1280, 960);
  EditServices s;
  s.thumbnail = [](std::string) -> QCoro::Task<std::shared_ptr<const Bytes>> {
    co_return std::make_shared<const Bytes>(Bytes{1});
  };
  s.decode = [&preview](std::shared_ptr<const Bytes>) -> QCoro::Task<std::optional<Picture>> {
    co_return preview;
  };
  s.renderTone = [](std::shared_ptr<const Picture> p, media::PhotoTone tone, double scale, QSize fit) {
    return onImageWorker("tone preview", [p = std::move(p), tone, scale, fit] {
      return renderTonedPreview(*p, tone, scale, fit);
    });
  };
  sync::db::FileDetails details;
  details.mime = "image/jpeg";
  details.storedWidth = 4032;
  details.storedHeight = 3024;
  details.metaWritable = true;
  EditScreenController c(s, EditArgs{"bench", details});
  // The picture area of the wide layout in a 1280 x 800 window, as the app has it: the toned picture is
  // made at the frame's size there, and that scaling is part of each change's cost.
  c.setArea(836, 680);
  c.beginRow("denoise");
  c.setRow("denoise", 0.3);
  waitForPicture(c, 0);

  constexpr int kChanges = 120;
  const double scale = toneScaleOf(preview.width, preview.height, 4032);
  std::vector<double> latencies;
  bench::Cost ours;
  c.beginRow("exposure");
  for (int i = 1; i <= kChanges; ++i) {
    const qint64 before = c.toned().cacheKey();
    const bench::Cost one = bench::measure(bench::CpuOf::process, [&] {
      c.setRow("exposure", i / double(kChanges));
      waitForPicture(c, before);
    });
    latencies.push_back(one.wall);
    ours = ours + one;
  }
  bench::Cost peer;
  for (int i = 1; i <= kChanges; ++i) {
    media::PhotoTone tone = c.state().step().tone;
    tone.exposure = i / double(kChanges);
    peer = peer + bench::measure(bench::CpuOf::process, [&] {
             const Bytes toned =
                 media::applyToneAndDetail(preview.rgba, preview.width, preview.height, tone, scale);
             if (toned.empty()) std::abort();
           });
  }
  std::sort(latencies.begin(), latencies.end());
  bench::RatioReport report;
  report.what = "an Exposure change to its toned 1280 x 960 preview, denoise 0.3 (mean of 120)";
  report.ours =
      "EditScreenController::setRow until the toned picture shows (worker, histogram, image at the 836 x 627 "
      "frame)";
  report.peer = "media::applyToneAndDetail(pixels, 1280, 960, tone, scale) on this thread";
  report.goal = bench::atMost(1.30);
  report.ways = {{"", ours / kChanges, peer / kChanges}};
  report.notes = {"change-to-picture p99: " + std::to_string(latencies[size_t(kChanges * 0.99)] * 1000) +
                  " ms"};
  bench::printRatio(report);
  return 0;
}
