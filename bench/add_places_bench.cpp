// Adding the review's places to 10,000 photos of one album on a real keyed index with its replicator:
// addPlaces through the library's metadata writer as the app wires it (each file's row and key read, its new
// metadata sealed and the operation written in one transaction, its recovery record queued, the run's
// records sent to the store in groups) against the op writer writing the same 10,000 fileMetaUpdated
// operations one by one, sealed beforehand, in the same run (goal at most 1.5 times). A second way counts
// ours until the records left when the run ended are in the store.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/geotag/review/add_places.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/actions/tests/actions_rig.h"

using namespace ombrel;

namespace {

constexpr int kFiles = 10'000;
constexpr const char* kMeta = R"({"v":1,"kind":"image","capturedAt":1})";

std::string idOf(int i) {
  return "p" + std::to_string(i);
}

geotag::GeotagFix fixOf(int i) {
  return {48.123456789 + i * 1e-4, 11.5 + i * 1e-4, 520.04};
}

void addFiles(testing::ActionsRig& rig) {
  rig.addAlbum("al");
  for (int i = 0; i < kFiles; ++i)
    rig.addFile(idOf(i), "al", kMeta);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours, peer, uploadsLeft;
  std::string summary;
  {
    testing::ActionsRig rig;
    addFiles(rig);
    geotag::GeotagReview review;
    for (int i = 0; i < kFiles; ++i)
      review.fixes.emplace_back(idOf(i), fixOf(i));
    review.total = kFiles;
    auto metadata = rig.metadata;
    geotag::MetadataUpdate update = [metadata](const std::string& id, const MetadataChange& change) {
      return metadata->updateAtOnce(id, change);
    };
    geotag::RunHold group = [metadata] {
      return std::make_shared<LibraryMetadataWriter::RecordGroup>(metadata);
    };
    rig.index.drain();
    ours = bench::measure(bench::CpuOf::process, [&] {
      rig.run(geotag::addPlaces(review, update, rig.parts.db, rig.notices, {}, group));
    });
    // The recovery records still on their way when the run ended, told apart.
    uploadsLeft = bench::measure(bench::CpuOf::process, [&] { metadata->waitForUploads(); });
    summary = rig.notices->told.empty() ? "" : rig.notices->last().text;
    if (!rig.meta(idOf(kFiles - 1)).contains("lat")) {
      std::fprintf(stderr, "the last photo got no place: %s\n", summary.c_str());
      return 1;
    }
  }
  {
    testing::ActionsRig rig;
    addFiles(rig);
    // The same new metadata of each file, sealed with its file key as the writer seals it.
    std::vector<sync::OpPtr> ops;
    ops.reserve(kFiles);
    rig.index->call([&](sync::db::DbContext& context) {
      for (int i = 0; i < kFiles; ++i) {
        const auto row = sync::db::fileByIdIn(*rig.index.db, context, idOf(i));
        const crypto::GuardedKey key = rig.crypto->fileKeyIn(*rig.index.db, context, *row);
        Json meta = Json::parse(kMeta);
        const auto fix = fixOf(i);
        meta["lat"] = geotag::roundedTo(fix.lat, 7);
        meta["lon"] = geotag::roundedTo(fix.lon, 7);
        meta["alt"] = geotag::roundedTo(*fix.ele, 1);
        auto op = std::make_shared<sync::FileMetaUpdated>();
        op->fileId = idOf(i);
        op->meta =
            base64Encode(crypto::sealBlob(asBytes(compactJson(meta)), key, fileObjectKey(idOf(i), "meta")));
        ops.push_back(std::move(op));
      }
    });
    rig.index.drain();
    peer = bench::measure(bench::CpuOf::process, [&] {
      for (auto& op : ops)
        rig.writer->write(std::move(op));
    });
    if (!rig.meta(idOf(kFiles - 1)).contains("lat")) {
      std::fprintf(stderr, "the peer's last write gave no place\n");
      return 1;
    }
  }
  bench::RatioReport report;
  report.what = "adding places to 10,000 photos";
  report.ours = "geotag::addPlaces through LibraryMetadataWriter::updateAtOnce: \"" + summary + "\"";
  report.peer = "OpWriter::write of the same 10,000 fileMetaUpdated operations one by one, sealed beforehand";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", ours, peer}, {"until its recovery records are in the store", ours + uploadsLeft, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
