#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::fixtures {

// A stamp of device `node` at `wallMs`.
Hlc at(int64_t wallMs, const std::string& node = "dev-a", int counter = 0);

template <class T>
std::shared_ptr<T> stamped(const Hlc& hlc) {
  auto op = std::make_shared<T>();
  op->hlc = hlc;
  return op;
}

// The keys of one library with real collection and file keys, sealing what ops carry the way the
// writing features do.
class TestLibrary {
 public:
  TestLibrary();

  const SodiumSyncCrypto& crypto() const { return *crypto_; }
  // The collection key wrapped under the master key (the same text every time).
  Json collectionKeyWrapped(const std::string& collectionId);
  // The file key wrapped under the collection's key, with a fresh nonce each call.
  Json fileKeyWrapped(const std::string& fileId, const std::string& collectionId);
  // Base64 of the metadata JSON text sealed under the file's key.
  std::string sealMeta(const std::string& fileId, const std::string& jsonText);
  std::string sealName(const std::string& collectionId, const std::string& name);
  // The file whose key a stored wrapped key opens to, or "?" when it opens to none.
  std::string fileOfWrappedKey(const std::string& wrappedJson, const std::string& collectionKeyJson) const;

  FileAdded fileAdded(const std::string& fileId, const std::string& collectionId,
                      const std::string& metaJson);
  CollectionCreated collectionCreated(const std::string& collectionId, const std::string& name);

 private:
  const crypto::GuardedKey& collectionKey(const std::string& id);
  const crypto::GuardedKey& fileKey(const std::string& id);

  std::unique_ptr<crypto::LibraryKeys> keys_;
  std::unique_ptr<SodiumSyncCrypto> crypto_;
  std::map<std::string, crypto::GuardedKey> collectionKeys_;
  std::map<std::string, crypto::GuardedKey> fileKeys_;
  std::map<std::string, Json> collectionWraps_;
};

// One device's index: a real SQLCipher file with the replicator over the library's keys.
struct Replica {
  explicit Replica(TestLibrary& library) : replicator(*index, library.crypto()) {}
  db::fixtures::TestIndex index;
  IndexReplicator replicator;

  // Applies one op through the dispatch, in its own transaction, without counters.
  bool apply(const OpPtr& op);
  bool apply(const Op& op);
  // Through applyOne (counters included).
  bool applyOne(const OpPtr& op);
  std::optional<db::FileRow> file(const std::string& id);
  std::optional<db::CollectionRow> collection(const std::string& id);
  std::optional<db::FileCollectionRow> membership(const std::string& fileId, const std::string& collectionId);
  std::optional<std::string> kv(const std::string& key);
  // Every row of a table as text, ordered by all columns.
  std::vector<std::string> rows(const std::string& table);
  int64_t count(const std::string& table);
};

// Every row of a table as text, ordered by all columns.
std::vector<std::string> rowsOf(db::LibraryDb& index, const std::string& table);
// Every replicated table of the index as text, wrapped file keys given as the file whose key they open.
std::string canonicalDump(db::LibraryDb& index, const TestLibrary& library);
std::string canonicalDump(Replica& replica, const TestLibrary& library);
// The first line where two dumps differ, or nothing when they agree.
std::string firstDifference(const std::string& actual, const std::string& expected);

// The placement count rows that hold anything, one line each ("s|store|present|photos,videos,files,bytes",
// "c|collection|store|present|...", "m|file" for a file in several collections), in order.
std::string keptPlacementCounts(db::LibraryDb& index);
// Where the counts kept as rows were written differ from those summed again from every row, or nothing;
// the index keeps the summed ones.
std::string placementCountsDifference(db::LibraryDb& index);

}  // namespace ombrel::sync::fixtures
