/*
 * Counts the library's tags in two steps. SQL counts each exact spelling over the visible files,
 * then foldTagCounts merges spellings with the same lower-case form and sorts the result.
 */
#include "features/tags/data/tag_counts.h"

#include <algorithm>
#include <map>

#include "features/search/words/lower_case.h"

namespace ombrel {

std::string lowerTag(const std::string& tag) {
  return lowerCased(tag);
}

// For (Beach, 3), (beach, 5), (sun, 8) this gives beach with 8 and spellings beach, Beach, then
// sun with 8; the tie is settled by the lower-case key.
std::vector<TagCount> foldTagCounts(const std::vector<std::pair<std::string, int64_t>>& spellings) {
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> groups;
  std::vector<std::string> order;
  for (const auto& pair : spellings) {
    const std::string key = lowerTag(pair.first);
    auto [group, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    group->second.push_back(pair);
  }
  std::vector<std::pair<std::string, TagCount>> tags;
  for (const auto& key : order) {
    auto& group = groups[key];
    // The most used spelling comes first and names the tag. The sort is stable, so equally used
    // spellings keep their input order.
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    TagCount tag;
    tag.name = group.front().first;
    for (const auto& [spelling, files] : group) {
      tag.count += files;
      tag.spellings.push_back(spelling);
    }
    tags.emplace_back(key, std::move(tag));
  }
  std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  std::vector<TagCount> out;
  out.reserve(tags.size());
  for (auto& [key, tag] : tags)
    out.push_back(std::move(tag));
  return out;
}

std::vector<TagCount> loadTagCountsIn(sync::db::DbContext& context) {
  // json_each raises an error on malformed JSON, which would fail the whole count. The CASE turns
  // such metadata into NULL, which yields no rows.
  const std::string sql =
      std::string(
          "SELECT t.value, COUNT(*) FROM files f, json_each(CASE WHEN json_valid(f.meta_json) THEN "
          "f.meta_json END, '$.tags') t WHERE ") +
      kVisibleTagFile + " AND t.type = 'text' GROUP BY t.value";
  std::vector<std::pair<std::string, int64_t>> spellings;
  context.eachRow(sql, {},
                  [&](const auto& row) { spellings.emplace_back(std::string(row.text(0)), row.integer(1)); });
  return foldTagCounts(spellings);
}

std::vector<TagCount> loadTagCounts(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) { return loadTagCountsIn(context); });
}

}  // namespace ombrel
