/*
 * Turns counts, name lists and store kinds into short English texts: describe makes one phrase for
 * each count above zero and lets joinNames string them together.
 */
#include "features/stores/placement/content_count.h"

#include "core/ui/count_format.h"

namespace ombrel::stores {

namespace {

std::string countedNoun(int64_t n, const char* one, const char* many) {
  return n == 1 ? std::string("1 ") + one : formatCount(n) + " " + many;
}

}  // namespace

std::string ContentCount::describe(const std::string& empty) const {
  std::vector<std::string> parts;
  if (photos > 0) parts.push_back(countedNoun(photos, "photo", "photos"));
  if (videos > 0) parts.push_back(countedNoun(videos, "video", "videos"));
  if (files > 0) parts.push_back(countedNoun(files, "file", "files"));
  return parts.empty() ? empty : joinNames(parts);
}

std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = names.front();
  // The last name gets " and " in place of the comma, so two names have no comma at all: "2 photos
  // and 1 file".
  for (size_t i = 1; i < names.size(); ++i)
    text += (i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::string storeKindLabel(const std::optional<storage::StoreKind>& kind) {
  if (!kind) return "Unknown kind";
  switch (*kind) {
    case storage::StoreKind::s3:
      return "S3";
    case storage::StoreKind::webdav:
      return "WebDAV";
    case storage::StoreKind::dropbox:
      return "Dropbox";
    case storage::StoreKind::onedrive:
      return "OneDrive";
  }
  // Reached only by a value outside the four cases; having no default lets compilers warn when a
  // kind is added.
  return "Unknown kind";
}

}  // namespace ombrel::stores
