// A mirror pass copying one 2 GiB object in parts from one S3 stand-in to another, against what it has to
// do at the least: a ranged GET of each part from the home and uploadPart of it into the mirror, in the
// same part size, then the completion. Its throughput should be at least 0.9 of the plain loop's while it
// records each part on disk once: a line of the state's parts log each, counted after the pass, beside the
// state file's whole saves (its renames). The home holds the object as one repeating unit and the mirror
// keeps only the parts' sizes and digests, so neither holds 2 GiB.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/stand_in_bucket.h"
#include "core_storage/src/mirror/mirror_engine.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/s3_stand_in.h"

namespace {

using namespace ombrel;

constexpr int kTurns = 5;
const std::string kKey = "files/big/render";
const std::string kStateName = "bench.json";

void emptyMirror(testing::S3StandIn& server) {
  std::vector<std::string> keys;
  for (const auto& object : server.store().list("", storage::ListOptions{std::nullopt, 1000}).objects)
    keys.push_back(object.key);
  server.store().deleteMany(keys);
}

// Renames onto the state file since the last call: each is one finished save. The creations of its
// temporary file are watched too, so that no two saves' renames lie side by side in the queue, where
// the kernel would merge them into one event.
int savesSince(int watch) {
  int saves = 0;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) return saves;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_MOVED_TO) && event->len > 0 && kStateName == event->name) ++saves;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // MiB to copy: the first plain-number argument or OMBREL_BENCH_FILES; 2 GiB by default.
  const int64_t size = int64_t{bench::benchFiles(argc, argv, 2048)} * 1'048'576;
  testing::S3StandIn from;
  testing::S3StandIn to(testing::S3StandIn::Options{.partBytesKeptUpTo = 1'048'576});
  auto home = bench::bucketOf(from);
  auto mirror = bench::bucketOf(to);
  const std::string bundle = R"({"libraryId":"lib-bench","generation":1})";
  from.store().put("keys/bundle.v1", asBytes(bundle));
  {
    // A unit that does not divide the part size, so that no two parts are alike.
    Bytes unit(1'048'576 + 13);
    for (size_t i = 0; i < unit.size(); ++i)
      unit[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    from.store().putRepeating(kKey, std::move(unit), size);
  }
  const int64_t part = storage::mirrorPartSize(size, storage::capabilitiesOf(*mirror));
  const int64_t parts = (size + part - 1) / part;

  const auto folder =
      std::filesystem::temp_directory_path() / ("mirror-parts-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "mirrors");
  std::filesystem::permissions(folder / "mirrors", std::filesystem::perms::owner_all);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, (folder / "mirrors").c_str(), IN_MOVED_TO | IN_CREATE) < 0)
    std::abort();

  std::vector<int> saves;
  std::vector<size_t> partLines;
  auto ours = [&] {
    emptyMirror(to);
    std::filesystem::remove(folder / "mirrors" / kStateName);
    savesSince(watch);
    storage::MirrorEngineSettings s;
    s.source = home.get();
    s.target = mirror.get();
    s.statePath = folder / "mirrors" / kStateName;
    s.libraryId = "lib-bench";
    s.bundle = Bytes(bundle.begin(), bundle.end());
    s.holder = "bench";
    auto report = storage::MirrorEngine(std::move(s)).run();
    if (report.outcome != storage::MirrorOutcome::complete) std::abort();
    auto copied = to.store().head(kKey);
    if (!copied || copied->size != size) std::abort();
    saves.push_back(savesSince(watch));
    // The log stays until the next pass starts, which writes it into the state whole and empties it.
    size_t lines = 0;
    for (const auto& entry : storage::MirrorPartsLog::read(folder / "mirrors" / kStateName))
      lines += entry.key == kKey ? 1 : 0;
    partLines.push_back(lines);
  };
  auto peer = [&] {
    emptyMirror(to);
    const std::string upload = mirror->createMultipartUpload(kKey);
    std::vector<storage::PartEtag> etags;
    int number = 1;
    for (int64_t start = 0; start < size; start += part, ++number) {
      const int64_t end = std::min(size, start + part) - 1;
      storage::ObjectData data = home->getObject(kKey, start, end);
      if (static_cast<int64_t>(data.bytes.size()) != end - start + 1) std::abort();
      etags.push_back(mirror->uploadPart(kKey, upload, number, data.bytes));
    }
    auto info = mirror->completeMultipartUpload(kKey, upload, etags);
    if (info.size != size) std::abort();
  };

  // A turn of each first, so that neither pays for the process's first large buffers and connections.
  ours();
  peer();
  saves.clear();
  partLines.clear();
  const double stolenBefore = bench::stolenSeconds();
  // A loaded machine stalls one turn now and then by seconds: the median turn is the headline.
  std::vector<bench::Cost> oursTurns, peerTurns;
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) {
      oursTurns.push_back(bench::measure(bench::CpuOf::process, ours));
      peerTurns.push_back(bench::measure(bench::CpuOf::process, peer));
    } else {
      peerTurns.push_back(bench::measure(bench::CpuOf::process, peer));
      oursTurns.push_back(bench::measure(bench::CpuOf::process, ours));
    }
    oursCost = oursCost + oursTurns.back();
    peerCost = peerCost + peerTurns.back();
  }
  ::close(watch);
  std::filesystem::remove_all(folder);

  bench::RatioReport report;
  report.what = "mirror pass copying one object of " + bench::groupedCount(size / 1'048'576) +
                " MiB in parts between two S3 stand-ins";
  report.ours = "MirrorEngine.run(): lease, checks, walk, the copy in parts with each part recorded on disk";
  report.peer = "S3ObjectStore.getObject(key, start, end) + uploadPart of each part, completeMultipartUpload";
  report.ratioOf = bench::RatioOf::peerOverOurs;  // throughput of ours against the loop's
  report.goal = bench::atLeast(0.9);
  report.ways = {{"medians of " + std::to_string(kTurns) + " alternating turns", bench::medianCost(oursTurns),
                  bench::medianCost(peerTurns)},
                 {"sums of the same turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back(std::to_string(parts) + " parts of " + std::to_string(part / 1'048'576) +
                         " MiB; the home serves one repeating unit of 1 MiB, the mirror keeps the parts' "
                         "sizes and digests only; both stand-ins run in this process, so their work is in "
                         "both sides");
  std::string turns;
  for (size_t i = 0; i < oursTurns.size(); ++i) {
    char pair[48];
    std::snprintf(pair, sizeof pair, "%s%.2f/%.2f", i ? ", " : "", oursTurns[i].wall, peerTurns[i].wall);
    turns += pair;
  }
  report.notes.push_back("each turn's wall seconds, ours/peer: " + turns);
  std::string counts;
  bool perPart = true;
  for (size_t i = 0; i < saves.size(); ++i) {
    counts += (i ? ", " : "") + std::to_string(partLines[i]) + " + " + std::to_string(saves[i]);
    // One line per part and the pass's own whole saves (its start, the upload's start and end, its end).
    perPart = perPart && partLines[i] == static_cast<size_t>(parts) && saves[i] <= 4;
  }
  report.notes.push_back(
      "parts recorded on disk + whole state saves, per pass: " + counts + " for " + std::to_string(parts) +
      " parts (goal: one per part and at most 4 of the pass's own) " + (perPart ? "met" : "MISSED"));
  bench::printRatio(report);
  return 0;
}
