#pragma once

// The burst runs of the Photos timeline: which candidates the grid may fold, the packed form in which
// they cross to a worker, and the finder that computes, patches and re-picks runs. Plain C++; the finder
// is used by one drain at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/bursts/rules/burst_rule.h"
#include "features/timeline/bursts/burst_facts.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel::bursts {

// Triples (start, end, cover) of entry indexes, ascending and disjoint. Shared: an unchanged array is the
// very same object.
using RunTriples = std::shared_ptr<const std::vector<int32_t>>;
using MergedIds = std::shared_ptr<const std::unordered_set<std::string>>;

struct BurstRuns {
  TimelineSnapshot::Ptr snapshot;
  RunTriples runs;
  // Candidates that carry a merge mark with at least one frame.
  MergedIds merged;

  static BurstRuns none(TimelineSnapshot::Ptr snapshot);
  // The ids of the run that holds the file, newest first; none outside every run.
  std::optional<std::vector<std::string>> framesOf(const std::string& id) const;
  // The cover of the run that holds the file.
  std::optional<std::string> pickOf(const std::string& id) const;
  // The ids of every run's frames, in run order.
  std::vector<std::string> frameIds() const;
  bool isMerged(const std::string& id) const { return merged && merged->count(id) > 0; }
};

// The position (a multiple of 3) of the triple with start <= index < end; -1 for none.
int findRun(const std::vector<int32_t>& runs, int index);

// The day section that holds an entry index: the last whose start is at most it; -1 before the first.
int sectionOfIndex(const std::vector<DaySection>& sections, int index);

struct BurstCandidate {
  int entry = 0;
  int section = 0;
  bool operator==(const BurstCandidate&) const = default;
};

// The candidate scan in steps: it pauses at an entry index that is a multiple of 1,024 once 6 ms have
// passed since it started or last paused, so the caller can let the event loop run.
class CandidateScan {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CandidateScan(TimelineSnapshot::Ptr snapshot, Clock clock = std::chrono::steady_clock::now);
  // True once the whole snapshot was scanned; false when it paused.
  bool resume();
  const std::vector<BurstCandidate>& candidates() const { return candidates_; }
  std::vector<BurstCandidate> take() { return std::move(candidates_); }

 private:
  TimelineSnapshot::Ptr snapshot_;
  Clock clock_;
  size_t section_ = 0;
  int position_ = -1;
  std::vector<BurstCandidate> candidates_;
};

// Both have facts and one's mark names the other, or both marks share a frame.
bool mergeLinked(const BurstFacts* earlier, const BurstFacts* later);

// The candidates of one computation as flat arrays: handing them to a worker copies a few arrays and one
// string. Slot i of every array belongs to candidate i.
struct PackedFrames {
  std::vector<int32_t> entry;
  std::vector<int32_t> section;
  std::vector<int64_t> time;
  std::vector<uint8_t> grays;  // 256 bytes a candidate, zeros without a print
  std::vector<uint8_t> hasGray;
  std::vector<int32_t> width;
  std::vector<int32_t> height;
  std::vector<int64_t> size;
  std::vector<uint8_t> favourite;
  std::vector<uint8_t> rating;
  std::vector<uint8_t> merged;
  std::vector<uint8_t> linked;
  std::string names;  // joined by U+0000; an empty part for none

  static PackedFrames pack(const TimelineSnapshot& snapshot, const std::vector<BurstCandidate>& candidates,
                           const BurstFactsMap& facts);
  // The runs as triples of entry indexes; runs on any thread.
  std::vector<int32_t> runs() const;
  size_t count() const { return entry.size(); }
};

// The rating as a frame holds it.
int clampedRating(int64_t rating);

// Where the positions of an earlier snapshot went in a later one that only inserted and removed entries:
// each kept position moved by the entries inserted before it less those removed before it. Kept as the
// few points where that shift changes, not a place per entry.
class IndexShift {
 public:
  // The position in the later snapshot; -1 for a removed one or one outside the earlier snapshot.
  int32_t operator()(int32_t index) const;
  // The walk records, in ascending order, each earlier position as kept (at `to`) or removed.
  void kept(int32_t from, int32_t to);
  void removed(int32_t from);
  void setSize(int32_t size) { size_ = size; }

 private:
  std::vector<std::pair<int32_t, int32_t>> steps_;  // (first earlier position, shift), ascending
  std::vector<int32_t> removed_;
  int32_t size_ = 0;
};

class BurstFinder {
 public:
  // Splits packed frames into triples; the app hands this to a pool thread.
  using Split = std::function<std::vector<int32_t>(const PackedFrames&)>;

  explicit BurstFinder(sync::db::LibraryDb& db) : db_(db) {}

  // Facts for the candidates: cached ones reused unless missing, or with force still without a print.
  // The cache then holds exactly the candidates' facts.
  void prepareFacts(const std::vector<BurstCandidate>& candidates, const TimelineSnapshot& snapshot,
                    bool force);
  BurstRuns computeAll(const TimelineSnapshot::Ptr& snapshot, bool force, const Split& split = {});
  // A patch when it can be had (the same snapshot, or plain insertions and removals), else a full
  // computation; kept as the last runs.
  BurstRuns update(const TimelineSnapshot::Ptr& snapshot, bool force, const Split& split = {});
  std::optional<BurstRuns> patch(const BurstRuns& last, const TimelineSnapshot::Ptr& snapshot);
  // New covers for the runs holding the entries; the same array when none moved.
  RunTriples repick(const TimelineSnapshot& snapshot, const RunTriples& runs,
                    const std::vector<int>& entries);
  // New ratings into the cache and new covers; none without last runs or when no run frame changed.
  std::optional<BurstRuns> applyRatings(const std::unordered_map<std::string, int64_t>& ratings);

  BurstFrame frameAt(const TimelineSnapshot& snapshot, int entry, bool withGray, bool linked = false) const;
  // The cached facts' ids with a merge mark; the same set until a read changes it.
  MergedIds mergedIds() const { return merged_; }
  std::vector<std::string> runFrameIds() const {
    return last_ ? last_->frameIds() : std::vector<std::string>{};
  }

  const BurstFactsMap& facts() const { return facts_; }
  const std::optional<BurstRuns>& lastRuns() const { return last_; }
  void setLastRuns(BurstRuns runs) { last_ = std::move(runs); }
  // Statements the finder ran against the index, for tests.
  int factQueries() const { return factQueries_; }

  // The sections touched by plain insertions and removals; none when the change is more (a move, or
  // over 200 ids). shift, when given, gets where every earlier position went in after.
  // Walks the entries themselves: neither snapshot's id lookup is built.
  static std::optional<std::set<int>> changedSections(const TimelineSnapshot& before,
                                                      const TimelineSnapshot& after,
                                                      IndexShift* shift = nullptr);

 private:
  void loadFacts(const std::vector<std::string>& ids);
  std::vector<int32_t> sectionRuns(const TimelineSnapshot& snapshot, int section);
  // shift: as changedSections gives it; none when both snapshots share their ids.
  std::vector<int32_t> sectionsRuns(const BurstRuns& last, const TimelineSnapshot& snapshot,
                                    const std::set<int>& touched, const IndexShift* shift);

  sync::db::LibraryDb& db_;
  BurstFactsMap facts_;
  MergedIds merged_ = std::make_shared<const std::unordered_set<std::string>>();
  std::optional<BurstRuns> last_;
  int factQueries_ = 0;
};

}  // namespace ombrel::bursts
