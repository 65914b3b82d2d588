// Thumbnails of large photos against vipsthumbnail on the same files in the same run: 24-megapixel JPEGs and
// 12-megapixel HEICs, each into the large (1600) and small (320) thumbnails. Prints our time over vips's.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/thumbnailer.h"

namespace {

namespace fs = std::filesystem;
using ombrel::Bytes;
using ombrel::media::RasterImage;

// Times the thumbnailer against vipsthumbnail on generated photos that both read from the same
// files. Google Benchmark runs the registered functions, a reporter keeps each run's wall and CPU
// time under its benchmark name, and main looks those names up afterwards to print ratios. The
// JPEG runs are registered statically and compared one to one. The HEIC runs are registered in
// main in alternating order, after an untimed pass, and compared by medians. A comparison whose
// runs were filtered out on the command line is left out of the output.
constexpr int kPhotos = 4;

// Photo-like content: soft gradients and shapes with sensor-like noise, so the files have realistic entropy.
RasterImage syntheticPhoto(int width, int height, uint32_t seed) {
  RasterImage image = RasterImage::blank(width, height, 3);
  // Depends on the seed alone, so a photo comes out the same on each run. Unsigned arithmetic
  // wraps, which the generator's step relies on.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator follow short cycles. The
      // result lies between -12 and 12.
      int noise = static_cast<int>((state >> 24) % 25) - 12;
      double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double wave = 40 * std::sin(u * 17 + seed) * std::cos(v * 11);
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      // The clamp is needed before the cast: red can come to as much as 90 + 120 + 40 + 12 = 262,
      // which does not fit a byte.
      p[0] = static_cast<uint8_t>(std::clamp(90 + 120 * u + wave + noise, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(60 + 150 * v - wave / 2 + noise, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(200 - 120 * u * v + wave + noise, 0.0, 255.0));
    }
  }
  return image;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes encodeHeic(const RasterImage& image) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok)
    throw std::runtime_error("no HEVC encoder");
  heif_encoder_set_lossy_quality(encoder, 85);
  heif_image* picture = nullptr;
  heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
  heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  // The bytes of pixels in a row. The plane's stride may be larger because of padding, so rows are
  // copied one at a time, each to its own multiple of the stride.
  const size_t row = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y)
    std::memcpy(plane + static_cast<size_t>(y) * stride, &image.pixels[y * row], row);
  heif_context_encode_image(context, picture, encoder, nullptr, nullptr);
  heif_encoder_release(encoder);
  heif_image_release(picture);
  Bytes out;
  heif_writer writer{};
  writer.writer_api_version = 1;
  // libheif hands the finished file to this callback, and userdata is the address of `out` given
  // below. Appending keeps the bytes in order if they come in several pieces.
  writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
    auto* target = static_cast<Bytes*>(userdata);
    target->insert(target->end(), static_cast<const uint8_t*>(data),
                   static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
  };
  heif_context_write(context, &writer, &out);
  heif_context_free(context);
  return out;
}

// The photos stay in the temporary folder between runs, because making them is slow. A file that
// exists is used as it is, so a change to the generator or to a quality shows only after the
// folder is deleted.
struct Fixture {
  fs::path dir;
  std::vector<std::string> jpegs;
  std::vector<std::string> heics;

  Fixture() {
    dir = fs::temp_directory_path() / "ombrel_bench_photos";
    fs::create_directories(dir);
    for (int i = 0; i < kPhotos; ++i) {
      fs::path jpeg = dir / ("photo" + std::to_string(i) + ".jpg");
      if (!fs::exists(jpeg)) writeFile(jpeg, ombrel::media::encodeJpeg(syntheticPhoto(6000, 4000, i), 92));
      jpegs.push_back(jpeg.string());
      fs::path heic = dir / ("photo" + std::to_string(i) + ".heic");
      // Seeds from 100 up, so the HEICs are not the same pictures as the JPEGs.
      if (!fs::exists(heic)) writeFile(heic, encodeHeic(syntheticPhoto(4032, 3024, 100 + i)));
      heics.push_back(heic.string());
    }
  }
  static Fixture& get() {
    // Built on the first call. main makes that call before any benchmark runs, so no timing
    // includes making the photos.
    static Fixture fixture;
    return fixture;
  }
};

