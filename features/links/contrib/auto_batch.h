#pragma once
// The last group of uploads a link added to its album without asking, kept so that Undo can take it back,
// and the texts that tell of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_links/src/contrib/contrib_text.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

struct AutoBatch {
  int64_t ms = 0;  // when; it also names the batch
  int64_t files = 0;
  std::vector<std::string> objects;
  std::optional<int64_t> op;
  int64_t photos = 0;
  int64_t videos = 0;
  std::vector<std::string> names;
  bool operator==(const AutoBatch&) const = default;

  Json toJson() const;
  // None for empty text, text that is no JSON, and a record of another version or without a whole "ms".
  static std::optional<AutoBatch> fromText(std::string_view text);
  // "Ann and Bob added 3 photos and 1 video".
  std::string summary() const;
};

// "linkAutoBatch/<id>"; none deletes it.
void saveAutoBatch(sync::db::LibraryDb& db, const std::string& linkId, const std::optional<AutoBatch>& batch);
std::optional<AutoBatch> autoBatchOf(sync::db::LibraryDb& db, const std::string& linkId);

// "linkAutoAdded/<id>": the link's automatic adds as [ms, files, bytes]; records that do not read are left
// out.
std::vector<links::AutoAdded> autoAddedHistory(std::string_view text);
std::string autoAddedText(const std::vector<links::AutoAdded>& history);

// Stores the count of uploads waiting under the link (the row goes at 0); true when it changed.
bool setWaiting(sync::db::LibraryDb& db, const std::string& linkId, int64_t count);

std::string photosAndVideosText(int64_t photos, int64_t videos);
// Callers pass at least one name.
std::string namesText(const std::vector<std::string>& names);

}  // namespace ombrel
