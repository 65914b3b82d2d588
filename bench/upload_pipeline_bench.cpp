// Backs up a folder of photo-like JPEGs through the whole upload pipeline (hash, metadata, both thumbnails,
// encryption, upload, index and op writes) to a local Apache WebDAV server, and in the same run copies the
// same folder to the same server with `rclone copy --transfers 4` through an rclone crypt remote. Prints
// both times, their ratio, the pipeline's MB/s of original bytes, its CPU time a photo and its peak memory.
// rclone makes no thumbnails: a vipsthumbnail pass over the same photos (both sizes) is timed too, and the
// ratio printed against rclone alone and against rclone with that pass. rclone's WebDAV backend paces its
// calls, so the same photos PUT plainly with libcurl over 6 connections are printed beside it as the floor.
// Wall ratios move with the machine's load; the CPU-seconds a photo is the figure that holds across machines.
// `scripts/bench --two-cores` runs it (and so Apache, rclone and vipsthumbnail) on cores 0 and 1.
// Sizes: OMBREL_BENCH_PHOTOS (60) photos of OMBREL_BENCH_WIDTH x OMBREL_BENCH_HEIGHT (6000 x 4000) pixels.
// OMBREL_BENCH_PEERS=0 leaves out rclone and vipsthumbnail, for repeated runs of the pipeline alone.
// OMBREL_BENCH_TIMELINE=1 also prints when each row entered each phase, and how many rows were in each
// phase at once.
// Beside the CPU a photo it prints a processor reference taken on the same cores in the same run: TurboJPEG
// decoding the first photo at the smallest DCT scale that keeps the large thumbnail's size. The pipeline's
// CPU a photo divided by it stays put when the machine slows down, and moves when the code does.
#include <sched.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "bench/curl_floor.h"
#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "core_base/src/large_buffers.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/thumbnailer.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/webdav_servers.h"

using namespace ombrel;
namespace fs = std::filesystem;

using bench::envInt;
using bench::secondsSince;

