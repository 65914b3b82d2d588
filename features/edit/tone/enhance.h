#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/file_details.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/edit/model/enhance_rules.h"
#include "features/timeline/contracts/timeline_contracts.h"

#include "core/container/provider_container.h"

namespace ombrel {
class LibraryMetadataWriter;
}

// Enhance without the editor: a toggle on one photo and a batch over a selection with one undo.
namespace ombrel::edit {

// What Enhance and the look clipboard need of the library; the app binds it to the index, the thumbnails and
// the metadata writer.
class EditLibrary {
 public:
  virtual ~EditLibrary() = default;
  virtual QCoro::Task<std::optional<sync::db::FileDetails>> details(std::string fileId) = 0;
  // The photo's automatic tone at full strength, its denoise as the setting says; none without a thumbnail.
  virtual QCoro::Task<std::optional<media::PhotoTone>> toneOf(std::string fileId,
                                                              std::optional<int64_t> iso) = 0;
  // One change of the file's metadata through the writer, so a concurrent edit of the file is not lost.
  virtual QCoro::Task<MetadataWriteResult> update(std::string fileId, MetadataChange change) = 0;
  // The file's stored metadata now; none when it was deleted for good.
  virtual QCoro::Task<std::optional<Json>> storedMetadata(std::string fileId) = 0;
  // Saves an edit as the editor does (the app's undo entry included); false when refused.
  virtual QCoro::Task<bool> saveEdit(std::string fileId, std::optional<media::PhotoEdit> edit,
                                     std::string undoLabel, int quarterTurns) = 0;
};

// Which photos are being enhanced now: a second start on one is refused.
class EnhancingSet {
 public:
  bool start(const std::string& fileId) { return ids_.insert(fileId).second; }
  void finish(const std::string& fileId) { ids_.erase(fileId); }
  bool contains(const std::string& fileId) const { return ids_.count(fileId) > 0; }

 private:
  std::set<std::string> ids_;
};

// A still image: its type is an image and it has no duration.
bool isEditableImage(const sync::db::FileDetails& details);

// `strength` is the stored enhance strength; missing, 0 and less count as full.

// What the one-photo toggle ended with; the caller shows its notice.
struct EnhanceToggle {
  enum Kind { busy, pending, saved, refused, notice, errorNotice } kind = saved;
  std::string message;
};
QCoro::Task<EnhanceToggle> enhancePhoto(std::shared_ptr<EditLibrary> library,
                                        std::shared_ptr<EnhancingSet> enhancing, std::string fileId,
                                        double strength);

// A batch's progress as the toast reads it, and its Stop.
struct EnhanceProgress {
  int finished = 0;
  int total = 0;
  bool stopped = false;
  std::string text() const {
    return "Enhancing " + std::to_string(finished) + " of " + std::to_string(total);
  }
};

struct EnhanceBatch {
  EnhanceCounts counts;
  // {"edit": value} per written file, in the order they were written.
  std::vector<std::pair<std::string, Json>> before;
  std::vector<std::pair<std::string, Json>> after;
};

// Three files at a time, in list order, until done or stopped; running files finish after a stop.
QCoro::Task<EnhanceBatch> runEnhanceBatch(std::shared_ptr<EditLibrary> library, std::vector<std::string> ids,
                                          double strength, std::shared_ptr<EnhanceProgress> progress);
// Writes each file's saved {"edit": value} back, one after another; results are ignored.
QCoro::Task<> putEdits(std::shared_ptr<EditLibrary> library,
                       std::vector<std::pair<std::string, Json>> values);

// Why the saved {"edit": value} patches can no longer be written back: a file deleted for good, or a stored
// edit that is not the one `expected` says it is (an edit made since, here or on another device).
QCoro::Task<std::optional<std::string>> enhanceUndoCheck(std::shared_ptr<EditLibrary> library,
                                                         std::vector<std::pair<std::string, Json>> expected);

// The batch with its progress toast, "Stop", its summary and one undo entry for every photo it changed.
QCoro::Task<> enhanceFiles(std::shared_ptr<EditLibrary> library, std::vector<std::string> ids,
                           double strength);

// Enhance over the open library: the index's details, the metadata writer, and a tone source.
struct IndexEditParts {
  std::shared_ptr<TimelineRepository> repository;
  std::shared_ptr<LibraryMetadataWriter> writer;
  std::shared_ptr<sync::db::LibraryDb> db;
  std::function<QCoro::Task<std::optional<media::PhotoTone>>(std::string fileId, std::optional<int64_t> iso)>
      tone;
};
class IndexEditLibrary final : public EditLibrary {
 public:
  explicit IndexEditLibrary(IndexEditParts parts) : parts_(std::move(parts)) {}
  QCoro::Task<std::optional<sync::db::FileDetails>> details(std::string fileId) override;
  QCoro::Task<std::optional<media::PhotoTone>> toneOf(std::string fileId,
                                                      std::optional<int64_t> iso) override;
  QCoro::Task<MetadataWriteResult> update(std::string fileId, MetadataChange change) override;
  QCoro::Task<std::optional<Json>> storedMetadata(std::string fileId) override;
  // The editor saves its own edits; here nothing is saved.
  QCoro::Task<bool> saveEdit(std::string fileId, std::optional<media::PhotoEdit> edit, std::string undoLabel,
                             int quarterTurns) override;

 private:
  IndexEditParts parts_;
};

// The automatic tone from the file's large thumbnail, without denoise unless the setting asks for it; none
// without a thumbnail.
QCoro::Task<std::optional<media::PhotoTone>> thumbnailToneOf(ProviderContainer& container, std::string fileId,
                                                             std::optional<int64_t> iso);

// Enhance's library while one is open.
extern const Provider<std::shared_ptr<EditLibrary>> editLibraryProvider;

// The batch over the open library at the stored enhance strength ("Enhance" on a selection or in the photo
// menu); a library that cannot be read says so in an error toast.
QCoro::Task<> enhanceFiles(ProviderContainer& container, std::vector<std::string> ids);

// The one-photo toggle over the open library at the stored strength (the viewer's "Enhance, or take it
// off"): saved through the file actions with their undo entry, its notice shown as a toast.
QCoro::Task<> togglePhotoEnhance(ProviderContainer& container, std::string fileId);

}  // namespace ombrel::edit
