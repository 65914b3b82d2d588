#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core_sync/src/db/connection.h"
#include "core_sync/src/db/index_key.h"

namespace ombrel::sync::db::fixtures {

// A key made of one repeated byte.
std::shared_ptr<const IndexKey> testKey(uint8_t fill = 0x11);

// A raw connection to an index file, keyed when a key is given.
std::unique_ptr<Connection> openRaw(const std::filesystem::path& path,
                                    const std::shared_ptr<const IndexKey>& key);

// Builds an index file as an older build left it at `version` (1 to 27): the current schema without what
// later versions added, with the version written.
void buildIndexAtVersion(const std::filesystem::path& path, int version,
                         const std::shared_ptr<const IndexKey>& key);

// Tables with their columns (as sets), indexes and triggers with their SQL: comparable across files whose
// tables grew by ALTER TABLE.
std::set<std::string> schemaShape(Connection& connection);

}  // namespace ombrel::sync::db::fixtures
