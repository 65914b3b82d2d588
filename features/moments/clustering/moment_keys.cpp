/*
 * Writes moments as text keys, reads such keys back and edits the list of dismissed ones.
 * MomentKeys folds a set of keys into one count for each start time, which holds compares with a
 * moment. decodeKeyList, the two list edits and encodeKeyList make up the read, change and write
 * path; an edit that returns nothing means there is no change to write.
 */
#include "features/moments/clustering/moment_keys.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

std::optional<int64_t> wholeNumber(std::string_view text, bool allowMinus) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '-' && !allowMinus) return std::nullopt;
  if (text[0] == '+') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12a" is refused, as is a number too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string momentKey(const Moment& moment) {
  return std::to_string(moment.startMs) + "-" + std::to_string(moment.fileIds.size());
}

MomentKeys::MomentKeys(const std::set<std::string>& keys) {
  for (const std::string& key : keys) {
    // The last dash is the separator because a start before 1970 has a minus of its own:
    // "-5000-23" reads as -5000 and 23.
    const size_t dash = key.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    const auto start = wholeNumber(std::string_view(key).substr(0, dash), true);
    const auto count = wholeNumber(std::string_view(key).substr(dash + 1), false);
    if (!start || !count) continue;
    auto [it, created] = counts_.try_emplace(*start, *count);
    if (!created) it->second = std::max(it->second, *count);
  }
}

bool MomentKeys::holds(const Moment& moment) const {
  const auto it = counts_.find(moment.startMs);
  if (it == counts_.end()) return false;
  // Twice the held count, without overflowing on a hostile one.
  const auto n = static_cast<int64_t>(moment.fileIds.size());
  // A count of 10 still holds a moment that has grown to 20 files, but not 21. Doubling happens
  // only when the count is below n, which keeps it small.
  return it->second >= n || it->second * 2 >= n;
}

std::vector<std::string> decodeKeyList(const std::optional<std::string>& text) {
  std::vector<std::string> keys;
  if (!text || text->size() > kMaxDismissedText) return keys;
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return keys;
  std::set<std::string> seen;
  for (const auto& element : json) {
    if (!element.is_string()) continue;
    const auto& key = element.get_ref<const std::string&>();
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

std::set<std::string> decodeKeySet(const std::optional<std::string>& text) {
  const auto keys = decodeKeyList(text);
  return {keys.begin(), keys.end()};
}

std::string encodeKeyList(const std::vector<std::string>& keys) {
  return nlohmann::json(keys).dump();
}

std::optional<std::vector<std::string>> withDismissed(std::vector<std::string> keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::nullopt;
  keys.push_back(key);
  // New keys go to the end, so trimming the front drops the oldest.
  if (keys.size() > kMaxDismissedMoments) keys.erase(keys.begin(), keys.end() - kMaxDismissedMoments);
  return keys;
}

std::optional<std::vector<std::string>> withoutDismissed(std::vector<std::string> keys,
                                                         const std::string& key) {
  const auto it = std::find(keys.begin(), keys.end(), key);
  if (it == keys.end()) return std::nullopt;
  keys.erase(it);
  return keys;
}

}  // namespace ombrel
