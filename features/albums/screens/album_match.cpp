/*
 * Folds text for the album search and looks for the query in titles and parent paths. AlbumQuery
 * folds the typed text once, when built; matches folds its candidates on each call, while
 * matchesFolded expects text that already went through albumMatchFold.
 */
#include "features/albums/screens/album_match.h"

#include "core_base/src/utf16.h"
#include "features/search/words/latin_fold.h"
#include "features/search/words/lower_case.h"

namespace ombrel {

namespace {

// Returns a view into text, which must outlive it. The range from tab to carriage return includes
// line feed, and 0x00A0 is the no-break space.
std::u16string_view trimmedUnits(std::u16string_view text) {
  auto blank = [](char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r') || unit == 0x00A0;
  };
  size_t start = 0, end = text.size();
  while (start < end && blank(text[start]))
    ++start;
  while (end > start && blank(text[end - 1]))
    --end;
  return text.substr(start, end - start);
}

}  // namespace

std::u16string albumMatchFold(std::string_view text) {
  const std::u16string lowered = lowerCased(toUtf16(text));
  // Decomposing splits a marked letter so that the loop below can drop the mark: "é" becomes "e"
  // and U+0301, and only "e" is kept.
  const std::u16string decomposed = decomposeLatin(std::u16string_view(lowered));
  std::u16string folded;
  folded.reserve(decomposed.size());
  for (char16_t unit : decomposed)
    if (!isCombiningMark(unit)) folded.push_back(unit);
  return folded;
}

AlbumQuery::AlbumQuery(std::string_view typed) {
  const std::u16string units = toUtf16(typed);
  folded_ = albumMatchFold(fromUtf16(trimmedUnits(units)));
}

bool AlbumQuery::matchesFolded(const std::u16string& title, const std::u16string* path) const {
  if (folded_.empty()) return true;
  if (title.find(folded_) != std::u16string::npos) return true;
  return path && path->find(folded_) != std::u16string::npos;
}

bool AlbumQuery::matches(const std::string& title, const std::optional<std::string>& path) const {
  if (folded_.empty()) return true;
  const std::u16string foldedTitle = albumMatchFold(title);
  if (path) {
    const std::u16string foldedPath = albumMatchFold(*path);
    return matchesFolded(foldedTitle, &foldedPath);
  }
  return matchesFolded(foldedTitle, nullptr);
}

}  // namespace ombrel
