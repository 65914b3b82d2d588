/*
 * Runs one round over the links that take uploads: a collector fetches what arrived, autoAdd
 * imports it into the album of each live link that allows this, and what is left is stored as that
 * link's waiting count. The database, the inbox and the object store in parts_ are the state that
 * collect, finish and takeBack share. An upload that cannot be added stays in the inbox with a
 * reason. autoAdd records the batch it made, and takeBack later finds that record by link and time
 * to undo it.
 */
#include "features/links/contrib/link_contributions.h"

#include <algorithm>
#include <cctype>

#include "core_base/src/log.h"
#include "core_links/src/formats/link_content.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel {

// Each changed member is copied whole with only the mark taken out, so its other keys or tags are
// still in the patch. Tags ["Trip", "NEW from a Link"] give ["Trip"].
std::optional<Json> keptContribPatch(const Json& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  Json patch = Json::object();
  if (auto ext = metadata.find("ext"); ext != metadata.end() && ext->is_object()) {
    auto upload = ext->find("linkUpload");
    // Only the presence of the key counts, so a "new" that holds false is removed as well.
    if (upload != ext->end() && upload->is_object() && upload->contains("new")) {
      Json kept = *ext;
      kept["linkUpload"].erase("new");
      patch["ext"] = std::move(kept);
    }
  }
  if (auto tags = metadata.find("tags"); tags != metadata.end() && tags->is_array()) {
    auto isMark = [](const Json& tag) {
      if (!tag.is_string()) return false;
      std::string text = tag.get<std::string>();
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text == "new from a link";
    };
    if (std::any_of(tags->begin(), tags->end(), isMark)) {
      Json kept = Json::array();
      for (const auto& tag : *tags)
        if (!isMark(tag)) kept.push_back(tag);
      patch["tags"] = std::move(kept);
    }
  }
  if (patch.empty()) return std::nullopt;
  return patch;
}

namespace {

constexpr const char* kServiceScope = "links";
// 24 * 60 * 60 * 1000 milliseconds.
constexpr int64_t kAutoAddDayMs = 86'400'000;

}  // namespace

std::string AddedBatch::text() const {
  return batch.summary() + " to \"" + title + "\".";
}

AppLinkContributions::AppLinkContributions(Parts parts) : parts_(std::move(parts)) {}

ContribCollector AppLinkContributions::collector() {
  return ContribCollector(*parts_.store, parts_.db, *parts_.inbox, parts_.serverNowMs);
}

// Each item is a copy with its own try, so the caller's items keep their old reason and one failed
// write does not stop the rest.
void AppLinkContributions::hold(const std::vector<ContribItem>& items, ContribHeld reason) {
  for (auto item : items) {
    item.held = reason;
    try {
      parts_.inbox->describe(item);
    } catch (const std::exception&) {
      // The upload still waits for review; only the reason is lost.
    }
  }
}

ContribRound AppLinkContributions::collect(const std::vector<links::LinkRecord>& records) {
  std::vector<links::LinkRecord> links;
  std::set<std::string> ids;
  for (const auto& record : records)
    if (record.config.add) {
      links.push_back(record);
      ids.insert(record.config.id);
    }
  auto ended = parts_.records->withdrawnOrGone();
  std::vector<std::string> stale;
  // A folder is stale only when its link has ended and is not among the records collected now.
  for (const auto& dir : parts_.inbox->linkDirs())
    if (ended.contains(dir) && !ids.contains(dir)) stale.push_back(dir);
  ContribRound round;
  if (links.empty() && stale.empty()) return round;

  auto pass = collector().collect(links, stale);
  round.more = pass.more;
  round.tooMuchWaiting = pass.tooMuchWaiting;
  round.drained = pass.drained;
  std::map<std::string, int64_t> addedFiles;
  for (const auto& record : links) {
    if (record.state != links::LinkState::live) continue;
    auto found = pass.newByLink.find(record.config.id);
    // A withdrawn link still goes through the collector above, but it adds nothing to an album.
    if (found == pass.newByLink.end() || !links::autoAddOn(record.config)) continue;
    if (auto batch = autoAdd(record.config, found->second)) {
      addedFiles[record.config.id] = batch->files;
      round.added.push_back(AddedBatch{record.config.id, record.config.title, *batch});
    }
  }
  bool changed = false;
  for (const auto& record : links) {
    if (record.state != links::LinkState::live) continue;
    auto left = pass.leftByLink.find(record.config.id);
    if (left == pass.leftByLink.end()) continue;
    // With 5 left and 3 added just now, 2 wait. A link that added nothing reads 0 from the map,
    // and an inbox that is off shows 0 whatever is left.
    int64_t count =
        record.config.add->on ? std::max<int64_t>(0, left->second - addedFiles[record.config.id]) : 0;
    // setWaiting stands left of the || so that it still runs for later links once changed is true.
    changed = setWaiting(*parts_.db, record.config.id, count) || changed;
  }
  round.passSoon = changed || !round.added.empty();
  return round;
}

