/*
 * Makes sealed test operations, applies them to replicas and turns an index into text that can be
 * compared. TestLibrary creates a random key per file and collection on first use and remembers
 * it, so operations and later checks agree on the keys. Replica runs operations and lookups
 * through its index's database thread. The dump functions write rows in a fixed order, and
 * firstDifference reports where two such texts part.
 */
#include "core_sync/tests/replicator_fixtures.h"

#include <sstream>

#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/placement_counts.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/test_bytes.h"

namespace ombrel::sync::fixtures {
namespace {

// Keeps the storage classes apart in a dump: the integer 1 prints as 1 and the text as '1', so a
// value stored with the wrong type shows up.
std::string text(const db::DbValue& value) {
  switch (db::storageClassOf(value)) {
    case db::StorageClass::null:
      return "NULL";
    case db::StorageClass::integer:
      return std::to_string(std::get<int64_t>(value));
    case db::StorageClass::real: {
      char buffer[40];
      // Seventeen significant digits are enough to tell any two different finite doubles apart.
      std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(value));
      return buffer;
    }
    case db::StorageClass::text:
      return "'" + std::get<std::string>(value) + "'";
    case db::StorageClass::blob:
      // The content is left out, so a dump shows only that a blob is there.
      return "blob";
  }
  return "";
}

}  // namespace

Hlc at(int64_t wallMs, const std::string& node, int counter) {
  // The counter comes last in the helper but second in Hlc.
  return Hlc(wallMs, counter, node);
}

// The keys are random, so wrapped keys and sealed texts differ from run to run and must not be
// compared with fixed strings. crypto_ is built from *keys_, which requires keys_ to be declared
// before it in the class.
TestLibrary::TestLibrary()
    : keys_(std::make_unique<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(),
                                                  crypto::GuardedKey::random(), Bytes(32, 1),
                                                  crypto::GuardedKey::random())),
      crypto_(std::make_unique<SodiumSyncCrypto>(*keys_)) {}

// Creates the key on first request and returns the same one afterwards. Without that, a name
// sealed in one call could not be opened with the key wrapped in another.
const crypto::GuardedKey& TestLibrary::collectionKey(const std::string& id) {
  auto found = collectionKeys_.find(id);
  if (found == collectionKeys_.end()) found = collectionKeys_.emplace(id, crypto::GuardedKey::random()).first;
  return found->second;
}

const crypto::GuardedKey& TestLibrary::fileKey(const std::string& id) {
  auto found = fileKeys_.find(id);
  if (found == fileKeys_.end()) found = fileKeys_.emplace(id, crypto::GuardedKey::random()).first;
  return found->second;
}

// Wrapping the same key twice gives different text, so the first result is kept. Two operations
// creating one collection then carry the same JSON, which matters because canonicalDump compares
// the collections table as it is stored.
Json TestLibrary::collectionKeyWrapped(const std::string& collectionId) {
  auto found = collectionWraps_.find(collectionId);
  if (found == collectionWraps_.end())
    found = collectionWraps_
                .emplace(collectionId, crypto_->wrapJson(collectionKey(collectionId), keys_->masterKey()))
                .first;
  return found->second;
}

Json TestLibrary::fileKeyWrapped(const std::string& fileId, const std::string& collectionId) {
  // Wrapped anew on each call, so two adds of one file differ here; canonicalDump compares the
  // opened key for that reason.
  return crypto_->wrapJson(fileKey(fileId), collectionKey(collectionId));
}

std::string TestLibrary::sealMeta(const std::string& fileId, const std::string& jsonText) {
  return base64Encode(crypto::sealBlob(bytesOf(jsonText), fileKey(fileId), "files/" + fileId + "/meta"));
}

std::string TestLibrary::sealName(const std::string& collectionId, const std::string& name) {
  return base64Encode(
      crypto::sealBlob(bytesOf(name), collectionKey(collectionId), "collections/" + collectionId + "/name"));
}

