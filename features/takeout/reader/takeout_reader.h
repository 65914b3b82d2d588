#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_chats/src/archive/export_archive.h"

namespace ombrel::takeout {

// JSON read from an export (sidecars, album metadata) is capped at this size.
inline constexpr int64_t kMaxTakeoutJson = 1'048'576;
// Album titles longer than this many code points keep their start.
inline constexpr size_t kMaxAlbumTitle = 500;

// An entry of one archive of a library; valid only with the library that made it.
struct EntryRef {
  int archive = 0;
  std::string entry;
  bool operator==(const EntryRef&) const = default;
};

// Declared in the order the folders are listed in.
enum class TakeoutFolderKind { year, album, trash };

struct TakeoutItem {
  EntryRef ref;
  std::string name;
  int64_t size = 0;  // as the archive's directory lists it
  bool isVideo = false;
  std::optional<EntryRef> sidecar;
};

struct TakeoutFolder {
  std::string name;   // parts of one export holding the same name are one folder
  std::string title;  // the album title, else the name
  TakeoutFolderKind kind = TakeoutFolderKind::album;
  std::vector<TakeoutItem> items;  // never empty

  int64_t size() const;
  int videos() const;
  int photos() const { return static_cast<int>(items.size()) - videos(); }

 private:
  mutable std::optional<int64_t> size_;
  mutable std::optional<int> videos_;
};

struct TakeoutLibrary {
  std::vector<std::shared_ptr<chats::ExportArchive>> archives;
  std::vector<TakeoutFolder> folders;
  int editedSkipped = 0;  // edited copies left out beside their original
};

// An export that cannot be read for a reason the user can act on; the message is a finished sentence.
class TakeoutProblem : public std::exception {
 public:
  explicit TakeoutProblem(std::string message)
      : message_(std::move(message)), text_("TakeoutProblem: " + message_) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

inline constexpr std::string_view kCouldNotOpen = "One of its zips or folders could not be opened.";
inline constexpr std::string_view kNotAZip = "One of its files is not a zip that can be read.";
inline constexpr std::string_view kNoPhotos =
    "There are no photos from Google Photos in it. Takeout puts them in a folder called Google Photos.";

// Opens each path (a folder, following links, else a zip) in order and reads the library from them.
// onProgress(done, total) comes once before the first and after every archive. Blocking: callers run it
// off the UI thread.
TakeoutLibrary readTakeoutParts(const std::vector<std::string>& paths,
                                const std::function<void(int, int)>& onProgress = {});

// The library of archives that are open already.
TakeoutLibrary libraryOf(std::vector<std::shared_ptr<chats::ExportArchive>> archives);

// The trimmed title of the album metadata file at `ref`, cut to kMaxAlbumTitle code points; none when it
// cannot be read, is too large, is no JSON object or has no text title.
std::optional<std::string> albumTitle(const std::vector<std::shared_ptr<chats::ExportArchive>>& archives,
                                      const EntryRef& ref);

// For an edited copy's name ("IMG_1-edited(2).jpg"), its original's ("IMG_1(2).jpg"); none otherwise.
std::optional<std::string> originalOfEdited(std::string_view name);

// Name tests, after Unicode case folding.
bool isPhotosRootName(std::string_view name);
bool isTrashFolderName(std::string_view name);
bool isYearFolderName(std::string_view name);
TakeoutFolderKind folderKindOf(std::string_view name, bool hasTitle);

std::string foldCase(std::string_view text);

}  // namespace ombrel::takeout
