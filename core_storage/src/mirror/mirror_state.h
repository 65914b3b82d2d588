#pragma once

// What one device knows of mirroring one store: the last passes, their counts, held and waiting deletes,
// how far each device's operations reached in the home, and copies in parts that can be resumed. It lives
// in one JSON file per mirror store and never leaves the device.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// "<state path>.parts": the parts that copies finished since the state was last written whole, one line
// each. Its space is written out ahead of the lines, so that making one line durable flushes that line's
// block alone and not the filesystem's journal, which a loaded disk holds up for tens of milliseconds.
// A line cut short (a crash while writing it) ends what is read; nothing after it is trusted.
class MirrorPartsLog {
 public:
  explicit MirrorPartsLog(std::filesystem::path statePath);

  // Adds one finished part of the upload `uploadId` of `key` and returns once it is on disk. Safe from
  // several threads. Throws std::system_error with the failing call's code.
  void add(const std::string& key, const std::string& uploadId, const PartEtag& part);
  // Empties the log: the state was just written whole with every part it held.
  void clear();

  struct Entry {
    std::string key;
    std::string uploadId;
    PartEtag part;
    bool operator==(const Entry&) const = default;
  };
  // The whole lines up to the first that is not one, for the log beside `statePath`. Throws
  // MirrorStateUnreadable when the file is there but cannot be read.
  static std::vector<Entry> read(const std::filesystem::path& statePath);
  // The same from the log's bytes; `lineOf` gives one line as `add` writes it.
  static std::vector<Entry> parse(std::string_view text);
  static std::string lineOf(const Entry& entry);
  static std::filesystem::path pathFor(const std::filesystem::path& statePath);

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  int64_t end_ = 0;      // where the next line goes
  int64_t laidOut_ = 0;  // bytes written out ahead and flushed
};

// One state file. Blocking; saves to one path run one after the other, whichever thread starts them.
class FileMirrorStateStore {
 public:
  explicit FileMirrorStateStore(std::filesystem::path path) : path_(std::move(path)) {}
  static FileMirrorStateStore forStore(const std::filesystem::path& supportDir, const std::string& storeId) {
    return FileMirrorStateStore(mirrorStatePath(supportDir, storeId));
  }

  // A fresh state when there is no file. A file that does not decode is kept aside as "<path>.bad" (the
  // first time, with a warning) and gives a fresh state whose baseline is marked lost. Throws
  // MirrorStateUnreadable when the file cannot be read. The parts log's parts of uploads the state holds
  // under the same id are added to them; one new part there means a part was taken after the refusals
  // that were written, so they start again from none.
  MirrorState load() const;
  // Writes "<path>.tmp" (0600, flushed to disk) and renames it over the file; the folder is made 0700.
  // Throws std::system_error with the failing call's code; the previous file stays whole.
  void save(const MirrorState& state) const;
  // Deletes the file and its parts log when there are.
  void remove() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  MirrorState loadWhole() const;
  std::filesystem::path path_;
};

}  // namespace ombrel::storage
