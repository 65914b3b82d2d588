/*
 * Turns a move request into folder, file and queue steps and writes them. move() reads the tree,
 * the links and the queued rows, refuses or skips what cannot go, and passes the plan to apply().
 * apply() reads links and queued rows again while it builds the ops, and returns the steps it
 * kept, which is the plan an undo inverts. check() tests a stored plan against the present tree
 * and links and writes nothing. The top level is an empty folder key for folders, but a root's id
 * for file links and queued rows.
 */
#include "features/files/mover/files_mover.h"

#include <algorithm>
#include <map>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::files {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;

// The area's rows as one move sees them.
struct FilesArea {
  sync::CollectionTree tree;
  // Folders a move may take or target. A row that is deleted or has no creation stamp is left out,
  // so as a target it is refused and as a moved item it is skipped.
  std::set<std::string> live;
  // A set, because a link to any of these ids counts as being at the top level.
  std::set<std::string> roots;

  FolderKey parentOf(const std::string& id) const {
    auto it = tree.parents().find(id);
    return it == tree.parents().end() ? std::nullopt : FolderKey(it->second);
  }
  bool isDescendant(const std::string& folder, const std::string& candidate) const {
    auto below = tree.descendants(folder);
    return std::find(below.begin(), below.end(), candidate) != below.end();
  }
};

FilesArea readArea(sync::db::LibraryDb& db) {
  FilesArea area;
  auto rows = sync::db::fileFolders(db);
  area.tree = sync::CollectionTree(rows);
  for (const auto& row : rows) {
    if (row.kind() == kFileFolderKind && !row.deletedHlc() && !row.createdHlc().empty())
      area.live.insert(row.id());
    if (row.kind() == kFileRootKind) area.roots.insert(row.id());
  }
  return area;
}

using Memberships = std::map<std::string, std::set<std::string>>;

// For callers that already hold a context. A file without a current link gets no entry; callers
// read the map with operator[] and so see an empty set.
Memberships membershipsIn(DbContext& context, const std::vector<std::string>& fileIds) {
  Memberships out;
  for (const auto& slice : sync::db::chunksOf(fileIds)) {
    std::vector<DbValue> args(slice.begin(), slice.end());
    for (auto& row :
         context.select("SELECT file_id, collection_id FROM file_collections WHERE removed = 0 AND "
                        "file_id IN (" +
                            sync::db::placeholders(slice.size()) + ")",
                        args))
      out[sync::db::convertText(row["file_id"])].insert(sync::db::convertText(row["collection_id"]));
  }
  return out;
}

Memberships memberships(sync::db::LibraryDb& db, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return {};
  return db.call([&](DbContext& context) { return membershipsIn(context, fileIds); });
}

// A null collection_id is read as an empty string, so such a row differs from a real target folder
// and gets a step.
struct QueuedRow {
  int64_t id = 0;
  std::string collectionId;
  std::string status;
  std::optional<std::string> fileId;
};

std::vector<QueuedRow> queueRowsIn(DbContext& context, const std::vector<int64_t>& ids) {
  std::vector<QueuedRow> rows;
  for (const auto& slice : sync::db::chunksOf(ids)) {
    std::vector<DbValue> args(slice.begin(), slice.end());
    for (auto& row :
         context.select("SELECT id, collection_id, status, file_id FROM upload_queue WHERE id IN (" +
                            sync::db::placeholders(slice.size()) + ")",
                        args)) {
      QueuedRow one;
      one.id = sync::db::convertInteger(row["id"], "id");
      if (!sync::db::isNull(row["collection_id"]))
        one.collectionId = sync::db::convertText(row["collection_id"]);
      if (!sync::db::isNull(row["status"])) one.status = sync::db::convertText(row["status"]);
      if (!sync::db::isNull(row["file_id"])) one.fileId = sync::db::convertText(row["file_id"]);
      rows.push_back(std::move(one));
    }
  }
  // In the order asked for.
  std::map<int64_t, size_t> order;
  // The SELECT promises no order, so the rows are sorted by where their id was first asked for.
  // try_emplace keeps the first place of a repeated id: 7, 3, 7 puts 7 at 0 and 3 at 1.
  for (size_t i = 0; i < ids.size(); ++i)
    order.try_emplace(ids[i], i);
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return order[a.id] < order[b.id]; });
  return rows;
}

bool isFinished(const std::string& status) {
  return status == sync::db::queue_status::done || status == sync::db::queue_status::duplicate;
}

std::vector<std::string> idsOf(const std::vector<FileStep>& steps) {
  std::vector<std::string> ids;
  for (const auto& step : steps)
    ids.push_back(step.id);
  return ids;
}

}  // namespace

