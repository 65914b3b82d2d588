// copyObject of one large object between two S3 stand-ins, against what it has to do at the least: a
// ranged GET of each part from the source and uploadPart of it into the target, in the same part size,
// then the completion. Its throughput should be at least 0.9 of the plain loop's, and its peak memory
// within three parts of the loop's.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/stand_in_bucket.h"
#include "core_storage/src/move/copy_object.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/s3_stand_in.h"

namespace {

using namespace ombrel;

constexpr int kTurns = 3;
const std::string kKey = "files/big/original";

}  // namespace

int main(int argc, char** argv) {
  // MiB to copy: the first plain-number argument or OMBREL_BENCH_FILES; 1 GiB by default.
  const int64_t size = int64_t{bench::benchFiles(argc, argv, 1024)} * 1'048'576;
  testing::S3StandIn from, to;
  auto source = bench::bucketOf(from);
  auto target = bench::bucketOf(to);
  {
    Bytes bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    from.store().put(kKey, bytes);
  }
  const int64_t part = storage::capabilitiesOf(*target).partSizeFor(size);

  storage::StoreCopySource reads(*source);
  auto ours = [&] {
    auto info = storage::copyObject(kKey, size, reads, *target);
    if (info.size != size) std::abort();
  };
  auto peer = [&] {
    const std::string upload = target->createMultipartUpload(kKey);
    std::vector<storage::PartEtag> etags;
    int number = 1;
    for (int64_t start = 0; start < size; start += part, ++number) {
      const int64_t end = std::min(size, start + part) - 1;
      Bytes bytes = source->get(kKey, start, end);
      if (static_cast<int64_t>(bytes.size()) != end - start + 1) std::abort();
      etags.push_back(target->uploadPart(kKey, upload, number, bytes));
    }
    auto info = target->completeMultipartUpload(kKey, upload, etags);
    if (info.size != size) std::abort();
  };

  // Peaks of each side alone, the plain loop first: the stand-ins keep the parts and the assembled
  // object in this process, so the loop's peak is the baseline that the copy's is held against.
  peer();
  const double peerBefore = bench::residentMb();
  const bool peakAlone = bench::resetPeak();
  peer();
  const double peerPeak = bench::peakMb() - peerBefore;
  const double before = bench::residentMb();
  bench::resetPeak();
  ours();
  const double copyPeak = bench::peakMb() - before;
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) {
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
    } else {
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
    }
  }

  bench::RatioReport report;
  report.what = "copyObject of " + bench::groupedCount(size / 1'048'576) + " MiB between two S3 stand-ins";
  report.ours = "copyObject(key, size, StoreCopySource(source), target): multipart, part by part";
  report.peer = "S3ObjectStore.get(key, start, end) + uploadPart of each part, completeMultipartUpload";
  report.ratioOf = bench::RatioOf::peerOverOurs;  // throughput of ours against the loop's
  report.goal = bench::atLeast(0.9);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("both stand-ins run in this process, so their work is in both sides");
  char memory[260];
  const double partMb = static_cast<double>(part) / 1e6;
  const double beyond = copyPeak - peerPeak;
  std::snprintf(memory, sizeof memory,
                "peaks beyond what was held before: the copy %.1f MB, the loop %.1f MB; the copy holds %.1f "
                "parts of %.1f MB more (goal at most 3) %s%s",
                copyPeak, peerPeak, beyond / partMb, partMb, beyond <= 3 * partMb ? "met" : "MISSED",
                peakAlone ? "" : " (the peak could not be reset: counted from the start)");
  report.notes.push_back(memory);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Freed parts wait in the sanitizer's quarantine (256 MB by default) and count in the peak.
  report.notes.push_back(
      "built with AddressSanitizer: the peaks hold its quarantine unless run with "
      "ASAN_OPTIONS=quarantine_size_mb=0");
#endif
#endif
  bench::printRatio(report);
  return 0;
}
