/*
 * Brings uploads that others sent to a link from the bucket into a local inbox, where they wait
 * until they are imported. For each link, collect compares three places, the bucket listing, the
 * inbox folders and the contribSeen rows, then opens what is new and deletes what is done or
 * refused. While one upload is read, the next one's download is already being started on another
 * thread. The order of steps carries the recovery: a file lands before its row is written, and a
 * row is written before the bucket object goes, so a pass that stops midway can be picked up by
 * the next.
 */
#include "features/links/contrib/contrib_collector.h"

#include <unistd.h>

#include <utility>

#include "core_base/src/log.h"
#include "core_links/src/contrib/contrib_text.h"
#include "core_links/src/formats/link_id.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/kv_g.h"
#include "core_sync/src/oplog/listing.h"

namespace fs = std::filesystem;

namespace ombrel {

namespace {

constexpr const char* kScope = "links.contrib";
// How much of the opened content is kept to recognise its type.
constexpr size_t kSniffBytes = 64;

std::string inboxPrefix(const std::string& id) {
  return "inbox/" + id + "/";
}

std::optional<std::string> extensionForMime(std::string_view mime) {
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {"image/jpeg", "jpg"},          {"image/png", "png"},
      {"image/gif", "gif"},           {"image/webp", "webp"},
      {"image/heic", "heic"},         {"image/heif", "heif"},
      {"image/avif", "avif"},         {"image/tiff", "tif"},
      {"image/bmp", "bmp"},           {"image/x-adobe-dng", "dng"},
      {"image/x-canon-cr2", "cr2"},   {"image/x-canon-cr3", "cr3"},
      {"image/x-nikon-nef", "nef"},   {"image/x-sony-arw", "arw"},
      {"image/x-olympus-orf", "orf"}, {"image/x-panasonic-rw2", "rw2"},
      {"image/x-fuji-raf", "raf"},    {"image/x-pentax-pef", "pef"},
      {"video/mp4", "mp4"},           {"video/quicktime", "mov"},
      {"video/3gpp", "3gp"},          {"video/3gpp2", "3g2"},
      {"video/x-matroska", "mkv"},    {"video/webm", "webm"},
      {"video/x-msvideo", "avi"},     {"video/mp2t", "mts"}};
  for (const auto& [type, extension] : kTable)
    if (type == mime) return std::string(extension);
  return std::nullopt;
}

bool isMedia(media::MediaKind kind) {
  return kind == media::MediaKind::image || kind == media::MediaKind::video || kind == media::MediaKind::raw;
}

}  // namespace

// The bytes decide whether an upload is media at all; the sent name only refines the result. None
// means the content is neither image, video nor raw, whatever the name claims.
std::optional<StagedName> stagedNameFor(const std::string& sentName, ByteView header) {
  std::string mime = media::mimeTypeFor(header, std::nullopt);
  media::MediaKind kind = media::mediaKindOf(mime);
  if (!isMedia(kind)) return std::nullopt;
  std::string fallback = extensionForMime(mime).value_or("");
  std::string name = links::safeFileName(sentName, fallback);
  // A name that claims another kind than the bytes (clip.jpg holding a film) takes the bytes' extension.
  if (media::mediaKindOf(media::mimeTypeFor(std::nullopt, name)) != kind) {
    std::string stem = name;
    // The extra 1 is the dot: for "clip.jpg" the length is 8 - 3 - 1 = 4, which leaves "clip".
    // With film bytes of type video/mp4 the name then becomes "clip.mp4".
    if (auto extension = links::extensionOf(name)) stem = name.substr(0, name.size() - extension->size() - 1);
    std::string both = media::mimeTypeFor(header, name);
    if (auto extension = extensionForMime(both))
      name = links::safeFileName(stem, *extension);
    else if (!fallback.empty())
      name = links::safeFileName(stem, fallback);
    // The type found with the name's help replaces the first one only if it is of the same kind,
    // so mime and kind stay in agreement.
    if (media::mediaKindOf(both) == kind) mime = both;
  }
  return StagedName{name, mime, std::string(media::mediaKindName(kind))};
}

