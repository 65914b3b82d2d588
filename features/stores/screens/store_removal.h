#pragma once

// Taking a store out of the library: what only it holds, where that would have to go, whether those
// stores have the room, and the question or the refusal that follows.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/container/provider_container.h"
#include "core_storage/src/move/move_engine.h"
#include "core_storage/src/move/move_item.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

// "1 original", "1,200 originals".
std::string originalsText(int64_t n);

struct RemovalNeeds {
  int64_t files = 0;
  int64_t bytes = 0;
  // Store id and the bytes that would go there, in the order first met.
  std::vector<std::pair<std::string, int64_t>> receivers;
};
// What only the store holds and where it would go once the store no longer counts.
RemovalNeeds removalNeeds(const std::vector<sync::PlacedFile>& files, const LibraryStores& stores,
                          const std::string& storeId);

struct RemovalAsk {
  bool blocked = false;  // blocked: `text` says why, and nothing is asked
  std::string title;
  std::string text;
  std::string confirmLabel;
};
// The free bytes a receiver reports (none when it reports none); a StoreException when it did not say.
using FreeSpaceOf = std::function<std::optional<int64_t>(const StoreEntry&)>;
RemovalAsk removalAsk(const StoreEntry& entry, const LibraryStores& stores, int64_t links,
                      const RemovalNeeds& needs, const FreeSpaceOf& freeOf);

inline constexpr const char* kMovingNowToast = "Originals are moving right now. Try again when that is done.";
inline constexpr const char* kNothingRemoved =
    "Nothing was removed: the store left the list already, or a newer version of the app changed it.";

// What may leave the store now: files it holds (open, not leaving) that it is no target of and whose
// targets all hold them already.
struct LeavingNow {
  int64_t files = 0;
  int64_t bytes = 0;
};
LeavingNow countLeavingNow(const std::vector<storage::MoveItem>& items, const LibraryStores& stores,
                           const std::string& storeId);
// The question before, and the toast after, a run that removes what is leaving now.
std::string leaveNowQuestion(const LeavingNow& count, const std::optional<int64_t>& lastDueMs, int64_t nowMs);
std::string leaveNowOutcome(const std::string& storeName, int64_t count,
                            const std::optional<storage::MoveReport>& report,
                            const std::optional<std::string>& waiting);

// The whole action from the store's page: asks, then marks the store as leaving and starts a move run.
QCoro::Task<> removeStore(QObject* context, ProviderContainer& container, std::string storeId);
// Removes at once the copies resting in the store, after asking.
QCoro::Task<> removeLeavingNow(QObject* context, ProviderContainer& container, std::string storeId);

}  // namespace ombrel::stores
