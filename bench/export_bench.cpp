// Exporting cached originals into a folder against `cp` of the same files into a folder on the same disk,
// in the same run. Prints MB/s of both and the ratio (at least 0.9 expected).
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/tests/actions_rig.h"
#include "testing/src/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

// The files add up to 20 x 50 MiB = 1,048,576,000 bytes, and the cache and the out folder each
// hold that much at once. kFileBytes must stay a whole multiple of kMiB, because the files are
// written in whole chunks.
constexpr int kFiles = 20;
constexpr size_t kMiB = 1 << 20;
constexpr size_t kFileBytes = 50 * kMiB;

// Stands in for the fetcher with originals that are already on disk: original() hands back a path
// at once, and the other requests answer empty or do nothing.
class CachedOriginals final : public MediaFetcher {
 public:
  // Indexed by the number in the file id, so main must push the paths in the order it numbers the
  // ids.
  std::vector<fs::path> files;
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<fs::path> original(std::string id, Progress) override {
    // "f12" gives index 12; an id past the end throws from at(). The local copy matters: co_return
    // may move from what it names, and the same entry is asked for again in the later rounds.
    fs::path file = files.at(std::stoul(id.substr(1)));
    co_return file;
  }
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }
};

struct FixedFolder final : library::HandOutPrompts {
  fs::path folder;
  QCoro::Task<std::optional<fs::path>> pickFolder(QObject*, std::string) override {
    // QCoro moves from what co_return names.
    fs::path chosen = folder;
    co_return chosen;
  }
  QCoro::Task<std::optional<std::string>> chooseApp(QObject*, std::string,
                                                    std::vector<library::AppOption>) override {
    co_return std::nullopt;
  }
};

// The median of three runs by wall time, with that run's CPU-seconds.
bench::Cost medianCost(const std::function<void()>& prepare, const std::function<void()>& run,
                       bench::CpuOf of) {
  std::vector<bench::Cost> costs;
  for (int round = 0; round < 3; ++round) {
    // Runs outside the measured call, so clearing the folder costs neither side any time.
    prepare();
    costs.push_back(bench::measure(of, run));
  }
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  // Three walls of 0.5, 0.9 and 0.6 s sort to 0.5, 0.6, 0.9, and index 3 / 2 = 1 picks 0.6.
  return costs[costs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::ActionsRig rig;
  testing::TempDir work;
  auto fetcher = std::make_shared<CachedOriginals>();
  rig.addAlbum("al");
  std::vector<std::string> ids;
  std::string chunk(kMiB, '\0');
  // Fills the chunk with varied bytes instead of zeros. The cast keeps the low eight bits after
  // the shift: i = 1 gives 0x9E, i = 2 gives 0x3C.
  for (size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<char>((i * 2654435761u) >> 24);
  fs::create_directories(work / "cache");
  for (int i = 0; i < kFiles; ++i) {
    std::string id = "f" + std::to_string(i);
    rig.addFile(id, "al", R"({"v":1,"kind":"image","fileName":"IMG_)" + std::to_string(i) + R"(.jpg"})");
    fs::path file = work / "cache" / (id + ".jpg");
    // The stream closes at the end of each pass, so every file is flushed before an export reads
    // it.
    std::ofstream out(file, std::ios::binary);
    for (size_t m = 0; m < kFileBytes / kMiB; ++m)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    fetcher->files.push_back(file);
    ids.push_back(id);
  }
  auto prompts = std::make_shared<FixedFolder>();
  prompts->folder = work / "out";
  library::HandOutParts parts;
  // The rig owns the database, so this pointer's deleter does nothing. The rig is declared before
  // parts and handOut and therefore outlives both.
  parts.db = std::shared_ptr<sync::db::LibraryDb>(rig.index.db.get(), [](sync::db::LibraryDb*) {});
  parts.edits = std::make_shared<media::StoredPhotoEdits>();
  parts.fetcher = fetcher;
  parts.cacheDir = work / "appcache";
  parts.prompts = prompts;
  parts.notices = rig.notices;
  auto handOut = std::make_shared<library::FileHandOut>(parts);
  QObject screen;
  // Both sides start each round with an empty folder, so neither meets the files of the round
  // before. remove_all accepts a folder that isn't there yet.
  auto fresh = [&] {
    fs::remove_all(work / "out");
    fs::create_directories(work / "out");
  };

  const double stolenBefore = bench::stolenSeconds();
  const bench::Cost ours = medianCost(
      fresh, [&] { QCoro::waitFor(handOut->exportFiles(&screen, ids)); }, bench::CpuOf::process);
  // The shell started by std::system expands the *.jpg pattern.
  const std::string copyCommand =
      "cp " + (work / "cache").string() + "/*.jpg " + (work / "out").string() + "/";
  // cp runs in a child process, so its CPU time is counted from the children, while the export's
  // is counted from this process.
  const bench::Cost cp = medianCost(
      fresh,
      [&] {
        if (std::system(copyCommand.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
      },
      bench::CpuOf::children);
  // kFileBytes is a size_t, so the product is too. It comes to 1,048.6 MB of 1e6 bytes; a wall of
  // 0.5 s would print 2097 MB/s.
  const double megabytes = static_cast<double>(kFiles * kFileBytes) / 1e6;
  std::printf("export: %.0f MB/s, cp: %.0f MB/s\n", megabytes / ours.wall, megabytes / cp.wall);
  bench::RatioReport report;
  report.what = "exporting cached originals, speed as a share of cp's (medians of 3)";
  report.ours = "FileHandOut::exportFiles of the files into an empty folder";
  report.peer = copyCommand;
  // Both sides handle the same bytes, so cp's time over ours equals our speed over cp's: 0.45 s
  // for cp against 0.5 s for the export gives 0.9, just at the goal.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.90);
  report.ways = {{"", ours, cp}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  std::printf("summary: %s\n", rig.notices->last().text.c_str());
  return 0;
}
