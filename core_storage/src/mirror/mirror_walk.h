#pragma once

// The comparison step of a mirror pass: both stores listed prefix by prefix in key order and merged like
// sorted files, giving the copy jobs, the counts, the file objects only the mirror has, and each device's
// highest operation on each side. A listing that arrives unsorted, outside its prefix or cut without a
// way on fails the pass, so a store that lists badly cannot make the mirror look emptier than it is.
// Writes nothing. Blocking.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/mirror/mirror_state.h"

namespace ombrel::storage {

// A pass that fails for a reason of its own; `error` is the described store error behind it, if any.
class MirrorFailure : public std::exception {
 public:
  explicit MirrorFailure(MirrorProblem problem, std::optional<std::string> error = std::nullopt)
      : problem_(problem), error_(std::move(error)) {}
  MirrorProblem problem() const { return problem_; }
  const std::optional<std::string>& error() const { return error_; }
  const char* what() const noexcept override { return mirrorProblemName(problem_); }

 private:
  MirrorProblem problem_;
  std::optional<std::string> error_;
};

// The pass was told to stop.
class MirrorStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "MirrorStopped"; }
};

enum class CopyDecision { skip, copy, replace, conflict };

struct MirrorCopyJob {
  ObjectInfo info;  // the home's object
  bool replace = false;
  bool operator==(const MirrorCopyJob&) const = default;
};

struct MirrorWalk {
  std::vector<MirrorCopyJob> jobs;
  int64_t sourceObjects = 0;
  int64_t sourceBytes = 0;
  int64_t targetObjects = 0;
  int64_t targetBytes = 0;
  int64_t sourceFileObjects = 0;
  int64_t targetFileObjects = 0;
  int64_t conflicts = 0;
  std::set<std::string> extras;
  std::map<std::string, int64_t> sourceTails;
  std::map<std::string, int64_t> targetTails;
};

// "files/<id>/<name>": everything kept under one file but, with the original, what is mirrored.
bool isMirrorFileObject(const std::string& key);
// "ops/<device>/<decimal seq>" with a seq that fits 64 bits.
std::optional<std::pair<std::string, int64_t>> mirrorOpTail(const std::string& key);
void noteTail(std::map<std::string, int64_t>& tails, const std::string& key);

// `target` is none when the mirror lacks the object.
CopyDecision decideCopy(const ObjectInfo& source, const std::optional<ObjectInfo>& target,
                        bool etagsComparable);

// Pages through `prefix` one page at a time, checking that keys rise and stay inside the prefix and that
// a truncated page says where to go on. Its failures are StoreExceptions "listing out of order",
// "listing outside its prefix" and "listing truncated without a way forward", or the store's own.
class ListingCursor {
 public:
  ListingCursor(ObjectStore& store, std::string prefix) : store_(store), prefix_(std::move(prefix)) {}
  // The object under the cursor, none past the last; it stays in place until the next step.
  const ObjectInfo* current() {
    if (at_ >= page_.size() && !fill()) return nullptr;
    return &page_[at_];
  }
  void step() { ++at_; }

 private:
  bool fill();  // false past the last page

  ObjectStore& store_;
  std::string prefix_;
  std::vector<ObjectInfo> page_;
  size_t at_ = 0;
  bool more_ = true;
  std::optional<std::string> startAfter_;
  std::optional<std::string> last_;
};

// "snapshots/", "ops/", the home's other top-level prefixes but those never mirrored, then "devices/" and
// "files/". Throws MirrorFailure(sourceListingBroken).
std::vector<std::string> mirrorPrefixOrder(ObjectStore& source);

struct MirrorWalkOptions {
  bool etagsComparable = false;
  std::function<bool()> go = [] { return true; };
  std::function<void(int64_t listed)> onListed = nullptr;  // every 1,000 steps
  // Left out of both sides. Originals live under "files/": only keys there are asked.
  std::function<bool(const std::string&)> isOriginalKey;
};

// Throws MirrorFailure (source or target listing broken) or MirrorStopped.
MirrorWalk walkStores(ObjectStore& source, ObjectStore& target, const MirrorWalkOptions& options);

}  // namespace ombrel::storage
