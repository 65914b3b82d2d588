#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

// The photos and videos on a card and the per-card memory of those that earlier imports took.
namespace ombrel::camera {

struct CardFile {
  std::string path;
  // Relative to the card's DCIM folder: the file's key in the known list.
  std::string relativePath;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;

  bool operator==(const CardFile&) const = default;
};

// The media files under `dcim`, links not followed, hidden files and everything in hidden folders left
// out, in ascending order of their paths. A folder that cannot be read throws std::filesystem_error.
std::vector<CardFile> listCardFiles(const std::filesystem::path& dcim);

// True when a recorded time and a current one belong to the same file: equal, or a whole number of
// quarter hours apart up to 14 hours (time-zone and summer-time shifts of the camera clock), within 2 s.
bool sameCardFileTime(int64_t recordedSeconds, int64_t currentSeconds);

struct KnownCardFile {
  int64_t size = 0;
  int64_t seconds = 0;
  bool operator==(const KnownCardFile&) const = default;
};
using KnownCardFiles = std::map<std::string, KnownCardFile>;

std::string cardKnownKey(std::string_view uuid);
// The entries of a stored value up to its first fault; nothing for text that is not JSON.
KnownCardFiles parseCardKnown(std::string_view text);
std::string cardKnownText(const KnownCardFiles& files);

class CardKnown {
 public:
  static CardKnown load(sync::db::LibraryDb& db, std::string_view uuid);

  bool isKnown(const CardFile& file) const;
  void add(const CardFile& file);
  void keepOnly(const std::vector<std::string>& relativePaths);
  void save();

  const std::string& key() const { return key_; }
  const KnownCardFiles& files() const { return files_; }

 private:
  CardKnown(sync::db::LibraryDb& db, std::string key) : db_(&db), key_(std::move(key)) {}
  sync::db::LibraryDb* db_;
  std::string key_;
  KnownCardFiles files_;
};

}  // namespace ombrel::camera
