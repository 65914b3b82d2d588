/*
 * Names a group of chat media after the library moment whose time window holds the most of it.
 * eventPlace first asks commonPlace for the usual place, so that ordinary moments there can be
 * skipped, then counts the group's media per moment and applies two thresholds to the best count.
 */
#include "features/chats/places/chat_places.h"

#include <cstdint>
#include <unordered_map>

namespace ombrel::chats {

namespace {
constexpr int64_t kPlaceBeforeMs = 21'600'000;
constexpr int64_t kPlaceAfterMs = 172'800'000;
}  // namespace

std::optional<Place> commonPlace(const std::vector<MomentView>& moments) {
  std::unordered_map<Place, size_t, PlaceHash> totals;
  std::optional<Place> best;
  size_t bestTotal = 0;
  for (const auto& view : moments) {
    if (!view.place || view.moment.isTrip) continue;
    size_t& total = totals[*view.place];
    total += view.moment.fileIds.size();
    // Totals only grow, so a strict comparison after each addition keeps the place that got there
    // first.
    if (total > bestTotal) {
      bestTotal = total;
      best = *view.place;
    }
  }
  return best;
}

std::optional<std::string> eventPlace(const ChatGroup& group, const std::vector<MomentView>& moments) {
  if (group.empty()) return std::nullopt;
  const auto home = commonPlace(moments);
  const MomentView* best = nullptr;
  size_t bestCount = 0;
  for (const auto& view : moments) {
    if (!view.place) continue;
    if (!view.moment.isTrip && home && *view.place == *home) continue;
    const int64_t from = view.moment.startMs - kPlaceBeforeMs;
    const int64_t to = view.moment.endMs + kPlaceAfterMs;
    size_t count = 0;
    for (const auto& media : group)
      if (media.sentMs >= from && media.sentMs <= to) ++count;
    if (count > bestCount) {
      bestCount = count;
      best = &view;
    }
  }
  if (!best) return std::nullopt;
  // ceil(0.4 n) in whole numbers.
  const size_t needed = (group.size() * 2 + 4) / 5;
  // For 10 media needed is 24 / 5 = 4; up to 7 media it is at most 3, so the fixed minimum
  // decides.
  if (bestCount < needed || bestCount < 3) return std::nullopt;
  return best->title;
}

}  // namespace ombrel::chats
