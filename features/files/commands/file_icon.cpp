/*
 * Picks a file's icon by looking its extension up in a fixed table of groups, from the top down.
 * The extension is lowered first, because the table holds lower-case entries with their dot. A
 * name without an extension, or with one the table lacks, gets the general file icon.
 */
#include "features/files/commands/file_icon.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ombrel::files {
namespace {

struct IconGroup {
  const char* icon;
  std::initializer_list<std::string_view> extensions;
};

const std::array<IconGroup, 9>& iconGroups() {
  // Built on the first call and shared by later ones.
  static const std::array<IconGroup, 9> groups{{
      {"picture_as_pdf", {".pdf"}},
      {"folder_zip", {".zip", ".tar", ".gz", ".tgz", ".bz2", ".xz", ".7z", ".rar", ".dmg", ".iso"}},
      {"table_chart", {".xls", ".xlsx", ".csv", ".tsv", ".ods", ".numbers"}},
      {"slideshow", {".ppt", ".pptx", ".odp", ".key"}},
      {"description", {".txt", ".md", ".rtf", ".doc", ".docx", ".odt", ".pages", ".epub"}},
      {"code",
       {".json", ".xml", ".yaml", ".yml", ".html", ".css", ".js", ".ts", ".dart", ".py", ".sh", ".sql"}},
      {"image", {".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".svg", ".psd", ".tif", ".tiff"}},
      {"audiotrack", {".mp3", ".m4a", ".wav", ".flac", ".aac", ".ogg"}},
      {"movie", {".mp4", ".mov", ".mkv", ".avi", ".webm"}},
  }};
  return groups;
}

}  // namespace

std::string fileIconFor(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "a.tar.gz" is looked up as ".gz", and a name ending in a dot as ".", which matches no group.
  if (dot != std::string_view::npos && dot > 0) {
    std::string extension(name.substr(dot));
    // Lowers A to Z alone, whatever the locale, so the bytes of other UTF-8 letters pass
    // unchanged.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    for (const auto& group : iconGroups())
      if (std::find(group.extensions.begin(), group.extensions.end(), extension) != group.extensions.end())
        return group.icon;
  }
  return "insert_drive_file";
}

}  // namespace ombrel::files
