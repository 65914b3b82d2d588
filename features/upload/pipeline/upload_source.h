#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/upload/sidecar/source_overlay.h"

namespace ombrel {

using sync::db::UploadQueueRow;

class MetadataWriter;

// The item of a queue row is gone.
class SourceGone : public std::runtime_error {
 public:
  SourceGone() : std::runtime_error("SourceGone") {}
  std::string message() const { return {}; }
};

// The item exists but cannot be read now; `retry` says whether a later attempt may succeed.
class SourceUnavailable : public std::runtime_error {
 public:
  SourceUnavailable(std::string reason, bool retry)
      : std::runtime_error("SourceUnavailable: " + reason), reason_(std::move(reason)), retry_(retry) {}
  const std::string& reason() const { return reason_; }
  const std::string& message() const { return reason_; }
  bool retry() const { return retry_; }

 private:
  std::string reason_;
  bool retry_;
};

// A queue row's item made readable as a local file.
struct OpenedSource {
  std::string path;
  std::string name;
  std::optional<int64_t> modifiedMs;
  std::optional<std::string> mimeHint;
  std::optional<SourceOverlay> overlay;
  // Run once by the consumer when it is done with the file.
  std::function<void()> close;
};

// What the pipeline hands to a source's follow-up once a row's content is in the library.
struct FinishedUpload {
  std::string fileId;
  bool duplicate = false;
  bool explicitUpload = false;
  std::function<void(const std::string& collectionId)> addToCollection;
  std::function<void()> markFavorite;
  // The library the row went into and its metadata writer (none when the pipeline has no writer).
  sync::db::LibraryDb* db = nullptr;
  MetadataWriter* metadata = nullptr;
};

class UploadSource {
 public:
  virtual ~UploadSource() = default;
  virtual std::string kind() const = 0;
  // Throws SourceGone, SourceUnavailable or a source's own error.
  virtual OpenedSource open(const UploadQueueRow& row) = 0;
};

// Marker: the rows of such sources are plain files for the files area.
class PlainFileSource {
 public:
  virtual ~PlainFileSource() = default;
};

class PreviewOpenSource {
 public:
  virtual ~PreviewOpenSource() = default;
  virtual OpenedSource openForPreview(const UploadQueueRow& row) = 0;
};

class AssetPreviewSource {
 public:
  virtual ~AssetPreviewSource() = default;
  virtual std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow& row) = 0;
  virtual std::optional<Bytes> previewThumbnail(const UploadQueueRow& row, int edge) = 0;
};

class FollowUpSource {
 public:
  virtual ~FollowUpSource() = default;
  virtual void followUp(const UploadQueueRow& row, const FinishedUpload& finished) = 0;
  // Runs once the row's source item is recorded, so work that looks the item up by its source finds it.
  virtual void afterStored(const UploadQueueRow& row, const FinishedUpload& finished) {
    (void)row;
    (void)finished;
  }
};

namespace source_kind {
inline constexpr const char* stagedFile = "staged_file";
inline constexpr const char* plainFile = "plain_file";
inline constexpr const char* folderFile = "folder_file";
inline constexpr const char* macosFile = "macos_file";
inline constexpr const char* applePhoto = "apple_photo";
inline constexpr const char* androidAsset = "android_asset";
}  // namespace source_kind

// A file staged for the files area; its source id is its full path.
class StagedPlainFileSource final : public UploadSource, public PlainFileSource {
 public:
  std::string kind() const override { return source_kind::plainFile; }
  OpenedSource open(const UploadQueueRow& row) override;
};

// What the sidecars of a staged file say; each is absent when missing, of another version or malformed.
struct StagedCapture {
  int64_t ms = 0;
  std::optional<int64_t> tz;
  media::CaptureSource source = media::CaptureSource::importTime;
};
struct StagedContrib {
  std::string link;
  std::string object;
  std::optional<std::string> id;
  std::string from;
  bool isNew = false;
  Json toJson() const;
};
struct StagedMerge {
  int64_t ms = 0;
  std::optional<int64_t> tz;
  std::optional<double> lat;
  std::optional<double> lon;
  std::vector<std::string> tags;
  std::vector<std::string> albums;
  Json patch = Json::object();
  media::CaptureSource source = media::CaptureSource::importTime;
  Json mark;
};
struct StagedChat {
  std::string app;
  std::string chat;
  int64_t sentMs = 0;
  std::optional<std::string> from;
  std::optional<std::string> caption;
  bool forwarded = false;
  Json toJson() const;
};

// Each reads the sidecar of that name in the folder of `stagedPath`; `nowMs` bounds message capture times.
std::optional<StagedCapture> readStagedCapture(const std::string& stagedPath, int64_t nowMs);
std::optional<StagedContrib> readStagedContrib(const std::string& stagedPath);
std::optional<StagedMerge> readStagedMerge(const std::string& stagedPath);
std::optional<StagedChat> readStagedChat(const std::string& stagedPath);
// The upload overlay of a staged merged photo: the reference's capture facts and tags, and the mark under
// "ext"."burstMerge", in place of what the JPEG says.
SourceOverlay fromStagedMerge(const StagedMerge& merge);
// Write the sidecar of that name into the folder of `stagedPath`, flushed; a failure throws.
void writeChatSidecar(const StagedChat& chat, const std::string& stagedPath);
void writeCaptureSidecar(const StagedCapture& capture, const std::string& stagedPath);

// A file copied into its own slot folder of the drop inbox, with optional sidecars beside it.
class StagedFileSource final : public UploadSource, public FollowUpSource {
 public:
  using OnContribution = std::function<void(const std::string& fileId, const StagedContrib& contribution)>;
  using OnPatch = std::function<void(const std::string& fileId, const Json& patch)>;

  // With an inbox, only files inside it (symbolic links resolved) are opened; others count as gone.
  StagedFileSource(OnContribution onContribution, OnPatch onPatch, std::function<int64_t()> nowMs = nullptr,
                   std::optional<std::string> inbox = std::nullopt);

  std::string kind() const override { return source_kind::stagedFile; }
  OpenedSource open(const UploadQueueRow& row) override;
  void followUp(const UploadQueueRow& row, const FinishedUpload& finished) override;

 private:
  OnContribution onContribution_;
  OnPatch onPatch_;
  std::function<int64_t()> nowMs_;
  std::optional<std::string> inbox_;
};

}  // namespace ombrel
