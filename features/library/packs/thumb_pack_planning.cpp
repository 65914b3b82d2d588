/*
 * Decides which files share a pack, as pure computation on lists without touching store or
 * database. New files are split by local year, then by month where a year is too large, joined
 * until a batch reaches the minimum, and cut by bytes. Merging works on existing packs instead,
 * choosing small ones of the same year that fit together within the same file and byte limits.
 * Both sort their results newest first with the same ordering.
 */
#include "features/library/packs/thumb_pack_planning.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace ombrel::library {

namespace {

// A missing time counts as 0 and so sorts after later times; equal times fall back to the file id,
// which keeps the order the same from run to run.
template <class T>
bool gridBefore(const T& a, const T& b) {
  int64_t at = a.captureMs.value_or(0);
  int64_t bt = b.captureMs.value_or(0);
  if (at != bt) return at > bt;
  return a.fileId < b.fileId;
}

template <class T>
void sortGrid(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), gridBefore<T>);
}

int64_t estimate(const PackCandidate& candidate) {
  return candidate.thumbSBytes > 0 ? candidate.thumbSBytes : kUnknownThumbBytes;
}

using Unit = std::vector<PackCandidate>;

// Cuts by count alone: 4,500 files give 2,000, 2,000 and 500.
std::vector<Unit> chunk(const std::vector<PackCandidate>& list) {
  std::vector<Unit> chunks;
  for (size_t i = 0; i < list.size(); i += kPackUnitFiles) {
    chunks.emplace_back(list.begin() + static_cast<ptrdiff_t>(i),
                        list.begin() + static_cast<ptrdiff_t>(std::min(list.size(), i + kPackUnitFiles)));
  }
  return chunks;
}

// The caller must pass files with a capture time, since it is dereferenced unchecked. Months are
// taken in calendar order and joined while they fit in 2,000 files: months of 900, 800 and 700
// give units of 1,700 and 700.
std::vector<Unit> splitByMonth(const std::vector<PackCandidate>& year) {
  std::map<int, Unit> months;
  for (const auto& candidate : year) {
    months[localCaptureMonth(*candidate.captureMs, candidate.tzOffsetMin).month].push_back(candidate);
  }
  std::vector<Unit> units;
  Unit open;
  for (auto& [month, list] : months) {
    if (list.size() > kPackUnitFiles) {
      // The months collected so far are closed first, so units stay in calendar order around the
      // oversized month.
      if (!open.empty()) units.push_back(std::move(open));
      open.clear();
      sortGrid(list);
      for (auto& piece : chunk(list))
        units.push_back(std::move(piece));
      continue;
    }
    if (open.size() + list.size() > kPackUnitFiles && !open.empty()) {
      units.push_back(std::move(open));
      open.clear();
    }
    open.insert(open.end(), list.begin(), list.end());
  }
  if (!open.empty()) units.push_back(std::move(open));
  return units;
}

}  // namespace

// Without an offset the time is read as UTC. With an offset of 60, 23:30 UTC on 31 December falls
// in January of the next year. Flooring, unlike truncation, also puts times before 1970 on the
// right day.
CaptureMonth localCaptureMonth(int64_t captureMs, std::optional<int> tzOffsetMin) {
  using namespace std::chrono;
  sys_time<milliseconds> local{milliseconds(captureMs + int64_t{tzOffsetMin.value_or(0)} * 60'000)};
  year_month_day date{floor<days>(local)};
  return CaptureMonth{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month()))};
}

std::vector<std::vector<PackCandidate>> splitByBytes(const std::vector<PackCandidate>& batch) {
  std::vector<Unit> pieces;
  Unit open;
  int64_t openBytes = 0;
  for (const auto& candidate : batch) {
    // The check for an open piece lets a single file above the limit form its own piece instead of
    // closing an empty one.
    if (!open.empty() && openBytes + estimate(candidate) > kPackMaxBytes) {
      pieces.push_back(std::move(open));
      open.clear();
      openBytes = 0;
    }
    open.push_back(candidate);
    openBytes += estimate(candidate);
  }
  if (!open.empty()) pieces.push_back(std::move(open));
  // A last piece under 100 files would be discarded by groupCandidates(), so it is joined with its
  // predecessor and cut again near half the bytes.
  if (pieces.size() >= 2 && pieces.back().size() < kPackMinFiles) {
    Unit joined = std::move(pieces[pieces.size() - 2]);
    joined.insert(joined.end(), pieces.back().begin(), pieces.back().end());
    pieces.resize(pieces.size() - 2);
    int64_t total = 0;
    for (const auto& candidate : joined)
      total += estimate(candidate);
    size_t cut = 1;
    int64_t run = estimate(joined[0]);
    // With sizes 40, 30, 20 and 10 the half is 50; adding 30 to 40 would pass it, so the cut falls
    // after the first file. Both sides keep at least one file.
    while (cut + 1 < joined.size() && run + estimate(joined[cut]) <= total / 2)
      run += estimate(joined[cut++]);
    pieces.emplace_back(joined.begin(), joined.begin() + static_cast<ptrdiff_t>(cut));
    pieces.emplace_back(joined.begin() + static_cast<ptrdiff_t>(cut), joined.end());
  }
  return pieces;
}

