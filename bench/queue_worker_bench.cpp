// Drains a queue of small files through the queue upload worker (a fresh pipeline per drain, six slots,
// progress records, retries and the index's bookkeeping) to a local Apache WebDAV server, and in the same
// run copies the same files to the same server with `rclone copy --transfers 6` through an rclone crypt
// remote, and PUTs them plainly with libcurl over 6 connections: rclone's WebDAV backend paces its calls
// (about 93 a second), so the plain transfer is the floor the small-file goal is set against. Runs once for
// plain files and once for JPEG photos (these also make metadata and thumbnails), prints files per second of
// both and their ratio, then the worker's CPU while it sits idle. Sizes: OMBREL_BENCH_FILES (2000) files of
// about OMBREL_BENCH_KB (100) KB; OMBREL_BENCH_IDLE_S (10) s idle. For repeated runs: OMBREL_BENCH_PEERS=0
// leaves out rclone (the curl floor stays), OMBREL_BENCH_KINDS=plain or photos runs one kind alone.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "bench/curl_floor.h"
#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "core_base/src/large_buffers.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/webdav_servers.h"

using namespace ombrel;
namespace fs = std::filesystem;

using bench::envInt;
using bench::secondsSince;

namespace {

std::string run(const std::string& command, bool* ok = nullptr) {
  return bench::runCommand(command, ok);
}

using bench::cpuSeconds;
using bench::loadNow;

// A photo-like picture with grain, sized so that its JPEG comes out near `bytes`.
Bytes photoNear(int64_t bytes, uint32_t seed, int& side) {
  auto encode = [&](int width) { return bench::grainyPhoto(width, width * 3 / 4, seed, 90); };
  Bytes jpeg = encode(side);
  // The size grows with the area: two corrections land within a few per cent.
  for (int i = 0; i < 3 && std::abs(double(jpeg.size()) - double(bytes)) > 0.05 * double(bytes); ++i) {
    side = std::max(64, int(side * std::sqrt(double(bytes) / double(jpeg.size()))));
    jpeg = encode(side);
  }
  return jpeg;
}

// Counts the store's calls and the time spent in them, to tell the server's share of a row's time.
class TimedStore final : public testing::ForwardingStore {
 public:
  explicit TimedStore(storage::ObjectStore& inner) : ForwardingStore(inner) {}
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    auto started = std::chrono::steady_clock::now();
    auto info = ForwardingStore::put(key, bytes, options);
    note(started);
    return info;
  }
  std::optional<storage::ObjectInfo> head(const std::string& key) override {
    auto started = std::chrono::steady_clock::now();
    auto info = ForwardingStore::head(key);
    note(started);
    return info;
  }
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    auto started = std::chrono::steady_clock::now();
    auto bytes = ForwardingStore::get(key, start, end);
    note(started);
    return bytes;
  }
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    auto started = std::chrono::steady_clock::now();
    auto page = ForwardingStore::list(prefix, options);
    note(started);
    return page;
  }
  std::atomic<int64_t> calls = 0;
  std::atomic<int64_t> micros = 0;

 private:
  void note(std::chrono::steady_clock::time_point started) {
    ++calls;
    micros +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
  }
};

struct Figures {
  double ours = 0, theirs = 0;
};

