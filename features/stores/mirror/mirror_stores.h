#pragma once

// Which stores are mirrors, reads that fall back to them when the home fails, and the rules that say
// which stores may become the home.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "features/stores/records/library_stores.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

inline constexpr const char* kHomeAlready = "It is the home already.";
inline constexpr const char* kHomeCannotUse = "This version of the app cannot use it.";
inline constexpr const char* kHomeBeingRemoved = "It is being removed from the library.";
inline constexpr const char* kHomeNeedsEverything =
    "Only a store that holds everything can be the home. This one holds only what you send there.";

// The stores other than the home that hold everything and that this device opened, in the library's
// order (leaving ones included); empty while the library is locked.
extern const Provider<std::vector<StoreEntry>> mirrorTargetsProvider;

// The read store over the home with the mirrors as fallbacks (the home alone without mirrors); every
// answer from a mirror bumps `mirrorFallbackReadsProvider` and the first and every hundredth are logged.
std::shared_ptr<storage::ObjectStore> mirrorReadStoreOf(Ref& ref);

// None when the store refuses a write made after another device's; else why it cannot be the home.
std::optional<std::string> homeSafetyProblem(storage::ObjectStore& store,
                                             const std::optional<std::string>& name);
// None when the store may become the home.
std::optional<std::string> homeBlocker(const StoreEntry& entry);

}  // namespace ombrel::stores
