// The log ring and the trail: a burst of 2,500 records taken in one turn against as many bare deque appends
// and one copy, and a pull of a 250 KiB trail against parsing its lines alone.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "core/log/log.h"
#include "core/log/log_trail.h"
#include "core/log/trail_line.h"

namespace ombrel {
namespace {

// Times two logging paths over kRounds rounds, each against a plain equivalent run in the same
// round. burst() feeds prepared records to the shared Log::buffer() and sets that beside a
// hand-written deque, while trailPull() rewrites a trail file and sets a merge of it beside
// reading and parsing alone. Both empty the shared ring before a measurement, so what they count
// belongs to that round. The medians go into a RatioReport with a goal.
constexpr int kBurst = 2500;
constexpr int kRounds = 15;

LogEntry entryAt(int i) {
  return {1'714'558'272'345'000 + i, Level::info, "ombrel.bench", "record " + std::to_string(i),
          std::nullopt};
}

// Sorts its own copy by wall time and takes the middle whole Cost, so wall and CPU figures come
// from the same round. With 15 rounds that is index 7, the eighth fastest. The list must not be
// empty.
bench::Cost median(std::vector<bench::Cost> costs) {
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  return costs[costs.size() / 2];
}

void burst(double stolenBefore) {
  std::vector<LogEntry> prepared;
  for (int i = 0; i < kBurst; ++i)
    prepared.push_back(entryAt(i));
  int notifications = 0;
  // The lambda holds a reference to a local, so the connection has to be cut before burst()
  // returns; trailPull() goes on using the same buffer.
  const auto counting = QObject::connect(&Log::buffer(), &LogBuffer::changed, [&] { ++notifications; });
  std::vector<bench::Cost> ours, peer;
  size_t kept = 0;
  int roundsWithOneNote = 0;
  for (int round = 0; round < kRounds; ++round) {
    Log::buffer().clear();
    // Delivers whatever clear() may have queued before the counter is reset, so that only the
    // burst's own notifications are counted.
    QCoreApplication::processEvents();
    notifications = 0;
    ours.push_back(bench::measure(bench::CpuOf::thread, [&] {
      for (const LogEntry& entry : prepared)
        Log::buffer().add(entry);
      // Inside the measurement on purpose: the queued notification is delivered here, and its cost
      // belongs to the burst.
      QCoreApplication::processEvents();
      kept = Log::buffer().entries().size();
    }));
    roundsWithOneNote += notifications == 1;
    peer.push_back(bench::measure(bench::CpuOf::thread, [&] {
      std::deque<LogEntry> ring;
      for (const LogEntry& entry : prepared) {
        ring.push_back(entry);
        // The ring holds one entry too many for a moment, then drops its oldest. With 2,500
        // records and room for 2,000, the first 500 go.
        if (ring.size() > LogBuffer::kCapacity) ring.pop_front();
      }
      std::vector<LogEntry> copy(ring.begin(), ring.end());
      if (copy.size() != LogBuffer::kCapacity) std::abort();
    }));
  }
  QObject::disconnect(counting);
  bench::RatioReport out;
  out.what = "2,500 records in one turn of the event loop";
  out.ours = "LogBuffer::add of each, the turn's queued notification, one snapshot (entries())";
  out.peer = "2,500 std::deque push_back (pop_front past 2,000) and one copy into a vector";
  out.goal = bench::atMost(3.0);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(ours), median(peer)});
  out.stolenBefore = stolenBefore;
  out.notes.push_back("entries kept: " + std::to_string(kept) + "; rounds with exactly one notification: " +
                      std::to_string(roundsWithOneNote) + " of " + std::to_string(kRounds));
  bench::printRatio(out);
}

void trailPull(double stolenBefore) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("ombrel-trail-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Lines another engine wrote, just short of the size at which a trail is trimmed.
  std::string text;
  // Stops after the first line that brings the text to 256,000 bytes, so it ends on a whole line.
  for (int i = 0; text.size() < 250 * 1024; ++i)
    text += "{\"e\":\"service-k3z\",\"t\":" + std::to_string(1'714'558'272'345 + i) +
            ",\"l\":800,\"n\":\"ombrel.upload\",\"m\":\"uploaded file " + std::to_string(i) +
            " of the batch\"}\n";
  LogTrail::start(folder, "bench");
  const auto file = LogTrail::file();
  std::vector<bench::Cost> ours, peer;
  size_t taken = 0, parsed = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh trail each round: a new file name keeps the seen lines of earlier rounds out.
    std::string marked = text;
    // Replaces the final z of each engine name: round 0 writes service-k3a, round 14 service-k3o.
    // The length stays the same, so each round reads equally many bytes.
    for (size_t at = marked.find("service-k3z"); at != std::string::npos;
         at = marked.find("service-k3z", at + 1))
      marked[at + 10] = static_cast<char>('a' + round % 26);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before either way reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << marked;
    Log::buffer().clear();
    ours.push_back(bench::measure(bench::CpuOf::thread, [&] {
      LogTrail::mergeOthers();
      taken = Log::buffer().entries().size();
    }));
    peer.push_back(bench::measure(bench::CpuOf::thread, [&] {
      std::ifstream in(file, std::ios::binary);
      std::string line;
      std::vector<TrailLine> lines;
      while (std::getline(in, line))
        if (auto one = parseTrailLine(line, LogTrail::label())) lines.push_back(std::move(*one));
      parsed = lines.size();
    }));
  }
  std::filesystem::remove_all(folder);
  bench::RatioReport out;
  out.what = "a pull of a 250 KiB log trail of another engine";
  out.ours = "LogTrail::mergeOthers: read, seen-set, parse, merge into the ring";
  out.peer = "reading the same file and parseTrailLine of each line";
  out.goal = bench::atMost(1.3);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(ours), median(peer)});
  out.stolenBefore = stolenBefore;
  out.notes.push_back("lines parsed: " + std::to_string(parsed) + "; entries in the ring after the pull: " +
                      std::to_string(taken) + " (the ring keeps 2,000)");
  bench::printRatio(out);
}

}  // namespace
}  // namespace ombrel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ombrel::configureLogging();
  ombrel::Log::setConsole(false);
  // Sampled once for both reports, so the second one's stolen time also covers the burst.
  const double stolenBefore = ombrel::bench::stolenSeconds();
  ombrel::burst(stolenBefore);
  ombrel::trailPull(stolenBefore);
  return 0;
}
