/*
 * Subscribes to libraryTagsProvider on the first call, keeps the latest counts and passes them to
 * suggestTags. Until the listener has delivered counts, suggestions come from an empty list.
 */
#include "features/tags/data/library_tag_suggester.h"

#include "features/tags/data/tag_suggestions.h"

namespace ombrel {

std::vector<std::string> LibraryTagSuggester::suggest(const std::string& typed,
                                                      const std::vector<std::string>& parts) {
  if (!subscription_) {
    subscription_.emplace(container_.listen(
        libraryTagsProvider,
        [tags = tags_](const AsyncValue<TagCounts>& value) {
          // A loading or failed value leaves the last good list in place.
          if (value.hasData() && *value.value()) *tags = **value.value();
        },
        true));
  }
  return suggestTags(*tags_, typed, parts);
}

}  // namespace ombrel
