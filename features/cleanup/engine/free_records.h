#pragma once

// The records the space freeing keeps in the index's kv table: where a freed file went
// ("freedFile:<path>"), which library copy read back whole ("freeVerified:<file id>"), and what became of
// a removed phone asset ("freedAsset:<asset id>"). Readers give nothing for a value that is not JSON or
// whose fields have the wrong types.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrel::cleanup {

inline constexpr std::string_view kFreedFilePrefix = "freedFile:";
inline constexpr std::string_view kFreeVerifiedPrefix = "freeVerified:";
inline constexpr std::string_view kFreedAssetPrefix = "freedAsset:";

struct FreedFileRecord {
  std::string file;
  std::optional<std::string> trash;
  int64_t bytes = 0;
  int64_t ms = 0;
  bool moving = false;
  bool operator==(const FreedFileRecord&) const = default;
};

struct VerifiedRecord {
  std::optional<std::string> etag;
  int64_t size = 0;
  std::string hash;
  int64_t ms = 0;
  bool operator==(const VerifiedRecord&) const = default;
};

struct FreedAssetRecord {
  std::string file;
  int64_t bytes = 0;
  int64_t ms = 0;
  std::optional<std::string> state;  // "gone" or "trashed", once known
  bool moving = false;
  bool operator==(const FreedAssetRecord&) const = default;
};

// A file moved to the Trash earlier and not back.
struct FreedRecord {
  std::string path;
  std::optional<std::string> trashPath;
  int64_t bytes = 0;
  bool operator==(const FreedRecord&) const = default;
};

std::string freedFileJson(const FreedFileRecord& record);
std::optional<FreedFileRecord> readFreedFile(std::string_view text);
std::string verifiedJson(const VerifiedRecord& record);
std::optional<VerifiedRecord> readVerified(std::string_view text);
std::string freedAssetJson(const FreedAssetRecord& record);
std::optional<FreedAssetRecord> readFreedAsset(std::string_view text);

// A JSON list of two-text lists as a map from the first text to the second (a later pair wins).
class PairsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
std::map<std::string, std::string> pairsFromJson(std::string_view text);

}  // namespace ombrel::cleanup