// Swaps the two sides of each step: a file that gains B and loses A becomes one that gains A and
// loses B. Inverting twice gives the same plan back, which the undo entry relies on.
FilesMovePlan FilesMovePlan::inverse() const {
  FilesMovePlan back;
  for (const auto& step : files)
    back.files.push_back({step.id, step.removes, step.adds});
  for (const auto& step : folders)
    back.folders.push_back({step.id, step.to, step.from});
  for (const auto& step : queue)
    back.queue.push_back({step.id, step.to, step.from});
  return back;
}

crypto::GuardedKey LibraryMoveKeys::fileKey(DbContext& context, const std::string& fileId) {
  auto file = sync::db::fileByIdIn(db_, context, fileId);
  // apply() catches this failure for each file step, so an unknown file costs only its own step.
  if (!file) throw crypto::CryptoFailure("unknown file");
  return crypto_.fileKeyIn(db_, context, *file);
}

crypto::GuardedKey LibraryMoveKeys::collectionKey(DbContext& context, const std::string& collectionId) {
  auto row = sync::db::collectionByIdIn(db_, context, collectionId);
  // Unlike a CryptoFailure this is not caught in apply(), so a folder without a stored key ends
  // the whole move.
  if (!row || row->keyWrappedJson().empty()) throw FilesMoveRefused(kFolderNotReady);
  return crypto_.collectionKey(row->keyWrappedJson());
}

Json LibraryMoveKeys::wrap(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) {
  return crypto::wrapKey(key, wrappingKey).toJson();
}

FilesMoveResult FilesMover::move(const FilesMoveRequest& request, const FolderKey& requested) {
  FilesArea area = readArea(parts_.db);
  FolderKey target = requested;
  if (target && !area.live.count(*target)) throw FilesMoveRefused(kFolderGone);

  FilesMovePlan plan;
  int64_t skipped = 0;
  const std::set<std::string> moving(request.folderIds.begin(), request.folderIds.end());
  for (const auto& id : request.folderIds) {
    if (!area.live.count(id)) {
      ++skipped;
      continue;
    }
    // This refuses the whole request instead of skipping the one folder, and does so before
    // anything is written.
    if (target && area.isDescendant(id, *target)) throw FilesMoveRefused(kFolderIntoItself);
    // A folder whose ancestor also moves travels along with it. Moving Tax together with its
    // subfolder 2024 gives one step for Tax, and 2024 stays inside it instead of landing beside
    // it. It is not counted as skipped.
    auto above = area.tree.pathTo(id);
    if (std::any_of(above.begin(), above.end(), [&](const auto& up) { return moving.count(up) > 0; }))
      continue;
    FolderKey parent = area.parentOf(id);
    if (parent == target) continue;
    plan.folders.push_back({id, parent, target});
  }

  std::vector<std::string> fileIds;
  for (const auto& file : request.files)
    fileIds.push_back(file.id);
  Memberships members = memberships(parts_.db, fileIds);
  std::vector<std::pair<std::string, std::set<std::string>>> kept;
  for (const auto& file : request.files) {
    if (file.from == target) continue;
    const auto& in = members[file.id];
    std::set<std::string> leaves;
    // A file listed at the top level leaves every root it is linked to. If it has no root link but
    // sits in a live folder, it has been moved since it was listed and is skipped. With neither,
    // it goes on with nothing to leave and only gains a link.
    if (!file.from) {
      for (const auto& id : in)
        if (area.roots.count(id)) leaves.insert(id);
      if (leaves.empty() &&
          std::any_of(in.begin(), in.end(), [&](const auto& id) { return area.live.count(id) > 0; })) {
        ++skipped;
        continue;
      }
    } else {
      // The file has left the folder it was listed under, so there is no link to take away.
      if (!in.count(*file.from)) {
        ++skipped;
        continue;
      }
      leaves.insert(*file.from);
    }
    bool already =
        target ? in.count(*target) > 0
               : std::any_of(in.begin(), in.end(), [&](const auto& id) { return area.roots.count(id) > 0; });
    // The file is in the target already through another link, so only the old link goes: a file in
    // A and B that is moved from A to B just loses A. The others wait in kept until the target's
    // id is known.
    if (already)
      plan.files.push_back({file.id, {}, leaves});
    else
      kept.emplace_back(file.id, std::move(leaves));
  }

  std::vector<QueuedRow> rows;
  if (!request.queueIds.empty())
    rows = parts_.db.call([&](DbContext& context) { return queueRowsIn(context, request.queueIds); });
  std::set<int64_t> found;
  for (const auto& row : rows)
    found.insert(row.id);
  // Both sides are sets, so an id asked for twice counts once: asking for 5, 5 and 9 when only 5
  // exists skips one.
  std::set<int64_t> askedRows(request.queueIds.begin(), request.queueIds.end());
  skipped += static_cast<int64_t>(askedRows.size() - found.size());

  std::string into = target.value_or("");
  // The root is made only when a file or a queued row needs its id. Folder steps to the top level
  // use an empty parent, so moving folders alone does not ask for it. If into stays empty, the two
  // loops below have nothing to do.
  if (!target && (!kept.empty() || !rows.empty())) into = parts_.ensureRoot();
  for (auto& [id, leaves] : kept)
    plan.files.push_back({id, {into}, std::move(leaves)});
  for (const auto& row : rows)
    if (row.collectionId != into) plan.queue.push_back({row.id, row.collectionId, into});

  if (beforeApply) beforeApply();
  auto [applied, failed] = apply(plan);
  return {std::move(applied), skipped + failed};
}

