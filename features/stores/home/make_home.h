#pragma once

// The decision before the home moves: nothing (the store cannot be the home), the confirmation, or the
// links blocker when shared links would be left without a way to take them down.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/stores/home/home_move_state.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

struct MakeHomeAsk {
  enum class Kind { confirm, links };
  Kind kind = Kind::confirm;
  std::string title;
  std::string body;
  std::string confirmLabel;  // the confirmation only
  std::string cancelLabel;   // "Cancel", or "Close" for the blocker
};

// What the link rule reads of the library's stores.
std::vector<LinkHostCandidate> linkCandidatesOf(const LibraryStores& stores);
// The home's age for the link rule: its record's createdMs, else 1.
int64_t homeCreatedMsOf(const LibraryStores& stores, const std::vector<StoreListEntry>& records);

// `linkCount` is asked for only when links exist where they would no longer be made (`linkCountNeeded`).
bool linkCountNeeded(const std::optional<std::string>& linkHostId,
                     const std::optional<std::string>& newHostId);
MakeHomeAsk makeHomeAsk(const LibraryStores& stores, const StoreEntry& target,
                        const std::optional<std::string>& linkHostId,
                        const std::optional<std::string>& newHostId, int64_t linkCount);

}  // namespace ombrel::stores
