#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/store_record.h"

namespace ombrel::storage {

using StoreIds = std::set<std::string>;

// What the plan needs to know of one store of the library.
struct PlanStore {
  std::string id;
  std::optional<StoreRole> role;  // an unknown role counts as photos
  bool opened = false;
  bool leaving = false;
  bool usable() const { return opened && !leaving; }
};

// Which stores a library's files may be placed in right now, and which hold everything.
class StorePlan {
 public:
  StorePlan(std::string homeId, const StoreIds& libraryStores, std::string originId,
            const StoreIds& otherStores);
  // The home is planned even when it could not be opened.
  static StorePlan fromStores(const std::string& homeId, const std::string& originId,
                              const std::vector<PlanStore>& stores);

  const std::string& homeId() const { return homeId_; }
  const std::string& originId() const { return originId_; }
  const StoreIds& everything() const { return everything_; }
  const StoreIds& usable() const { return usable_; }

  StorePlan withStore(const std::string& id) const;
  // The file's own rule wins when it names a usable store; else the union of the collections'
  // rules; else everything.
  StoreIds targetsFor(const std::optional<StoreIds>& ownRule,
                      const std::vector<StoreIds>& collectionRules = {}) const;

  bool operator==(const StorePlan&) const = default;

 private:
  std::string homeId_;
  std::string originId_;
  StoreIds everything_;
  StoreIds usable_;
};

// What decides where one file is kept: its own rule and, per collection, the chain of rules from
// the collection's own upwards. The operation log builds these for its placed files.
struct Placement {
  bool deleted = false;
  std::optional<StoreIds> ownRule;
  std::vector<std::vector<StoreIds>> collectionChains;

  StoreIds targetsIn(const StorePlan& plan) const;
};

}  // namespace ombrel::storage
