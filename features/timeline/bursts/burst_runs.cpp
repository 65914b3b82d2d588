/*
 * Finds runs of neighbouring timeline entries that form bursts and keeps them as index triples
 * over one snapshot. A full computation scans for candidates, brings their facts into the finder's
 * cache, packs both into flat arrays and splits those into runs. When a later snapshot differs
 * little, the finder keeps the runs of untouched sections, moved to their new indexes, and
 * recomputes the touched ones. A changed rating, or a changed favourite by itself, replaces covers
 * and leaves run bounds alone. Results share their triples and merged sets, so a change goes into
 * a copy and earlier results stay valid.
 */
#include "features/timeline/bursts/burst_runs.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace ombrel::bursts {
namespace {

// The scan reads its clock at multiples of this index, not at every entry.
constexpr int kScanStride = 1024;
constexpr auto kScanSlice = std::chrono::milliseconds(6);
// Bounds both the difference in list length and the number of single insertions and removals that
// a patch accepts.
constexpr size_t kPatchLimit = 200;

RunTriples sharedTriples(std::vector<int32_t> triples) {
  return std::make_shared<const std::vector<int32_t>>(std::move(triples));
}

// One empty array for the whole process, so results without runs compare equal by pointer too.
const RunTriples& noTriples() {
  static const RunTriples empty = sharedTriples({});
  return empty;
}

bool containsId(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Triples over a frame list mapped to the entry indexes recorded beside it (-1 at breaks).
void mapRuns(const BurstFrames& frames, const std::vector<int>& entries, std::vector<int32_t>& out) {
  for (const BurstRun& run : burstRunsOf(frames)) {
    out.push_back(entries[size_t(run.start)]);
    // The run's end is exclusive, and the slot at that end may be a break or past the list, so the
    // last frame's entry plus one is used. With entries 4, 5, -1, 9, 10, 11, a run over slots 3 to
    // 6 with pick 4 gives 9, 12, 10.
    out.push_back(entries[size_t(run.end - 1)] + 1);
    out.push_back(entries[size_t(run.pick)]);
  }
}

}  // namespace

BurstRuns BurstRuns::none(TimelineSnapshot::Ptr snapshot) {
  static const MergedIds noIds = std::make_shared<const std::unordered_set<std::string>>();
  return BurstRuns{std::move(snapshot), noTriples(), noIds};
}

// Binary search over triples, which must be ascending and disjoint. With runs (2,5,3) and
// (8,10,8), index 9 ends with lo = 2 and returns 3; index 6 ends with lo = 1, lies past end 5 and
// returns -1.
int findRun(const std::vector<int32_t>& runs, int index) {
  const size_t count = runs.size() / 3;
  size_t lo = 0, hi = count;
  // The first triple whose start is above the index; the one before it may hold it.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (runs[mid * 3] <= index)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return -1;
  const size_t at = (lo - 1) * 3;
  return index < runs[at + 1] ? int(at) : -1;
}

// The triple's indexes hold for this object's own snapshot, so the id is looked up there and the
// ids from start up to, but not including, end are copied out.
std::optional<std::vector<std::string>> BurstRuns::framesOf(const std::string& id) const {
  if (!snapshot || !runs) return std::nullopt;
  const int index = snapshot->indexOf(id);
  if (index < 0) return std::nullopt;
  const int at = findRun(*runs, index);
  if (at < 0) return std::nullopt;
  const auto& ids = snapshot->ids();
  return std::vector<std::string>(ids.begin() + (*runs)[size_t(at)], ids.begin() + (*runs)[size_t(at) + 1]);
}

std::optional<std::string> BurstRuns::pickOf(const std::string& id) const {
  if (!snapshot || !runs) return std::nullopt;
  const int index = snapshot->indexOf(id);
  if (index < 0) return std::nullopt;
  const int at = findRun(*runs, index);
  if (at < 0) return std::nullopt;
  return snapshot->ids()[size_t((*runs)[size_t(at) + 2])];
}

std::vector<std::string> BurstRuns::frameIds() const {
  std::vector<std::string> out;
  if (!snapshot || !runs) return out;
  const auto& ids = snapshot->ids();
  // Testing t + 2 keeps the three reads inside the array and makes an empty array yield nothing.
  for (size_t t = 0; t + 2 < runs->size(); t += 3)
    for (int32_t i = (*runs)[t]; i < (*runs)[t + 1]; ++i)
      out.push_back(ids[size_t(i)]);
  return out;
}

int sectionOfIndex(const std::vector<DaySection>& sections, int index) {
  auto it = std::upper_bound(sections.begin(), sections.end(), index,
                             [](int value, const DaySection& section) { return value < section.start; });
  // upper_bound gives the first section that starts after the index, and the one before it is the
  // answer. With starts 0, 5 and 9, index 6 gives 1 and index 9 gives 2. The section's count is
  // not consulted, so an index past the last section still maps to that section.
  return int(it - sections.begin()) - 1;
}

CandidateScan::CandidateScan(TimelineSnapshot::Ptr snapshot, Clock clock)
    : snapshot_(std::move(snapshot)), clock_(std::move(clock)) {}

// Section and position live in the object, so a call continues where the last one paused. Position
// -1 means the section has not been entered yet; the outer loop sets it on every move to the next
// section.
bool CandidateScan::resume() {
  const auto& sections = snapshot_->sections();
  const auto& entries = snapshot_->entries();
  const auto started = clock_();
  for (; section_ < sections.size(); ++section_, position_ = -1) {
    const DaySection& section = sections[section_];
    if (position_ < 0) position_ = section.start;
    for (; position_ < section.start + section.count; ++position_) {
      // Time counts from the start of this call, so a resumed scan meets the same multiple of
      // 1,024 with a fresh slice and can go on. The test comes before the entry is examined, so a
      // pause neither skips an entry nor adds one twice.
      if (position_ % kScanStride == 0 && position_ > 0 && clock_() - started >= kScanSlice) return false;
      const bool candidate = entries.whole() ? burstNeighbourWithin3s(*entries.whole(), section, position_)
                                             : burstNeighbourWithin3s(entries, section, position_);
      if (candidate) candidates_.push_back({position_, int(section_)});
    }
  }
  return true;
}

bool mergeLinked(const BurstFacts* a, const BurstFacts* b) {
  if (!a || !b) return false;
  // The marks are compared in both directions because either photo may be the merged result.
  // Failing that, marks (x, y) and (y, z) link through the shared frame y.
  if (containsId(a->mergedFrom, b->id) || containsId(b->mergedFrom, a->id)) return true;
  for (const auto& frame : b->mergedFrom)
    if (containsId(a->mergedFrom, frame)) return true;
  return false;
}

int clampedRating(int64_t rating) {
  return int(std::clamp<int64_t>(rating, 0, 255));
}

// Joins each candidate's timeline entry with its cached facts. A candidate without facts keeps the
// zeros set here and an empty name, so its slot still exists in every array.
PackedFrames PackedFrames::pack(const TimelineSnapshot& snapshot,
                                const std::vector<BurstCandidate>& candidates, const BurstFactsMap& facts) {
  const size_t n = candidates.size();
  PackedFrames p;
  p.entry.resize(n);
  p.section.resize(n);
  p.time.resize(n);
  p.grays.assign(n * 256, 0);
  p.hasGray.assign(n, 0);
  p.width.assign(n, 0);
  p.height.assign(n, 0);
  p.size.assign(n, 0);
  p.favourite.assign(n, 0);
  p.rating.assign(n, 0);
  p.merged.assign(n, 0);
  p.linked.assign(n, 0);
  const auto& entries = snapshot.entries();
  const BurstFacts* before = nullptr;
  for (size_t i = 0; i < n; ++i) {
    const BurstCandidate& c = candidates[i];
    const TimelineEntry& entry = entries[size_t(c.entry)];
    auto found = facts.find(entry.id);
    const BurstFacts* own = found == facts.end() ? nullptr : &found->second;
    p.entry[i] = c.entry;
    p.section[i] = c.section;
    p.time[i] = entry.captureMs;
    p.favourite[i] = entry.favorite ? 1 : 0;
    // A link joins direct neighbours in one section. For candidates at entries 4, 5 and 9, the
    // second may be linked to the first, but the third cannot be linked because of the gap.
    p.linked[i] = i > 0 && c.entry == candidates[i - 1].entry + 1 && c.section == candidates[i - 1].section &&
                          mergeLinked(before, own)
                      ? 1
                      : 0;
    // The separator goes in even when this candidate has no name, so the parts keep step with the
    // slots. Names "a", none, "b" become "a", two separators, "b".
    if (i > 0) p.names.push_back('\0');
    if (own) {
      p.merged[i] = own->mergedFrom.empty() ? 0 : 1;
      if (own->fileName) p.names += *own->fileName;
      // A print of any other length counts as none. The flag is needed because a missing print and
      // an all-black one are both 256 zeros.
      if (own->gray.size() == 256) {
        std::copy(own->gray.begin(), own->gray.end(), p.grays.begin() + long(i * 256));
        p.hasGray[i] = 1;
      }
      // The facts are clamped as 64-bit values before they are narrowed, so a negative becomes 0
      // and a huge value stops at INT32_MAX instead of wrapping.
      p.width[i] = int32_t(std::clamp<int64_t>(own->width, 0, INT32_MAX));
      p.height[i] = int32_t(std::clamp<int64_t>(own->height, 0, INT32_MAX));
      p.size[i] = own->sizeBytes;
      p.rating[i] = uint8_t(clampedRating(own->rating));
    }
    before = own;
  }
  return p;
}

// Reads nothing but its own arrays, with no database, cache or snapshot, which is what lets it run
// on another thread.
std::vector<int32_t> PackedFrames::runs() const {
  const size_t n = count();
  std::vector<std::string_view> parts;
  parts.reserve(n);
  std::string_view rest = names;
  for (size_t i = 0; i < n; ++i) {
    const size_t cut = rest.find('\0');
    // For the last name no separator is found, and substr with npos takes everything that is left.
    // After that the rest is empty, so further parts come out empty.
    parts.push_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  BurstFrames frames;
  std::vector<int> positions;
  frames.reserve(n + n / 4);
  positions.reserve(n + n / 4);
  for (size_t i = 0; i < n; ++i) {
    // A gap in the entry indexes becomes an empty frame, so that a run cannot span entries that
    // were not candidates. The -1 pushed beside it keeps frames and positions the same length, as
    // mapRuns requires.
    if (i > 0 && entry[i] != entry[i - 1] + 1) {
      frames.emplace_back(std::nullopt);
      positions.push_back(-1);
    }
    BurstFrame f;
    f.captureMs = time[i];
    f.section = section[i];
    if (hasGray[i]) f.gray = ByteView(grays).subspan(i * 256, 256);
    f.width = width[i];
    f.height = height[i];
    f.sizeBytes = size[i];
    // An empty part stays an unset name, so the frame does not carry an empty string as its file
    // name.
    if (!parts[i].empty()) f.fileName = std::string(parts[i]);
    f.favorite = favourite[i] != 0;
    f.rating = rating[i];
    f.merged = merged[i] != 0;
    f.linked = linked[i] != 0;
    frames.emplace_back(std::move(f));
    positions.push_back(entry[i]);
  }
  std::vector<int32_t> out;
  mapRuns(frames, positions, out);
  return out;
}

void BurstFinder::loadFacts(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // Rounds up to whole slices: one id more than a full slice counts as two queries.
  factQueries_ += int((ids.size() + kBurstFactsSlice - 1) / kBurstFactsSlice);
  // Only the facts just read can change which photos are merged (an id not read keeps its facts): each is
  // checked as it goes in, and the set is copied only when one changed.
  std::shared_ptr<std::unordered_set<std::string>> changed;
  loadBurstFacts(db_, ids, facts_, true, [&](const BurstFacts& facts) {
    const bool isMerged = !facts.mergedFrom.empty();
    // Compares against the current set, so a fact whose merge state stayed the same causes no
    // copy.
    if (isMerged == (merged_->count(facts.id) > 0)) return;
    if (!changed) changed = std::make_shared<std::unordered_set<std::string>>(*merged_);
    if (isMerged)
      changed->insert(facts.id);
    else
      changed->erase(facts.id);
    // Replaces the finder's set with the copy. Results handed out earlier hold the old set and do
    // not see the change.
    merged_ = changed;
  });
}

void BurstFinder::prepareFacts(const std::vector<BurstCandidate>& candidates,
                               const TimelineSnapshot& snapshot, bool force) {
  const auto& entries = snapshot.entries();
  BurstFactsMap kept;
  kept.reserve(candidates.size());
  auto merged = std::make_shared<std::unordered_set<std::string>>();
  std::vector<std::string> missing;
  for (const BurstCandidate& c : candidates) {
    const std::string& id = entries[size_t(c.entry)].id;
    auto found = facts_.find(id);
    // With force, an entry cached without a print is treated as missing and read again; without
    // force it is reused as it is.
    if (found != facts_.end() && !(force && found->second.gray.empty())) {
      if (!found->second.mergedFrom.empty()) merged->insert(id);
      // Facts are moved out of the old cache, which is thrown away below. That drops the facts of
      // photos that are no longer candidates.
      kept.insert_or_assign(id, std::move(found->second));
    } else {
      missing.push_back(id);
    }
  }
  // The new cache and merged set must be in place before loadFacts, which adds the missing facts
  // to the one and updates the other.
  facts_ = std::move(kept);
  merged_ = std::move(merged);
  loadFacts(missing);
}

// Does not store the result as the last runs; update does that.
BurstRuns BurstFinder::computeAll(const TimelineSnapshot::Ptr& snapshot, bool force, const Split& split) {
  CandidateScan scan(snapshot);
  // Pauses are ignored here: the scan is resumed at once until it has covered the snapshot, so
  // this call blocks for the whole scan.
  while (!scan.resume()) {
  }
  auto candidates = scan.take();
  // Must come before packing, which reads the cache, and before mergedIds below, which returns the
  // set this step rebuilds.
  prepareFacts(candidates, *snapshot, force);
  const PackedFrames packed = PackedFrames::pack(*snapshot, candidates, facts_);
  auto triples = split ? split(packed) : packed.runs();
  return BurstRuns{snapshot, sharedTriples(std::move(triples)), mergedIds()};
}

// Builds one frame from the snapshot and the cache. Without cached facts, the fields that come
// from them keep their defaults. The section is not set: sectionRuns passes frames of a single
// section.
BurstFrame BurstFinder::frameAt(const TimelineSnapshot& snapshot, int index, bool withGray,
                                bool linked) const {
  const TimelineEntry& entry = snapshot.entries()[size_t(index)];
  BurstFrame f;
  f.id = entry.id;
  f.captureMs = entry.captureMs;
  f.favorite = entry.favorite;
  f.linked = linked;
  if (auto found = facts_.find(entry.id); found != facts_.end()) {
    const BurstFacts& facts = found->second;
    if (withGray && facts.gray.size() == 256) f.gray = facts.gray;
    f.width = facts.width;
    f.height = facts.height;
    f.sizeBytes = facts.sizeBytes;
    f.fileName = facts.fileName;
    f.rating = clampedRating(facts.rating);
    f.merged = !facts.mergedFrom.empty();
  }
  return f;
}

RunTriples BurstFinder::repick(const TimelineSnapshot& snapshot, const RunTriples& runs,
                               const std::vector<int>& entries) {
  // Copy on write: the array is duplicated at the first cover that really changes. If none does,
  // the caller gets its own pointer back and can tell that nothing moved.
  std::shared_ptr<std::vector<int32_t>> copy;
  for (int index : entries) {
    // Once a copy exists it is the one read, so a second entry of the same run sees the new cover
    // and does not write it again.
    const auto& current = copy ? *copy : *runs;
    const int at = findRun(current, index);
    if (at < 0) continue;
    const int start = current[size_t(at)];
    const int end = current[size_t(at) + 1];
    std::vector<BurstFrame> frames;
    for (int i = start; i < end; ++i)
      frames.push_back(frameAt(snapshot, i, false));
    // The best frame comes back as an offset into the run, so the run's start is added. In run 8
    // to 11, offset 2 means entry 10.
    const int cover = start + bestBurstFrame(std::span<const BurstFrame>(frames)).first;
    if (cover == current[size_t(at) + 2]) continue;
    if (!copy) copy = std::make_shared<std::vector<int32_t>>(*runs);
    (*copy)[size_t(at) + 2] = cover;
  }
  return copy ? RunTriples(copy) : runs;
}

std::optional<BurstRuns> BurstFinder::applyRatings(const std::unordered_map<std::string, int64_t>& ratings) {
  if (!last_) return std::nullopt;
  std::vector<int> indexes;
  for (const auto& [id, rating] : ratings) {
    auto found = facts_.find(id);
    // Ratings for photos outside the cache are dropped, and equal ones skipped, so a repeated
    // notification causes no new result.
    if (found == facts_.end() || found->second.rating == rating) continue;
    found->second = found->second.withRating(rating);
    // The rating is in the cache by now, even when the last snapshot does not hold the photo; such
    // a photo just adds no index to re-pick.
    if (int index = last_->snapshot->indexOf(id); index >= 0) indexes.push_back(index);
  }
  if (indexes.empty()) return std::nullopt;
  // The map yields ids in no set order; sorting lets the runs be visited from front to back.
  std::sort(indexes.begin(), indexes.end());
  last_ = BurstRuns{last_->snapshot, repick(*last_->snapshot, last_->runs, indexes), last_->merged};
  return last_;
}

namespace {

// Whether the list holds the entry's id among its entries of the same capture time. Lists come newest
// first; one that is not finds less, and an id then seen removed and added again reads as a move.
template <class Rows>
bool holdsAt(const Rows& list, const TimelineEntry& entry) {
  // The order matches a list sorted newest first, so lower_bound stops at the first entry that is
  // not newer than the given time.
  auto newer = [](const TimelineEntry& e, int64_t ms) { return e.captureMs > ms; };
  for (auto it = std::lower_bound(list.begin(), list.end(), entry.captureMs, newer);
       it != list.end() && it->captureMs == entry.captureMs; ++it)
    if (it->id == entry.id) return true;
  return false;
}

// The walk of changedSections over two lists of rows; plain vectors when both snapshots hold one, so the
// million steps of a patch index memory directly.
template <class Rows>
std::optional<std::set<int>> changedRows(const Rows& a, const Rows& b,
                                         const std::vector<DaySection>& sections, IndexShift* shift,
                                         size_t limit) {
  // Lists whose lengths differ by more than the limit need more single steps than it allows, so
  // the walk can be refused before it starts.
  const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return std::nullopt;
  // The walk moves i through the earlier list and j through the later one, and collects section
  // numbers of the later snapshot. When it gives up, the shift may be partly filled and must not
  // be used.
  std::set<int> touched;
  auto touch = [&](size_t index) {
    if (index < b.size()) touched.insert(sectionOfIndex(sections, int(index)));
  };
  if (shift) *shift = IndexShift();
  // Together these hold at most one id per mismatch, so with a limit of 200 the pairwise
  // comparison after the walk makes at most 100 times 100 tests.
  std::vector<const FileId*> removed, added;
  size_t i = 0, j = 0, mismatches = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i].id == b[j].id) {
      // A stretch of equal ids keeps one shift: it is noted once, and the stretch walked with no other test.
      if (shift) shift->kept(int32_t(i), int32_t(j));
      const size_t stretch = std::min(a.size() - i, b.size() - j);
      size_t k = 1;
      if constexpr (std::is_same_v<Rows, std::vector<TimelineEntry>>) {
        // Two streams of rows from memory: asking for both ahead keeps them coming while ids are compared.
        constexpr size_t kAhead = 24;
        // The bound k + kAhead < stretch keeps the prefetched elements inside both vectors. The
        // plain loop below walks the remaining entries.
        for (; k + kAhead < stretch && a[i + k].id == b[j + k].id; ++k) {
          __builtin_prefetch(&a[i + k + kAhead]);
          __builtin_prefetch(&b[j + k + kAhead]);
        }
      }
      while (k < stretch && a[i + k].id == b[j + k].id)
        ++k;
      i += k;
      j += k;
      continue;
    }
    if (++mismatches > limit) return std::nullopt;
    if (i < a.size() && !holdsAt(b, a[i])) {
      removed.push_back(&a[i].id);
      if (shift) shift->removed(int32_t(i));
      // A removal leaves no entry in the later list to mark, so the entries on both sides of the
      // hole are touched. They may lie in different sections, and either may have lost the
      // neighbour that made it a candidate.
      if (j > 0) touch(j - 1);
      touch(j);
      ++i;
    } else if (j < b.size() && !holdsAt(a, b[j])) {
      added.push_back(&b[j].id);
      touch(j);
      ++j;
    } else {
      return std::nullopt;  // an id in both lists at another place: a move
    }
  }
  // A photo whose time changed leaves one place and turns up at another: a move as well.
  for (const FileId* gone : removed)
    for (const FileId* come : added)
      if (*gone == *come) return std::nullopt;
  // sectionOfIndex gives -1 for an entry before the first section; there is no such section to
  // recompute.
  touched.erase(-1);
  if (shift) shift->setSize(int32_t(a.size()));
  return touched;
}

}  // namespace

