#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core_crypto/src/guarded_key.h"
#include "core_media/src/media_metadata.h"
#include "core_media/src/thumbnailer.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/file_identity.h"
#include "features/upload/pipeline/side_job.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel {

// Everything one run of one row carries from step to step.
struct UploadPipeline::RowRun {
  RowRun(sync::db::UploadQueueRow row, std::shared_ptr<RowSignals> rowSignals,
         std::shared_ptr<UploadSource> source = nullptr, OpenedSource opened = {})
      : row(std::move(row)),
        rowSignals(std::move(rowSignals)),
        source(std::move(source)),
        opened(std::move(opened)) {}

  sync::db::UploadQueueRow row;
  std::shared_ptr<RowSignals> rowSignals;
  std::shared_ptr<UploadSource> source;
  OpenedSource opened;
  UploadState state;
  int64_t length = 0;
  // The source as it was opened: its metadata and thumbnails are read from it while the original goes, and
  // must describe what was stored.
  std::optional<FileIdentity> opening;
  bool sizeUnseen = false;  // no library file and no earlier row had the source's size when the run began
  std::string hash;
  bool resuming = false;
  bool markedUploading = false;  // the row is marked as uploading with its file id already
  // The source no longer holds the original that a library file already stands for.
  bool sourceReplaced = false;
  bool plain = false;
  bool explicitUpload = false;
  std::optional<std::string> fingerprint;
  crypto::GuardedKey fileKey;  // empty until the new-upload path makes or recovers it
  media::MediaMetadata metadata;
  std::optional<media::ThumbnailSet> thumbnails;
  int64_t encryptedSize = 0;
  int64_t thumbSBytes = 0;
  int64_t thumbLBytes = 0;
  Bytes sealedMeta;
  // Thumbnails begun while the hash was taken; none when they are made after it.
  std::unique_ptr<SideJob<std::optional<media::ThumbnailSet>>> earlyThumbnails;

  // The copy encrypted while the hash was taken, until it moves to its file id's name.
  std::optional<std::filesystem::path> earlyCopy;

  RowRun(const RowRun&) = delete;
  RowRun& operator=(const RowRun&) = delete;
  ~RowRun() {
    std::error_code ignored;
    if (earlyCopy) std::filesystem::remove(*earlyCopy, ignored);
  }

  void checkStop() const { rowSignals->checkStop(); }
};

struct UploadPipeline::PreparedMedia {
  media::MediaMetadata metadata;
  std::optional<media::ThumbnailSet> thumbnails;
};

inline std::string objectKey(const std::string& fileId, const char* name) {
  return "files/" + fileId + "/" + name;
}

}  // namespace ombrel
