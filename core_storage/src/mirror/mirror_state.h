#pragma once

// What one device knows of mirroring one store: the last passes, their counts, held and waiting deletes,
// how far each device's operations reached in the home, and copies in parts that can be resumed. It lives
// in one JSON file per mirror store and never leaves the device.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

enum class MirrorProblem {
  sourceUnreachable,
  sourceNoBundle,
  sourceOtherLibrary,
  sourceBundleUnreadable,
  sourceListingBroken,
  targetUnreachable,
  targetOtherLibrary,
  targetBundleUnreadable,
  targetListingBroken,
  copyFailed,
};

enum class DeleteHold { primaryEmpty, primaryShrunk, tooMany, foreignWriter };

const char* mirrorProblemName(MirrorProblem problem);
const char* deleteHoldName(DeleteHold hold);
std::optional<MirrorProblem> mirrorProblemNamed(std::string_view name);
std::optional<DeleteHold> deleteHoldNamed(std::string_view name);

// One resumable copy in parts; `parts` stay sorted by part number.
struct MultipartProgress {
  std::string uploadId;
  int64_t size = 0;
  int64_t partSize = 0;
  std::optional<std::string> etag;
  std::vector<PartEtag> parts;
  int refusals = 0;

  bool operator==(const MultipartProgress&) const = default;
  Json toJson() const;
  static MultipartProgress fromJson(const Json& json);  // throws FormatError
  bool hasPart(int number) const;
  void addPart(PartEtag part);
};

struct MirrorState {
  std::optional<int64_t> lastStartedMs;
  std::optional<int64_t> lastFinishedMs;
  std::optional<int64_t> lastCompleteMs;
  std::optional<std::string> lastError;
  std::optional<MirrorProblem> problem;
  std::optional<DeleteHold> hold;
  int64_t heldDeletes = 0;
  int64_t approvedDeletes = 0;
  int64_t sourceObjects = 0;
  int64_t sourceBytes = 0;
  int64_t targetObjects = 0;
  int64_t targetBytes = 0;
  int64_t missingObjects = 0;
  int64_t missingBytes = 0;
  int64_t failedObjects = 0;
  int64_t conflicts = 0;
  int64_t deletedObjects = 0;
  int64_t highWaterFileObjects = 0;
  std::map<std::string, int64_t> pendingDeletes;
  std::map<std::string, int64_t> sourceTails;
  std::map<std::string, MultipartProgress> multipart;
  // The earlier file did not decode, so the baseline is unknown: the next hold decision takes the
  // mirror's file-object count for it instead of whatever the home holds by then. Written only when set.
  bool baselineLost = false;
  // The hold the user let `approvedDeletes` go for: an approval lifts no other hold. Written only when set.
  std::optional<DeleteHold> approvedHold;

  bool operator==(const MirrorState&) const = default;
  Json toJson() const;
  // Throws FormatError "unsupported mirror state version" for another version, and FormatError for a
  // value of the wrong type.
  static MirrorState fromJson(const Json& json);
};

// The last pass began after the one before it ended and has not ended itself: it was cut off (the app
// killed) part way, so the counts are an earlier pass's.
bool cutOff(const MirrorState& state);

// A state file that exists but cannot be read. Its text is "MirrorStateUnreadable", with " (errno N)"
// when the system gave a code.
class MirrorStateUnreadable : public std::exception {
 public:
  explicit MirrorStateUnreadable(std::optional<int> code = std::nullopt);
  const std::optional<int>& code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::optional<int> code_;
  std::string text_;
};

// "<support>/mirrors/<store id with [^A-Za-z0-9_-] turned into _>.json".
std::filesystem::path mirrorStatePath(const std::filesystem::path& supportDir, const std::string& storeId);

// One state file. Blocking; saves to one path run one after the other, whichever thread starts them.
class FileMirrorStateStore {
 public:
  explicit FileMirrorStateStore(std::filesystem::path path) : path_(std::move(path)) {}
  static FileMirrorStateStore forStore(const std::filesystem::path& supportDir, const std::string& storeId) {
    return FileMirrorStateStore(mirrorStatePath(supportDir, storeId));
  }

  // A fresh state when there is no file. A file that does not decode is kept aside as "<path>.bad" (the
  // first time, with a warning) and gives a fresh state whose baseline is marked lost. Throws
  // MirrorStateUnreadable when the file cannot be read.
  MirrorState load() const;
  // Writes "<path>.tmp" (0600, flushed to disk) and renames it over the file; the folder is made 0700.
  // Throws std::system_error with the failing call's code; the previous file stays whole.
  void save(const MirrorState& state) const;
  // Deletes the file when there is one.
  void remove() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ombrel::storage