int32_t IndexShift::operator()(int32_t index) const {
  // removed_ must be ascending for this search, which holds because the walk records positions in
  // order.
  if (index < 0 || index >= size_ || std::binary_search(removed_.begin(), removed_.end(), index)) return -1;
  // Finds the last step that begins at or before the index. If A B C D became X A B D, the steps
  // are (0, +1) and (3, 0) with 2 removed: 1 maps to 2, 2 to -1 and 3 to 3.
  auto after = std::upper_bound(steps_.begin(), steps_.end(), index,
                                [](int32_t value, const auto& step) { return value < step.first; });
  if (after == steps_.begin()) return -1;
  return index + std::prev(after)->second;
}

void IndexShift::kept(int32_t from, int32_t to) {
  // A step is added when the shift differs from the last one. One removal followed by one
  // insertion leaves the shift as it was, so no step is added and only removed_ tells of the lost
  // position.
  if (steps_.empty() || steps_.back().second != to - from) steps_.emplace_back(from, to - from);
}

void IndexShift::removed(int32_t from) {
  removed_.push_back(from);
}

std::optional<std::set<int>> BurstFinder::changedSections(const TimelineSnapshot& before,
                                                          const TimelineSnapshot& after, IndexShift* shift) {
  const auto& a = before.entries();
  const auto& b = after.entries();
  // The direct walk needs a plain vector on both sides, since one template type serves both lists;
  // otherwise both go through the general entry lists.
  if (a.whole() && b.whole())
    return changedRows(*a.whole(), *b.whole(), after.sections(), shift, kPatchLimit);
  return changedRows(a, b, after.sections(), shift, kPatchLimit);
}

