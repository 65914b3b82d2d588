#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"

// What the app remembers of each memory card (its name, a bookmark of its DCIM folder, its last import),
// kept in camera_cards.json in the application-support folder.
namespace ombrel::camera {

struct CardRecord {
  std::string uuid;
  std::string name;
  std::optional<std::string> bookmark;
  std::optional<int64_t> lastMs;
  std::optional<int64_t> lastCount;

  // `dropBookmark` removes the bookmark; otherwise each given argument replaces its field.
  CardRecord copyWith(std::optional<std::string> newName = std::nullopt,
                      std::optional<std::string> bookmarkBase64 = std::nullopt, bool dropBookmark = false,
                      std::optional<int64_t> newLastMs = std::nullopt,
                      std::optional<int64_t> newLastCount = std::nullopt) const;

  // Nothing when a member has the wrong type.
  static std::optional<CardRecord> fromJson(std::string uuid, const Json& value);
  Json toJson() const;

  bool operator==(const CardRecord&) const = default;
};

using CardRecords = std::map<std::string, CardRecord>;

inline constexpr const char* kCardRecordsFile = "camera_cards.json";
// Far above any real list; a larger file is read as damaged rather than held in memory.
inline constexpr size_t kCardRecordsMaxBytes = 8u << 20;

// The records of a file's text; empty when the text is not a JSON object with a `cards` object, or when
// any taken value has the wrong type (the whole file is set aside).
CardRecords parseCardRecords(std::string_view text);
std::string cardRecordsText(const CardRecords& records);

struct CardRecordsRead {
  CardRecords records;
  // Set when the file exists but could not be read: the error's type.
  std::optional<std::string> readError;
};
// A missing file gives no records.
CardRecordsRead readCardRecordsFile(const std::filesystem::path& file);

// Writes under a temporary name in the same folder, flushed, then renamed over `file`: a failed write
// leaves the previous file in place. Creates the folder with its parents. Throws std::system_error.
void writeCardRecordsFile(const std::filesystem::path& file, const CardRecords& records);

}  // namespace ombrel::camera
