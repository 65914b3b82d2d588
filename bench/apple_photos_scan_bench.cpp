// A first scan of a large fixture Photos library into an empty library, against queueing the same
// candidates straight through enqueueUploads in batches of 200 in the same run.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "features/apple_photos/library/fixture_photo_library.h"
#include "features/apple_photos/scan/photo_scanner.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"

// Builds one set of photo items twice over, as fixture assets for the scanner and as ready-made
// upload candidates, then times a route for each. The scanner pages through the fixture and writes
// to one rig's database; the plain loop writes the candidates to a second rig. Both routes share
// the clock, and their queued counts are printed side by side before the cost ratio is reported.
int main() {
  using namespace ombrel;
  using namespace ombrel::apple_photos;
  const int count = bench::envInt("OMBREL_BENCH_PHOTOS", 100000);

  testing::FakeClock clock;
  testing::PipelineRig rig;
  FixturePhotoLibrary photos(Json::object(), rig.dir, rig.dir / "tmp", clock);
  std::vector<SourceCandidate> candidates;
  for (int i = 0; i < count; ++i) {
    FixtureItem item;
    item.asset.id = "ASSET-" + std::to_string(i) + "/L0/001";
    item.asset.title = "IMG_" + std::to_string(i) + ".HEIC";
    // Items lie one second apart, so no two share a creation time: item 0 gets 1,600,000,000,000
    // and item 5 gets 1,600,000,005,000.
    item.asset.createdMs = item.asset.modifiedMs = 1'600'000'000'000 + int64_t(i) * 1000;
    SourceCandidate candidate;
    // The id and title are copied here, before the item is moved into the library below; after
    // that move its strings can no longer be relied on.
    candidate.sourceId = item.asset.id;
    candidate.displayName = item.asset.title;
    candidates.push_back(std::move(candidate));
    photos.addItem(std::move(item));
  }
  photos.page(std::nullopt, 0);  // the fixture sorts its listing once, outside the timing

  folder_import::ScanIndexStore index(rig.dir / "support");
  folder_import::ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  PhotoSelection whole;
  whole.wholeLibrary = true;
  PhotoScanResult result;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    result = ApplePhotosScanner(photos, photos.bursts(), nullptr, index).scan(whole, context, false);
  });

  // A rig of its own gives this side an empty database too, without the rows the scan has just
  // queued.
  testing::PipelineRig plainRig;
  int64_t plainQueued = 0;
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    // The collection and the operation are set up inside the timing, once for all batches.
    const std::string collection = ensureSourceCollection(*plainRig.db, "dev-1", plainRig.keys, "Photos",
                                                          kLibrarySourceKey, *plainRig.writer);
    const int64_t operation = photosOperation(*plainRig.db, clock.nowMs());
    // The end of each slice is capped at the list's size, so the last batch may be short: 450
    // candidates in pages of 200 go as 200, 200 and 50.
    for (size_t at = 0; at < candidates.size(); at += kPhotoPageSize) {
      std::vector<SourceCandidate> batch(
          candidates.begin() + long(at),
          candidates.begin() + long(std::min(candidates.size(), at + kPhotoPageSize)));
      plainQueued += enqueueUploads(*plainRig.db, batch, collection, operation, kPhotoSourceKind,
                                    std::nullopt, clock.nowMs());
    }
  });

  std::printf("== Photos scan, %d items of a fixture library (%s)\n", count, bench::loadNow().c_str());
  std::printf("   scan: %lld found, %lld queued; plain queueing: %lld queued\n", (long long)result.found,
              (long long)result.queued, (long long)plainQueued);
  bench::RatioReport report;
  report.what = "first scan of " + std::to_string(count) + " Photos items into an empty library";
  report.ours = "ApplePhotosScanner::scan of the whole library";
  report.peer = "enqueueUploads of the same candidates in batches of 200";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours, peer}};
  bench::printRatio(report);
  return 0;
}
