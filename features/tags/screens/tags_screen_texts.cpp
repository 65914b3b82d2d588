/*
 * Builds the sentences the tags screen shows and decides which tags pass the filter and whether a
 * rename has any effect. The functions keep no state and work on their arguments alone. The
 * counted "items" phrase is shared by questions and toasts, and both questions append the note
 * about files beyond the visible count.
 */
#include "features/tags/screens/tags_screen_texts.h"

#include "core_base/src/utf16.h"
#include "features/search/words/lower_case.h"

namespace ombrel {

namespace {

std::string groupedCount(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one with six
    // left and one with three left, giving 1,234,567. The test for `i > 0` keeps 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

std::string trimmedText(const std::string& text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  // Blank text has no first character to cut from, so it must return before substr().
  if (start == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

std::string tagItemsText(int64_t count) {
  return count == 1 ? "1 item" : groupedCount(count) + " items";
}

// The sentence starts with a blank so that it can be appended as it is. With 12 found and 10
// visible it speaks of 2, and if no more were found than counted it is empty.
std::string tagElsewhereNote(int64_t found, int64_t count) {
  const int64_t elsewhere = found - count;
  if (elsewhere < 1) return {};
  if (elsewhere == 1) return " 1 of them is archived, hidden or in the trash.";
  return " " + groupedCount(elsewhere) + " of them are archived, hidden or in the trash.";
}

std::vector<TagCount> filterTags(const std::vector<TagCount>& tags, const std::string& filter) {
  const std::string wanted = lowerCased(trimmedText(filter));
  if (wanted.empty()) return tags;
  std::vector<TagCount> out;
  for (const auto& tag : tags)
    if (lowerCased(tag.name).find(wanted) != std::string::npos) out.push_back(tag);
  return out;
}

// The same name can still be a change: a tag spelled both "beach" and "Beach" becomes one spelling
// when renamed to "beach".
bool tagRenameChanges(const TagCount& tag, const std::string& newText) {
  return newText != tag.name || tag.spellings.size() > 1;
}

TagQuestion tagRenameQuestion(const TagCount& tag, const std::string& newText, int64_t found,
                              const std::vector<TagCount>& allTags) {
  bool clash = false;
  const std::string wanted = lowerCased(newText);
  // The tag itself is left out, so changing only its case, "beach" to "Beach", is not reported as
  // a merge.
  for (const auto& other : allTags)
    if (lowerCased(other.name) != lowerCased(tag.name) && lowerCased(other.name) == wanted) clash = true;
  std::string text = tagItemsText(found) + " get the tag " + quoted(newText) + " instead, on every device." +
                     tagElsewhereNote(found, tag.count);
  if (clash) text += " " + quoted(newText) + " exists already: the two become one tag.";
  return {"Rename " + quoted(tag.name) + "?", text, "Rename"};
}

TagQuestion tagRemoveQuestion(const TagCount& tag, int64_t found) {
  return {"Remove " + quoted(tag.name) + "?",
          "The tag goes from " + tagItemsText(found) + ", on every device. The photos stay." +
              tagElsewhereNote(found, tag.count),
          "Remove tag"};
}

TagEditToast tagEditToast(const std::string& doneText, int64_t tooNew, int64_t unavailable, int64_t written) {
  std::string text = doneText;
  if (tooNew > 0) text += " " + std::to_string(tooNew) + " left alone, a newer app version wrote them.";
  if (unavailable > 0) text += " " + std::to_string(unavailable) + " not available yet.";
  // With 5 written and 2 too new the toast names both and is no error; with 0 written and 2 too
  // new it is one.
  return {text, written == 0 && tooNew + unavailable > 0};
}

std::string tagRenamedText(int64_t count) {
  return tagItemsText(count) + " renamed.";
}

std::string tagRemovedText(int64_t count) {
  return "Tag removed from " + tagItemsText(count) + ".";
}

std::string tagProgressText(int64_t done, int64_t total) {
  return groupedCount(done) + " of " + groupedCount(total);
}

}  // namespace ombrel