std::optional<AutoBatch> AppLinkContributions::autoAdd(const links::LinkConfig& config,
                                                       const std::vector<ContribItem>& items) {
  if (items.empty()) return std::nullopt;
  auto album =
      config.collectionId ? sync::db::collectionById(*parts_.db, *config.collectionId) : std::nullopt;
  // Past this check config.collectionId has a value, which the import below dereferences.
  if (!album || album->deletedHlc()) {
    hold(items, ContribHeld::album);
    return std::nullopt;
  }
  int64_t now = parts_.serverNowMs();
  const std::string historyKey = "linkAutoAdded/" + config.id;
  auto history = autoAddedHistory(sync::db::getKv(*parts_.db, historyKey).value_or(""));
  std::vector<int64_t> sizes;
  for (const auto& item : items)
    sizes.push_back(item.size);
  // A negative allowance is raised to 0 before the cast; as a size_t it would become huge and let
  // every item through.
  size_t allowed = static_cast<size_t>(std::max(0, links::autoAddAllowance(history, sizes, now)));
  // The first items go first: 10 items with an allowance of 4 give 4 to take and 6 held for the
  // limit.
  std::vector<ContribItem> take(items.begin(),
                                items.begin() + static_cast<std::ptrdiff_t>(std::min(allowed, items.size())));
  std::vector<ContribItem> rest(items.begin() + static_cast<std::ptrdiff_t>(take.size()), items.end());
  hold(rest, ContribHeld::limit);
  if (take.empty()) return std::nullopt;

  std::vector<ContribToImport> files;
  for (const auto& item : take)
    files.push_back(ContribToImport{item.path.string(), config.id, item.object, item.id, item.from});
  ContribImported imported;
  try {
    imported = parts_.importer(files, *config.collectionId, "Added through \"" + config.title + "\"");
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kServiceScope, "adding photos without asking failed", error.what());
    hold(take, ContribHeld::failed);
    return std::nullopt;
  }
  if (imported.staged < static_cast<int64_t>(take.size())) {
    logMessage(LogLevel::warning, kServiceScope, "adding photos without asking failed");
    hold(take, ContribHeld::failed);
    return std::nullopt;
  }
  AutoBatch batch;
  batch.ms = now;
  batch.files = static_cast<int64_t>(take.size());
  batch.op = imported.operationId;
  int64_t bytes = 0;
  for (const auto& item : take) {
    batch.objects.push_back(item.object);
    (item.kind == "video" ? batch.videos : batch.photos) += 1;
    if (!item.from.empty() &&
        std::find(batch.names.begin(), batch.names.end(), item.from) == batch.names.end())
      batch.names.push_back(item.from);
    bytes += item.size;
  }
  // Keeps records with now - day < ms <= now: one exactly a day old goes, and so does one dated
  // after now.
  std::erase_if(history, [&](const links::AutoAdded& record) {
    return record.ms <= now - kAutoAddDayMs || record.ms > now;
  });
  history.push_back(links::AutoAdded{.bytes = bytes, .files = batch.files, .ms = now});
  // Both records are written before finish settles the uploads, so a write that throws leaves them
  // unsettled.
  parts_.db->putKv(historyKey, autoAddedText(history));
  saveAutoBatch(*parts_.db, config.id, batch);
  collector().finish(take);
  logMessage(LogLevel::info, kServiceScope,
             "added " + std::to_string(batch.files) + " photos without asking");
  return batch;
}

int64_t AppLinkContributions::takeBack(const std::string& linkId, int64_t ms) {
  auto batch = autoBatchOf(*parts_.db, linkId);
  // The time identifies the batch: once a newer one has been saved for the link, a request for the
  // older one returns 0.
  if (!batch || batch->ms != ms) return 0;
  int64_t queued = 0;
  if (batch->op) {
    // Counted before the cancel below, because only rows still in the queue are counted.
    queued = parts_.db->call([&](sync::db::DbContext& context) {
      auto rows = context.select("SELECT COUNT(*) FROM upload_queue WHERE operation_id = ?",
                                 {sync::db::DbValue(*batch->op)});
      return rows.empty() ? int64_t{0} : sync::db::convertInteger(rows.front().at(0), "count");
    });
    if (parts_.cancelOperation) parts_.cancelOperation(*batch->op);
  }
  std::vector<std::string> fileIds;
  // SQLite limits the bound parameters of a statement, so the objects are looked up in chunks,
  // each with the link id as its first argument.
  for (const auto& chunk : sync::db::chunksOf(batch->objects)) {
    std::vector<sync::db::DbValue> args{sync::db::DbValue(linkId)};
    for (const auto& object : chunk)
      args.emplace_back(object);
    parts_.db->call([&](sync::db::DbContext& context) {
      // Requires the "new" mark, so a file that lost it through keptContribPatch is not trashed.
      for (auto& row : context.select("SELECT id FROM files WHERE deleted_hlc IS NULL AND trashed_ms IS NULL "
                                      "AND meta_json IS NOT NULL "
                                      "AND json_extract(meta_json, '$.ext.linkUpload.link') = ? AND "
                                      "json_extract(meta_json, '$.ext.linkUpload.object') IN (" +
                                          sync::db::placeholders(chunk.size()) +
                                          ") AND json_extract(meta_json, '$.ext.linkUpload.new') = 1",
                                      args))
        fileIds.push_back(sync::db::convertText(row.at(0)));
    });
  }
  if (!fileIds.empty() && parts_.trashFiles) parts_.trashFiles(fileIds);
  // Forgotten only after the files went to the trash: a throw before this keeps the batch for
  // another try, and a repeated call after it returns 0.
  saveAutoBatch(*parts_.db, linkId, std::nullopt);
  return std::max<int64_t>(queued, static_cast<int64_t>(fileIds.size()));
}

void AppLinkContributions::finish(const std::vector<ContribItem>& items) {
  collector().finish(items);
}

}  // namespace ombrel
