#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::sync {

// The one consistent tree of the live collections: deleted parents are skipped over, missing or
// placeholder parents make roots, and in a cycle the link set last is dropped.
class CollectionTree {
 public:
  CollectionTree() = default;
  explicit CollectionTree(const std::vector<db::CollectionRow>& rows);

  // Live collection id → nearest live ancestor; roots have no entry.
  const std::map<std::string, std::string>& parents() const { return parents_; }
  // The live children of a collection in row order; the roots for none.
  const std::vector<std::string>& childrenOf(const std::optional<std::string>& id) const;
  // The id first, then everything below it.
  std::vector<std::string> descendants(const std::string& id) const;
  // Ancestors from the root down to the parent.
  std::vector<std::string> pathTo(const std::string& id) const;

 private:
  std::map<std::string, std::string> parents_;
  std::map<std::string, std::vector<std::string>> children_;
  std::vector<std::string> roots_;
};

}  // namespace ombrel::sync