std::pair<FilesMovePlan, int64_t> FilesMover::apply(const FilesMovePlan& plan) {
  FilesMovePlan applied;
  // Folder steps pass through unchanged; file and queue steps are narrowed in build to what the
  // rows there still allow.
  applied.folders = plan.folders;
  int64_t failed = 0;
  // Filled by build and read by the queue update that runs after it, so both live outside the two
  // callbacks.
  std::map<std::string, std::vector<int64_t>> queueGroups;
  std::vector<std::string> groupOrder;

  // Queued rows are read inside the transaction: one that finished uploading since the plan was made
  // becomes a membership change of its file here, never a row left in the old folder.
  auto build = [&](DbContext& context) {
    // Everything build fills is cleared first, so running it again would not add to the results of
    // an earlier run.
    applied.files.clear();
    applied.queue.clear();
    queueGroups.clear();
    groupOrder.clear();
    failed = 0;
    std::vector<FileStep> steps = plan.files;
    if (!plan.queue.empty()) {
      std::vector<int64_t> ids;
      for (const auto& step : plan.queue)
        ids.push_back(step.id);
      std::map<int64_t, QueuedRow> byId;
      for (auto& row : queueRowsIn(context, ids))
        byId.emplace(row.id, std::move(row));
      for (const auto& step : plan.queue) {
        auto it = byId.find(step.id);
        // A row that no longer exists drops out of the plan without counting as failed.
        if (it == byId.end()) continue;
        if (isFinished(it->second.status)) {
          // If row 7, going from A to B, has finished as file f9, its step becomes one where f9
          // gains B and loses A. It is returned among the file steps, so an undo changes the
          // file's links and not the queued row. Without a file id there is no link to change.
          if (it->second.fileId) steps.push_back({*it->second.fileId, {step.to}, {step.from}});
          continue;
        }
        applied.queue.push_back(step);
      }
    }

    // Read after the finished rows have been added to steps, so their files' links are included.
    Memberships members = membershipsIn(context, idsOf(steps));
    std::map<std::string, crypto::GuardedKey> collectionKeys;
    // Keeps each folder key once opened, so many files going to one folder open it once. Adding to
    // a std::map leaves earlier references valid. If opening fails nothing is stored, and the next
    // file tries again.
    auto keyOf = [&](const std::string& id) -> const crypto::GuardedKey& {
      auto it = collectionKeys.find(id);
      if (it != collectionKeys.end()) return it->second;
      return collectionKeys.emplace(id, parts_.keys.collectionKey(context, id)).first->second;
    };
    std::vector<sync::OpPtr> moves, adds, removes;
    for (const auto& step : plan.folders) {
      auto op = std::make_shared<sync::CollectionMoved>();
      op->collectionId = step.id;
      op->parentId = step.to;
      moves.push_back(std::move(op));
    }
    for (const auto& step : steps) {
      const auto& in = members[step.id];
      // Keeps only the links that will really change. If a file should gain B and lose A but is in
      // B by now, only the loss of A remains, so undoing puts A back and does not take away a B
      // that this move never added.
      FileStep narrowed{step.id, {}, {}};
      for (const auto& id : step.adds)
        if (!in.count(id)) narrowed.adds.insert(id);
      for (const auto& id : step.removes)
        if (in.count(id)) narrowed.removes.insert(id);
      // Ops are gathered here until all keys of the step have been wrapped. If the second of two
      // folders fails, the first op is dropped as well, and the continue also passes over the
      // removals, so the file stays where it was.
      std::vector<sync::OpPtr> stepAdds;
      try {
        if (!narrowed.adds.empty()) {
          crypto::GuardedKey fileKey = parts_.keys.fileKey(context, step.id);
          for (const auto& id : narrowed.adds) {
            auto op = std::make_shared<sync::FileAddedToCollection>();
            op->fileId = step.id;
            op->collectionId = id;
            op->fileKeyByCollectionKey = parts_.keys.wrap(fileKey, keyOf(id));
            stepAdds.push_back(std::move(op));
          }
        }
      } catch (const crypto::CryptoFailure&) {
        ++failed;
        continue;
      }
      for (auto& op : stepAdds)
        adds.push_back(std::move(op));
      for (const auto& id : narrowed.removes) {
        auto op = std::make_shared<sync::FileRemovedFromCollection>();
        op->fileId = step.id;
        op->collectionId = id;
        removes.push_back(std::move(op));
      }
      applied.files.push_back(std::move(narrowed));
    }
    for (const auto& step : applied.queue) {
      // Rows are grouped by target, because an undo can send them back to several folders: 1 to A,
      // 2 to B and 3 to A gives A with 1 and 3, then B with 2.
      auto [it, added] = queueGroups.try_emplace(step.to);
      if (added) groupOrder.push_back(step.to);
      it->second.push_back(step.id);
    }
    // Folder moves come first, then added links, then removed ones. Taken in this order, a moved
    // file has its new link before it loses the old one.
    std::vector<sync::OpPtr> ops = std::move(moves);
    for (auto& op : adds)
      ops.push_back(std::move(op));
    for (auto& op : removes)
      ops.push_back(std::move(op));
    return ops;
  };
  const int64_t nowMs = parts_.clock.nowMs();
  // The second callback uses the groups that build has filled, so it depends on running after it.
  parts_.ops.writeBuilt(build, [&](DbContext& context) {
    for (const auto& to : groupOrder)
      moveQueuedToFolderIn(context, queueGroups[to], to, nowMs);
  });
  return {std::move(applied), failed};
}

