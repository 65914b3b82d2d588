#pragma once

// The library's one list of stores: the home first, then the stores that keep everything, then those
// that keep what the user sends there; each with its opened client, a stable colour and, when it is not
// used, the reason why.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/home_store/home_store.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_plan.h"
#include "core_storage/src/common/store_record.h"
#include "features/stores/records/store_records.h"

namespace ombrel::stores {

inline constexpr const char* kNeedsNewerVersion = "Needs a newer version of the app";
inline constexpr const char* kSameAsHome = "The same place as the home, so it is not used";
inline constexpr const char* kCouldNotOpen = "This device could not open it";

struct StoreEntry {
  std::string id;
  std::string name;
  std::optional<storage::StoreKind> kind;
  storage::StoreRole role = storage::StoreRole::photos;
  bool home = false;
  std::string place;
  std::optional<storage::StoreRecord> record;   // never for the home
  std::shared_ptr<storage::ObjectStore> store;  // none: not used, or it failed to open
  bool leaving = false;
  int colour = 0;
  std::optional<std::string> problem;

  bool open() const { return store != nullptr; }
};

struct LibraryStores {
  std::string libraryId;
  std::string homeId;
  std::optional<int64_t> homeMovedMs;
  std::vector<StoreEntry> entries;

  std::vector<const StoreEntry*> openEntries() const;
  std::vector<const StoreEntry*> usableEntries() const;
  // Open stores other than the home that keep everything; leaving ones included.
  std::vector<const StoreEntry*> mirrorTargets() const;
  const StoreEntry* entryById(const std::string& id) const;
  bool homeIsOrigin() const { return homeId == libraryId; }
  // One day before the home moved, as a 14-digit text that sorts like a stamp's wall-time prefix; none
  // for the origin home or a home that never moved.
  std::optional<std::string> movedHomeFloor() const;
};

// The home and the usable stores that keep everything; and every usable store.
storage::StorePlan storePlanOf(const LibraryStores& stores);

// Store id to colour: 0 for the home, 1 to 5 for the others, stored colours kept where they are free.
std::map<std::string, int> assignStoreColors(const std::string& homeId,
                                             const std::vector<StoreListEntry>& list);

// Changes exactly when something that the built list shows or opens changes.
std::string storeListSignature(const std::vector<StoreListEntry>& list);

// One opened client per record fingerprint, kept across rebuilds; dropped with the library.
class StoreClients {
 public:
  using Opener = std::function<std::shared_ptr<storage::ObjectStore>(const storage::StoreRecord&)>;
  // The client for the record, opened when absent; the opener's failure passes on.
  std::shared_ptr<storage::ObjectStore> clientFor(const storage::StoreRecord& record, const Opener& open);
  size_t size() const { return clients_.size(); }

 private:
  std::map<std::string, std::shared_ptr<storage::ObjectStore>> clients_;
};

// What building the list needs of the session.
struct StoresInput {
  std::string libraryId;
  HomeStore home;
  std::shared_ptr<storage::ObjectStore> homeStore;
  std::vector<StoreListEntry> list;
};

LibraryStores buildLibraryStores(const StoresInput& input, StoreClients& clients,
                                 const StoreClients::Opener& open);

}  // namespace ombrel::stores