// The process's CPU-seconds an iteration, with those of the commands it ran (vipsthumbnail), as a counter.
class CpuCounter {
 public:
  // The meter runs from construction to destruction, so this object is created just before the
  // timed loop, after the slower setup.
  explicit CpuCounter(benchmark::State& state) : state_(state) {}
  ~CpuCounter() {
    // kAvgIterations divides the total by the iteration count: 12 CPU-seconds over 3 iterations
    // are reported as 4.
    state_.counters["cpu_s"] = benchmark::Counter(meter_.stop().cpu, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  ombrel::bench::CostMeter meter_{ombrel::bench::CpuOf::processAndChildren};
};

void runOurs(benchmark::State& state, const std::vector<std::string>& files) {
  ombrel::media::Thumbnailer thumbnailer;
  CpuCounter cpu(state);
  for (auto _ : state) {
    for (const auto& file : files) {
      // One call gives both sizes. 1600 is the edge of the large one.
      auto set = thumbnailer.imageThumbnails(file, 1600);
      if (!set) throw std::runtime_error("no thumbnails for " + file);
      // Keeps the compiler from dropping work whose result is not used otherwise.
      benchmark::DoNotOptimize(set->small().data());
    }
  }
  // The rate is files times iterations over the elapsed time, and kInvert turns it into time for
  // each photo: 4 files in an iteration of 2 s come to 0.5 s.
  state.counters["per_photo_ms"] =
      benchmark::Counter(static_cast<double>(files.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The large size alone, as the thumbnailer makes it: the scaled decode and the large JPEG, no small one.
void runOursLargeOnly(benchmark::State& state, const std::vector<std::string>& files) {
  CpuCounter cpu(state);
  for (auto _ : state) {
    for (const auto& file : files) {
      // Uses the library's own constants for edge and quality, while main's report text spells out
      // 1600 and 85. The two have to be changed together.
      auto image = ombrel::media::decodeToFit(file, ombrel::media::kDefaultLargeEdge, 1);
      if (!image) throw std::runtime_error("no decode of " + file);
      auto large = ombrel::media::encodeJpeg(*image, ombrel::media::kLargeQuality);
      benchmark::DoNotOptimize(large.data());
    }
  }
}

// vipsthumbnail makes each size in one run over all the files, with the same qualities; `largeOnly` times the
// large size alone, a stricter peer (we make both sizes from one decode).
void runVips(benchmark::State& state, const std::vector<std::string>& files, bool largeOnly = false) {
  // A folder of its own inside the fixture's. Each iteration overwrites the thumbnails of the one
  // before.
  const fs::path out = Fixture::get().dir / "vips";
  fs::create_directories(out);
  std::string list;
  for (const auto& file : files)
    list += " \"" + file + "\"";
  // vipsthumbnail replaces %s with the input's base name, and the suffixes _l and _s keep the two
  // sizes apart. The quotes stop the shell from interpreting the brackets.
  const std::string large =
      "vipsthumbnail" + list + " --size 1600 -o \"" + (out / "%s_l.jpg[Q=85]").string() + "\"";
  const std::string small =
      "vipsthumbnail" + list + " --size 320 -o \"" + (out / "%s_s.jpg[Q=80]").string() + "\"";
  CpuCounter cpu(state);
  for (auto _ : state) {
    // With largeOnly the second command is not run at all. Otherwise it starts only after the
    // first has succeeded.
    if (std::system(large.c_str()) != 0 || (!largeOnly && std::system(small.c_str()) != 0))
      throw std::runtime_error("vipsthumbnail failed (Debian package libvips-tools)");
  }
}

void BM_OmbrelJpeg(benchmark::State& state) {
  runOurs(state, Fixture::get().jpegs);
}
void BM_OmbrelJpegLargeOnly(benchmark::State& state) {
  runOursLargeOnly(state, Fixture::get().jpegs);
}
void BM_VipsJpeg(benchmark::State& state) {
  runVips(state, Fixture::get().jpegs);
}
void BM_VipsJpegLargeOnly(benchmark::State& state) {
  runVips(state, Fixture::get().jpegs, true);
}
void BM_OmbrelHeic(benchmark::State& state) {
  runOurs(state, Fixture::get().heics);
}
void BM_VipsHeic(benchmark::State& state) {
  runVips(state, Fixture::get().heics);
}

// Real time decides how many iterations are run. A vips iteration spends nearly all its time
// waiting for another process, so going by our own CPU time would take far too many of them.
BENCHMARK(BM_OmbrelJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_VipsJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_OmbrelJpegLargeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_VipsJpegLargeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The HEIC sides take turns over rounds, each leading in turn, and are compared by their medians: one run of
// each, a few seconds apart, swung from 0.25 to 0.36 with what else ran on the machine. Ours first makes a
// set of each photo untimed, as a running library has its decoder loaded and its threads and heap warm;
// each vipsthumbnail run is a process of its own, whose start belongs to its time.
constexpr int kHeicRounds = 5;

// The thumbnailer itself is dropped at the end. What stays warm is what the process keeps, such as
// loaded libraries.
void warmOurs(const std::vector<std::string>& files) {
  ombrel::media::Thumbnailer thumbnailer;
  for (const auto& file : files)
    if (!thumbnailer.imageThumbnails(file, 1600)) throw std::runtime_error("no thumbnails for " + file);
}

// Keeps each run's real time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called by the library as results come in. Both maps are filled under the same names, so a name
  // found in one is in the other too.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
      auto cpu = run.counters.find("cpu_s");
      // The adjusted time is in the benchmark's unit, milliseconds here, and becomes seconds. A
      // run without the CPU counter gets 0.
      costs[run.benchmark_name()] = {run.GetAdjustedRealTime() / 1000.0,
                                     cpu == run.counters.end() ? 0.0 : double(cpu->second)};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, ombrel::bench::Cost> costs;  // an iteration's wall and CPU-seconds
};

// Sorts its own copy. The input must not be empty. For an even count it takes the mean of the
// middle two: 1, 2, 4, 9 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture::get();
  auto heicName = [](bool ours, int round) {
    return std::string(ours ? "BM_OmbrelHeic" : "BM_VipsHeic") + "/round:" + std::to_string(round + 1);
  };
  warmOurs(Fixture::get().heics);
  for (int round = 0; round < kHeicRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      // Even rounds start with ours and odd ones with vips: round 0 runs ours then vips, round 1
      // vips then ours. A slow drift of the machine then does not always fall on the same side.
      const bool ours = (side == 0) == (round % 2 == 0);
      benchmark::RegisterBenchmark(heicName(ours, round).c_str(), ours ? BM_OmbrelHeic : BM_VipsHeic)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(3);
    }
  }
  RatioReporter reporter;
  const double stolenAtStart = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  namespace bench = ombrel::bench;
  const std::string vipsLarge = "vipsthumbnail <the 4 files> --size 1600 -o '%s_l.jpg[Q=85]'";
  const std::string vipsBoth =
      vipsLarge + ", then vipsthumbnail <the 4 files> --size 320 -o '%s_s.jpg[Q=80]'";
  auto cost = [&](const std::string& name) -> std::optional<bench::Cost> {
    // Google Benchmark appends these parts to the name because of MinTime(3) and UseRealTime(). If
    // either setting changes, this text must follow, or the lookup finds nothing and the report
    // silently disappears.
    auto found = reporter.costs.find(name + "/min_time:3.000/real_time");
    if (found == reporter.costs.end()) return std::nullopt;
    return found->second;
  };
  // The figure to follow: the large size alone on both sides.
  if (auto ours = cost("BM_OmbrelJpegLargeOnly"), vips = cost("BM_VipsJpegLargeOnly"); ours && vips) {
    bench::RatioReport report;
    report.what = "thumbnails of 4 JPEGs of 24 MP, the large size alone (the figure to follow)";
    report.ours = "decodeToFit to 1600 and encodeJpeg at quality 85, per file";
    report.peer = vipsLarge;
    report.goal = bench::atMost(0.30);
    report.ways = {{"", *ours, *vips}};
    // A second line for the same report, with our two sizes against the large size alone on the
    // peer's side, so here ours does more work.
    if (auto both = cost("BM_OmbrelJpeg"))
      report.ways.push_back({"our both sizes from one decode", *both, *vips});
    report.stolenBefore = stolenAtStart;
    bench::printRatio(report);
  }
  // Here both sides make both sizes: ours from one decode, vips in two runs that each read the
  // files again.
  if (auto ours = cost("BM_OmbrelJpeg"), vips = cost("BM_VipsJpeg"); ours && vips) {
    bench::RatioReport report;
    report.what = "thumbnails of 4 JPEGs of 24 MP, both sizes";
    report.ours = "Thumbnailer::imageThumbnails(file, 1600), per file";
    report.peer = vipsBoth;
    report.goal = bench::atMost(1.20);
    report.ways = {{"", *ours, *vips}};
    report.stolenBefore = stolenAtStart;
    bench::printRatio(report);
  }
  std::vector<double> ours, vips, rounds;
  for (int round = 0; round < kHeicRounds; ++round) {
    auto a = reporter.times.find(heicName(true, round) + "/min_time:3.000/real_time");
    auto b = reporter.times.find(heicName(false, round) + "/min_time:3.000/real_time");
    // A round counts only if both sides ran, and the check on the peer's time guards the division
    // below.
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    ours.push_back(a->second);
    vips.push_back(b->second);
    rounds.push_back(a->second / b->second);
  }
  if (!rounds.empty()) {
    std::string each = "each round's ratio by wall:";
    for (double r : rounds) {
      char text[16];
      std::snprintf(text, sizeof text, " %.2f", r);
      each += text;
    }
    // CPU medians are taken apart from the wall medians, so the two figures of a side may come
    // from different rounds.
    std::vector<double> oursCpu, vipsCpu;
    for (int round = 0; round < kHeicRounds; ++round) {
      auto a = cost(heicName(true, round));
      auto b = cost(heicName(false, round));
      if (a && b) {
        oursCpu.push_back(a->cpu);
        vipsCpu.push_back(b->cpu);
      }
    }
    bench::RatioReport report;
    report.what = "thumbnails of 4 HEICs of 12 MP, both sizes, medians of " + std::to_string(rounds.size()) +
                  " rounds in turns";
    report.ours = "Thumbnailer::imageThumbnails(file, 1600), per file, after an untimed pass";
    report.peer =
        "vipsthumbnail <the 4 files> --size 1600 -o '%s_l.jpg[Q=85]', then --size 320 -o '%s_s.jpg[Q=80]'";
    report.goal = bench::atMost(0.30);
    // The ratio is that of the two medians, not the median of the rounds' ratios, which are listed
    // in the note. Wall times are still in milliseconds here and are divided by 1000, while the
    // CPU figures are already in seconds.
    report.ways = {{"", {median(ours) / 1000.0, median(oursCpu)}, {median(vips) / 1000.0, median(vipsCpu)}}};
    // Before the sides took turns, each ran once: the first round alone is that way.
    if (auto a = cost(heicName(true, 0)), b = cost(heicName(false, 0)); a && b)
      report.ways.push_back({"as measured before: one run each (the first round)", *a, *b});
    report.notes = {each};
    report.stolenBefore = stolenAtStart;
    bench::printRatio(report);
  }
  benchmark::Shutdown();
  return 0;
}
