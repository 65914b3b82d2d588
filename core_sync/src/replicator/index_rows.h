#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"

// The row reads and column writes the appliers share. Table and column names come from this code only;
// every value is bound.
namespace ombrel::sync::rows {

// True when the op's stamp text sorts strictly after the stored one; the empty stamp loses to every op.
bool later(const std::string& opText, const std::string& stamp);

std::optional<db::FileRow> fileById(db::DbContext& context, db::LibraryDb& db, const std::string& id);
// The files row, a bare one (the id and every default) inserted first when there is none.
db::FileRow ensureFile(db::DbContext& context, db::LibraryDb& db, const std::string& id);
bool isFileDeleted(db::DbContext& context, const std::string& id);
void updateFile(db::DbContext& context, const std::string& id, const db::ColumnMap& values);

std::optional<db::CollectionRow> collectionById(db::DbContext& context, db::LibraryDb& db,
                                                const std::string& id);
db::CollectionRow ensureCollection(db::DbContext& context, db::LibraryDb& db, const std::string& id);
void updateCollection(db::DbContext& context, const std::string& id, const db::ColumnMap& values);

std::optional<db::FileCollectionRow> fileCollection(db::DbContext& context, db::LibraryDb& db,
                                                    const std::string& fileId,
                                                    const std::string& collectionId);
// The memberships of a file that carry a wrapped key, the primary collection's first, each group in read
// order.
std::vector<db::FileCollectionRow> keyedMemberships(db::DbContext& context, db::LibraryDb& db,
                                                    const db::FileRow& file);

std::optional<std::string> kvValue(db::DbContext& context, const std::string& key);
void putKv(db::DbContext& context, const std::string& key, const std::string& value);

// The JSON text of a wrapped key, or nothing for an empty map.
std::optional<std::string> wrappedKeyText(const Json& wrapped);

}  // namespace ombrel::sync::rows
