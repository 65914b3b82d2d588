/*
 * Dates local files one by one through the metadata extractor, passing path, name and modification
 * time, and falls back to that time when extraction throws, so one bad file does not end the
 * batch.
 */
#include "core_media/src/shared_dates.h"

#include <sys/stat.h>

#include <filesystem>

#include "core_media/src/metadata_extractor.h"

namespace ombrel::media {

std::vector<SharedItem> shareDates(const std::vector<std::string>& paths) {
  const MetadataExtractor extractor;
  std::vector<SharedItem> items;
  items.reserve(paths.size());
  for (const auto& path : paths) {
    ExtractInput input;
    input.path = path;
    input.fileName = std::filesystem::path(path).filename().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
      input.mtimeMs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    SharedItem item;
    item.path = path;
    try {
      MediaMetadata meta = extractor.extract(input);
      item.isVideo = meta.kind() == MediaKind::video;
      item.captureMs = meta.captureMs();
      item.captureSource = meta.captureSource();
    } catch (const std::exception&) {
      // If stat failed too, there is no time to fall back on and the item gets 0, the Unix epoch.
      item.captureMs = input.mtimeMs.value_or(0);
      item.captureSource = CaptureSource::fileMtime;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ombrel::media
