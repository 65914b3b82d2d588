#pragma once

// What each store and each collection holds, kept in the index as running sums: triggers on files,
// file_stores and file_collections add and take away each row's share in the same statement that writes
// it, so every writer (a local change, a peer's op, an undo, a snapshot) keeps them right without knowing
// of them, and a store page reads a few hundred rows instead of every placement row.
//
//   store_counts (store_id, present, ...): live files with a file_stores row of that store and present
//     value; the row ('', 2) counts every live file.
//   collection_counts (collection_id, store_id, present, ...): the same for the live files of each
//     collection (memberships not removed); (id, '', 2) is the collection's whole.
//   shared_members (file_id): files with more than one membership not removed, live or not.
//
// Each count row holds photos, videos, files and bytes as the store screens count them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/database.h"

namespace ombrel::sync::db {

// The conditions the counts use, on a files row named by `alias` ("f", "new", "old").
std::string liveFileSql(const std::string& alias);
std::string isPhotoSql(const std::string& alias);
std::string isCountedVideoSql(const std::string& alias);
std::string isFileKindSql(const std::string& alias);

// The tables and their triggers, for a new index and for the upgrade.
std::vector<std::string> placementCountStatements();

// Sums every count again from the placement rows: once for an index written before the counts existed,
// and in tests against a full census.
void rebuildPlacementCounts(DbContext& context);

// Files, collections and memberships written in bulk (a snapshot's chunk) go in with the connection's
// triggers off, and their shares are added once for them all from the rows themselves, in the same
// transaction. A new row's rowid is one more than the largest there, so the rows from the first one noted
// on are the ones written. Bare rows (no live file, so in no count) may go while it is alive; nothing else
// may write those tables meanwhile. The triggers come back on when it ends, however it ends.
class BulkPlacementRows {
 public:
  explicit BulkPlacementRows(DbContext& context);
  ~BulkPlacementRows();
  BulkPlacementRows(const BulkPlacementRows&) = delete;
  BulkPlacementRows& operator=(const BulkPlacementRows&) = delete;

  // Each files or file_collections row inserted, by its rowid and the values its share depends on, as it
  // goes in. The texts viewed stay alive until addShares.
  struct NewFile {
    std::string_view id;
    std::string_view createdHlc;
    bool deleted = false;
    int64_t originalBytes = 0;
  };
  struct NewMembership {
    std::string_view fileId;
    std::string_view collectionId;
    bool removed = false;
  };
  void addedFile(int64_t rowid, const NewFile& file);
  void addedMembership(int64_t rowid, const NewMembership& membership);

  // Adds the shares of every row noted. When the rows from the first one noted on are not the rows noted,
  // every count is summed again instead.
  void addShares();

  // The statements that add the shares when files rows, memberships and copies (file_stores rows) are
  // there to count, for a look at their plans.
  static std::vector<std::string> shareStatements(bool files, bool memberships, bool copies);
  // With no copies to count, the shares come from the rows noted; the one statement that reads the index
  // for them finds the live memberships there before of the files named, by the range of their ids.
  static std::string earlierMembershipsStatement();

 private:
  struct Noted {
    int64_t first = 0;
    int64_t last = 0;
    int64_t count = 0;
    bool ascending = true;
    void add(int64_t rowid);
  };
  bool addSharesFromRows(int64_t membershipsMark);
  DbContext& context_;
  TriggersOff triggersOff_;
  Noted files_;
  Noted memberships_;
  std::vector<NewFile> newFiles_;
  std::vector<NewMembership> newMemberships_;
};

// Every count emptied, for an index whose files, file_stores and file_collections were all emptied with
// the triggers off.
void clearPlacementCounts(DbContext& context);

// A snapshot load of an earlier build dropped the triggers while it wrote and summed the counts at its end.
// An index that opens with them missing (such a load cut short) gets them back and summed as it opens.
void pausePlacementCounts(DbContext& context);
void resumePlacementCounts(DbContext& context);
bool placementCountsPaused(DbContext& context);

}  // namespace ombrel::sync::db
