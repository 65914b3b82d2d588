/*
 * Turns the grouped index rows into the lists of the Gear page. GearStats::from adds each row to
 * up to four accumulators, for its camera, lens, focal length and aperture, and so one file can
 * count in several lists. Cameras and lenses are keyed by lower-case name, then itemsOf picks the
 * spelling to show and sorts by files. Focal lengths and apertures are keyed by number, and
 * sharesOf folds a long tail into one bucket. The id texts travel along as shared pointers until
 * splitIds cuts them into single ids.
 */
#include "features/gear/stats/gear_stats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "features/search/filters/filter_options.h"
#include "features/search/words/lower_case.h"

namespace ombrel::gear {
namespace {

// Strips spaces and the control characters from tab to carriage return. Bytes above 0x7f are left
// alone, so UTF-8 letters at either end stay whole.
std::string trimmed(const std::string& s) {
  const auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
  size_t from = 0, to = s.size();
  while (from < to && space(s[from]))
    ++from;
  while (to > from && space(s[to - 1]))
    --to;
  return s.substr(from, to - from);
}

struct Acc {
  explicit Acc(bool phone_ = false) : phone(phone_) {}
  bool phone = false;
  int64_t count = 0;
  std::optional<int64_t> lo;
  std::optional<int64_t> hi;
  std::vector<IdText> ids;
  // Written forms in the order first met, with their files.
  std::vector<std::pair<std::string, int64_t>> names;
  std::vector<std::pair<std::string, int64_t>> related;  // lower-case name, files, in order first met
  std::unordered_map<std::string, std::string> relatedNames;
};

// A lo or hi of 0 means no date and is skipped, or one undated group would pull the start of the
// range down to 0. Groups with 5 to 9 and 3 to 7 merge to 3 to 9. The spelling is compared
// exactly, so "apple" and "Apple" keep separate tallies inside one accumulator.
void add(Acc& acc, const GearRow& row, const std::string& name) {
  acc.count += row.n;
  if (row.lo > 0) acc.lo = acc.lo ? std::min(*acc.lo, row.lo) : row.lo;
  if (row.hi > 0) acc.hi = acc.hi ? std::max(*acc.hi, row.hi) : row.hi;
  if (row.ids && !row.ids->empty()) acc.ids.push_back(row.ids);
  auto it = std::find_if(acc.names.begin(), acc.names.end(), [&](const auto& e) { return e.first == name; });
  if (it == acc.names.end())
    acc.names.emplace_back(name, row.n);
  else
    it->second += row.n;
}

void relate(Acc& acc, const std::string& lower, const std::string& written, int64_t n) {
  auto it =
      std::find_if(acc.related.begin(), acc.related.end(), [&](const auto& e) { return e.first == lower; });
  if (it == acc.related.end()) {
    acc.related.emplace_back(lower, n);
    // Only the first spelling met is kept for display; later spellings of the same lower-case name
    // just add to the tally.
    acc.relatedNames.emplace(lower, written);
  } else {
    it->second += n;
  }
}

// Keyed accumulators in the order first made.
struct AccMap {
  std::unordered_map<std::string, size_t> index;
  std::vector<std::pair<std::string, Acc>> list;
  // The phone flag counts only when the key is new; later calls return the entry as it was made.
  // The reference points into a vector, so it must not be used after another at() on the same map,
  // which may move the entries.
  Acc& at(const std::string& key, bool phone) {
    auto [it, made] = index.emplace(key, list.size());
    if (made) list.emplace_back(key, Acc(phone));
    return list[it->second].second;
  }
};

// Empties the id lists of the map it is given, so it can run only once per map. Ties in file count
// fall back to the lower-case name, which keeps the order steady whatever order the rows came in.
std::vector<GearItem> itemsOf(AccMap& map) {
  std::vector<std::pair<std::string, GearItem>> out;
  for (auto& [key, acc] : map.list) {
    GearItem item;
    // The first written form met among the ones with the most files.
    auto best = acc.names.begin();
    // The strict comparison keeps the earlier spelling on a tie: with one file each, "apple iPhone
    // 12" met first wins over "Apple iPhone 12".
    for (auto it = acc.names.begin(); it != acc.names.end(); ++it)
      if (it->second > best->second) best = it;
    item.name = best == acc.names.end() ? key : best->first;
    item.count = acc.count;
    item.lo = acc.lo.value_or(0);
    item.hi = acc.hi.value_or(0);
    std::stable_sort(acc.related.begin(), acc.related.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [lower, n] : acc.related)
      item.related.push_back(acc.relatedNames.at(lower));
    item.phone = acc.phone;
    item.ids = std::move(acc.ids);
    out.emplace_back(lowerCased(item.name), std::move(item));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  std::vector<GearItem> items;
  items.reserve(out.size());
  for (auto& [lower, item] : out)
    items.push_back(std::move(item));
  return items;
}

// Up to 12 values are listed in full. With 13, the 10 with the most files stay and the other 3
// share a bucket, so the bucket stands for at least three values. The map is in ascending order
// and the sort is stable, so on equal counts the smaller value is kept.
std::vector<GearShare> sharesOf(std::map<double, Acc>& map) {
  std::vector<GearShare> shares;
  for (auto& [value, acc] : map)
    shares.push_back(GearShare{value, acc.count, std::move(acc.ids)});
  std::stable_sort(shares.begin(), shares.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  if (shares.size() > 12) {
    GearShare others;
    for (size_t i = 10; i < shares.size(); ++i) {
      others.count += shares[i].count;
      others.ids.insert(others.ids.end(), shares[i].ids.begin(), shares[i].ids.end());
    }
    shares.resize(10);
    // The bucket has no value and the comparison reads the value of both sides, so it may be
    // appended only after this sort. That also puts it last.
    std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return *a.value < *b.value; });
    shares.push_back(std::move(others));
  } else {
    std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return *a.value < *b.value; });
  }
  return shares;
}

}  // namespace

