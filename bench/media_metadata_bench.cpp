// Metadata extraction per photo and per video from a warm cache, against reading the whole file (the cost of
// touching every byte once) on the same files in the same run. Target: under 2 ms per photo.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_media/src/metadata_extractor.h"

namespace fs = std::filesystem;
using ombrel::media::ExtractInput;
using ombrel::media::MetadataExtractor;

namespace {

fs::path g_dir;

bool makeMedia() {
  g_dir = fs::temp_directory_path() / ("ombrel_media_bench_" + std::to_string(::getpid()));
  fs::path script = fs::path(OMBREL_SOURCE_DIR) / "core_media/tests/fixtures/make_fixtures.sh";
  std::string d = g_dir.string();
  // Camera-sized stills on top of the small fixtures: a 24-megapixel JPEG and a 12-megapixel HEIC, both
  // tagged.
  std::string cmd =
      "bash '" + script.string() + "' '" + d + "' >/dev/null 2>&1 && cd '" + d +
      "' && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=6000x4000:rate=1 -frames:v 1 -q:v 3 "
      "large.jpg && exiftool -q -overwrite_original -n -TagsFromFile full.jpg -all:all large.jpg && "
      "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=4032x3024:rate=1 -frames:v 1 -q:v 3 mid.jpg && "
      "exiftool -q -overwrite_original -n -TagsFromFile full.jpg -all:all mid.jpg && "
      "heif-enc -q 50 mid.jpg -o large.heic >/dev/null && rm mid.jpg";
  return std::system(cmd.c_str()) == 0;
}

void extract(benchmark::State& state, const std::string& name) {
  MetadataExtractor extractor;
  ExtractInput in{"", std::nullopt, name, g_dir / name, "", name, std::nullopt};
  extractor.extractFile(in);  // warm the cache
  for (auto _ : state)
    benchmark::DoNotOptimize(extractor.extractFile(in));
}

void readWhole(benchmark::State& state, const std::string& name) {
  std::vector<char> buffer(1 << 20);
  fs::path p = g_dir / name;
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
      benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
  }
}

// Prints, after the table, each extraction's time against reading its whole file.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      auto slash = name.find('/');
      // The work runs on the timing thread alone: its CPU time is the side's.
      const double n = run.iterations ? static_cast<double>(run.iterations) : 1;
      times_[name.substr(0, slash)][name.substr(slash + 1)] = {run.real_accumulated_time / n,
                                                               run.cpu_accumulated_time / n};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nextraction per file (target under 2 ms per photo), against reading the whole file once:\n");
    for (const auto& [file, cost] : times_["Extract"]) {
      ombrel::bench::RatioReport report;
      report.what = file + " (" + std::to_string(fs::file_size(g_dir / file) / 1024) +
                    " KiB): extraction against reading the whole file once";
      report.ours = "MetadataExtractor::extractFile";
      report.peer = "open() and read() of the whole file in 1 MiB pieces";
      report.ways = {{"", cost, times_["ReadWholeFile"][file]}};
      ombrel::bench::printRatio(report);
    }
  }

 private:
  std::map<std::string, std::map<std::string, ombrel::bench::Cost>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!makeMedia()) {
    std::cerr << "media_metadata_bench: could not make the media (ffmpeg, exiftool, heif-enc)\n";
    return 1;
  }
  for (std::string file : {"large.jpg", "large.heic", "full.jpg", "full.heic", "tagged.png",
                           "micro_video.jpg", "clip.mp4", "phone.mov", "clip.avi"}) {
    benchmark::RegisterBenchmark(("ReadWholeFile/" + file).c_str(), readWhole, file)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Extract/" + file).c_str(), extract, file)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