// One kind of file: the folder, the worker's drain and rclone's copy of the same folder.
Figures runKind(testing::ApacheWebDav& apache, const std::string& label, bool photos, int count,
                int64_t bytesEach, const fs::path& rcloneConfig) {
  std::printf("== %s: %d files of about %lld KB\n", label.c_str(), count, (long long)(bytesEach / 1000));
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + label + "/", apache.user(), apache.password()));
  TimedStore timed(store);
  testing::PipelineRig rig(&timed);
  fs::path folder = rig.dir / "files";
  int64_t totalBytes = 0;
  int side = 360;
  for (int i = 0; i < count; ++i) {
    Bytes bytes = photos ? photoNear(bytesEach, uint32_t(5000 + i), side)
                         : testing::seededBytes(size_t(bytesEach), uint32_t(9000 + i));
    totalBytes += int64_t(bytes.size());
    char name[32];
    std::snprintf(name, sizeof name, photos ? "IMG_%05d.jpg" : "doc_%05d.bin", i);
    testing::writeFile(folder / name, bytes);
  }
  std::printf("   %.1f MB in the folder\n", double(totalBytes) / 1e6);

  Figures figures;
  bool copied = false;
  const bool peers = envInt("OMBREL_BENCH_PEERS", 1) != 0;
  const std::string rcloneCommand = "rclone --config '" + rcloneConfig.string() + "' copy --transfers 6 '" +
                                    folder.string() + "' crypt:" + label;
  const double stolenBefore = bench::stolenSeconds();
  const std::string before = loadNow();
  bench::Cost rclone;
  if (peers) rclone = bench::measure(bench::CpuOf::children, [&] { run(rcloneCommand + " 2>&1", &copied); });
  figures.theirs = copied ? rclone.wall : 0;

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const bench::CurlFloor floor =
      bench::curlFloor(files, apache.rootUrl() + "floor-" + label + "/", apache.user(), apache.password(), 6);

  auto queued = std::chrono::steady_clock::now();
  std::vector<SourceCandidate> candidates;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SourceCandidate candidate;
    candidate.sourceId = entry.path().string();
    candidate.displayName = entry.path().filename().string();
    candidates.push_back(candidate);
  }
  // Photos go as staged files so that their metadata and thumbnails are made, as for a drop.
  enqueueUploads(*rig.db, candidates, rig.collectionId, std::nullopt, photos ? "staged_file" : "plain_file",
                 std::set<std::string>{}, rig.nowMs);
  double queueSeconds = secondsSince(queued);

  int64_t published = 0;
  int finishedCallbacks = 0;
  QueueUploadWorker::Options options;
  options.onDone = [&] { ++finishedCallbacks; };
  QueueUploadWorker worker(
      *rig.db,
      [&rig](UploadPipeline::OnProgress onProgress) {
        UploadPipeline::Options o;
        o.onProgress = std::move(onProgress);
        return std::shared_ptr<UploadPipeline>(rig.pipeline(std::move(o)));
      },
      options);
  // Where a row's wall time goes: each phase's time summed over rows, from the published records.
  std::mutex phaseMutex;
  std::map<int64_t, std::pair<UploadPhase, std::chrono::steady_clock::time_point>> seen;
  std::map<UploadPhase, double> phaseSeconds;
  auto watch = worker.onProgress([&](const UploadProgress& record) {
    ++published;
    std::lock_guard lock(phaseMutex);
    auto now = std::chrono::steady_clock::now();
    for (auto it = seen.begin(); it != seen.end();) {
      auto file = record.files.find(it->first);
      if (file == record.files.end() || file->second.phase != it->second.first) {
        phaseSeconds[it->second.first] += std::chrono::duration<double>(now - it->second.second).count();
        if (file == record.files.end()) {
          it = seen.erase(it);
          continue;
        }
        it->second = {file->second.phase, now};
      }
      ++it;
    }
    for (const auto& [id, file] : record.files)
      if (!seen.count(id)) seen[id] = {file.phase, now};
  });
  std::string during = loadNow();
  const auto logStart = fs::exists(apache.accessLog()) ? fs::file_size(apache.accessLog()) : 0;
  const bench::Cost drained = bench::measure(bench::CpuOf::process, [&] { worker.drain().get(); });
  figures.ours = drained.wall;
  const double cpu = drained.cpu;
  auto progress = worker.progress();

  std::printf("   enqueue: %.2f s\n", queueSeconds);
  std::printf(
      "   worker: %lld done, %lld failed in %.2f s: %.0f files/s, %.1f MB/s, CPU %.2f s, %lld records "
      "(%s)\n",
      (long long)progress.done, (long long)progress.failed, figures.ours, count / figures.ours,
      double(totalBytes) / 1e6 / figures.ours, cpu, (long long)published, during.c_str());
  const char* names[] = {"opening",   "checking",  "preparing", "encrypting",
                         "uploading", "finishing", "retrying"};
  for (const auto& [phase, total] : phaseSeconds)
    std::printf("   %-10s %.2f s over all rows\n", names[static_cast<int>(phase)], total);
  std::printf("   store: %lld calls, %.1f per file, %.1f ms each, %.2f s in all slots\n",
              (long long)timed.calls.load(), double(timed.calls.load()) / count,
              timed.micros.load() / 1000.0 / std::max<int64_t>(1, timed.calls.load()),
              timed.micros.load() / 1e6);
  // The HTTP requests the drain made, by method, from the server's log: each is a round trip the floor's
  // one PUT a file does not make.
  {
    std::ifstream log(apache.accessLog());
    log.seekg(static_cast<std::streamoff>(logStart));
    std::map<std::string, int64_t> methods;
    int64_t requests = 0;
    for (std::string line; std::getline(log, line);) {
      auto space = line.find(' ');
      if (space == std::string::npos || line.find("/" + label + "/", space) == std::string::npos) continue;
      ++methods[line.substr(0, space)];
      ++requests;
    }
    std::string each;
    for (const auto& [method, n] : methods)
      each += " " + method + " " + std::to_string(double(n) / count).substr(0, 4);
    std::printf("   server: %lld requests, %.2f a file (a file:%s)\n", (long long)requests,
                double(requests) / count, each.c_str());
  }
  // The floor first: the goal for small files is set against the plain transfer.
  bench::RatioReport floorReport;
  floorReport.what = label + ": the queue worker's time against the plain curl floor";
  floorReport.ours = "QueueUploadWorker::drain, six slots, encrypted, with the index's bookkeeping";
  floorReport.peer = floor.call;
  floorReport.goal = photos ? bench::Goal{} : bench::atMost(3.0);
  floorReport.ways = {{"", drained, floor.cost}};
  floorReport.stolenBefore = stolenBefore;
  if (floor.failed > 0 || floor.sent != count)
    floorReport.notes.push_back("the floor sent " + std::to_string(floor.sent) + " files, " +
                                std::to_string(floor.failed) + " failed");
  if (photos)
    floorReport.notes.push_back(
        "(photos also get their metadata and thumbnails made, which the floor does not)");
  bench::printRatio(floorReport);
  if (figures.theirs > 0) {
    bench::RatioReport rcloneReport;
    rcloneReport.what =
        label + ": the queue worker's files/s as a share of rclone crypt's (rclone paces its calls)";
    rcloneReport.ours = floorReport.ours;
    rcloneReport.peer = rcloneCommand;
    rcloneReport.ratioOf = bench::RatioOf::peerOverOurs;
    rcloneReport.ways = {{"", drained, rclone}};
    rcloneReport.notes.push_back("load when rclone began: " + before);
    bench::printRatio(rcloneReport);
  } else if (peers) {
    std::printf("   rclone crypt failed; no ratio\n");
  }
  if (progress.done != count) std::printf("   NOT ALL DONE: %d of %d\n", int(progress.done), count);
  return figures;
}

}  // namespace