ContribCollector::ContribCollector(storage::ObjectStore& store, std::shared_ptr<sync::db::LibraryDb> db,
                                   const ContribInbox& inbox, std::function<int64_t()> serverNowMs,
                                   std::function<void(LandingStep, const ContribItem&)> onLanding)
    : store_(store),
      db_(std::move(db)),
      inbox_(inbox),
      serverNowMs_(std::move(serverNowMs)),
      onLanding_(std::move(onLanding)) {}

// Gives the link's rows as object id to value, with the key prefix cut off so that the ids compare
// directly with the listing and the folders.
std::map<std::string, std::string> ContribCollector::seen(const std::string& linkId) const {
  std::string prefix = "contribSeen/" + linkId + "/";
  return db_->call([&](sync::db::DbContext& context) {
    auto range = sync::db::keyPrefixRange("key", prefix);
    std::map<std::string, std::string> out;
    for (auto& row : context.select("SELECT key, value FROM kv WHERE " + range.sql, range.args))
      out.emplace(sync::db::convertText(row.at(0)).substr(prefix.size()), sync::db::convertText(row.at(1)));
    return out;
  });
}

// The values "open" and "bad" are only a record: collect decides by whether the row exists.
void ContribCollector::markSeen(const std::string& linkId, const std::string& object,
                                const std::string& value) const {
  db_->putKv("contribSeen/" + linkId + "/" + object, value);
}

std::set<std::string> ContribCollector::inLibrary(const std::string& linkId) const {
  return db_->call([&](sync::db::DbContext& context) {
    std::set<std::string> out;
    for (auto& row : context.select("SELECT json_extract(meta_json, '$.ext.linkUpload.object') FROM files "
                                    "WHERE meta_json IS NOT NULL "
                                    "AND json_extract(meta_json, '$.ext.linkUpload.link') = ?",
                                    {sync::db::DbValue(linkId)}))
      if (const auto* object = std::get_if<std::string>(&row.at(0))) out.insert(*object);
    return out;
  });
}

void ContribCollector::forgetLink(const std::string& linkId) {
  // The id becomes part of a directory path and of row keys, so a malformed one is turned away
  // before either is built.
  if (!links::isLinkId(linkId)) return;
  for (const auto& [object, value] : seen(linkId))
    sync::db::deleteKv(*db_, "contribSeen/" + linkId + "/" + object);
  inbox_.dropUnfinished(linkId);
  auto imported = inLibrary(linkId);
  bool waiting = false;
  for (const auto& item : inbox_.items(linkId)) {
    if (imported.contains(item.object))
      deleteDirectoryQuietly(inbox_.dirOf(linkId, item.object));
    else
      waiting = true;
  }
  if (!waiting) inbox_.removeLink(linkId);
}

// Folders go first, then bucket objects, then rows. If the bucket fails, the rows stay, and the
// next collect finds a row and an object without a folder and deletes the object again. Dropping
// the rows early would make the same upload look new.
void ContribCollector::finish(const std::vector<ContribItem>& items) {
  std::vector<std::string> keys;
  for (const auto& item : items) {
    deleteDirectoryQuietly(inbox_.dirOf(item.linkId, item.object));
    keys.push_back(inboxPrefix(item.linkId) + item.object);
  }
  if (keys.empty()) return;
  try {
    store_.deleteMany(keys);
  } catch (const storage::StoreException&) {
    logMessage(LogLevel::warning, kScope, "deleting added photos from the bucket waits for the next pass");
    return;
  }
  for (const auto& item : items)
    sync::db::deleteKv(*db_, "contribSeen/" + item.linkId + "/" + item.object);
}

// Leaves -1 behind, so the descriptor has one owner and is closed once.
ContribCollector::Prepared::Prepared(Prepared&& other) noexcept
    : fd(std::exchange(other.fd, -1)), stream(std::move(other.stream)) {}

ContribCollector::Prepared& ContribCollector::Prepared::operator=(Prepared&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far, which would leak if it were simply overwritten.
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    stream = std::move(other.stream);
  }
  return *this;
}

ContribCollector::Prepared::~Prepared() {
  if (fd >= 0) ::close(fd);
}

// Holds one prepared upload at most: an earlier one is let go first.
void ContribCollector::NextUpload::start(std::future<Prepared> ready, fs::path folder) {
  drop();
  ready_ = std::move(ready);
  folder_ = std::move(folder);
}