// Works backwards from a stored membership: opens the collection key, unwraps the file key with
// it, and looks for an equal key among those handed out. The answer is the file id, or "?" when a
// step throws or no key matches, so a bad wrap appears in the dump and does not end the test.
std::string TestLibrary::fileOfWrappedKey(const std::string& wrappedJson,
                                          const std::string& collectionKeyJson) const {
  try {
    auto collection = crypto_->collectionKey(collectionKeyJson);
    auto key = crypto_->unwrapWith(*parseJson(wrappedJson), collection);
    for (const auto& [id, candidate] : fileKeys_)
      if (candidate.equals(key)) return id;
  } catch (const std::exception&) {
  }
  return "?";
}

FileAdded TestLibrary::fileAdded(const std::string& fileId, const std::string& collectionId,
                                 const std::string& metaJson) {
  FileAdded op;
  op.fileId = fileId;
  op.collectionId = collectionId;
  op.fileKeyByCollectionKey = fileKeyWrapped(fileId, collectionId);
  op.meta = sealMeta(fileId, metaJson);
  op.fileEncVersion = 2;
  op.originalBytes = 1000;
  op.thumbSBytes = 10;
  op.thumbLBytes = 100;
  return op;
}

CollectionCreated TestLibrary::collectionCreated(const std::string& collectionId, const std::string& name) {
  CollectionCreated op;
  op.collectionId = collectionId;
  op.collectionKind = "album";
  op.collectionKeyByMasterKey = collectionKeyWrapped(collectionId);
  op.name = sealName(collectionId, name);
  return op;
}

// Applies the operation inside a transaction opened here, and does not go through the recording
// that applyOne asks for.
bool Replica::apply(const Op& op) {
  return index->call([&](db::DbContext& context) {
    return context.transaction([&] { return replicator.apply(context, op); });
  });
}

bool Replica::apply(const OpPtr& op) {
  return apply(*op);
}

bool Replica::applyOne(const OpPtr& op) {
  // No transaction is opened here, unlike in apply; the context goes straight to applyAndRecord.
  return index->call([&](db::DbContext& context) { return replicator.applyAndRecord(context, op); });
}

std::optional<db::FileRow> Replica::file(const std::string& id) {
  return db::fileById(*index, id);
}

std::optional<db::CollectionRow> Replica::collection(const std::string& id) {
  return db::collectionById(*index, id);
}

std::optional<db::FileCollectionRow> Replica::membership(const std::string& fileId,
                                                         const std::string& collectionId) {
  return db::fileCollectionRow(*index, fileId, collectionId);
}

std::optional<std::string> Replica::kv(const std::string& key) {
  return db::getKv(*index, key);
}

std::vector<std::string> Replica::rows(const std::string& table) {
  return rowsOf(*index, table);
}

std::vector<std::string> rowsOf(db::LibraryDb& index, const std::string& table) {
  // Table names come from the tests only.
  return index.call([&](db::DbContext& context) {
    std::vector<std::string> out;
    // Sorting makes the text independent of insertion order. SQLite rejects a sort position beyond
    // the last column, so a table passed here needs at least three columns.
    for (const auto& row : context.select("SELECT * FROM \"" + table + "\" ORDER BY 1, 2, 3")) {
      std::string line;
      // Columns are joined by single spaces, for example id='c1' name=NULL.
      for (size_t i = 0; i < row.size(); ++i)
        line += (i ? " " : "") + row.names()[i] + "=" + text(row.at(i));
      out.push_back(line);
    }
    return out;
  });
}

int64_t Replica::count(const std::string& table) {
  return static_cast<int64_t>(rows(table).size());
}

std::string canonicalDump(Replica& replica, const TestLibrary& library) {
  return canonicalDump(*replica.index, library);
}