int main() {
  // As the host does: steady allocator thresholds.
  setSteadyAllocatorThresholds();
  if (!testing::ApacheWebDav::available()) {
    std::printf("apache2 with mod_dav is not installed (scripts/setup installs it)\n");
    return 0;
  }
  if (run("command -v rclone").empty()) {
    std::printf("rclone is not installed (scripts/setup installs it)\n");
    return 0;
  }
  const int count = envInt("OMBREL_BENCH_FILES", 2000);
  const int64_t bytesEach = int64_t(envInt("OMBREL_BENCH_KB", 100)) * 1000;
  const int idleSeconds = envInt("OMBREL_BENCH_IDLE_S", 10);

  testing::ApacheWebDav apache;
  testing::TempDir configDir;
  fs::path config = configDir.path() / "rclone.conf";
  bench::writeRcloneCryptConfig(config.string(), apache.rootUrl(), apache.user(), apache.password());

  const char* kinds = std::getenv("OMBREL_BENCH_KINDS");
  const std::string only = kinds ? kinds : "";
  if (only.empty() || only == "plain") runKind(apache, "plain", false, count, bytesEach, config);
  if (only.empty() || only == "photos") runKind(apache, "photos", true, count, bytesEach, config);

  // Idle: a worker over an empty queue after a drain that found nothing, with a listener as the status
  // has one; no drain runs, so the process should spend next to no CPU.
  {
    testing::PipelineRig rig;
    QueueUploadWorker worker(*rig.db,
                             [&rig](UploadPipeline::OnProgress onProgress) {
                               UploadPipeline::Options o;
                               o.onProgress = std::move(onProgress);
                               return std::shared_ptr<UploadPipeline>(rig.pipeline(std::move(o)));
                             },
                             {});
    auto watch = worker.onProgress([](const UploadProgress&) {});
    worker.drain().get();
    double before = cpuSeconds();
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double cpu = cpuSeconds() - before;
    double wall = secondsSince(started);
    std::printf(
        "== idle worker, nothing queued: %.4f s CPU over %.1f s = %.3f %% of a core (target under 1 %%) "
        "(%s)\n",
        cpu, wall, 100.0 * cpu / wall, loadNow().c_str());
  }
  return 0;
}