std::optional<ContribCollector::Prepared> ContribCollector::NextUpload::take(const fs::path& folder) {
  // A wrong guess ends here: the unwanted download is dropped with its folder and the caller
  // prepares its own.
  if (!ready_.valid() || folder_ != folder) {
    drop();
    return std::nullopt;
  }
  // Rethrows what prepare threw, now that the upload is really wanted. It also empties the future,
  // so a later drop leaves this folder alone.
  return ready_.get();
}

void ContribCollector::NextUpload::drop() noexcept {
  if (!ready_.valid()) return;
  try {
    // Waits for the thread to end before the folder is deleted; otherwise prepare could create it
    // again afterwards.
    ready_.get();
  } catch (...) {
    // Never opened, so its failure is nobody's.
  }
  deleteDirectoryQuietly(folder_);
}

// Runs on the caller's thread or, for the upload ahead, on another one. The folder is cleared
// first, so leftovers of an interrupted attempt do not mix with the new file.
ContribCollector::Prepared ContribCollector::prepare(const fs::path& folder, const std::string& key) {
  deleteDirectoryQuietly(folder);
  inbox_.makeDir(folder);
  Prepared prepared;
  // Written to ".part", kept only once the whole upload opened.
  prepared.fd = ContribLanding::createPart(folder / ".part");
  prepared.stream = store_.openRead(key);
  return prepared;
}

ContribCollector::Opened ContribCollector::open(const links::LinkConfig& config, const std::string& object,
                                                ContribLanding& landing, NextUpload& next,
                                                const std::string& nextObject) {
  fs::path folder = inbox_.dirOf(config.id, object);
  fs::path part = folder / ".part";
  try {
    auto prepared = next.take(folder);
    if (!prepared) prepared = prepare(folder, inboxPrefix(config.id) + object);
    // The descriptor passes to the landing; the -1 keeps Prepared from closing it too.
    landing.begin(std::exchange(prepared->fd, -1));
    auto stream = std::move(prepared->stream);
    if (!nextObject.empty()) {
      fs::path nextFolder = inbox_.dirOf(config.id, nextObject);
      // Started only once this upload has its own stream and the slot is empty, so start has
      // nothing to drop. The folder and key are copied into the task, which may run on after this
      // call returns.
      next.start(std::async(std::launch::async,
                            [this, nextFolder, key = inboxPrefix(config.id) + nextObject] {
                              return prepare(nextFolder, key);
                            }),
                 nextFolder);
    }
    Bytes header;
    // The download lands in the opener's own buffer, which goes to the writer whole: no copy of the bytes
    // on their way to the file.
    auto meta = links::ContribOpener::read(
        [&](std::span<uint8_t> room) { return stream->readInto(room); }, config.add->maxBytes, config.add->pk,
        config.add->sk,
        [&](Bytes& plain, size_t length) {
          // Fills the sample across chunks: after one of 40 bytes, the next gives 24 of its own.
          // It must come before take, which receives the buffer itself and may leave it changed.
          if (header.size() < kSniffBytes)
            header.insert(
                header.end(), plain.begin(),
                plain.begin() + static_cast<std::ptrdiff_t>(std::min(length, kSniffBytes - header.size())));
          landing.take(plain, length);
        });
    auto staged = stagedNameFor(meta.name, header);
    if (!staged) throw links::ContribRefused(links::ContribFault::notMedia);
    int64_t now = serverNowMs_();
    ContribItem item;
    item.linkId = config.id;
    item.object = object;
    item.path = folder / staged->name;
    item.from = meta.from;
    item.kind = staged->kind;
    item.mime = staged->mime;
    item.size = meta.size;
    item.receivedMs = now;
    if (meta.lastModified) item.lastModified = links::plausibleModifiedMs(*meta.lastModified, now);
    // The sender's id is optional and unchecked input; one of the wrong form is left out, and the
    // upload is still accepted.
    if (meta.id && links::isLinkId(*meta.id)) item.id = meta.id;
    // An open descriptor stays with its file through a rename, so writes the landing still has to
    // do reach the new name.
    fs::rename(part, item.path);
    landing.land(item);
    return Opened{item, std::nullopt};
  } catch (const links::ContribRefused& refused) {
    landing.drop();
    deleteDirectoryQuietly(folder);
    logMessage(LogLevel::warning, kScope,
               "an upload to a link was refused: " + std::string(links::contribFaultName(refused.fault())));
    return Opened{std::nullopt, refused.fault()};
  } catch (...) {
    landing.drop();
    deleteDirectoryQuietly(folder);
    throw;
  }
}

