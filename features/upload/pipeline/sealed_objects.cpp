/*
 * Prepares a row's metadata and thumbnails, then seals and uploads its small objects.
 * `prepareMedia` returns both as one value; `sendSealedObjects` later reads them from the run, and
 * a run without thumbnails sends just the metadata object. The flags in `run.state` carry progress
 * between attempts: what they mark as stored is sealed again but not sent again. `joinPair` stands
 * apart and adjusts the pair data of a file already in the library.
 */
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_media/src/image_header.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/oplog/pairing_meta.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/pipeline/upload_pipeline_run.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel {
namespace {

using media::MediaKind;

bool hasPlaceholderFrames(const std::string& mime) {
  return mime == "video/x-msvideo" || mime == "video/x-matroska" || mime == "video/webm";
}

}  // namespace

UploadPipeline::PreparedMedia UploadPipeline::prepareMedia(const RowRun& run,
                                                           const sync::db::UploadQueueRow& row) const {
  std::string name = row.displayName().empty() ? run.opened.name : row.displayName();
  // A plain file skips extraction and decoding: its capture time is the source's modification time
  // or else the row's creation time, and it has no thumbnails.
  if (run.plain) {
    std::string mime = run.opened.mimeHint ? *run.opened.mimeHint : media::sniffMediaKind(run.opened.path);
    int64_t captureMs = run.opened.modifiedMs ? *run.opened.modifiedMs : row.createdMs();
    return {media::MediaMetadata::forFile(name, mime, captureMs, run.hash, deviceId_, run.length,
                                          run.opened.path),
            std::nullopt};
  }

  media::ExtractInput input;
  input.contentHash = run.hash;
  input.mtimeMs = run.opened.modifiedMs;
  input.fileName = name;
  input.path = run.opened.path;
  input.sourceDeviceId = deviceId_;
  input.sourcePath = run.opened.path;
  input.mimeHint = run.opened.mimeHint;
  auto metadata = extractor_.extract(input);
  // The sidecar goes in before the source overlay, so the overlay works on metadata that already
  // holds the sidecar's values.
  if (row.sourceKind() == source_kind::macosFile) {
    if (auto sidecar = findSidecar(run.opened.path))
      if (auto data = readSidecar(*sidecar)) metadata = applySidecarData(*data, metadata);
  }
  if (run.opened.overlay) metadata = applySourceOverlay(*run.opened.overlay, metadata);
  // The row's capture time is a last resort: it applies only while the metadata still counts as
  // dated by the import, so a date found by an earlier step wins.
  if (metadata.captureSource() == media::CaptureSource::importTime && row.captureMs())
    metadata = metadata.copyWith({.captureMs = *row.captureMs()});
  if (metadata.kind() == MediaKind::unknown) throw UploadFail("decode");

  std::optional<media::ThumbnailSet> thumbnails;
  if (metadata.kind() == MediaKind::video) {
    thumbnails = thumbnailer_->videoThumbnails(run.opened.path, media::kDefaultLargeEdge);
  } else if (run.earlyThumbnails) {
    thumbnails = run.earlyThumbnails->take();
  } else {
    // The slot is held just for this decode and given back at the end of the block. Videos and
    // early thumbnails take none here.
    DecodeSlots::Held slot(decodeSlots_, *run.rowSignals);
    thumbnails = thumbnailer_->imageThumbnails(run.opened.path, media::kDefaultLargeEdge);
  }
  bool placeholder = false;
  if (!thumbnails && metadata.kind() == MediaKind::video && hasPlaceholderFrames(metadata.mime())) {
    thumbnails = media::Thumbnailer::placeholder(static_cast<int>(metadata.width()),
                                                 static_cast<int>(metadata.height()));
    placeholder = true;
  }
  if (!thumbnails) throw UploadFail("decode");
  // A placeholder is left out because its size was taken from this same metadata and proves
  // nothing about the video. Otherwise one missing side replaces both: a picture recorded as 4000
  // x 0 whose header says 4000 x 3000 gets both numbers from the header. Videos, and pictures with
  // an unreadable header, take the size of the thumbnail set.
  if (!placeholder && (metadata.width() < 1 || metadata.height() < 1)) {
    std::optional<media::PixelSize> size;
    if (metadata.kind() != MediaKind::video) size = media::readPixelSize(run.opened.path);
    int64_t width = size ? size->width : thumbnails->width();
    int64_t height = size ? size->height : thumbnails->height();
    metadata = metadata.copyWith({.height = height, .width = width});
  }
  return {metadata.copyWith({.sizeBytes = run.length}), std::move(thumbnails)};
}

void UploadPipeline::sendSealedObjects(RowRun& run, const std::string& fileId) {
  struct Sealed {
    std::string key;
    Bytes bytes;
    double fraction;
  };
  std::vector<Sealed> puts;
  if (run.thumbnails) {
    // The object key is used for sealing as well as for naming the put, so both uses must be given
    // the same text.
    Bytes small = crypto::sealBlob(run.thumbnails->small(), run.fileKey, objectKey(fileId, "thumb_s"));
    Bytes large = crypto::sealBlob(run.thumbnails->large(), run.fileKey, objectKey(fileId, "thumb_l"));
    // The sizes are set even when the thumbnails were stored by an earlier attempt, since they
    // belong to this run and are not read back from the state.
    run.thumbSBytes = static_cast<int64_t>(small.size());
    run.thumbLBytes = static_cast<int64_t>(large.size());
    if (!run.state.thumbnailsStored) {
      puts.push_back({objectKey(fileId, "thumb_s"), std::move(small), 0.94});
      puts.push_back({objectKey(fileId, "thumb_l"), std::move(large), 0.97});
    }
  }
  const std::string metaKey = objectKey(fileId, "meta");
  run.sealedMeta = crypto::sealBlob(asBytes(compactJson(run.metadata.toJson())), run.fileKey, metaKey);
  if (!run.state.metadataStored) {
    Json envelope = Json::object();
    envelope["v"] = 1;
    // A key wrapped earlier is used again as it is; wrapping happens only when the state has none.
    // The metadata ends up sealed twice: inside with the file key, and outside, together with the
    // wrapped file key, with the op log key.
    envelope["fileKeyByMasterKey"] = run.state.wrappedKey
                                         ? *run.state.wrappedKey
                                         : crypto::wrapKey(run.fileKey, keys_.masterKey()).toJson();
    envelope["meta"] = base64Encode(run.sealedMeta);
    puts.push_back(
        {metaKey, crypto::sealBlob(asBytes(compactJson(envelope)), keys_.opLogKey(), metaKey), 0.99});
  }

  // The small objects go side by side: each waits mostly on the store's round trip. Every put ends before
  // any error is raised, and nothing is recorded unless all of them landed.
  std::vector<std::exception_ptr> errors(puts.size());
  // Each call writes only its own slot of `errors`, so no lock is needed. The catch must stay: an
  // exception leaving a thread's function would end the process.
  auto send = [&](size_t i) {
    try {
      putObject(run, puts[i].key, puts[i].bytes);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  {
    // The threads join when this block closes, which is what makes `errors` complete below. With
    // three puts, two get threads and the first runs on the calling thread.
    std::vector<std::jthread> others;
    for (size_t i = 1; i < puts.size(); ++i)
      others.emplace_back(send, i);
    if (!puts.empty()) send(0);
  }
  // If several puts failed, the first in list order is raised and the others are dropped.
  for (auto& error : errors)
    if (error) std::rethrow_exception(error);
  if (!puts.empty()) {
    for (const auto& put : puts)
      progress(run, put.fraction, static_cast<int64_t>(put.bytes.size()));
    // With no thumbnails the flag keeps its old value, so it never claims objects that were not
    // sent.
    run.state.thumbnailsStored = run.state.thumbnailsStored || run.thumbnails.has_value();
    run.state.metadataStored = true;
    run.state.save(db_, run.row.id());
  }
  // The stop is looked at after the save, so puts that landed stay on record and a later attempt
  // skips them.
  run.checkStop();
}

// Changes the existing file only when the arriving duplicate is not an "original". A file that is
// the original of pair P keeps P but is written without a role; a file in no pair takes the
// duplicate's pair and role. In other cases nothing is written, and a failure is logged without
// failing the row.
void UploadPipeline::joinPair(const sync::db::FileRow& existing,
                              const std::optional<SourceOverlay>& overlay) {
  if (!metadataWriter_) return;
  std::optional<std::string> role = overlay ? overlay->pairRole : std::nullopt;
  std::optional<std::string> pairId = overlay ? overlay->livePairId : std::nullopt;
  try {
    if (existing.pairId() && existing.pairRole() == "original" && role != "original") {
      std::string keep = *existing.pairId();
      metadataWriter_->update(existing.id(),
                              [keep](const Json& meta) { return sync::pairingMeta(meta, keep); });
    } else if (pairId && !existing.pairId() && role != "original") {
      std::string id = *pairId;
      metadataWriter_->update(existing.id(),
                              [id, role](const Json& meta) { return sync::pairingMeta(meta, id, role); });
    }
  } catch (const std::exception&) {
    pipelineLog(LogLevel::warning, "joining a duplicate to its pair failed",
                exceptionType(std::current_exception()));
  }
}

}  // namespace ombrel
