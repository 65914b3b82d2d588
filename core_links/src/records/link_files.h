#pragma once
// The parts of the link file queries that read the index.

#include <optional>
#include <string>

#include "core_links/src/formats/link_details.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/db/db_value.h"
#include "core_sync/src/db/table.h"

namespace ombrel::links {

// 1 when a file's original cannot be copied inside the link bucket, as an expression over the files
// table aliased `f`. Store ids come from other devices: they are bound, never spliced into the text.
// With a link store that is not the home store: the file is not present there. Otherwise: the original is
// known to be missing from the home bucket (the store named by kv "libraryId").
sync::db::Condition elsewhereExpression(const std::optional<std::string>& linkStoreId,
                                        const std::optional<std::string>& homeStoreId);

// The columns every link file query selects from the files table aliased `f`, under the names its rows are
// read by, the `elsewhere` flag among them; the store ids are bound.
sync::db::Condition linkFileColumns(const std::optional<std::string>& linkStoreId,
                                    const std::optional<std::string>& homeStoreId);

// A text that stays the same while what link file queries read stays the same: the files, their albums
// and copies, and the library id the `elsewhere` flag may compare with. On the database thread, outside a
// transaction.
std::string linkFilesStamp(sync::db::DbContext& context, const std::optional<std::string>& linkStoreId,
                           const std::optional<std::string>& homeStoreId);

// The camera facts of a row of those columns, each kept only when it passes its rule; none when none does.
// The place is the link library's to add.
std::optional<LinkDetails> detailsOfRow(const sync::db::ResultRow& row);

}  // namespace ombrel::links
