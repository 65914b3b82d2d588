/*
 * Stages files found elsewhere into the drop inbox and queues the staged copies for upload into
 * their albums under one operation. A sourced import first finds or creates its albums, then
 * stages and queues album by album; a contribution checks that its one album still exists, keeps
 * the media, writes a note beside each contributed copy and queues the copies together. Both stage
 * and queue inside a single hold of the inbox, and files that inbox.stage reports as problems are
 * counted and logged instead of ending the import.
 */
#include "features/folder_import/control/sourced_import.h"

#include <fstream>

#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/folder_import/drops/drop_import.h"
#include "features/folder_import/drops/dropped_folder.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogScope = "folder_import";

// An album found again keeps the place its person gave it: only one never placed goes under its parent.
void placeUnderParent(ScanContext& context, const std::string& id, const std::string& parent) {
  // Two keys that resolve to one collection would otherwise move it under itself.
  if (id == parent) return;
  auto row = sync::db::collectionById(context.db, id);
  if (!row || !row->parentHlc().empty()) return;
  auto moved = std::make_shared<sync::CollectionMoved>();
  moved->collectionId = id;
  moved->parentId = parent;
  context.writer.write(std::move(moved));
}

void writeNote(const fs::path& staged, const StagedContrib& contrib) {
  const fs::path note = staged.parent_path() / ".contrib";
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << contribNoteText(contrib);
  // Output is buffered, so a write error such as a full disk may show only at the flush; left to
  // the destructor it would go unnoticed.
  out.flush();
  if (!out) throw std::runtime_error("the contribution's note could not be written");
}

}  // namespace

// id and new are written only when set: a contribution that has no id and is not new gives just v,
// link, object and from.
std::string contribNoteText(const StagedContrib& contrib) {
  Json note = Json::object();
  note["v"] = 1;
  note["link"] = contrib.link;
  note["object"] = contrib.object;
  if (contrib.id) note["id"] = *contrib.id;
  note["from"] = contrib.from;
  if (contrib.isNew) note["new"] = true;
  return note.dump();
}

SourcedImport importSourcedFiles(ScanContext& context, const DropInbox& inbox,
                                 const SourcedRequest& request) {
  return inbox.hold([&] {
    SourcedImport result;
    for (const auto& album : request.albums) {
      const std::string id = ensureSourceCollection(context.db, context.deviceId, context.keys, album.name,
                                                    album.key, context.writer, album.kind);
      result.collections[album.key] = id;
      if (album.parentKey) {
        // The map holds only albums already handled, so a child listed before its parent is not
        // placed under it.
        auto parent = result.collections.find(*album.parentKey);
        if (parent != result.collections.end()) placeUnderParent(context, id, parent->second);
      }
    }
    int64_t total = 0, done = 0, failed = 0;
    for (const auto& [key, files] : request.filesByAlbum)
      total += static_cast<int64_t>(files.size());
    // The total is fixed before staging and counts files, not successes: three files with one
    // missing run from 0 of 3 to 3 of 3 while two are staged.
    if (request.onProgress) request.onProgress(0, total);
    for (const auto& album : request.albums) {
      auto files = request.filesByAlbum.find(album.key);
      if (files == request.filesByAlbum.end() || files->second.empty()) continue;
      std::vector<SourceCandidate> kept;
      for (const auto& path : files->second) {
        // One path per call, so that each copy can be paired with the path it came from and
        // progress moves file by file.
        StageResult staged = inbox.stage({fs::path(path)}, request.move);
        failed += static_cast<int64_t>(staged.problems.size());
        for (auto& candidate : staged.candidates) {
          if (request.onStaged) request.onStaged(path, candidate.sourceId);
          kept.push_back(std::move(candidate));
        }
        if (request.onProgress) request.onProgress(++done, total);
      }
      if (kept.empty()) continue;
      // The first album with a staged file opens the operation and later ones share it; when
      // nothing is staged, none is created.
      if (!result.operationId)
        result.operationId = sync::db::operationFor(context.db, request.operationKind, request.operationName,
                                                    context.clock.nowMs());
      result.queued += enqueueUploads(context.db, kept, result.collections.at(album.key), result.operationId,
                                      source_kind::stagedFile, std::nullopt, context.clock.nowMs());
    }
    if (failed > 0)
      logMessage(LogLevel::warning, kLogScope,
                 std::to_string(failed) + " imported files could not be staged");
    return result;
  });
}

ContribImport stageContribution(ScanContext& context, const DropInbox& inbox,
                                const std::vector<std::string>& files, const std::string& collectionId,
                                const std::map<std::string, StagedContrib>& contribs, const std::string& kind,
                                const std::optional<std::string>& name) {
  return inbox.hold([&] {
    std::vector<SourceCandidate> kept;
    int64_t failed = 0;
    for (const auto& path : files) {
      StageResult staged = inbox.stage({fs::path(path)});
      failed += static_cast<int64_t>(staged.problems.size());
      for (auto& candidate : staged.candidates) {
        // Notes are looked up by the path as given, not by the staged copy. They are written
        // before anything is queued, so no row can be picked up ahead of its note, and a note that
        // fails to write ends the import with nothing queued.
        if (auto contrib = contribs.find(path); contrib != contribs.end())
          writeNote(fs::path(candidate.sourceId), contrib->second);
        kept.push_back(std::move(candidate));
      }
    }
    if (failed > 0)
      logMessage(LogLevel::warning, kLogScope, std::to_string(failed) + " added photos could not be staged");
    ContribImport result;
    if (kept.empty()) return result;
    const int64_t now = context.clock.nowMs();
    result.operationId = name ? sync::db::operationFor(context.db, kind, *name, now)
                              : startImportOperation(context.db, kind, files, now);
    enqueueUploads(context.db, kept, collectionId, result.operationId, source_kind::stagedFile, std::nullopt,
                   now);
    result.staged = static_cast<int64_t>(kept.size());
    return result;
  });
}

ContribImport importContributionFiles(ScanContext& context, const DropInbox& inbox,
                                      const std::vector<std::string>& paths, const std::string& collectionId,
                                      const std::map<std::string, StagedContrib>& contribs,
                                      const std::string& kind, const std::optional<std::string>& name) {
  auto album = sync::db::collectionById(context.db, collectionId);
  // Checked before staging, so a missing or deleted album leaves no new copies in the inbox; it
  // fails even when no path is media.
  if (!album || album->deletedHlc()) throw ScanFailure(kContribAlbumGone);
  auto media = splitDroppedPaths(paths).media;
  if (media.empty()) return {};
  return stageContribution(context, inbox, media, collectionId, contribs, kind, name);
}

}  // namespace ombrel::folder_import
