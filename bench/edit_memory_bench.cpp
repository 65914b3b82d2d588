// The editor open on a 64 Mi px photo whose only thumbnail is the photo itself at full size (the worst a
// device can be handed): the preview, both histograms, a toned render and the look tiles. Its peak resident
// memory over the process's baseline must stay within 64 MiB.
#include <malloc.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <cstdio>

#include "bench/edit_bench_services.h"
#include "bench/machine_load.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "testing/src/spin_until.h"

namespace {

using namespace ombrel;
using namespace ombrel::edit;

constexpr int kSide = 8192;
constexpr double kLimitMiB = 64;

std::shared_ptr<const Bytes> photoJpeg() {
  QImage image(kSide, kSide, QImage::Format_RGB888);
  for (int y = 0; y < kSide; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < kSide; ++x) {
      row[x * 3] = uchar(60 + (x * 131 / kSide));
      row[x * 3 + 1] = uchar(90 + (y * 97 / kSide) + ((x ^ y) & 7));
      row[x * 3 + 2] = uchar(200 - ((x + y) * 80 / (2 * kSide)));
    }
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return std::make_shared<const Bytes>(data.begin(), data.end());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto bytes = photoJpeg();
  // The encoder's picture is gone; hand its pages back so the baseline is the process without it.
  malloc_trim(0);
  const EditServices s = bench::editBenchServices(bytes);
  const sync::db::FileDetails details = bench::editBenchDetails(kSide, kSide);

  const double baseline = bench::residentMb();
  bench::resetPeak();
  QElapsedTimer wall;
  wall.start();
  const double cpuBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  bool ready = false;
  {
    EditScreenController c(s, EditArgs{"bench", details});
    c.setArea(1200, 900);
    const auto drawn = [&] {
      return c.phase() == QLatin1String("ready") && c.previewKnown() && !c.toned().isNull() &&
             !c.toneBusy() && !c.tileImage(1).isNull() && !c.tileImage(7).isNull() &&
             c.histogram().size() == 4;
    };
    bool toned = false;
    while (!drawn() && wall.elapsed() < 120'000) {
      if (!toned && c.previewKnown()) {
        c.beginRow("exposure");
        c.setRow("exposure", 0.3);
        c.endRow("exposure", 0.3);
        toned = true;
      }
      // Asleep until the workers' next result comes.
      ombrel::testing::awaitEvents(100);
    }
    ready = drawn();
  }
  const double seconds = wall.elapsed() / 1000.0;
  const double cpu = bench::cpuSecondsOf(bench::CpuOf::process) - cpuBefore;
  const double overMiB = (bench::peakMb() - baseline) * 1e6 / 1048576.0;
  std::printf("== the editor open on a %d x %d photo (preview, histograms, a toned render, look tiles)\n",
              kSide, kSide);
  std::printf("   ours: EditScreenController with the app's decoder, tone, levels and look-tile workers\n");
  std::printf("   limit: peak resident memory at most %.0f MiB over the process before opening\n", kLimitMiB);
  std::printf("   %s: %.1f MiB over a baseline of %.1f MB (%s)\n", overMiB <= kLimitMiB ? "met" : "MISSED",
              overMiB, baseline, ready ? "everything drawn" : "NOT everything drawn in 120 s");
  std::printf("   open to drawn: %.3f s wall, %.3f CPU-s\n", seconds, cpu);
  std::printf("   %s\n", bench::loadNow().c_str());
  return ready ? 0 : 1;
}