namespace {

Bytes photo(int width, int height, uint32_t seed) {
  return bench::grainyPhoto(width, height, seed, 92);
}

std::string run(const std::string& command, bool* ok = nullptr) {
  return bench::runCommand(command, ok);
}

double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The median thread CPU time of decoding `jpeg` from memory, into one buffer, at the smallest DCT scale that
// keeps the large thumbnail's size: pure processor work, the same whatever scale the pipeline takes, and on
// every run of the same build of TurboJPEG on the same machine. Nothing when the photo does not decode.
std::optional<double> referenceDecodeSeconds(const Bytes& jpeg, int rounds, media::ImageDimensions* size) {
  auto stored = media::probeImageDimensions(media::ImageFormat::jpeg, jpeg);
  if (!stored) return std::nullopt;
  auto fitted = media::fitLongEdge(stored->width, stored->height, media::kDefaultLargeEdge);
  auto scaled = media::jpegDecodeSize(jpeg, fitted.width, fitted.height);
  if (!scaled) return std::nullopt;
  *size = *scaled;
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::nullopt;
  Bytes pixels(static_cast<size_t>(scaled->width) * static_cast<size_t>(scaled->height) * 3);
  std::vector<double> times;
  // One round first, untimed: the buffer's pages and the decoder's tables are in place before the count.
  for (int i = 0; i <= rounds; ++i) {
    double start = threadCpuSeconds();
    int rc = tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), scaled->width, 0, scaled->height,
                           TJPF_RGB, 0);
    double spent = threadCpuSeconds() - start;
    if (rc != 0 && tjGetErrorCode(handle) != TJERR_WARNING) {
      tjDestroy(handle);
      return std::nullopt;
    }
    if (i > 0) times.push_back(spent);
  }
  tjDestroy(handle);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  // As the host does: steady allocator thresholds.
  setSteadyAllocatorThresholds();
  if (!testing::ApacheWebDav::available()) {
    std::printf("apache2 with mod_dav is not installed (scripts/setup installs it)\n");
    return 0;
  }
  const int count = envInt("OMBREL_BENCH_PHOTOS", 60);
  const int width = envInt("OMBREL_BENCH_WIDTH", 6000);
  const int height = envInt("OMBREL_BENCH_HEIGHT", 4000);

  testing::ApacheWebDav apache;
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  testing::PipelineRig rig(&store);

  // OMBREL_BENCH_PHOTO_DIR keeps the generated photos between runs (they are the same for the same sizes).
  const char* kept = std::getenv("OMBREL_BENCH_PHOTO_DIR");
  fs::path folder = kept ? fs::path(kept) : rig.dir / "photos";
  int64_t totalBytes = 0;
  std::vector<fs::path> files;
  auto generated = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    files.push_back(folder / name);
    std::error_code missing;
    auto size = fs::file_size(folder / name, missing);
    if (kept && !missing) {
      totalBytes += static_cast<int64_t>(size);
      continue;
    }
    Bytes jpeg = photo(width, height, static_cast<uint32_t>(1000 + i));
    totalBytes += static_cast<int64_t>(jpeg.size());
    testing::writeFile(folder / name, jpeg);
  }
  std::printf("generated %d photos, %.1f MB, in %.1f s\n", count, totalBytes / 1e6, secondsSince(generated));
  // Taken before and after the pipeline: a machine that changed speed during the run shows as two values.
  constexpr int kReferenceRounds = 7;
  const Bytes firstPhoto = count > 0 ? testing::readFile(files.front()) : Bytes();
  media::ImageDimensions referenceSize{};
  auto referenceBefore = referenceDecodeSeconds(firstPhoto, kReferenceRounds, &referenceSize);

  std::vector<SourceCandidate> candidates;
  for (const auto& file : files) {
    SourceCandidate candidate;
    candidate.sourceId = file.string();
    candidate.displayName = file.filename().string();
    candidates.push_back(candidate);
  }
  enqueueUploads(*rig.db, candidates, rig.collectionId, std::nullopt, "plain_file", std::set<std::string>{},
                 rig.nowMs);
  // The photos go as staged files so that metadata and thumbnails are made.
  rig.db->call([](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET source_kind = 'staged_file'");
  });
  auto rows = rig.db->call([&](sync::db::DbContext& context) {
    std::vector<sync::db::UploadQueueRow> out;
    for (auto& row : context.select("SELECT * FROM upload_queue ORDER BY id"))
      out.push_back(rig.db->uploadQueue().map(std::move(row)));
    return out;
  });

  // Time spent in each phase, summed over rows: where a row's wall time goes.
  std::mutex phaseMutex;
  std::map<int64_t, std::pair<UploadPhase, std::chrono::steady_clock::time_point>> lastStage;
  std::map<UploadPhase, double> phaseSeconds;
  const bool timeline = envInt("OMBREL_BENCH_TIMELINE", 0) != 0;
  constexpr int kPhases = 7;
  // Per row, in seconds from the start (-1: never): its start, its entry into each phase, the original
  // sent, the thumbnails and the metadata stored, and its end.
  enum { kStart = 0, kSent = kPhases + 1, kThumbs, kMeta, kEnd, kMarks };
  std::map<int64_t, std::array<double, kMarks>> entered;
  auto started = std::chrono::steady_clock::now();
  auto mark = [&](int64_t rowId, int slot) {
    auto [it, fresh] = entered.try_emplace(rowId);
    auto& times = it->second;
    if (fresh) times.fill(-1);
    if (times[slot] < 0) times[slot] = secondsSince(started);
  };
  UploadPipeline::Options options;
  if (timeline)
    options.onProgress = [&](int64_t rowId, double fraction, int64_t) {
      std::lock_guard lock(phaseMutex);
      if (fraction >= 0.99)
        mark(rowId, kMeta);
      else if (fraction >= 0.97)
        mark(rowId, kThumbs);
      else if (fraction >= 0.9)
        mark(rowId, kSent);
    };
  auto pipeline = rig.pipeline(std::move(options));
  pipeline->setOnStage([&](int64_t rowId, UploadPhase phase, int64_t, int64_t) {
    std::lock_guard lock(phaseMutex);
    auto now = std::chrono::steady_clock::now();
    if (timeline) mark(rowId, 1 + static_cast<int>(phase));
    auto it = lastStage.find(rowId);
    if (it != lastStage.end() && it->second.first != phase) {
      phaseSeconds[it->second.first] += std::chrono::duration<double>(now - it->second.second).count();
      it->second = {phase, now};
    } else if (it == lastStage.end()) {
      lastStage[rowId] = {phase, now};
    }
  });
  std::atomic<size_t> next = 0;
  std::atomic<int> done = 0;
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const double stolenBefore = bench::stolenSeconds();
  started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([&] {
      for (size_t i = next++; i < rows.size(); i = next++) {
        if (timeline) {
          std::lock_guard lock(phaseMutex);
          mark(rows[i].id(), kStart);
        }
        if (pipeline->uploadRow(rows[i]).outcome == UploadOutcome::done) ++done;
        std::lock_guard lock(phaseMutex);
        if (timeline) mark(rows[i].id(), kEnd);
        auto it = lastStage.find(rows[i].id());
        if (it != lastStage.end())
          phaseSeconds[it->second.first] +=
              std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.second).count();
      }
    });
  for (auto& worker : workers)
    worker.join();
  double ours = secondsSince(started);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("pipeline: %d of %d files in %.2f s, %.1f MB/s of originals, peak memory %.0f MB\n",
              done.load(), count, ours, totalBytes / 1e6 / ours, usage.ru_maxrss / 1024.0);
  // The time the machine gave the pipeline, and how busy it was: on a loaded machine both times stretch.
  auto cpuSeconds = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  const double cpu = cpuSeconds(usage) - cpuSeconds(before);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  std::printf(
      "  %.1f CPU-s in the pipeline's process, %.3f CPU-s a photo (target at most 0.15 for 24 MP); "
      "%s; %d of %u cores allowed\n",
      cpu, count > 0 ? cpu / count : 0.0, bench::loadSince(stolenBefore).c_str(), cores,
      std::thread::hardware_concurrency());
  // Fresh pages and thread hand-offs cost CPU time that no profile of the code itself shows.
  const double photos = count > 0 ? count : 1;
  std::printf(
      "  %.0f page faults, %.0f waits and %.0f preemptions a photo\n",
      static_cast<double>(usage.ru_minflt + usage.ru_majflt - before.ru_minflt - before.ru_majflt) / photos,
      static_cast<double>(usage.ru_nvcsw - before.ru_nvcsw) / photos,
      static_cast<double>(usage.ru_nivcsw - before.ru_nivcsw) / photos);
  auto referenceAfter = referenceDecodeSeconds(firstPhoto, kReferenceRounds, &referenceSize);
  if (referenceBefore && referenceAfter) {
    const double reference = (*referenceBefore + *referenceAfter) / 2;
    std::printf(
        "  processor reference: TurboJPEG decodes %s to %d x %d in %.1f ms CPU before the pipeline, %.1f ms "
        "after; the pipeline's CPU a photo is %.2f references (0.15 CPU-s is %.2f at this speed)\n",
        files.front().filename().c_str(), referenceSize.width, referenceSize.height, *referenceBefore * 1e3,
        *referenceAfter * 1e3, cpu / photos / reference, 0.15 / reference);
  } else {
    std::printf("  processor reference: the first photo does not decode\n");
  }

  const char* names[] = {"opening",   "checking",  "preparing", "encrypting",
                         "uploading", "finishing", "retrying"};
  for (const auto& [phase, total] : phaseSeconds)
    std::printf("  %-10s %.2f s over all rows\n", names[static_cast<int>(phase)], total);

  if (timeline) {
    std::printf(
        "  row   start  opening checking preparing encrypting uploading finishing retrying    end (s)\n");
    for (const auto& [rowId, times] : entered) {
      std::printf("  %4lld", static_cast<long long>(rowId));
      for (double t : times)
        if (t < 0)
          std::printf("  %7s", "-");
        else
          std::printf("  %7.3f", t);
      std::printf("\n");
    }
    // Rows in each phase at once, sampled every 50 ms: a phase every row waits in shows as a pile-up.
    std::printf("  time   rows in: checking preparing encrypting uploading finishing\n");
    for (double t = 0; t < ours; t += 0.05) {
      int counts[kPhases] = {};
      for (const auto& [rowId, times] : entered) {
        if (times[kStart] < 0 || times[kStart] > t || (times[kEnd] >= 0 && times[kEnd] <= t)) continue;
        int current = -1;
        for (int p = 0; p < kPhases; ++p)
          if (times[1 + p] >= 0 && times[1 + p] <= t && (current < 0 || times[1 + p] >= times[1 + current]))
            current = p;
        if (current >= 0) ++counts[current];
      }
      std::printf("  %5.2f  %17d %9d %10d %9d %9d\n", t, counts[1], counts[2], counts[3], counts[4],
                  counts[5]);
    }
  }

  if (envInt("OMBREL_BENCH_PEERS", 1) == 0) return 0;
  if (run("command -v rclone").empty()) {
    std::printf("rclone is not installed (scripts/setup installs it)\n");
    return 0;
  }
  fs::path config = rig.dir / "rclone.conf";
  bench::writeRcloneCryptConfig(config.string(), apache.rootUrl(), apache.user(), apache.password());
  // Only the photos the pipeline backed up: a kept folder may hold more of them.
  fs::path listed = rig.dir / "rclone-files.txt";
  {
    std::string names;
    for (const auto& file : files)
      names += file.filename().string() + "\n";
    testing::writeFile(listed, Bytes(names.begin(), names.end()));
  }
  bool copiedAll = false;
  const std::string rcloneCommand = "rclone --config '" + config.string() +
                                    "' copy --transfers 4 --files-from-raw '" + listed.string() + "' '" +
                                    folder.string() + "' crypt:";
  const double peersStolenBefore = bench::stolenSeconds();
  const bench::Cost rclone =
      bench::measure(bench::CpuOf::children, [&] { run(rcloneCommand + " 2>&1", &copiedAll); });
  if (!copiedAll) {
    std::printf("rclone crypt failed; no ratio\n");
    return 1;
  }
  const bench::CurlFloor floor =
      bench::curlFloor(files, apache.rootUrl() + "floor/", apache.user(), apache.password(), 6);
  const bench::Cost pipelineCost{ours, cpu};

  // Both thumbnail sizes the pipeline makes, with its qualities, one vipsthumbnail run over all files each.
  std::optional<bench::Cost> vips;
  std::string vipsCommand;
  if (!run("command -v vipsthumbnail").empty()) {
    fs::path thumbs = rig.dir / "vips";
    fs::create_directories(thumbs);
    std::string list;
    for (const auto& file : files)
      list += " '" + file.string() + "'";
    bool large = false, small = false;
    const std::string largeCommand =
        "vipsthumbnail" + list + " --size 1600 -o '" + (thumbs / "%s_l.jpg[Q=85]").string() + "'";
    const std::string smallCommand =
        "vipsthumbnail" + list + " --size 320 -o '" + (thumbs / "%s_s.jpg[Q=80]").string() + "'";
    vipsCommand =
        "vipsthumbnail <the photos> --size 1600 -o '%s_l.jpg[Q=85]', then --size 320 -o "
        "'%s_s.jpg[Q=80]'";
    const bench::Cost pass = bench::measure(bench::CpuOf::children, [&] {
      run(largeCommand + " 2>&1", &large);
      run(smallCommand + " 2>&1", &small);
    });
    if (large && small)
      vips = pass;
    else
      std::printf("vipsthumbnail failed; no ratio with it\n");
  } else {
    std::printf("vipsthumbnail is not installed (scripts/setup installs it)\n");
  }

  bench::RatioReport report;
  report.what = std::to_string(count) +
                " large photos backed up, against rclone crypt (CPU-seconds a photo is " +
                "the figure: goal at most 0.15)";
  report.ours =
      "UploadPipeline::uploadRow on 6 threads: hash, metadata, both thumbnails, encryption, upload, index";
  report.peer = rcloneCommand;
  report.ways = {{"", pipelineCost, rclone}};
  if (vips) report.ways.push_back({"rclone crypt + vipsthumbnail, both sizes", pipelineCost, rclone + *vips});
  char line[200];
  std::snprintf(line, sizeof line, "CPU-seconds a photo: ours %.3f (goal at most 0.15)%s, rclone crypt %.3f",
                count > 0 ? cpu / count : 0.0, count > 0 && cpu / count <= 0.15 ? "" : " MISSED",
                count > 0 ? rclone.cpu / count : 0.0);
  report.notes.push_back(line);
  if (vips) report.notes.push_back("vipsthumbnail: " + vipsCommand);
  report.stolenBefore = peersStolenBefore;
  bench::printRatio(report);

  bench::RatioReport floorReport;
  floorReport.what = std::to_string(count) + " large photos backed up, against the plain curl floor";
  floorReport.ours = report.ours;
  floorReport.peer = floor.call;
  floorReport.ways = {{"", pipelineCost, floor.cost}};
  if (floor.failed > 0 || floor.sent != count)
    floorReport.notes.push_back("the floor sent " + std::to_string(floor.sent) + " files, " +
                                std::to_string(floor.failed) + " failed");
  floorReport.stolenBefore = peersStolenBefore;
  bench::printRatio(floorReport);
  return 0;
}
