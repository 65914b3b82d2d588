#pragma once
// What the app knows of its shared links. What every device of the library must agree on is a library
// setting written through the op writer; what only this device needs lives in its local kv table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_report.h"
#include "core_links/src/formats/link_state.h"
#include "core_links/src/formats/link_trouble.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::links {

struct LinkRecord {
  LinkConfig config;
  LinkState state = LinkState::live;
  int64_t items = 0;
  int64_t bytes = 0;
  LinkReport report;
  bool operator==(const LinkRecord&) const = default;
};

class AppLinkRecords {
 public:
  using WriterGetter = std::function<std::shared_ptr<sync::OpWriter>()>;
  AppLinkRecords(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<const sync::SyncCrypto> crypto,
                 WriterGetter writer);

  // The library settings whose key starts with "link", key to value. Blocks on the database queue.
  std::map<std::string, std::string> settings() const;
  // Every link that is not gone and whose config opens, in key order. A config is taken only under a
  // key naming a well-shaped link id, and only when it names that same id.
  std::vector<LinkRecord> fromSettings(const std::map<std::string, std::string>& settings) const;
  std::vector<LinkRecord> records() const;
  std::optional<LinkRecord> byId(const std::string& id) const;
  // Well-shaped ids of links that are gone or whose config was emptied, and that this device has not swept.
  std::vector<std::string> toSweep() const;
  std::set<std::string> withdrawnOrGone() const;

  // One library setting through the op writer. Not from the database thread.
  void put(const std::string& key, const std::string& value) const;
  void save(const LinkConfig& config) const;
  void saveAccess(const std::string& bucketId, const LinkAccess& access) const;
  // None when nothing was recorded for the bucket or the record does not read.
  std::optional<LinkAccess> linkAccess(const std::string& bucketId) const;
  std::optional<LinkTrouble> trouble(const std::string& bucketId) const;
  // Writes only a change of problem or code; none clears the trouble.
  void setTrouble(const std::string& bucketId, const std::optional<LinkTrouble>& trouble) const;
  void saveSize(const std::string& id, int64_t items, int64_t bytes) const;
  void saveReport(const std::string& id, const LinkReport& report) const;
  void markWithdrawn(const std::string& id) const;
  // The clock of the last write of "link/<id>"; empty when there is none.
  std::string configHlc(const std::string& id) const;

  // This device's kv values. Ids that are not of link-id shape fail with storage::FormatError.
  void setAddUntil(const std::string& id, std::optional<int64_t> untilMs) const;
  // None when absent or not a number.
  std::optional<int64_t> addUntil(const std::string& id) const;
  std::optional<std::string> digestOf(const std::string& id) const;
  void setDigest(const std::string& id, const std::string& digest) const;
  // Contributions waiting for a look under the link; 0 for a missing row or one that is no number.
  int64_t waitingCount(const std::string& id) const;
  void markSwept(const std::string& id) const;
  // Marks the link gone for every device, empties its settings and drops this device's values of it.
  void forget(const std::string& id) const;

 private:
  std::optional<LinkRecord> recordFrom(const std::map<std::string, std::string>& settings,
                                       const std::string& id, const std::string& value) const;
  std::shared_ptr<sync::OpWriter> writer() const;

  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<const sync::SyncCrypto> crypto_;
  WriterGetter writer_;
};

}  // namespace ombrel::links
