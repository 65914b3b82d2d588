/*
 * Builds the small JSON patches that change a record's caption or tags. Both tag patches end in
 * splitTagList, so a tag list is written in one normal form whichever way it was made.
 */
#include "core_media/src/metadata_patch.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

std::string lowerCase(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Trimmed, with every run of white space replaced by one blank.
std::string foldSpaces(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(trimText(text));
  icu::UnicodeString folded;
  bool inSpace = false;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    // Advances by one or two UTF-16 units, so a surrogate pair stays together.
    i += U16_LENGTH(c);
    if (isUnicodeSpace(static_cast<char32_t>(c))) {
      if (!inSpace) folded.append(static_cast<UChar>(' '));
      inSpace = true;
    } else {
      folded.append(c);
      inSpace = false;
    }
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace

std::vector<std::string> splitTagList(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : tags) {
    std::string tag = foldSpaces(raw);
    if (tag.empty()) continue;
    // The first spelling and its place survive: "Beach", "beach " gives just "Beach".
    if (seen.insert(lowerCase(tag)).second) out.push_back(tag);
  }
  return out;
}

Json captionPatch(const std::optional<std::string>& text) {
  const std::string trimmed = text ? trimText(*text) : std::string();
  return Json{{"caption", trimmed.empty() ? Json(nullptr) : Json(trimmed)}};
}

Json tagsPatchOf(const std::vector<std::string>& tags) {
  Json patch = Json::object();
  patch["tags"] = splitTagList(tags);
  return patch;
}

Json tagsPatch(const Json& metadata, const std::vector<std::string>& remove,
               const std::vector<std::string>& add) {
  std::unordered_set<std::string> removal;
  for (const std::string& r : remove)
    removal.insert(lowerCase(r));
  std::vector<std::string> tags;
  if (metadata.is_object()) {
    auto it = metadata.find("tags");
    // Missing or ill-typed tags count as an empty list, and entries that are not strings are
    // dropped.
    if (it != metadata.end() && it->is_array()) {
      for (const Json& t : *it) {
        if (t.is_string() && !removal.count(lowerCase(t.get<std::string>())))
          tags.push_back(t.get<std::string>());
      }
    }
  }
  // Added after the removal, so a tag named in both lists ends up present.
  tags.insert(tags.end(), add.begin(), add.end());
  return tagsPatchOf(tags);
}

}  // namespace ombrel::media