// The same scan, facts and split as a full computation, for one section and on the calling thread.
// Its indexes are those of the whole snapshot, so the triples can be merged with kept ones.
std::vector<int32_t> BurstFinder::sectionRuns(const TimelineSnapshot& snapshot, int sectionIndex) {
  const DaySection& section = snapshot.sections()[size_t(sectionIndex)];
  const auto& entries = snapshot.entries();
  std::vector<int> candidates;
  for (int p = section.start; p < section.start + section.count; ++p)
    if (burstNeighbourWithin3s(entries, section, p)) candidates.push_back(p);
  std::vector<std::string> missing;
  for (int p : candidates) {
    auto found = facts_.find(entries[size_t(p)].id);
    // Unlike prepareFacts without force, this also reads again the facts that have no print yet.
    if (found == facts_.end() || found->second.gray.empty()) missing.push_back(entries[size_t(p)].id);
  }
  loadFacts(missing);
  BurstFrames frames;
  std::vector<int> positions;
  const BurstFacts* before = nullptr;
  for (size_t k = 0; k < candidates.size(); ++k) {
    const int p = candidates[k];
    auto found = facts_.find(entries[size_t(p)].id);
    const BurstFacts* own = found == facts_.end() ? nullptr : &found->second;
    const bool adjacent = k > 0 && p == candidates[k - 1] + 1;
    if (k > 0 && !adjacent) {
      frames.emplace_back(std::nullopt);
      positions.push_back(-1);
    }
    // The link is tested for adjacent entries alone, as in PackedFrames::pack, so both paths give
    // the splitter the same links.
    frames.emplace_back(frameAt(snapshot, p, true, adjacent && mergeLinked(before, own)));
    positions.push_back(p);
    before = own;
  }
  std::vector<int32_t> out;
  mapRuns(frames, positions, out);
  return out;
}

