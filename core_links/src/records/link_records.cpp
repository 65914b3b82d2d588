/*
 * Stores and reads what the app knows about its links, in two places. Configs, states, sizes,
 * reports, access and trouble are library settings, written through the op writer; digests, add
 * deadlines, waiting counts and sweep marks are kv rows, written straight to the database. Readers
 * load the link settings into one map and join them by id. A setting is cleared by writing empty
 * text, which readers take as absent.
 */
#include "core_links/src/records/link_records.h"

#include <stdexcept>
#include <utility>

#include "core_links/src/formats/link_id.h"
#include "core_links/src/formats/stored_config.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::links {

namespace {

// The slash matters: without it the prefix would also match "linkState/" and the other link
// settings.
constexpr std::string_view kConfigPrefix = "link/";
constexpr std::string_view kStatePrefix = "linkState/";

std::optional<std::string> valueOf(const std::map<std::string, std::string>& settings,
                                   const std::string& key) {
  auto found = settings.find(key);
  if (found == settings.end()) return std::nullopt;
  return found->second;
}

// Ids from other devices name kv keys and bucket prefixes: only well-shaped ones are used.
const std::string& checkedId(const std::string& id) {
  if (!isLinkId(id)) throw storage::FormatError("not a link id");
  return id;
}

}  // namespace

AppLinkRecords::AppLinkRecords(std::shared_ptr<sync::db::LibraryDb> db,
                               std::shared_ptr<const sync::SyncCrypto> crypto, WriterGetter writer)
    : db_(std::move(db)), crypto_(std::move(crypto)), writer_(std::move(writer)) {}

// One query fetches the settings of all links, so a record is put together from values of the same
// moment.
std::map<std::string, std::string> AppLinkRecords::settings() const {
  return db_->call([](sync::db::DbContext& context) {
    // A range, not LIKE: LIKE folds case and would take "LINK/..." too.
    auto range = sync::db::keyPrefixRange("key", "link");
    std::map<std::string, std::string> out;
    for (auto& row : context.select("SELECT key, value FROM library_settings WHERE " + range.sql, range.args))
      out.emplace(sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)));
    return out;
  });
}

std::optional<LinkRecord> AppLinkRecords::recordFrom(const std::map<std::string, std::string>& settings,
                                                     const std::string& id, const std::string& value) const {
  // Empty text is what forget leaves in place of a config.
  if (value.empty() || !isLinkId(id)) return std::nullopt;
  LinkState state = linkStateOf(valueOf(settings, "linkState/" + id));
  // Checked before opening the config: a gone link stays hidden even if its setting holds a config
  // again, and no decryption is spent on it.
  if (state == LinkState::gone) return std::nullopt;
  auto config = openLinkConfig(*crypto_, id, value);
  if (!config) return std::nullopt;
  LinkRecord record;
  record.config = std::move(*config);
  record.state = state;
  // A missing size or report does not drop the link; it gets zeros or an empty report.
  auto size = LinkSize::fromText(valueOf(settings, "linkSize/" + id).value_or(""));
  record.items = size.items;
  record.bytes = size.bytes;
  record.report = LinkReport::fromText(valueOf(settings, "linkReport/" + id).value_or(""));
  return record;
}

// The map is sorted by key, so the records come out in id order. A config that does not open is
// passed over.
std::vector<LinkRecord> AppLinkRecords::fromSettings(
    const std::map<std::string, std::string>& settings) const {
  std::vector<LinkRecord> out;
  for (const auto& [key, value] : settings) {
    if (!key.starts_with(kConfigPrefix)) continue;
    if (auto record = recordFrom(settings, key.substr(kConfigPrefix.size()), value))
      out.push_back(std::move(*record));
  }
  return out;
}

std::vector<LinkRecord> AppLinkRecords::records() const {
  return fromSettings(settings());
}

std::optional<LinkRecord> AppLinkRecords::byId(const std::string& id) const {
  if (!isLinkId(id)) return std::nullopt;
  auto all = settings();
  auto value = valueOf(all, std::string(kConfigPrefix) + id);
  if (!value) return std::nullopt;
  return recordFrom(all, id, *value);
}

// Lists ids whose state is gone, or whose config is empty or missing, unless this database already
// marks them swept. A withdrawn link with its config still stored is not listed; once that config
// is emptied, it is.
std::vector<std::string> AppLinkRecords::toSweep() const {
  auto all = settings();
  std::vector<std::string> out;
  for (const auto& [key, value] : all) {
    if (!key.starts_with(kStatePrefix)) continue;
    std::string id = key.substr(kStatePrefix.size());
    if (!isLinkId(id)) continue;
    bool emptied = valueOf(all, std::string(kConfigPrefix) + id).value_or("").empty();
    if (value != "gone" && !emptied) continue;
    // Asked last, since it costs a database read for each remaining id.
    if (!sync::db::getKv(*db_, "linkSwept/" + id)) out.push_back(id);
  }
  return out;
}

// Works from the state settings alone, so it also reports links whose config is empty or cannot be
// opened.
std::set<std::string> AppLinkRecords::withdrawnOrGone() const {
  std::set<std::string> out;
  for (const auto& [key, value] : settings()) {
    if (!key.starts_with(kStatePrefix)) continue;
    std::string id = key.substr(kStatePrefix.size());
    if (isLinkId(id) && (value == "withdrawn" || value == "gone")) out.insert(id);
  }
  return out;
}

