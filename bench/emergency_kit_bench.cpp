// The emergency kit's page drawn and encoded as its 2480 x 3508 PNG, against libpng encoding a blank page
// of the same size with its default settings, each side in turn; and the peak resident memory the kit's
// render adds over the process before it, against 80 MiB.
#include <png.h>

#include <QDateTime>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "features/settings/screens/emergency_kit.h"

namespace {

namespace bench = ombrel::bench;
using ombrel::settings::EmergencyKitFacts;

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Each side keeps the best of this many rounds. The texts in the report spell out the 5, the 2480
// x 3508 and the DejaVu Sans by hand, so a change here has to be made there too.
constexpr int kRounds = 5;
// Decides only between the words "met" and "MISSED" in the notes; the exit code does not look at
// it.
constexpr double kMostExtraMiB = 80;

EmergencyKitFacts benchFacts() {
  EmergencyKitFacts facts;
  // The pieces join into one literal before the split, so each piece but the last has to end in a
  // space, or two words would run together. The split gives 24 words.
  facts.words = QStringLiteral(
                    "abandon ability able about above absent absorb abstract absurd abuse access accident "
                    "account accuse "
                    "achieve acid acoustic acquire across act action actor actress actual")
                    .split(QLatin1Char(' '));
  facts.kind = ombrel::storage::StoreKind::s3;
  facts.config = {{"endpoint", "https://s3.eu-central-1.example.test"},
                  {"region", "eu-central-1"},
                  {"bucket", "family-photos"},
                  {"pathStyle", true}};
  facts.libraryId = "4f1c2d3e-aaaa-bbbb-cccc-0123456789ab";
  facts.deviceName = "Anna's laptop";
  facts.made = QDateTime(QDate(2026, 12, 29), QTime(3, 14));
  return facts;
}

// libpng hands over the encoded bytes in pieces of its own choosing, so each call appends. The
// vector is the pointer that blankPagePng gave to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// A white RGB page through libpng's write calls, every setting at libpng's default.
size_t blankPagePng() {
  std::vector<unsigned char> out;
  // One white row of 2480 x 3 = 7440 bytes serves for all 3508 rows, so the peer holds no full
  // page of pixels.
  std::vector<unsigned char> row(size_t(kWidth) * 3, 0xff);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns nonzero. Both vectors
  // are built before this point, so the jump skips no destructor and the return frees them as
  // usual. The 0 that comes back makes main exit with 1.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  // libpng wants this order: the header fields, png_write_info, each row from the top down, then
  // png_write_end.
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y)
    png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QGuiApplication, which picks its platform plugin while it is
  // constructed. With "offscreen" the bench runs on a machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const double stolen = bench::stolenSeconds();
  const EmergencyKitFacts facts = benchFacts();

  // The first render in the process, fonts not yet loaded, then one more: each one's peak over the memory
  // held just before it.
  double firstMiB = 0, warmMiB = 0;
  size_t oursBytes = 0;
  bench::Cost first;
  // Both renders take the same path, and the pointer says which one this is. What the first leaves
  // resident, such as loaded fonts, is part of the second one's baseline, so warmMiB shows what a
  // repeated render adds.
  for (double* over : {&firstMiB, &warmMiB}) {
    const double baseline = bench::residentMb();
    // The peak is a high-water mark: without the reset the second reading could still show the
    // first render's peak.
    bench::resetPeak();
    const bench::Cost cost = bench::measure(
        bench::CpuOf::process, [&] { oursBytes = ombrel::settings::renderEmergencyKitPng(facts).size(); });
    if (over == &firstMiB) first = cost;
    // The kernel counts in KiB: these readings are MiB.
    *over = bench::peakMb() - baseline;
  }

  size_t peerBytes = 0;
  // The start values are far above a real round, so round one always replaces them.
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    // The sides alternate within a round, so a slow change in the machine's load falls on both and
    // not on one.
    const bench::Cost a = bench::measure(
        bench::CpuOf::process, [&] { oursBytes = ombrel::settings::renderEmergencyKitPng(facts).size(); });
    const bench::Cost b = bench::measure(bench::CpuOf::process, [&] { peerBytes = blankPagePng(); });
    // The round with the least wall time is kept whole: the CPU time reported is that of the same
    // round, even if another round used less CPU.
    if (a.wall < way.ours.wall) way.ours = a;
    if (b.wall < way.peer.wall) way.peer = b;
  }

  bench::RatioReport report;
  report.what = "the emergency kit drawn and encoded as a 2480 x 3508 PNG (best of 5, in turns)";
  report.ours = "renderEmergencyKitPng: QPainter with DejaVu Sans on a QImage, QImage::save as PNG";
  report.peer = "libpng png_write_row of a white 2480 x 3508 RGB page, default compression and filters";
  report.goal = bench::atMost(1.5);
  report.ways = {way};
  report.stolenBefore = stolen;
  report.notes.push_back("PNG bytes: ours " + std::to_string(oursBytes) + ", peer " +
                         std::to_string(peerBytes));
  // One buffer serves three notes in turn. snprintf cuts a longer text at 199 characters, so a
  // reworded note may lose its end but cannot overrun it.
  char line[200];
  std::snprintf(line, sizeof line, "the first render in the process, fonts loading: %.3f s wall, %.3f CPU-s",
                first.wall, first.cpu);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line,
                "memory over the process before it: first render %.1f MiB, %s (limit %.0f MiB)", firstMiB,
                firstMiB <= kMostExtraMiB ? "met" : "MISSED", kMostExtraMiB);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "memory over the process before it: a later render %.1f MiB, %s", warmMiB,
                warmMiB <= kMostExtraMiB ? "met" : "MISSED");
  report.notes.push_back(line);
  bench::printRatio(report);
  // Fails only when a side produced no bytes. A missed ratio or memory limit shows in the printed
  // report and still exits with 0.
  return oursBytes > 0 && peerBytes > 0 ? 0 : 1;
}
