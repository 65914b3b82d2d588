#include "features/duplicates/match/near_groups.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

// For one band: the positions ordered by the band's value, then by position, and for every position where
// the run of its value begins and ends in that order. Two hashes at most 5 bits apart agree on one band.
struct Band {
  std::vector<int32_t> positions;
  std::vector<int32_t> runBegin;
  std::vector<int32_t> runEnd;
};

Band bandOf(const std::vector<const NearInput*>& sorted, int j) {
  const size_t n = sorted.size();
  std::vector<std::pair<uint32_t, int32_t>> entries(n);
  for (size_t p = 0; p < n; ++p)
    entries[p] = {bandValue(sorted[p]->dhash, j), static_cast<int32_t>(p)};
  std::sort(entries.begin(), entries.end());
  Band band;
  band.positions.resize(n);
  band.runBegin.resize(n);
  band.runEnd.resize(n);
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n && entries[end].first == entries[begin].first)
      ++end;
    for (size_t k = begin; k < end; ++k) {
      const int32_t p = entries[k].second;
      band.positions[k] = p;
      band.runBegin[static_cast<size_t>(p)] = static_cast<int32_t>(begin);
      band.runEnd[static_cast<size_t>(p)] = static_cast<int32_t>(end);
    }
    begin = end;
  }
  return band;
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
  std::sort(sorted.begin(), sorted.end(),
            [](const NearInput* a, const NearInput* b) { return compareNearBest(*a, *b) < 0; });
  const size_t n = sorted.size();

  std::array<Band, kBands> bands;
  for (int j = 0; j < kBands; ++j)
    bands[static_cast<size_t>(j)] = bandOf(sorted, j);

  std::vector<uint8_t> taken(n, 0);
  std::vector<int32_t> lastAnchor(n, -2);
  std::vector<NearGroup> groups;
  std::vector<int32_t> members;
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    members.clear();
    const NearInput& anchor = *sorted[i];
    for (const Band& band : bands) {
      const int32_t end = band.runEnd[i];
      for (int32_t k = band.runBegin[i]; k < end; ++k) {
        const auto d = static_cast<size_t>(band.positions[static_cast<size_t>(k)]);
        if (d <= i || taken[d] || lastAnchor[d] == static_cast<int32_t>(i)) continue;
        lastAnchor[d] = static_cast<int32_t>(i);
        if (!nearInputDistance(anchor, *sorted[d])) continue;
        if (!dismissed.empty() && dismissed.count(pairKey(anchor.id, sorted[d]->id))) continue;
        taken[d] = 1;
        members.push_back(static_cast<int32_t>(d));
      }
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