void ContribCollector::settle(ContribLanding& landing, ContribPass* pass) {
  // On disk and described before seen: a seen upload that is not staged would be deleted from the bucket.
  auto landed = landing.wait();
  if (!landed.items.empty())
    db_->call([&](sync::db::DbContext& context) {
      // One transaction marks all landed items, and the upsert lets a row that already exists be
      // written again.
      context.transaction([&] {
        for (const auto& item : landed.items)
          context.insert(
              db_->kv(),
              sync::db::KvCompanion::insert("contribSeen/" + item.linkId + "/" + item.object, "open"),
              sync::db::InsertMode::upsert);
      });
    });
  if (pass)
    for (auto& item : landed.items) {
      ++pass->opened;
      pass->newByLink[item.linkId].push_back(std::move(item));
    }
  // Thrown last, so the items that did land are marked and counted even when another one failed.
  if (landed.failure) std::rethrow_exception(landed.failure);
}

// Used while another exception is on its way to the caller, which a second one must not replace.
void ContribCollector::settleQuietly(ContribLanding& landing) noexcept {
  try {
    settle(landing, nullptr);
  } catch (...) {
    // Left unseen: the next pass finds the described ones in their folders and opens the others again.
  }
}

ContribPass ContribCollector::collect(const std::vector<links::LinkRecord>& links,
                                      const std::vector<std::string>& staleIds) {
  // Comes before the sum below, so folders removed here no longer take up room.
  for (const auto& id : staleIds)
    forgetLink(id);
  ContribPass pass;
  // Bytes waiting in the inbox over all links. This limit is about the device, while the budget
  // and the number of tries below are shared by all links of this pass.
  int64_t sum = 0;
  for (const auto& id : inbox_.linkDirs())
    for (const auto& item : inbox_.items(id))
      sum += item.size;
  int64_t budget = kContribPassBytes;
  int tried = 0;
  int64_t now = serverNowMs_();

  for (const auto& record : links) {
    const auto& config = record.config;
    if (!config.add || record.state == links::LinkState::gone || !links::isLinkId(config.id)) continue;
    const std::string prefix = inboxPrefix(config.id);
    std::map<std::string, int64_t> listed;
    for (const auto& object : sync::listAllObjects(store_, prefix))
      listed.emplace(object.key.substr(prefix.size()), object.size);
    auto seenRows = seen(config.id);
    std::set<std::string> inFolder;
    for (const auto& item : inbox_.items(config.id))
      inFolder.insert(item.object);
    bool ended = record.state != links::LinkState::live || (config.expiresMs && now >= *config.expiresMs);
    std::optional<std::set<std::string>> imported;
    std::vector<std::string> doomed;

    // Settles uploads known from earlier. Folder and object both there: still waiting, left as is.
    // Only the object: finished or refused before, so it is deleted from the bucket. Neither: the
    // row has served its purpose and goes.
    for (const auto& [object, value] : seenRows) {
      bool here = inFolder.contains(object);
      bool there = listed.contains(object);
      if (here && there) continue;
      if (here) {
        if (!imported) imported = inLibrary(config.id);
        // An ended link keeps what still waits for review, though the bucket let it go.
        if (ended && !imported->contains(object)) continue;
        if (links::isLinkId(object)) deleteDirectoryQuietly(inbox_.dirOf(config.id, object));
        sync::db::deleteKv(*db_, "contribSeen/" + config.id + "/" + object);
      } else if (there) {
        // The row stays for now; a later pass removes it once the listing no longer has the
        // object.
        doomed.push_back(prefix + object);
      } else {
        sync::db::deleteKv(*db_, "contribSeen/" + config.id + "/" + object);
      }
    }

    bool leftForRoom = false;
    ContribLanding landing(inbox_, onLanding_);
    // Whether an upload would be opened, budgets aside.
    const auto mayOpen = [&](const std::string& object, int64_t size) {
      // Repeats the checks that the loop below makes one by one. A check added there belongs here
      // too, or downloads are started for uploads that will not be opened.
      return !seenRows.contains(object) && !inFolder.contains(object) && links::isLinkId(object) &&
             config.add->on && size >= kContribMinBytes && size <= config.add->maxBytes;
    };
    const auto withinBudgets = [&](int64_t size, int64_t sumSoFar, int64_t budgetLeft, int triedSoFar) {
      // The first upload passes each limit whatever its size, or one larger than the limit would
      // stay in the bucket for good. With one already tried and 5 MB of budget left, an upload of
      // 6 MB must wait.
      bool room = sumSoFar == 0 || sumSoFar + size <= kContribDeviceBytes;
      bool inBudget = triedSoFar == 0 || (triedSoFar < kContribPassUploads && budgetLeft >= size);
      return std::pair{room, inBudget};
    };
    NextUpload next;
    for (auto at = listed.begin(); at != listed.end(); ++at) {
      const std::string& object = at->first;
      const int64_t size = at->second;
      if (seenRows.contains(object)) continue;
      if (inFolder.contains(object)) {
        // The file landed but its row was not written, as when a pass broke off in between.
        // Marking it now avoids a second download.
        markSeen(config.id, object, "open");
        continue;
      }
      auto refuse = [&](const char* why) {
        logMessage(LogLevel::warning, kScope, std::string("an upload to a link was refused: ") + why);
        markSeen(config.id, object, "bad");
        doomed.push_back(prefix + object);
      };
      if (!links::isLinkId(object)) {
        refuse("name");
        continue;
      }
      if (!config.add->on) {
        // A link that takes no uploads at the moment has them deleted without a "bad" row or a
        // warning.
        doomed.push_back(prefix + object);
        continue;
      }
      if (size < kContribMinBytes) {
        refuse("truncated");
        continue;
      }
      if (size > config.add->maxBytes) {
        refuse("tooLarge");
        continue;
      }
      auto [room, inBudget] = withinBudgets(size, sum, budget, tried);
      if (!room || !inBudget) {
        if (!room)
          pass.tooMuchWaiting = true;
        else
          pass.more = true;
        leftForRoom = true;
        // Goes on instead of stopping, as a smaller upload further on may still fit.
        continue;
      }
      // Charged before opening, so refused uploads use up the pass as well.
      ++tried;
      budget -= size;
      // The next upload to open, if this one opens at its listed size: a guess that a refusal or another
      // size can prove wrong, and then its download is let go unread.
      std::string nextObject;
      for (auto ahead = std::next(at); ahead != listed.end(); ++ahead) {
        if (!mayOpen(ahead->first, ahead->second)) continue;
        // The budget and the tries already include the current upload, but sum does not, so its
        // size is added here.
        auto [nextRoom, nextInBudget] = withinBudgets(ahead->second, sum + size, budget, tried);
        if (nextRoom && nextInBudget) nextObject = ahead->first;
        // Only the first candidate is considered; if it does not fit, nothing is started ahead.
        break;
      }
      Opened opened;
      try {
        opened = open(config, object, landing, next, nextObject);
      } catch (...) {
        // Uploads opened earlier in this link may still be landing; they are marked before the
        // error goes up.
        settleQuietly(landing);
        throw;
      }
      if (opened.item) {
        // Counts the real size of the opened file, which can differ from the listed one.
        sum += opened.item->size;
      } else {
        // The row comes before the deletion: if that fails, the next pass finds the object already
        // seen and deletes it instead of opening it again.
        markSeen(config.id, object, "bad");
        doomed.push_back(prefix + object);
      }
    }
    next.drop();
    // Waits for every file of this link. If one failed, this throws before anything of the link is
    // deleted from the bucket.
    settle(landing, &pass);
    if (!doomed.empty()) store_.deleteMany(doomed);
    // With 10 listed and 3 deleted, 7 remain in the bucket, those waiting for import included.
    pass.leftByLink[config.id] = static_cast<int64_t>(listed.size()) - static_cast<int64_t>(doomed.size());
    // Drained means nothing was held back by a limit; the bucket may still hold uploads already
    // opened.
    if (!leftForRoom) pass.drained.insert(config.id);
  }
  if (pass.opened > 0)
    logMessage(LogLevel::info, kScope, "opened " + std::to_string(pass.opened) + " added photos");
  if (pass.tooMuchWaiting)
    logMessage(LogLevel::warning, kScope, "added photos stay in the bucket: too much waits on this device");
  return pass;
}

}  // namespace ombrel