std::vector<int32_t> BurstFinder::sectionsRuns(const BurstRuns& last, const TimelineSnapshot& snapshot,
                                               const std::set<int>& touched, const IndexShift* shift) {
  const bool sameIds = !shift;
  auto moved = [&](int32_t index) { return (*shift)(index); };
  const auto& sections = snapshot.sections();
  std::vector<std::array<int32_t, 3>> triples;
  const auto& runs = *last.runs;
  triples.reserve(runs.size() / 3 + 16);
  int section = -1;
  for (size_t t = 0; t + 2 < runs.size(); t += 3) {
    int32_t start = runs[t], end = runs[t + 1], cover = runs[t + 2];
    if (!sameIds) {
      const int newStart = moved(start);
      const int newLast = moved(end - 1);
      const int newCover = moved(cover);
      // A run survives if its ends and cover still exist and its length is unchanged. Run 10 to 13
      // with one entry removed before it becomes 9 to 12; with one inserted inside, the ends lie 3
      // apart instead of 2 and the run is dropped.
      if (newStart < 0 || newCover < 0 || newLast < 0 || newLast - newStart != end - 1 - start) continue;
      start = newStart;
      end = newLast + 1;
      cover = newCover;
    }
    // Kept runs come in ascending order: the section moves forward with them instead of being searched.
    if (section + 1 < int(sections.size()) && start >= sections[size_t(section) + 1].start)
      section = sectionOfIndex(sections, start);
    else if (section >= 0 && start < sections[size_t(section)].start)
      section = sectionOfIndex(sections, start);
    // Runs of touched sections are left out because sectionRuns produces them anew below; keeping
    // them would list them twice.
    if (touched.count(section)) continue;
    triples.push_back({start, end, cover});
  }
  // Marks where the kept triples end and the fresh ones begin, for the merge below.
  const auto kept = triples.size();
  // The set yields sections in ascending order, so the fresh triples normally come out ascending
  // as well.
  for (int touchedSection : touched) {
    auto fresh = sectionRuns(snapshot, touchedSection);
    for (size_t t = 0; t + 2 < fresh.size(); t += 3)
      triples.push_back({fresh[t], fresh[t + 1], fresh[t + 2]});
  }
  // Two ascending lists, the kept runs and the fresh ones, make one.
  if (std::is_sorted(triples.begin(), triples.begin() + long(kept)) &&
      std::is_sorted(triples.begin() + long(kept), triples.end()))
    std::inplace_merge(triples.begin(), triples.begin() + long(kept), triples.end());
  else
    std::sort(triples.begin(), triples.end());
  std::vector<int32_t> out;
  out.reserve(triples.size() * 3);
  for (const auto& t : triples)
    out.insert(out.end(), t.begin(), t.end());
  return out;
}

