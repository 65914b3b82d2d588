/*
 * Replaces two op writer calls in tests: each adds the file ids to a public list, then updates the
 * files rows directly. No operation is created, so tests can check only the lists and the rows.
 */
#pragma once

#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/op_writer.h"

namespace ombrel::sync::fakes {

// Records the operations and applies their effect on files rows directly.
class FakeOpWriter : public OpWriter {
 public:
  explicit FakeOpWriter(db::LibraryDb& db) : db_(db) {}

  void markFavorite(const std::string& fileId) override {
    favorites.push_back(fileId);
    db_.call([&](db::DbContext& context) {
      context.execute("UPDATE files SET favorite = 1 WHERE id = ?", {db::DbValue(fileId)});
    });
  }
  void trashFiles(const std::vector<std::string>& fileIds) override {
    trashed.insert(trashed.end(), fileIds.begin(), fileIds.end());
    db_.call([&](db::DbContext& context) {
      // Any non-null time marks a file as trashed, and an id without a row changes nothing.
      for (const auto& id : fileIds)
        context.execute("UPDATE files SET trashed_ms = 1 WHERE id = ?", {db::DbValue(id)});
    });
  }

  std::vector<std::string> favorites;
  std::vector<std::string> trashed;

 private:
  db::LibraryDb& db_;
};

}  // namespace ombrel::sync::fakes
