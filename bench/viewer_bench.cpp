// The viewer's pictures: the first picture of a page from the in-memory small thumbnail (target under
// 16 ms), and a 24-megapixel original from a local file against a plain libjpeg-turbo decode of the same
// file in the same run (target at most 1.3 times).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/ratio_report.h"
#include "core_media/src/jpeg_encoder.h"
#include "features/viewer/screen/viewer_page.h"

namespace {

namespace fs = std::filesystem;
using ombrel::Bytes;
using ombrel::media::RasterImage;

// Draws smooth gradients with waves and noise over them, so that the JPEG has detail to decode.
// The seed is fixed, so a given size yields the same picture in every run.
RasterImage photoLike(int width, int height) {
  RasterImage image = RasterImage::blank(width, height, 3);
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte modulo 25, less 12, lies between -12 and 12: a byte of 255 gives 5 and then
      // -7.
      const int noise = static_cast<int>((state >> 24) % 25) - 12;
      const double u = double(x) / width, v = double(y) / height;
      const double wave = 40 * std::sin(u * 17) * std::cos(v * 11);
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 3];
      // Red can go over the top near the right edge, about 90 + 120 + 38 + 12 = 260, and
      // converting a double outside the byte's range is undefined. Hence the clamp before the
      // cast.
      p[0] = uint8_t(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  }
  return image;
}

struct Fixture {
  fs::path folder = fs::temp_directory_path() / "ombrel_viewer_bench";
  fs::path original = folder / "original.jpg";
  Bytes small;

  // The first call encodes and writes the 24-megapixel file, which is slow. main therefore calls
  // it before the benchmarks, to keep that work out of their times.
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }

 private:
  Fixture() {
    fs::create_directories(folder);
    const Bytes jpeg = ombrel::media::encodeJpeg(photoLike(6000, 4000), 90);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    small = ombrel::media::encodeJpeg(photoLike(320, 213), 80);
  }
};

// Only what the first picture needs: the small thumbnail in memory.
class MemoryThumbs final : public ombrel::library::ThumbSource {
 public:
  // A kind other than small gets null, so the page has nothing but the small picture to start
  // with. Each hit copies the JPEG bytes, and that copy is part of the measured time.
  Picture memoryHit(std::string_view, ombrel::ThumbKind kind) override {
    return kind == ombrel::ThumbKind::small ? std::make_shared<const Bytes>(Fixture::get().small) : nullptr;
  }
  Hold request(const std::string&, ombrel::ThumbKind, std::function<void(Picture)> done) override {
    // Answers at once with no picture, before returning, so nothing arrives later while a page is
    // being timed.
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view, ombrel::ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
};

void BM_FirstPicture(benchmark::State& state) {
  ombrel::viewer::ViewerServices services;
  services.thumbs = std::make_shared<MemoryThumbs>();
  for (auto _ : state) {
    ombrel::viewer::ViewerPage page("photo", services);
    // The stage is read straight after construction, with no event loop in between, so the picture
    // must already be there when the constructor returns.
    if (page.stage() != ombrel::viewer::ViewerPage::Small) throw std::runtime_error("no first picture");
    benchmark::DoNotOptimize(page.picture().constBits());
  }
}

// The process's CPU-seconds an iteration, every thread, as a counter.
void countCpu(benchmark::State& state, const ombrel::bench::CostMeter& meter) {
  // The counter is divided by the number of iterations: 6 CPU-seconds over 20 iterations are
  // reported as 0.3.
  state.counters["cpu_s"] = benchmark::Counter(meter.stop().cpu, benchmark::Counter::kAvgIterations);
}

void BM_ViewerOriginal(benchmark::State& state) {
  const ombrel::bench::CostMeter meter;
  for (auto _ : state) {
    const QImage image = ombrel::viewer::decodeOriginalPicture(Fixture::get().original);
    // The width proves a decode at full size; a reduced or failed one would make the comparison
    // with the plain decode meaningless.
    if (image.width() != 6000) throw std::runtime_error("original not decoded");
    benchmark::DoNotOptimize(image.constBits());
  }
  countCpu(state, meter);
}

// Starts from the path in each iteration, as the viewer's side does, so reading the file and
// creating the decompressor count here too.
void BM_PlainTurbo(benchmark::State& state) {
  const ombrel::bench::CostMeter meter;
  for (auto _ : state) {
    std::ifstream in(Fixture::get().original, std::ios::binary);
    std::vector<unsigned char> bytes(fs::file_size(Fixture::get().original));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colours);
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    // A pitch of 0 means rows without padding, 6000 * 3 = 18,000 bytes each, which is how the
    // buffer above was sized.
    tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    benchmark::DoNotOptimize(pixels.data());
  }
  countCpu(state, meter);
}

// UseRealTime and MinTime add "/real_time" and "/min_time:3.000" to the benchmark's name. main
// looks the results up by these full names, so a change to the options here needs the same change
// there.
BENCHMARK(BM_FirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewerOriginal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainTurbo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Keeps each result by its full name for main to compare after the run, and still prints the usual
// table through the base class.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
      auto cpu = run.counters.find("cpu_s");
      // The adjusted time is in the benchmark's own unit, milliseconds here, so 250 becomes 0.25
      // seconds. BM_FirstPicture sets no CPU counter and gets 0.
      costs[run.benchmark_name()] = {run.GetAdjustedRealTime() / 1000.0,
                                     cpu == run.counters.end() ? 0.0 : double(cpu->second)};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, ombrel::bench::Cost> costs;  // an iteration's wall and CPU-seconds
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Fixture::get();
  RatioReporter reporter;
  const double stolenBefore = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.costs.find("BM_ViewerOriginal/min_time:3.000/real_time");
  const auto plain = reporter.costs.find("BM_PlainTurbo/min_time:3.000/real_time");
  // A filter on the command line can leave out either benchmark, and then no ratio is printed. The
  // last check keeps the divisor above zero.
  if (ours != reporter.costs.end() && plain != reporter.costs.end() && plain->second.wall > 0) {
    ombrel::bench::RatioReport report;
    report.what = "the 24 MP original decoded for the viewer";
    report.ours = "viewer::decodeOriginalPicture(path)";
    report.peer = "read the file, tjDecompressHeader3 and tjDecompress2 to RGB at full size";
    report.goal = ombrel::bench::atMost(1.30);
    report.ways = {{"", ours->second, plain->second}};
    report.stolenBefore = stolenBefore;
    ombrel::bench::printRatio(report);
  }
  const auto first = reporter.times.find("BM_FirstPicture/real_time");
  if (first != reporter.times.end())
    std::printf("First picture from memory: %.3f ms (target under 16)\n", first->second);
  benchmark::Shutdown();
  fs::remove_all(Fixture::get().folder);
  return 0;
}