// Returns a result without storing it, though facts read for touched sections stay in the cache.
// It removes no facts itself; that happens in prepareFacts.
std::optional<BurstRuns> BurstFinder::patch(const BurstRuns& last, const TimelineSnapshot::Ptr& snapshot) {
  if (snapshot == last.snapshot) return last;
  std::set<int> touched;
  std::vector<int> repicks;
  std::optional<IndexShift> shift;
  const auto& sections = snapshot->sections();
  // With shared ids each index means the same photo in both snapshots, so rows are compared place
  // by place and no shift is needed.
  if (last.snapshot->sharesIdsWith(*snapshot)) {
    const auto& before = last.snapshot->entries();
    const auto& after = snapshot->entries();
    if (!before.sharesRowsWith(after))
      for (size_t i = 0; i < after.size(); ++i) {
        const TimelineEntry& a = before[i];
        const TimelineEntry& b = after[i];
        if (a.captureMs == b.captureMs && isBurstCandidate(a) == isBurstCandidate(b)) {
          // A changed favourite cannot alter who neighbours whom in time, so the run's bounds
          // stand and its cover alone is chosen again.
          if (a.favorite != b.favorite) repicks.push_back(int(i));
        } else if (!(a == b)) {
          touched.insert(sectionOfIndex(sections, int(i)));
        }
      }
    touched.erase(-1);
  } else {
    shift.emplace();
    auto changed = changedSections(*last.snapshot, *snapshot, &*shift);
    // Too many changes or a move: the empty result makes update fall back to computeAll.
    if (!changed) return std::nullopt;
    touched = std::move(*changed);
  }
  RunTriples triples = touched.empty()
                           ? last.runs
                           : sharedTriples(sectionsRuns(last, *snapshot, touched, shift ? &*shift : nullptr));
  // Runs after the triples are rebuilt, because the collected indexes belong to the new snapshot.
  // Only the branch with shared ids collects them.
  if (!repicks.empty()) triples = repick(*snapshot, triples, repicks);
  return BurstRuns{snapshot, triples, touched.empty() ? last.merged : mergedIds()};
}

BurstRuns BurstFinder::update(const TimelineSnapshot::Ptr& snapshot, bool force, const Split& split) {
  // With force the patch is skipped, so the whole snapshot is scanned and facts without a print
  // are read again.
  if (!force && last_)
    if (auto patched = patch(*last_, snapshot)) {
      last_ = *patched;
      return *patched;
    }
  last_ = computeAll(snapshot, force, split);
  return *last_;
}

}  // namespace ombrel::bursts
