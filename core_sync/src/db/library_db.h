#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/db/library_tables_g.h"

namespace ombrel::sync::db {

inline constexpr int kSchemaVersion = 30;

// The database class of a library's local index: the table objects, the schema steps that run when the
// index opens, and the small helpers that go with the tables. Built closed (no bound index: every call
// raises LocalIndexClosed) or over one file with the connection setup of the index encryption.
class LibraryDb : public LibraryTables {
 public:
  LibraryDb();
  LibraryDb(std::string path, std::function<void(Connection&)> setup, Clock& clock = SystemClock::instance());
  ~LibraryDb() override;

  int schemaVersion() const { return kSchemaVersion; }
  Database& database() { return *database_; }

  template <class F>
  auto call(F&& work) {
    return database_->call(std::forward<F>(work));
  }
  template <class F>
  auto post(F&& work) {
    return database_->post(std::forward<F>(work));
  }
  void close() { database_->close(); }

  // The steps run when the index opens (all on the database thread).
  void createSchema(DbContext& context) const;
  void upgradeSchema(DbContext& context, int from) const;
  static void beforeOpen(DbContext& context);

  // kv and sync_cursors upserts, and every revocation row.
  void putKv(const std::string& key, const std::string& value);
  void setSyncCursor(const std::string& deviceId, const std::string& lastKey);
  std::vector<DeviceRevocationRow> allRevocations();
  // Records what became of one item of an import source; a later call replaces every value, NULLs included.
  void recordSourceItem(const std::string& sourceKind, const std::string& sourceId,
                        const std::optional<std::string>& contentHash, int64_t backedUpMs,
                        const std::optional<std::string>& fileId = std::nullopt,
                        const std::optional<std::string>& leftOut = std::nullopt);
  // True when another device wrote to this library before this one (or this device wrote without sources).
  bool hasJoinedLibrary(const std::string& deviceId);

  static const std::string& markQueueForReviewSql();
  static const char* joinedTestSql();

 private:
  void openIndex(DbContext& context) const;
  void versionFifteen(DbContext& context) const;

  Clock* clock_;
  std::unique_ptr<Database> database_;
};

// Follows a collection's parents to its top; a missing parent or a cycle ends the walk.
std::string topOf(const std::string& collectionId,
                  const std::map<std::string, std::optional<std::string>>& parents);

// The operation kind that uploads of a source kind belong to.
std::string operationKindOf(const std::string& sourceKind);

// Conditions on files shared by every grid and count. `files` may be an alias of the table.
Condition hasMediaKind(const FilesTable& files, bool qualified = false);
Condition isTimelineVisible(const FilesTable& files, bool qualified = false);
bool isPlausibleLatLon(double lat, double lon);
// A JSON number as an integer truncated toward zero; anything else (and non-finite numbers) gives nothing.
std::optional<int64_t> intOrNull(const Json& value);

struct PlaceBox {
  double east;
  double north;
  double south;
  double west;
};
// Appends south, north, west, east and returns the clause over files aliased as f.
std::string boundsClause(const PlaceBox& bounds, std::vector<DbValue>& arguments);

// The display label of a device platform text (exact match).
std::string platformLabel(const std::string& platform);

}  // namespace ombrel::sync::db
