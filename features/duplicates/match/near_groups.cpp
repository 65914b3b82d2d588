#include "features/duplicates/match/near_groups.h"

#include <algorithm>
#include <cstdint>

#include "core_base/src/utf16.h"
#include "features/duplicates/prints/near_print.h"

namespace ombrel::duplicates {

namespace {

constexpr double kFlatBelow = 6.0;
constexpr int kBands = 6;

constexpr int bandStart(int j) {
  return 64 * j / kBands;
}

uint32_t bandValue(int64_t hash, int j) {
  const int from = bandStart(j), to = bandStart(j + 1);
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) >> from) & ((uint64_t{1} << (to - from)) - 1));
}

// One entry of a band's index: the band's bits of a hash, its position, and the whole hash.
struct BandEntry {
  uint32_t value;
  int32_t position;
  uint64_t hash;
};

// Runs of one band value longer than this are not compared pair by pair: many photos with one hash (skies
// and walls print alike) would make the pairs outgrow memory. Their anchors scan them instead.
constexpr size_t kPairedRun = 1024;

// The long runs of one band: their positions and hashes in order, and for every position in one where it
// stands and where its run ends.
struct LongRuns {
  std::vector<int32_t> positions;
  std::vector<uint64_t> hashes;
  std::vector<int32_t> self;  // -1 for a position in no long run
  std::vector<int32_t> end;
};

// What the grouping compares: every pair of positions (earlier, later) in a short run of some band whose
// hashes are at most 5 bits apart, without repeats and ordered by the earlier position, and the long runs.
// Two hashes at most 5 bits apart agree on at least one of the six bands, so no pair the pairwise test can
// pass is missed. A short run is compared within itself while it sits in the cache, rather than looked up
// once per anchor.
struct Candidates {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<LongRuns> longRuns;
};

template <class Entry>
inline void comparePairs(const Entry* begin, const Entry* end,
                         std::vector<std::pair<int32_t, int32_t>>& pairs) {
  for (const Entry* a = begin; a + 1 < end; ++a) {
    const uint64_t hash = a->hash;
    for (const Entry* b = a + 1; b < end; ++b)
      if (__builtin_popcountll(hash ^ b->hash) <= 5) pairs.emplace_back(a->position, b->position);
  }
}

// The processor's own bit count where it has one: the comparisons within runs are most of the grouping's
// work.
__attribute__((target("popcnt"))) void comparePairsCounted(const BandEntry* begin, const BandEntry* end,
                                                           std::vector<std::pair<int32_t, int32_t>>& pairs) {
  comparePairs(begin, end, pairs);
}

void pairsInRun(const BandEntry* begin, const BandEntry* end,
                std::vector<std::pair<int32_t, int32_t>>& pairs) {
  static const bool counted = __builtin_cpu_supports("popcnt");
  if (counted)
    comparePairsCounted(begin, end, pairs);
  else
    comparePairs(begin, end, pairs);
}

Candidates candidatesOf(const std::vector<const NearInput*>& sorted) {
  const size_t n = sorted.size();
  Candidates out;
  std::vector<BandEntry> entries(n);
  std::vector<int32_t> starts;
  for (int j = 0; j < kBands; ++j) {
    // A band holds at most 11 bits: entries are placed by counting, in band value then position order,
    // without a comparison sort.
    starts.assign((size_t{1} << (bandStart(j + 1) - bandStart(j))) + 1, 0);
    for (size_t p = 0; p < n; ++p)
      ++starts[bandValue(sorted[p]->dhash, j) + 1];
    for (size_t v = 1; v < starts.size(); ++v)
      starts[v] += starts[v - 1];
    for (size_t p = 0; p < n; ++p) {
      const uint32_t value = bandValue(sorted[p]->dhash, j);
      entries[static_cast<size_t>(starts[value]++)] = {value, static_cast<int32_t>(p),
                                                       static_cast<uint64_t>(sorted[p]->dhash)};
    }
    LongRuns* longRuns = nullptr;
    for (size_t begin = 0; begin < n;) {
      size_t end = begin + 1;
      while (end < n && entries[end].value == entries[begin].value)
        ++end;
      if (end - begin > kPairedRun) {
        if (!longRuns) {
          longRuns = &out.longRuns.emplace_back();
          longRuns->self.assign(n, -1);
          longRuns->end.assign(n, 0);
        }
        const auto runEnd = static_cast<int32_t>(longRuns->positions.size() + (end - begin));
        for (size_t k = begin; k < end; ++k) {
          const auto p = static_cast<size_t>(entries[k].position);
          longRuns->self[p] = static_cast<int32_t>(longRuns->positions.size());
          longRuns->end[p] = runEnd;
          longRuns->positions.push_back(entries[k].position);
          longRuns->hashes.push_back(entries[k].hash);
        }
      } else {
        pairsInRun(entries.data() + begin, entries.data() + end, out.pairs);
      }
      begin = end;
    }
  }
  std::sort(out.pairs.begin(), out.pairs.end());
  out.pairs.erase(std::unique(out.pairs.begin(), out.pairs.end()), out.pairs.end());
  return out;
}

