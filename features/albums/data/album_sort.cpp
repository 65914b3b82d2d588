/*
 * Orders albums by name the way a person would, or by size or newest photo with the name as
 * tie-breaker. Titles become folded keys without case or accents, and the keys are compared with
 * digit runs read as numbers. AlbumNameComparator caches those keys and breaks ties down to the
 * id, while sortCollections adds up totals over sub-albums for the other two orders.
 */
#include "features/albums/data/album_sort.h"

#include <algorithm>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/search/words/latin_fold.h"
#include "features/search/words/lower_case.h"

namespace ombrel {

namespace {

// Covers small letters that Unicode does not split into a base letter and a mark, so dropping
// marks would leave them unchanged. Capitals are not needed because the title is lowercased first.
// Null means the unit is kept as it is.
const char16_t* spelledOut(char16_t unit) {
  switch (unit) {
    case 0x00DF:
      return u"ss";
    case 0x00E6:
      return u"ae";
    case 0x0153:
      return u"oe";
    case 0x00F8:
      return u"o";
    case 0x0142:
      return u"l";
    case 0x0111:
    case 0x00F0:
      return u"d";
    case 0x00FE:
      return u"th";
    case 0x0131:
      return u"i";
    default:
      return nullptr;
  }
}

bool isDigit(char16_t unit) {
  return unit >= u'0' && unit <= u'9';
}

// The digit run around `at` (which holds a digit), and how it compares as a number with the other run.
int compareRuns(std::u16string_view a, std::u16string_view b, size_t at) {
  // Backs up to the start of the number. "a1005" and "a123" part at index 2, where the rest would
  // read as 5 against 23; the whole runs give 1005 against 123.
  size_t start = at;
  while (start > 0 && isDigit(a[start - 1]))
    --start;  // the prefix is shared, so b agrees
  auto runOf = [&](std::u16string_view key) {
    size_t end = at;
    while (end < key.size() && isDigit(key[end]))
      ++end;
    return key.substr(start, end - start);
  };
  const std::u16string_view runA = runOf(a), runB = runOf(b);
  auto zerosOf = [](std::u16string_view run) {
    size_t zeros = 0;
    while (zeros < run.size() && run[zeros] == u'0')
      ++zeros;
    return zeros;
  };
  const size_t zerosA = zerosOf(runA), zerosB = zerosOf(runB);
  const std::u16string_view digitsA = runA.substr(zerosA), digitsB = runB.substr(zerosB);
  // Without leading zeros the longer run is the larger number, and equal lengths compare digit by
  // digit. Nothing is converted to an integer, so long runs cannot overflow.
  if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size() ? -1 : 1;
  if (int order = digitsA.compare(digitsB); order != 0) return order < 0 ? -1 : 1;
  // Equal numbers put fewer zeros first: "a7" comes before "a07".
  if (zerosA != zerosB) return zerosA < zerosB ? -1 : 1;
  return 0;
}

}  // namespace

std::u16string albumSortKey(const std::string& title) {
  const std::u16string lowered = lowerCased(toUtf16(title));
  const std::u16string decomposed = decomposeLatin(std::u16string_view(lowered));
  std::u16string key;
  key.reserve(decomposed.size());
  for (char16_t unit : decomposed) {
    if (isCombiningMark(unit)) continue;
    if (const char16_t* spelled = spelledOut(unit)) {
      key += spelled;
    } else {
      key.push_back(unit);
    }
  }
  return key;
}

int naturalKeyCompare(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  size_t at = 0;
  while (at < common && a[at] == b[at])
    ++at;
  if (at == common) {
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
  }
  const bool digitA = isDigit(a[at]), digitB = isDigit(b[at]);
  if (digitA && digitB) {
    if (int order = compareRuns(a, b, at); order != 0) return order;
    return a[at] < b[at] ? -1 : 1;
  }
  // One number ends where the other goes on, so the longer one is larger: "a12" sorts after "a1b",
  // as 12 is more than 1.
  if (digitA != digitB && at > 0 && isDigit(a[at - 1])) return digitA ? 1 : -1;
  return a[at] < b[at] ? -1 : 1;
}

// Keys are cached by id and not refreshed when a title changes, so use a new comparator for each
// sort. compare holds two returned references at once, so an insert into keys_ must not move
// existing entries.
const std::u16string& AlbumNameComparator::keyOf(const sync::db::CollectionRow& row) {
  auto found = keys_.find(row.id());
  if (found == keys_.end()) found = keys_.emplace(row.id(), albumSortKey(collectionTitle(row))).first;
  return found->second;
}

int AlbumNameComparator::compare(const sync::db::CollectionRow& a, const sync::db::CollectionRow& b) {
  if (int order = naturalKeyCompare(keyOf(a), keyOf(b)); order != 0) return order;
  // Titles such as "Élan" and "elan" share a key, so the raw title decides, then the id. Only rows
  // with the same id compare equal.
  if (int order = compareUtf16(collectionTitle(a), collectionTitle(b)); order != 0) return order < 0 ? -1 : 1;
  const int order = compareUtf16(a.id(), b.id());
  return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

std::vector<sync::db::CollectionRow> sortCollections(std::vector<sync::db::CollectionRow> rows,
                                                     AlbumSort sort,
                                                     const std::map<std::string, CollectionStats>& stats,
                                                     const sync::CollectionTree* tree) {
  AlbumNameComparator byName;
  if (sort == AlbumSort::name) {
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return byName(a, b); });
    return rows;
  }
  struct Total {
    int64_t count = 0;
    // Keeps albums without a dated photo below those with a stamp of 0 or later.
    int64_t newest = -1;
  };
  std::unordered_map<std::string, Total> totals;
  // Works out each album's total once, as the sort asks for it many times. References into an
  // unordered_map survive later inserts, so `ta` stays valid while `tb` is added.
  auto totalOf = [&](const std::string& id) -> const Total& {
    auto found = totals.find(id);
    if (found != totals.end()) return found->second;
    Total total;
    const std::vector<std::string> ids = tree ? tree->descendants(id) : std::vector<std::string>{id};
    for (const auto& member : ids) {
      auto entry = stats.find(member);
      if (entry == stats.end()) continue;
      total.count += entry->second.count;
      if (entry->second.newestMs) total.newest = std::max(total.newest, *entry->second.newestMs);
    }
    return totals.emplace(id, total).first->second;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    const Total& ta = totalOf(a.id());
    const Total& tb = totalOf(b.id());
    const int64_t va = sort == AlbumSort::mostItems ? ta.count : ta.newest;
    const int64_t vb = sort == AlbumSort::mostItems ? tb.count : tb.newest;
    // Larger totals come first, unlike names, which ascend.
    if (va != vb) return va > vb;
    return byName(a, b);
  });
  return rows;
}

}  // namespace ombrel