std::vector<std::vector<PackCandidate>> groupCandidates(std::vector<PackCandidate> candidates) {
  Unit undated;
  std::map<int, Unit> years;
  for (auto& candidate : candidates) {
    // A time of 0 is treated like a missing one, so the dated branch can dereference the time.
    if (candidate.captureMs.value_or(0) == 0) {
      undated.push_back(std::move(candidate));
    } else {
      int year = localCaptureMonth(*candidate.captureMs, candidate.tzOffsetMin).year;
      years[year].push_back(std::move(candidate));
    }
  }
  std::vector<Unit> units;
  for (auto& [year, list] : years) {
    if (list.size() <= kPackUnitFiles) {
      units.push_back(std::move(list));
    } else {
      for (auto& unit : splitByMonth(list))
        units.push_back(std::move(unit));
    }
  }
  std::vector<Unit> batches;
  sortGrid(undated);
  for (auto& piece : chunk(undated)) {
    // Undated files never top up dated batches; a remainder under 100 is left out and stays
    // unpacked.
    if (piece.size() >= kPackMinFiles) batches.push_back(std::move(piece));
  }
  // Years run from old to new and join until 100 files are reached: 60, 30 and 50 make one batch
  // of 140. A remainder under 100 is left out here too.
  Unit open;
  for (auto& unit : units) {
    open.insert(open.end(), unit.begin(), unit.end());
    if (open.size() >= kPackMinFiles) {
      batches.push_back(std::move(open));
      open.clear();
    }
  }
  std::vector<std::vector<PackCandidate>> groups;
  for (auto& batch : batches) {
    sortGrid(batch);
    for (auto& piece : splitByBytes(batch)) {
      // Cutting by bytes can leave pieces below the minimum again, so the count is checked once
      // more.
      if (piece.size() >= kPackMinFiles) groups.push_back(std::move(piece));
    }
  }
  return groups;
}

std::vector<ThumbMerge> planMerges(const std::vector<PackedThumb>& thumbs) {
  struct SmallPack {
    std::string packId;
    std::vector<PackedThumb> thumbs;
    int64_t newestMs = 0;
    int64_t bytes = 0;
  };
  std::map<std::string, std::vector<PackedThumb>> byPack;
  for (const auto& thumb : thumbs)
    byPack[thumb.packId].push_back(thumb);
  std::map<int, std::vector<SmallPack>> byYear;
  for (auto& [packId, list] : byPack) {
    if (list.size() >= kSmallPackFiles) continue;
    SmallPack pack{packId, std::move(list), 0, 0};
    const PackedThumb* newest = nullptr;
    for (const auto& thumb : pack.thumbs) {
      pack.bytes += thumb.byteLength;
      int64_t at = thumb.captureMs.value_or(0);
      if (at != 0 && at > pack.newestMs) {
        pack.newestMs = at;
        newest = &thumb;
      }
    }
    // The newest file decides the year of the whole pack; packs without a dated file gather under
    // year 0.
    int year = newest ? localCaptureMonth(*newest->captureMs, newest->tzOffsetMin).year : 0;
    byYear[year].push_back(std::move(pack));
  }
  std::vector<std::pair<ThumbMerge, int>> merges;
  for (auto& [year, packs] : byYear) {
    if (packs.size() < 2) continue;
    std::stable_sort(packs.begin(), packs.end(), [](const SmallPack& a, const SmallPack& b) {
      return a.newestMs != b.newestMs ? a.newestMs < b.newestMs : a.packId < b.packId;
    });
    std::vector<const SmallPack*> set;
    size_t files = 0;
    int64_t bytes = 0;
    for (const auto& pack : packs) {
      // When a pack does not fit, the set is kept if it is already worth merging. Otherwise
      // collecting starts afresh with this pack, so older packs that fit badly do not block newer
      // ones.
      if (files + pack.thumbs.size() > kPackUnitFiles || bytes + pack.bytes > kPackMaxBytes) {
        if (set.size() >= 2 && files >= kMergeMinFiles) break;
        set.clear();
        files = 0;
        bytes = 0;
      }
      set.push_back(&pack);
      files += pack.thumbs.size();
      bytes += pack.bytes;
    }
    // Packs of 300 and 150 files stay apart at 450 in total; a third with 60 brings them to 510,
    // enough for a merge.
    if (set.size() < 2 || files < kMergeMinFiles) continue;
    ThumbMerge merge;
    for (const auto* pack : set) {
      merge.replaces.push_back(pack->packId);
      merge.thumbs.insert(merge.thumbs.end(), pack->thumbs.begin(), pack->thumbs.end());
    }
    sortGrid(merge.thumbs);
    merges.emplace_back(std::move(merge), year);
  }
  std::stable_sort(merges.begin(), merges.end(), [](const auto& a, const auto& b) {
    if (a.first.replaces.size() != b.first.replaces.size())
      return a.first.replaces.size() > b.first.replaces.size();
    return a.second < b.second;
  });
  std::vector<ThumbMerge> ordered;
  for (auto& [merge, year] : merges)
    ordered.push_back(std::move(merge));
  return ordered;
}

}  // namespace ombrel::library