// The whole make must match, apart from case. Samsung also made cameras whose models start with
// NX, so "NX300" is no phone while "SM-G991B" is. The prefix is tested at the very start of the
// model, so callers pass it trimmed.
bool isPhoneMaker(const std::string& make, const std::string& model) {
  static const std::vector<std::string> makers{"apple",    "google",  "samsung",   "xiaomi",    "oneplus",
                                               "huawei",   "honor",   "oppo",      "vivo",      "realme",
                                               "motorola", "nothing", "fairphone", "hmd global"};
  const std::string lower = lowerCased(make);
  if (std::find(makers.begin(), makers.end(), lower) == makers.end()) return false;
  if (lower == "samsung") {
    std::string upper = model;
    for (auto& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("NX", 0) == 0) return false;
  }
  return true;
}

GearStats GearStats::from(const std::vector<GearRow>& rows) {
  GearStats stats;
  AccMap cameras;
  AccMap lenses;
  std::map<double, Acc> focal;
  std::map<double, Acc> apertures;
  for (const auto& row : rows) {
    const std::string make = trimmed(row.make);
    const std::string model = trimmed(row.model);
    const std::string lens = row.lens ? trimmed(*row.lens) : "";
    const std::string lensLower = lowerCased(lens);
    const bool hasCamera = !make.empty() || !model.empty();
    std::string camera, cameraLower;
    if (hasCamera) {
      camera = CameraOption{make, model}.label();
      cameraLower = lowerCased(camera);
      Acc& acc = cameras.at(cameraLower, isPhoneMaker(make, model));
      add(acc, row, camera);
      if (!lens.empty()) relate(acc, lensLower, lens, row.n);
    } else {
      stats.noCamera += row.n;
    }
    if (!lens.empty()) {
      Acc& acc = lenses.at(lensLower, false);
      add(acc, row, lens);
      // When the lens text merely repeats the camera's model, the lens entry does not list that
      // camera.
      if (hasCamera && (model.empty() || lowerCased(model) != lensLower))
        relate(acc, cameraLower, camera, row.n);
    }
    // Zero, negative and absurdly large values are left out of the list, though the row still
    // counts in files. From 10 mm up, lengths round to whole numbers, so 35.4 joins 35 and 35.5
    // joins 36, while 4.2 keeps its decimal. Shares have no written name, hence the empty text.
    if (row.mm && *row.mm > 0 && *row.mm < 10'000) {
      const double mm = *row.mm >= 10 ? std::round(*row.mm) : *row.mm;
      add(focal[mm], row, "");
    }
    if (row.fn && *row.fn > 0 && *row.fn < 1'000) add(apertures[*row.fn], row, "");
    stats.files += row.n;
  }
  stats.cameras = itemsOf(cameras);
  stats.lenses = itemsOf(lenses);
  stats.focalLengths = sharesOf(focal);
  stats.apertures = sharesOf(apertures);
  return stats;
}

// Empty parts are dropped, so "a,,b" gives a and b, and an empty text gives nothing. Ids are not
// checked for duplicates.
std::vector<std::string> splitIds(const std::vector<IdText>& ids) {
  std::vector<std::string> out;
  for (const auto& text : ids) {
    if (!text) continue;
    size_t pos = 0;
    while (pos <= text->size()) {
      const size_t comma = text->find(',', pos);
      const size_t end = comma == std::string::npos ? text->size() : comma;
      if (end > pos) out.push_back(text->substr(pos, end - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  return out;
}

}  // namespace ombrel::gear
