/*
 * Finds Takeout zips in a folder and words what the screens say about them. takeoutPartKey()
 * decides which names count and gives the parts of one export a common key, by which
 * findTakeoutExports() groups them. The rest turns counts, sizes and ticked folders into English,
 * with singular and plural forms kept apart. Nothing is stored between calls.
 */
#include "features/takeout/screens/takeout_texts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"

namespace ombrel::takeout {

namespace {

namespace fs = std::filesystem;

bool isAlnum(char c) {
  // The cast matters: isalnum() is undefined for negative values, which bytes of non-ASCII names
  // can be where char is signed.
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string plural(int64_t n, const std::string& one, const std::string& many) {
  return n == 1 ? "1 " + one : formatCount(n) + " " + many;
}

}  // namespace

// Gives the name without its part number, or nothing if it has another shape.
// "Takeout-ab12-3-001.zip" has 22 characters, so partDash is 14, the middle is "ab12-3", and the
// key is "Takeout-ab12-3".
std::optional<std::string> takeoutPartKey(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const std::string prefix = "takeout-";
  // "takeout-" X "-ddd.zip" with X letters or digits, optionally "-" and digits.
  if (lower.size() < prefix.size() + 1 + 8 || !lower.starts_with(prefix) || !lower.ends_with(".zip"))
    return std::nullopt;
  // The length check above keeps partDash behind the prefix. "takeout-001.zip" would put it at 7,
  // and the subtraction for the middle would wrap around.
  const size_t partDash = lower.size() - 8;
  if (lower[partDash] != '-' || !std::all_of(lower.begin() + long(partDash) + 1, lower.end() - 4, isDigit))
    return std::nullopt;
  const std::string middle = lower.substr(prefix.size(), partDash - prefix.size());
  const size_t dash = middle.find('-');
  const std::string head = middle.substr(0, dash);
  if (head.empty() || !std::all_of(head.begin(), head.end(), isAlnum)) return std::nullopt;
  if (dash != std::string::npos) {
    const std::string tail = middle.substr(dash + 1);
    if (tail.empty() || !std::all_of(tail.begin(), tail.end(), isDigit)) return std::nullopt;
  }
  // Cut from the name as given, so names that differ in case before the part number make separate
  // exports.
  return name.substr(0, partDash);
}

// Looks at the folder itself, not at folders inside it. If listing fails, even halfway, the result
// is empty rather than a part of the exports.
std::vector<FoundTakeout> findTakeoutExports(const std::string& downloads) {
  std::map<std::string, FoundTakeout> byKey;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(downloads)) {
      const std::string name = entry.path().filename().string();
      std::optional<std::string> key = takeoutPartKey(name);
      if (!key) continue;
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // gone, or a link
      FoundTakeout& found = byKey[*key];
      found.paths.push_back(entry.path().string());
      found.bytes += info.st_size;
      // An export is as new as its newest part. 12 s and 345,678,901 ns become 12,345 ms.
      found.newestMs = std::max<int64_t>(
          found.newestMs, int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
    }
  } catch (const fs::filesystem_error&) {
    return {};
  }
  std::vector<FoundTakeout> out;
  for (auto& [key, found] : byKey) {
    // Directory order is unspecified; sorting puts the parts in number order, as the numbers all
    // have three digits.
    std::sort(found.paths.begin(), found.paths.end());
    out.push_back(std::move(found));
  }
  // Newest first; exports of equal time keep the key order of the map.
  std::stable_sort(out.begin(), out.end(),
                   [](const FoundTakeout& a, const FoundTakeout& b) { return a.newestMs > b.newestMs; });
  return out;
}

std::string exportTitle(size_t parts) {
  return parts == 1 ? "Takeout, 1 zip" : "Takeout, " + formatCount(int64_t(parts)) + " zips";
}

// A kind with none is left out: 1 and 2 give "1 photo and 2 videos", 0 and 2 give "2 videos", and
// two zeros give an empty text.
std::string mediaCounts(int64_t photos, int64_t videos) {
  std::string out;
  if (photos > 0) out = plural(photos, "photo", "photos");
  if (videos > 0) out += (out.empty() ? "" : " and ") + plural(videos, "video", "videos");
  return out;
}

std::string folderSubtitle(const TakeoutFolder& folder) {
  return mediaCounts(folder.photos(), folder.videos()) + ", " + formatBytes(folder.size());
}

std::string reviewIntro(int editedSkipped) {
  std::string text =
      "Each album becomes an album inside Google Photos here. A photo in several albums is stored once and "
      "shows in "
      "each.";
  if (editedSkipped == 1)
    text += " 1 edited copy stays out, its original comes in.";
  else if (editedSkipped > 1)
    text += " " + formatCount(editedSkipped) + " edited copies stay out, their originals come in.";
  return text;
}

// A single path gets no text. Otherwise one path ending in .zip, in either case, is enough to say
// "zips" instead of "parts".
std::string readingDetail(int opened, int total, const std::vector<std::string>& paths) {
  if (paths.size() <= 1) return "";
  const bool zips = std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
    std::string lower(p.size() >= 4 ? p.substr(p.size() - 4) : p);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == ".zip";
  });
  return formatCount(opened) + " of " + formatCount(total) + (zips ? " zips" : " parts");
}

// Only albums are counted in the target, as years go into Google Photos itself: two albums and a
// year give "Google Photos and 2 albums in it". Without media the summary stays unset, and the Add
// button is disabled through anyMedia.
ImportBarText importBarText(const std::vector<const TakeoutFolder*>& ticked) {
  int64_t photos = 0, videos = 0, bytes = 0, albums = 0;
  for (const TakeoutFolder* folder : ticked) {
    photos += folder->photos();
    videos += folder->videos();
    bytes += folder->size();
    if (folder->kind == TakeoutFolderKind::album) ++albums;
  }
  ImportBarText bar;
  bar.anyMedia = photos + videos > 0;
  if (bar.anyMedia) bar.summary = mediaCounts(photos, videos) + ", " + formatBytes(bytes);
  bar.target = albums == 0   ? "Google Photos"
               : albums == 1 ? "Google Photos and 1 album in it"
                             : "Google Photos and " + formatCount(albums) + " albums in it";
  return bar;
}

std::string addedToast(int64_t added) {
  return (added == 1 ? std::string("1 photo or video") : formatCount(added) + " photos and videos") +
         " on the way. They upload in the background.";
}

}  // namespace ombrel::takeout
