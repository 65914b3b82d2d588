#pragma once

// The tags screen's rules and texts: the filter, the rename and removal questions and the toast after a
// run. Plain C++.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// "1 item", "1,200 items".
std::string tagItemsText(int64_t count);
// What the found ids hold beyond the visible count: " 2 of them are archived, hidden or in the trash.".
std::string tagElsewhereNote(int64_t found, int64_t count);
// The tags whose shown spelling holds the filter (trimmed, either case), in the list's order.
std::vector<TagCount> filterTags(const std::vector<TagCount>& tags, const std::string& filter);

// Whether a rename to `newText` (already normalised) changes anything.
bool tagRenameChanges(const TagCount& tag, const std::string& newText);

struct TagQuestion {
  std::string title;
  std::string text;
  std::string confirmLabel;
};
TagQuestion tagRenameQuestion(const TagCount& tag, const std::string& newText, int64_t found,
                              const std::vector<TagCount>& allTags);
TagQuestion tagRemoveQuestion(const TagCount& tag, int64_t found);

// The toast after a run: the done text, then the files left alone; an error when some were and none
// was written.
struct TagEditToast {
  std::string text;
  bool error = false;
};
TagEditToast tagEditToast(const std::string& doneText, int64_t tooNew, int64_t unavailable, int64_t written);

// "12 renamed." and "Tag removed from 12 items.".
std::string tagRenamedText(int64_t count);
std::string tagRemovedText(int64_t count);
// "12 of 40".
std::string tagProgressText(int64_t done, int64_t total);

inline constexpr int kTagNameMaxLength = 200;

}  // namespace ombrel