// Queue steps are not examined here, since apply() sorts out rows that have finished or vanished.
std::optional<std::string> FilesMover::check(const FilesMovePlan& plan) {
  if (!plan.files.empty() && parts_.deletedForGood)
    if (auto note = parts_.deletedForGood(idsOf(plan.files))) return note;
  FilesArea area = readArea(parts_.db);
  for (const auto& step : plan.folders) {
    if (!area.live.count(step.id) || (step.to && !area.live.count(*step.to))) return kCheckFolderGone;
    // The folder must still be where the plan would take it from; otherwise applying the plan
    // would override a later move.
    if (area.parentOf(step.id) != step.from) return kCheckFolderMoved;
    if (step.to && area.isDescendant(step.id, *step.to)) return kCheckFolderInside;
  }
  Memberships members = memberships(parts_.db, idsOf(plan.files));
  for (const auto& step : plan.files) {
    // A file may gain a root or a live folder, whereas a folder step above names the top level
    // with an empty key. A link that exists already is no objection, because apply() leaves it
    // out.
    for (const auto& id : step.adds)
      if (!area.roots.count(id) && !area.live.count(id)) return kCheckFolderGone;
    const auto& in = members[step.id];
    for (const auto& id : step.removes)
      if (!in.count(id)) return kCheckFileMoved;
  }
  return std::nullopt;
}

// Opens no transaction itself; the caller provides one when the slices must succeed together. Ids
// whose row is finished or cancelled stay as they are and are missing from the returned count.
int64_t moveQueuedToFolderIn(DbContext& context, const std::vector<int64_t>& ids,
                             const std::string& collectionId, int64_t nowMs) {
  int64_t changed = 0;
  for (const auto& slice : sync::db::chunksOf(ids)) {
    // The values follow the order of the placeholders: folder, time, the two finished statuses,
    // then the ids. A placeholder added to the statement needs its value at the same position
    // here.
    std::vector<DbValue> args{DbValue(collectionId), DbValue(nowMs), DbValue(sync::db::queue_status::done),
                              DbValue(sync::db::queue_status::duplicate)};
    args.insert(args.end(), slice.begin(), slice.end());
    changed += context.execute(
        "UPDATE upload_queue SET collection_id = ?, updated_ms = ? WHERE status NOT IN (?, ?) "
        "AND " +
            std::string(sync::db::kNotCancelledFilter) + " AND id IN (" +
            sync::db::placeholders(slice.size()) + ")",
        args, {"upload_queue"});
  }
  return changed;
}

int64_t moveQueuedToFolder(sync::db::LibraryDb& db, const std::vector<int64_t>& ids,
                           const std::string& collectionId, int64_t nowMs) {
  if (ids.empty()) return 0;
  return db.call([&](DbContext& context) {
    // One transaction around all slices, so a long id list is re-filed as a whole or not at all.
    return context.transaction([&] { return moveQueuedToFolderIn(context, ids, collectionId, nowMs); });
  });
}

}  // namespace ombrel::files
