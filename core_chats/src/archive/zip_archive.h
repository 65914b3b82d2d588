#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_chats/src/archive/export_archive.h"

namespace ombrel::chats {

// One kept record of a zip's central directory.
struct ZipEntry {
  int method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  int64_t compressedSize = 0;
  int64_t size = 0;
  int64_t headerOffset = 0;
  bool operator==(const ZipEntry&) const = default;
};

// Hashes and compares positions in a directory's kept paths by their path, and paths as themselves, so
// its index holds numbers only. It reads the paths' own buffer, which never moves once reserved.
struct ZipPathKey {
  using is_transparent = void;
  const std::string* paths = nullptr;
  std::string_view at(uint32_t i) const { return paths[i]; }
  size_t operator()(uint32_t i) const { return std::hash<std::string_view>()(at(i)); }
  size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
  bool operator()(uint32_t a, uint32_t b) const { return at(a) == at(b); }
  bool operator()(std::string_view a, uint32_t b) const { return a == at(b); }
  bool operator()(uint32_t a, std::string_view b) const { return at(a) == b; }
};

// The central directory of a zip, in its order, first record of each path. Its index points into its own
// paths, so it moves but never copies.
class ZipDirectory {
 public:
  ZipDirectory() = default;
  ZipDirectory(ZipDirectory&&) = default;
  ZipDirectory& operator=(ZipDirectory&&) = default;
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;

  const std::vector<std::string>& paths() const { return paths_; }
  const ZipEntry* find(std::string_view path) const;
  // Room for `count` entries; adding past it is refused.
  void reserve(size_t count);
  // False when the path is held already (the first record wins) or the room is used up.
  bool add(std::string path, const ZipEntry& entry);

 private:
  std::vector<std::string> paths_;
  std::vector<ZipEntry> entries_;
  std::unordered_set<uint32_t, ZipPathKey, ZipPathKey> index_;
};

inline constexpr int64_t kMaxZipEntries = 1'000'000;
inline constexpr int64_t kMaxZipDirectoryBytes = 256LL * 1024 * 1024;

// Reads the directory of the open file `fd` from its end. Structural faults are ChatFormatErrors, read
// failures ChatFileErrors naming `path`.
ZipDirectory readZipDirectory(int fd, const std::string& path);

// An entry name as text: UTF-8 when it is valid; else with U+FFFD for malformed sequences when the name
// says it is UTF-8 (flag bit 11), else the zip's legacy code page 437.
std::string zipEntryName(ByteView bytes, uint16_t flags);

// Streams an entry of `fd` from its offset: inflated when deflated, its length and CRC-32 checked against
// the directory on the fly.
void readZipEntry(int fd, const std::string& path, const ZipEntry& entry, const ChunkSink& sink);

class ZipArchive final : public ExportArchive {
 public:
  // Opens the file, reads its directory and closes it again.
  static std::shared_ptr<ZipArchive> open(const std::string& path);

  const std::string& path() const override { return path_; }
  const std::string& name() const override { return name_; }
  const std::vector<std::string>& paths() const override { return directory_.paths(); }
  int64_t sizeOf(const std::string& path) const override;
  std::optional<std::string> localPath(const std::string&) const override { return std::nullopt; }
  // Opens the file anew for every entry; an unknown path is ChatFileError "not in the zip".
  void openRead(const std::string& path, const ChunkSink& sink) const override;
  const ZipEntry* entry(const std::string& path) const;

 private:
  std::string path_;
  std::string name_;
  ZipDirectory directory_;
};

}  // namespace ombrel::chats