// The writer is fetched anew for each write instead of being kept. With no getter or no writer the
// call throws, so a write is not lost silently.
std::shared_ptr<sync::OpWriter> AppLinkRecords::writer() const {
  auto writer = writer_ ? writer_() : nullptr;
  if (!writer) throw std::logic_error("no op writer for the link records");
  return writer;
}

void AppLinkRecords::put(const std::string& key, const std::string& value) const {
  writer()->setLibrarySetting(key, value);
}

// A malformed id throws before anything is stored; the other setters that take a link id behave
// the same way.
void AppLinkRecords::save(const LinkConfig& config) const {
  put(linkSettingKey(checkedId(config.id)), sealLinkConfig(*crypto_, config));
}

void AppLinkRecords::saveAccess(const std::string& bucketId, const LinkAccess& access) const {
  put("linkAccess/" + bucketHash(bucketId), compactJson(access.toJson()));
}

std::optional<LinkAccess> AppLinkRecords::linkAccess(const std::string& bucketId) const {
  auto all = settings();
  auto it = all.find("linkAccess/" + bucketHash(bucketId));
  // Cleared access is answered here, before the text reaches the parser.
  if (it == all.end() || it->second.empty()) return std::nullopt;
  return LinkAccess::fromText(it->second);
}

std::optional<LinkTrouble> AppLinkRecords::trouble(const std::string& bucketId) const {
  auto all = settings();
  auto it = all.find("linkTrouble/" + bucketHash(bucketId));
  if (it == all.end()) return std::nullopt;
  return LinkTrouble::fromText(it->second);
}

// Writes when the problem or its code changes, not when just the time does. The same problem seen
// at ms 100 and again at ms 200 causes one write, and the stored time stays 100. Passing nothing
// clears a stored trouble, and does nothing when none can be read.
void AppLinkRecords::setTrouble(const std::string& bucketId, const std::optional<LinkTrouble>& next) const {
  auto stored = trouble(bucketId);
  bool same = stored.has_value() == next.has_value() &&
              (!stored || (stored->problem == next->problem && stored->code == next->code));
  if (same) return;
  put("linkTrouble/" + bucketHash(bucketId), next ? next->toText() : std::string());
}

void AppLinkRecords::saveSize(const std::string& id, int64_t items, int64_t bytes) const {
  put("linkSize/" + checkedId(id), LinkSize{items, bytes}.toText());
}

void AppLinkRecords::saveReport(const std::string& id, const LinkReport& report) const {
  put("linkReport/" + checkedId(id), report.toText());
}

// The config stays in place, so records still returns the link, now with the withdrawn state.
void AppLinkRecords::markWithdrawn(const std::string& id) const {
  put("linkState/" + checkedId(id), "withdrawn");
}

// Gives the clock stored beside the config's setting, or empty text when that setting has no row.
std::string AppLinkRecords::configHlc(const std::string& id) const {
  std::string key = linkSettingKey(checkedId(id));
  return db_->call([key](sync::db::DbContext& context) {
    auto rows = context.select("SELECT hlc FROM library_settings WHERE key = ?", {sync::db::DbValue(key)});
    return rows.empty() ? std::string() : sync::db::convertText(rows.front().at(0));
  });
}

// Passing nothing deletes the row, which addUntil then reports as no deadline.
void AppLinkRecords::setAddUntil(const std::string& id, std::optional<int64_t> untilMs) const {
  std::string key = "linkAddUntil/" + checkedId(id);
  if (untilMs)
    db_->putKv(key, std::to_string(*untilMs));
  else
    sync::db::deleteKv(*db_, key);
}

std::optional<int64_t> AppLinkRecords::addUntil(const std::string& id) const {
  auto value = sync::db::getKv(*db_, "linkAddUntil/" + checkedId(id));
  if (!value) return std::nullopt;
  return sync::db::parseDecimalInt(*value);
}

std::optional<std::string> AppLinkRecords::digestOf(const std::string& id) const {
  return sync::db::getKv(*db_, "linkDigest/" + checkedId(id));
}

void AppLinkRecords::setDigest(const std::string& id, const std::string& digest) const {
  db_->putKv("linkDigest/" + checkedId(id), digest);
}

int64_t AppLinkRecords::waitingCount(const std::string& id) const {
  auto value = sync::db::getKv(*db_, "linkAddWaiting/" + checkedId(id));
  if (!value) return 0;
  auto count = sync::db::parseDecimalInt(*value);
  // A missing, unreadable or negative count becomes 0, so callers need not handle those cases.
  return count && *count > 0 ? *count : 0;
}

void AppLinkRecords::markSwept(const std::string& id) const {
  // The value itself is not read; toSweep just tests whether the row exists.
  db_->putKv("linkSwept/" + checkedId(id), "1");
}

void AppLinkRecords::forget(const std::string& id) const {
  // Checked first, so a malformed id throws before any setting or kv row is touched.
  checkedId(id);
  // One transaction, so a link is never left half gone (its state gone but its config still there).
  writer()->setLibrarySettings({{"linkState/" + id, "gone"},
                                {linkSettingKey(id), ""},
                                {"linkSize/" + id, ""},
                                {"linkReport/" + id, ""}});
  // Comes after the settings are written: if the run stops in between, the link is gone but
  // unmarked, and toSweep still lists it.
  markSwept(id);
  // Removes the link's remaining kv rows. The "linkSwept/" row is left out on purpose: without it
  // toSweep would list this id again.
  for (const char* prefix :
       {"linkDigest/", "linkAddUntil/", "linkAddWaiting/", "linkAutoAdded/", "linkAutoBatch/"})
    sync::db::deleteKv(*db_, prefix + id);
}

}  // namespace ombrel::links
