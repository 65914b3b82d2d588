/*
 * Keeps the recent searches and publishes a list only when it differs from the present one, so
 * that an edit without effect wakes nobody.
 */
#include "features/search/screens/recent_search_provider.h"

#include "features/search/saved/recent_searches.h"

namespace ombrel {

const NotifierProvider<RecentSearches> recentSearchesProvider("recentSearchesProvider", Lifetime::keep);

void RecentSearches::add(const std::string& text) {
  auto next = withRecentSearch(list(), text);
  if (next != list()) publish(std::move(next));
}

void RecentSearches::remove(const std::string& text) {
  auto next = withoutRecentSearch(list(), text);
  if (next != list()) publish(std::move(next));
}

void RecentSearches::clear() {
  if (!list().empty()) publish({});
}

void RecentSearches::publish(std::vector<std::string> next) {
  // The state is set first, so the listener already reads the new list.
  setState(std::move(next));
  if (listener_) listener_();
}

}  // namespace ombrel
