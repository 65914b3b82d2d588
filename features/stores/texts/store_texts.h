#pragma once

// The texts of the store screens, as plain functions of their values: the move lines, resting copies,
// days, sync problems, the rows of the stores list, the space bar's parts and the last check's lines.

#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "features/stores/check/store_check_result.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

inline constexpr const char* kRemovedStoreName = "a removed store";

// "5 Mar" in the year of `nowMs`, else "5 Mar 2025"; English month names in every locale.
std::string formatStoreDay(int64_t timeMs, int64_t nowMs,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());
// "2.1 GB leaves Attic on 5 Mar", "... between 3 Mar and 9 Mar", "... with the next move".
std::string restingLine(const std::string& storeName, const LeavingSummary& summary, int64_t nowMs,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());
// How moving between the stores goes, first line first.
std::vector<std::string> moveLines(const MoveOverview& overview, const LibraryStores& stores);
// The user's sentence for a sync error's text.
std::string syncProblemText(const std::string& error);

// The first grapheme of the trimmed name in upper case; "?" for a blank name.
std::string storeInitial(const std::string& name);
// "Home", "Everything" or "Only what you send here".
std::string storeRoleLabel(const StoreEntry& entry);
// The row's second line: the role, the kind unless the name says it, "being removed".
std::string storeRowSubtitle(const StoreEntry& entry, bool compact);

// Where a store's space query stands.
struct SpaceAnswer {
  enum class State { loading, answered, failed };
  State state = State::loading;
  std::optional<storage::StoreSpace> space;
};
// "<size> of originals here, <status>[. <counts>]".
std::string storeRowDetail(const StoreEntry& entry, int64_t hereBytes, bool refused, const SpaceAnswer& space,
                           const std::optional<ContentCount>& counts, bool compact);
// The keep-in dialog's space of a store: empty while loading, "Space unknown", "No limit", "<size> free".
std::string storeSpaceText(const SpaceAnswer& space);
// The stores section's hint under the add button.
std::string storesSectionHint(size_t stores);
// Empty for 0, else the sentence about reads another store answered.
std::string fallbackReadsText(int64_t reads);

// The widths of the space bar's two filled parts; `fading` draws the whole bar as a fading gradient.
struct SpaceBarParts {
  bool fading = false;
  double originals = 0;
  double otherUsed = 0;
  bool operator==(const SpaceBarParts&) const = default;
};
SpaceBarParts spaceBarParts(double width, int64_t originals, std::optional<int64_t> used,
                            std::optional<int64_t> free);

// What a store's last read-back check found, one line each.
std::vector<std::string> storeCheckLines(const std::string& storeName, const StoreCheckResult& check,
                                         int64_t nowMs);

}  // namespace ombrel::stores