// Two replicas that hold the same library state should give equal text. Only the listed tables,
// the memberships and newestAppliedHlc are compared, so differences elsewhere, such as in devices
// or the outbox, do not show.
std::string canonicalDump(db::LibraryDb& index, const TestLibrary& library) {
  std::string out;
  for (const char* table :
       {"files", "collections", "persons", "face_assignments", "library_settings", "placement_rules",
        "file_stores", "deleted_contents", "leaving_copies", "unknown_ops", "device_revocations"}) {
    out += std::string("## ") + table + "\n";
    for (const auto& line : rowsOf(index, table))
      out += line + "\n";
  }
  // Wrapped keys carry fresh nonces, so two adds of one file wrap its key differently: what must agree is
  // the key they open to.
  out += "## file_collections\n";
  index.call([&](db::DbContext& context) {
    // The left join keeps memberships whose collection row does not exist; their key_wrapped_json
    // is then null and an empty string is passed on.
    for (const auto& row : context.select("SELECT fc.file_id, fc.collection_id, fc.hlc, fc.removed, "
                                          "fc.file_key_wrapped_json, c.key_wrapped_json "
                                          "AS ck FROM file_collections fc LEFT JOIN collections c ON c.id = "
                                          "fc.collection_id ORDER BY 1, 2")) {
      // NULL means that no wrapped key is stored, unlike "?", which means one that could not be
      // matched to a file.
      std::string key = "NULL";
      if (!db::isNull(row.at(4)))
        key = library.fileOfWrappedKey(std::get<std::string>(row.at(4)),
                                       db::isNull(row.at(5)) ? "" : std::get<std::string>(row.at(5)));
      out += text(row.at(0)) + " " + text(row.at(1)) + " " + text(row.at(2)) + " " + text(row.at(3)) +
             " key=" + key + "\n";
    }
  });
  out += "newestAppliedHlc=" + db::getKv(index, "newestAppliedHlc").value_or("none") + "\n";
  return out;
}

// Lists the kept counts as sorted lines, with s, c or m in front to tell the three tables apart.
// Rows whose counts are all zero are skipped, so a count that fell back to zero equals one that
// was never stored.
std::string keptPlacementCounts(db::LibraryDb& index) {
  return index.call([](db::DbContext& context) {
    std::string out;
    for (const auto& row : context.select(
             "SELECT 's|' || store_id || '|' || present || '|' || photos || ',' || videos || ',' || files || "
             "',' || bytes AS t FROM store_counts WHERE photos <> 0 OR videos <> 0 OR files <> 0 OR bytes <> "
             "0 "
             "UNION ALL SELECT 'c|' || collection_id || '|' || store_id || '|' || present || '|' || photos "
             "|| "
             "',' || videos || ',' || files || ',' || bytes FROM collection_counts WHERE photos <> 0 OR "
             "videos <> 0 OR files <> 0 OR bytes <> 0 UNION ALL SELECT 'm|' || file_id FROM shared_members "
             "ORDER BY 1"))
      out += db::convertText(row.at(0)) + "\n";
    return out;
  });
}

std::string placementCountsDifference(db::LibraryDb& index) {
  // Must be read before the rebuild, which replaces the counts. The index keeps the rebuilt ones
  // afterwards, so a second call no longer sees the earlier difference.
  const std::string kept = keptPlacementCounts(index);
  index.call([](db::DbContext& context) { db::rebuildPlacementCounts(context); });
  return firstDifference(kept, keptPlacementCounts(index));
}

// Returns an empty string for equal texts, otherwise the first pair of lines that differ. For "a",
// "b" against "a" alone it reports b as got and (end) as expected.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual);
  std::istringstream e(expected);
  std::string left;
  std::string right;
  while (true) {
    // Both reads happen before any check, so the two texts advance in step.
    bool moreA = static_cast<bool>(std::getline(a, left));
    bool moreE = static_cast<bool>(std::getline(e, right));
    if (!moreA && !moreE) return "";
    // A failed read supplies no new line, so the marker stands in for it and makes the shorter
    // text differ.
    if (!moreA) left = "(end)";
    if (!moreE) right = "(end)";
    if (left != right) return "got      " + left + "\nexpected " + right;
  }
}

}  // namespace ombrel::sync::fixtures
