#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/source_collections.h"

namespace ombrel {

// One file offered for upload.
struct SourceCandidate {
  std::string sourceId;
  std::string displayName;
  int64_t sizeBytes = 0;
  bool explicitUpload = false;
  bool replace = false;
  bool retryFailed = false;
  bool review = false;
  std::optional<sync::db::ItemFacts> facts;
};

// The kind of the upload operation that enqueueing creates for a source kind.
std::string operationOriginFor(const std::string& sourceKind);

// Queues the candidates under one upload operation, all in one transaction. The number of rows newly
// queued plus the failed rows put back to pending.
int64_t enqueueUploads(sync::db::LibraryDb& db, const std::vector<SourceCandidate>& candidates,
                       const std::string& collectionId, std::optional<int64_t> operationId,
                       const std::string& sourceKind, const std::optional<std::set<std::string>>& backedUp,
                       int64_t nowMs);

// Candidates bound for one collection.
struct EnqueueGroup {
  std::string collectionId;
  std::vector<SourceCandidate> candidates;
};

// As enqueueUploads for several collections at once, in one transaction: all of them are queued or none.
int64_t enqueueUploadGroups(sync::db::LibraryDb& db, const std::vector<EnqueueGroup>& groups,
                            std::optional<int64_t> operationId, const std::string& sourceKind,
                            const std::optional<std::set<std::string>>& backedUp, int64_t nowMs);

// The collection of one import source: the recorded one while it lives, else a new one.
std::string ensureSourceCollection(sync::db::LibraryDb& db, const std::string& deviceId,
                                   const crypto::LibraryKeys& keys, const std::string& name,
                                   const std::string& sourceKey, sync::OpWriter& writer,
                                   const std::string& kind = "source");

// Adds a stored file to a further collection under its own file key; nothing when it is there already or
// no key can be found.
void addFileToCollection(const std::string& collectionId, sync::db::LibraryDb& db, const std::string& fileId,
                         const crypto::LibraryKeys& keys, sync::OpWriter& writer);

// The import-source collections as the index helpers ask for them.
class LibrarySourceCollections final : public sync::SourceCollections {
 public:
  LibrarySourceCollections(sync::db::LibraryDb& db, std::string deviceId, const crypto::LibraryKeys& keys,
                           sync::OpWriter& writer)
      : db_(db), deviceId_(std::move(deviceId)), keys_(keys), writer_(writer) {}
  std::string ensureSourceCollection(const std::string& name, const std::string& sourceKey,
                                     const std::string& kind) override {
    return ombrel::ensureSourceCollection(db_, deviceId_, keys_, name, sourceKey, writer_, kind);
  }

 private:
  sync::db::LibraryDb& db_;
  std::string deviceId_;
  const crypto::LibraryKeys& keys_;
  sync::OpWriter& writer_;
};

// A fresh random UUID (version 4), lower case.
std::string newUuid();

}  // namespace ombrel
