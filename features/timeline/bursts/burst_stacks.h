#pragma once

// The stacked Photos timeline: folded burst runs as single cells, unfolded runs as their frames with the
// frame the stack showed first. Plain C++; the large build runs in a worker over packed entries.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/timeline/bursts/burst_runs.h"
#include "features/timeline/model/packed_entries.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel::bursts {

// What the user unfolded: every frame of an unfolded run maps to the run's key, the frame the stack
// showed when it was unfolded.
class OpenBursts {
 public:
  const std::unordered_map<std::string, std::string>& keys() const { return keys_; }
  bool empty() const { return keys_.empty(); }
  // Fewer than two ids change nothing.
  OpenBursts unfolded(const std::vector<std::string>& ids, const std::string& key) const;
  // Folds every run one of the ids belongs to, also its frames not given.
  OpenBursts folded(const std::vector<std::string>& ids) const;
  bool operator==(const OpenBursts&) const = default;

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// The runs with unfolded ones taken out, over a copy of the snapshot whose unfolded runs start with their
// key frame, and the (start, end) of those runs; the runs as they are when nothing is unfolded.
std::pair<BurstRuns, std::optional<std::vector<OpenRange>>> foldOpenRuns(const BurstRuns& runs,
                                                                         const OpenBursts& state);

struct UnfoldedRun {
  int start = 0;
  int end = 0;
  int key = 0;
};
TimelineSnapshot::Ptr keyFramesFirst(const TimelineSnapshot& snapshot,
                                     const std::vector<UnfoldedRun>& unfolded);

// Cells over the base entries: a folded run shows its cover, every other entry itself.
TimelineSnapshot::Ptr stackSnapshot(const std::vector<TimelineEntry>& entries,
                                    const std::vector<OpenRange>& ranges, const std::vector<int32_t>& triples,
                                    const std::vector<DaySection>& sections, TimelineSnapshot::Ptr base);
TimelineSnapshot::Ptr stackSnapshot(const EntryRows& entries, const std::vector<OpenRange>& ranges,
                                    const std::vector<int32_t>& triples,
                                    const std::vector<DaySection>& sections, TimelineSnapshot::Ptr base);

// Below this many entries the stacks are built on the calling thread.
inline constexpr int kStackInWorkerFrom = 4000;

// What crosses to the "burst stacks" worker, and its work there.
struct StackJob {
  PackedEntries entries;
  std::vector<OpenRange> ranges;
  std::vector<int32_t> triples;
  TimelineSnapshot::Sections sections;
};
StackJob packStackJob(const BurstRuns& folded, const std::vector<OpenRange>& ranges);
TimelineSnapshot::Ptr runStackJob(const StackJob& job, TimelineSnapshot::Ptr base);

// Start -> new cover of runs whose cover alone moved; empty for the very same array; none when runs
// moved, appeared or went.
std::optional<std::map<int, int>> coverChanges(const RunTriples& previous, const RunTriples& current);
// The previous cells with the moved covers shown, over the given base; sections and cell starts shared,
// only the row pieces that hold a moved cover copied, and the lookup answering from the previous one.
TimelineSnapshot::Ptr swapCovers(const TimelineSnapshot::Ptr& previous, TimelineSnapshot::Ptr base,
                                 const std::map<int, int>& changes);

// Builds stacked snapshots one pair of runs and state after the other, reusing the last result where
// only covers or the base changed.
class StackedTimeline {
 public:
  // Builds the large stacks elsewhere (a pool thread in the app).
  using Build =
      std::function<TimelineSnapshot::Ptr(const BurstRuns& folded, const std::vector<OpenRange>& ranges)>;
  explicit StackedTimeline(Build build = {}) : build_(std::move(build)) {}
  TimelineSnapshot::Ptr compute(const BurstRuns& runs, const OpenBursts& state);
  void setBuild(Build build) { build_ = std::move(build); }

 private:
  Build build_;
  std::optional<BurstRuns> folded_;
  TimelineSnapshot::Ptr result_;
};

// What a B key or a tap on a stack's pill asks: the ids to unfold under a key, or the ids to fold.
struct BurstToggle {
  std::vector<std::string> unfold;
  std::string key;
  std::vector<std::string> fold;
  bool operator==(const BurstToggle&) const = default;
};
std::optional<BurstToggle> toggleBurstAt(const TimelineSnapshot& stacked, int cell, const std::string& key);

// The run holding the file can be merged: two or more frames, none of them a merged photo.
bool canMergeRun(const std::optional<BurstRuns>& runs, const std::string& id);
// The frames to merge oldest first and the cover as reference; none outside every run.
struct MergeRequest {
  std::vector<std::string> frames;
  std::string reference;
  bool operator==(const MergeRequest&) const = default;
};
std::optional<MergeRequest> mergeRequestOf(const std::optional<BurstRuns>& runs, const std::string& id);

}  // namespace ombrel::bursts
