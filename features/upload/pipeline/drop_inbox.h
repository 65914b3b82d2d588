#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/startup/app_dirs.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel {

inline constexpr const char* kDropLogScope = "upload.drop";

// One file that could not be imported: its name, the sentence shown to the person and technical detail.
struct ImportProblem {
  std::string name;
  std::string text;
  std::string detail;
  bool operator==(const ImportProblem&) const = default;
};

struct StageResult {
  std::vector<SourceCandidate> candidates;
  std::vector<ImportProblem> problems;
};

// The slot folder of `sourceId` inside the inbox folder `root`, both compared as real paths (links and ".."
// resolved), so that a queue row can never point a deletion outside the inbox. None when the file does not
// lie in a folder below `root`; with `directOnly`, only a file directly inside its slot counts.
std::optional<std::filesystem::path> inboxSlotOf(const std::filesystem::path& root,
                                                 const std::string& sourceId, bool directOnly);

// Deletes `slot` with its contents when it is a real folder (not a link) directly inside `root` (both as real
// paths); false when it is not, or when deleting failed.
bool removeInboxSlot(const std::filesystem::path& root, const std::filesystem::path& slot);

// Staging slots that hold dropped, zipped and merged files until their upload no longer needs them. Made
// from the app's support folder wherever it is needed; nothing is created until a slot is.
class DropInbox {
 public:
  explicit DropInbox(const std::filesystem::path& supportDir);
  explicit DropInbox(const AppDirs& dirs) : DropInbox(dirs.support()) {}

  const std::filesystem::path& dropDir() const { return dropDir_; }
  const std::filesystem::path& shareDir() const { return shareDir_; }

  // A new slot folder `drop_inbox/<uuid>`, not created.
  std::filesystem::path newSlot() const;
  // Creates a new slot (and missing parents) and gives `<slot>/<name>`; the file is not created.
  std::filesystem::path newFile(const std::string& name) const;
  // Copies (or moves) each path into a slot of its own; a file that cannot be staged becomes a problem.
  // Larger drops are staged on a few threads at once; the result keeps the order of the paths. `onProgress`
  // is told the number of paths handled each time another 16 are, in order, from any staging thread.
  StageResult stage(const std::vector<std::filesystem::path>& paths, bool move = false,
                    const std::function<void(size_t done)>& onProgress = {}) const;

  // Runs `body` while the slots that staging makes inside it on this thread are kept from the sweep. Holds
  // nest: an inner hold shares the outer one's slots.
  template <class Body>
  auto hold(Body&& body) const {
    HoldScope scope;
    return body();
  }

  // Deletes the slots no queue row needs any more, and unnamed slots past the hour's grace; the number of
  // slot folders deleted. Blocks its thread on the file system: call it off the UI thread.
  int sweep(sync::db::LibraryDb& db, const Clock& clock) const;

  // Slots whose archive the folder import is building now.
  static void addLiveZipSlot(const std::string& name);
  static void removeLiveZipSlot(const std::string& name);

  static constexpr int64_t kGraceMs = 3'600'000;
  static constexpr size_t kProgressFiles = 16;

 private:
  class HoldScope {
   public:
    HoldScope();
    ~HoldScope();
    HoldScope(const HoldScope&) = delete;
    HoldScope& operator=(const HoldScope&) = delete;

   private:
    std::shared_ptr<std::set<std::string>> own_;
  };

  std::optional<ImportProblem> stageOne(const std::filesystem::path& path, bool move,
                                        const std::shared_ptr<std::set<std::string>>& hold,
                                        std::optional<SourceCandidate>& staged) const;

  // One staging call uses at most this many threads, one for every so many files.
  static constexpr size_t kStagingThreads = 4;
  static constexpr size_t kFilesPerStagingThread = 8;

  std::filesystem::path dropDir_;
  std::filesystem::path shareDir_;
};

}  // namespace ombrel