// The best-file order (compareNearBest) with each input's keys read once, not at every comparison.
void sortBestFirst(std::vector<const NearInput*>& inputs) {
  struct Keyed {
    int64_t pixels;
    int64_t sizeBytes;
    int64_t captureMs;
    bool weak;
    const NearInput* input;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(inputs.size());
  for (const NearInput* input : inputs)
    keyed.push_back(
        {input->pixels(), input->sizeBytes, input->captureMs.value_or(0), hasWeakDate(*input), input});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.pixels != b.pixels) return a.pixels > b.pixels;
    if (a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes;
    if (a.weak != b.weak) return !a.weak;
    if (a.captureMs != b.captureMs) return a.captureMs < b.captureMs;
    return compareUtf16(a.input->id, b.input->id) < 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i)
    inputs[i] = keyed[i].input;
}

}  // namespace

std::string NearGroup::key() const {
  std::string key = set == NearSet::burst ? "burst:" : "";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) key += '|';
    key += files[i].id;
  }
  return key;
}

std::vector<NearGroup> nearGroupsOf(const std::vector<NearInput>& inputs, const PairKeys& dismissed) {
  std::vector<const NearInput*> sorted;
  sorted.reserve(inputs.size());
  for (const auto& input : inputs)
    if (!input.gray.empty() && greyStdDev(input.gray) >= kFlatBelow) sorted.push_back(&input);
  sortBestFirst(sorted);
  const size_t n = sorted.size();

  const Candidates candidates = candidatesOf(sorted);
  const auto& pairs = candidates.pairs;

  std::vector<uint8_t> taken(n, 0);
  // The anchor that last tested a position: one reached through several bands is tested once.
  std::vector<int32_t> lastAnchor(n, -2);
  std::vector<NearGroup> groups;
  std::vector<int32_t> members;
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    // The pairs of earlier anchors are behind.
    const size_t from = next;
    while (next < pairs.size() && pairs[next].first == static_cast<int32_t>(i))
      ++next;
    if (taken[i]) continue;
    members.clear();
    const NearInput& anchor = *sorted[i];
    const auto anchorId = static_cast<int32_t>(i);
    auto consider = [&](size_t d) {
      if (taken[d] || lastAnchor[d] == anchorId) return;
      lastAnchor[d] = anchorId;
      if (!nearInputDistance(anchor, *sorted[d])) return;
      if (!dismissed.empty() && dismissed.count(pairKey(anchor.id, sorted[d]->id))) return;
      taken[d] = 1;
      members.push_back(static_cast<int32_t>(d));
    };
    for (size_t k = from; k < next; ++k)
      consider(static_cast<size_t>(pairs[k].second));
    const auto anchorHash = static_cast<uint64_t>(anchor.dhash);
    for (const auto& runs : candidates.longRuns) {
      const int32_t self = runs.self[i];
      if (self < 0) continue;
      // A run lists its positions in order: those after the anchor's are after its own place.
      for (auto k = static_cast<size_t>(self) + 1; k < static_cast<size_t>(runs.end[i]); ++k)
        if (__builtin_popcountll(anchorHash ^ runs.hashes[k]) <= 5)
          consider(static_cast<size_t>(runs.positions[k]));
    }
    if (members.empty()) continue;
    // Positions follow the best-file order, and every member comes after its anchor.
    std::sort(members.begin(), members.end());
    NearGroup group;
    group.files.reserve(members.size() + 1);
    group.files.push_back(anchor);
    for (int32_t d : members)
      group.files.push_back(*sorted[static_cast<size_t>(d)]);
    group.set = nearSetOf(group.files);
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const NearGroup& a, const NearGroup& b) {
    return a.files.front().captureMs.value_or(0) > b.files.front().captureMs.value_or(0);
  });
  return groups;
}

}  // namespace ombrel::duplicates
