#pragma once
// The folder where visitors' uploads wait after they were opened: one folder per link, and in it one per
// upload holding the opened file and its description ".contrib.json". Only this device's own writes land
// here; what it reads back is still checked, since a folder can be left half written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel {

// Why an upload was not added to the album without asking.
enum class ContribHeld { limit, album, failed };
std::string_view contribHeldName(ContribHeld held);
std::optional<ContribHeld> contribHeldNamed(std::string_view name);

struct ContribItem {
  std::string linkId;
  std::string object;
  std::filesystem::path path;  // the opened file
  std::string from;
  std::string kind = "image";
  std::string mime;
  int64_t size = 0;
  int64_t receivedMs = 0;
  std::optional<int64_t> lastModified;
  std::optional<std::string> id;
  std::optional<ContribHeld> held;
  bool operator==(const ContribItem&) const = default;

  Json toJson() const;
  // None unless "v" is 1 and "file" is a bare name that does not start with "." and exists in `folder`.
  static std::optional<ContribItem> fromJson(const Json& json, const std::string& linkId,
                                             const std::filesystem::path& folder);
};

inline constexpr const char* kContribDescription = ".contrib.json";

// What waits for a look under one link.
struct ContribBatch {
  std::string linkId;
  std::vector<ContribItem> items;  // oldest first
  bool operator==(const ContribBatch&) const = default;
};

class ContribInbox {
 public:
  explicit ContribInbox(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  std::filesystem::path dirOf(const std::string& linkId, const std::string& object) const;
  // Link folders of link-id shape; none when the inbox is missing.
  std::vector<std::string> linkDirs() const;
  // The link's readable uploads, by folder name.
  std::vector<ContribItem> items(const std::string& linkId) const;
  // Every link's readable uploads that wait, oldest received first; links without any are left out.
  std::map<std::string, ContribBatch> pending() const;
  // Deletes the link's upload folders that have no description.
  void dropUnfinished(const std::string& linkId) const;
  void removeLink(const std::string& linkId) const;
  // Writes the description next to the upload: to ".next", flushed, then moved over the old one.
  void describe(const ContribItem& item) const;
  // The steps of describe() apart, for many uploads whose flushes run together: the description written
  // to ".next" but not flushed (its path), and then moved over the old one.
  std::filesystem::path draftDescription(const ContribItem& item) const;
  void placeDescription(const ContribItem& item) const;
  // Makes the folder, and those above it inside the inbox, readable by this user alone.
  void makeDir(const std::filesystem::path& folder) const;

 private:
  std::filesystem::path root_;
};

// Flushes each file's data to the disk, several at once: concurrent flushes are served by fewer flushes
// of the disk. The first failure is thrown once all have ended.
void flushFiles(const std::vector<std::filesystem::path>& paths);

// Deletes a folder and what it holds; a missing folder and file-system errors are ignored.
void deleteDirectoryQuietly(const std::filesystem::path& folder);

}  // namespace ombrel
