#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::sync {

using StoreSet = std::set<std::string>;
// The rules met from a collection up to its root, nearest first.
using RuleChain = std::vector<StoreSet>;

// The store ids of a rule's stores text, in written order (split at ",").
std::vector<std::string> splitStoresText(const std::string& text);

// Target id → store ids of the rules of one scope ("file" or "collection"); removed rules are left out.
std::map<std::string, StoreSet> readPlacementRules(db::LibraryDb& db, const std::string& scope);

class RuleTree {
 public:
  RuleTree(std::map<std::string, StoreSet> rules, CollectionTree tree)
      : rules_(std::move(rules)), tree_(std::move(tree)) {}

  const std::map<std::string, StoreSet>& rules() const { return rules_; }
  const CollectionTree& tree() const { return tree_; }
  // Memoised per collection; a collection outside the tree gets its own rule only.
  const RuleChain& storesFor(const std::string& collectionId) const;

 private:
  std::map<std::string, StoreSet> rules_;
  CollectionTree tree_;
  mutable std::map<std::string, RuleChain> chains_;
};

// The collection rules over a tree of every collections row.
RuleTree loadRuleTree(db::LibraryDb& db);

struct PlacedFileLoad {
  std::optional<std::vector<std::string>> ids;       // all files when absent
  std::optional<std::string> originTombstonesAfter;  // stamp text
  // Shown each live file's row as it is read, on the database thread: what else a caller needs of the
  // files comes without reading them again.
  std::function<void(const db::FileRow&)> eachRow = nullptr;
};

// The placement facts of one file.
struct PlacedFile {
  std::string id;
  int64_t originalBytes = 0;
  int fileEncVersion = 0;
  std::optional<int64_t> sizeBytes;
  std::optional<std::string> contentHash;
  std::optional<int64_t> captureMs;
  bool deleted = false;
  std::map<std::string, bool> present;
  std::optional<StoreSet> rule;
  std::map<std::string, RuleChain> collectionRules;
  std::map<std::string, int64_t> leaving;

  bool operator==(const PlacedFile&) const = default;
  // Live files (newest capture first), then deleted files that a store other than the home still holds
  // (and, when asked, tombstones after a stamp whose original may still sit in the home store).
  static std::vector<PlacedFile> load(db::LibraryDb& db, const std::string& homeStoreId,
                                      const PlacedFileLoad& options = {});
};

}  // namespace ombrel::sync
