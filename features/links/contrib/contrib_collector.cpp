#include "features/links/contrib/contrib_collector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core_base/src/log.h"
#include "core_links/src/contrib/contrib_text.h"
#include "core_links/src/formats/link_id.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/listing.h"

namespace fs = std::filesystem;

namespace ombrel {

namespace {

constexpr const char* kScope = "links.contrib";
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

// The file of one upload as it arrives: written to ".part", kept only once the whole upload opened.
class PartFile {
 public:
  explicit PartFile(const fs::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::system_error(errno, std::generic_category(), "writing an added photo");
    ::chmod(path.c_str(), 0600);
  }
  ~PartFile() {
    if (file_) std::fclose(file_);
  }
  void write(ByteView bytes) {
    if (header_.size() < kSniffBytes)
      header_.insert(
          header_.end(), bytes.begin(),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kSniffBytes - header_.size())));
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      throw std::system_error(errno, std::generic_category(), "writing an added photo");
  }
  // Hands the data to the disk without waiting for it: the upload is made durable with the others of its
  // link (ContribCollector::settle), while the next ones download. Starting the writeback is only a hint,
  // which some file systems refuse; settling checks the data reached the disk.
  void close() {
    bool failed = std::fflush(file_) != 0;
    if (!failed) (void)::sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
    failed = std::fclose(file_) != 0 || failed;
    file_ = nullptr;
    if (failed) throw std::system_error(errno, std::generic_category(), "writing an added photo");
  }
  const Bytes& header() const { return header_; }

 private:
  fs::path path_;
  std::FILE* file_ = nullptr;
  Bytes header_;
};

}  // namespace

std::optional<StagedName> stagedNameFor(const std::string& sentName, ByteView header) {
  std::string mime = media::mimeTypeFor(header, std::nullopt);
  media::MediaKind kind = media::mediaKindOf(mime);
  if (!isMedia(kind)) return std::nullopt;
  std::string fallback = extensionForMime(mime).value_or("");
  std::string name = links::safeFileName(sentName, fallback);
  // A name that claims another kind than the bytes (clip.jpg holding a film) takes the bytes' extension.
  if (media::mediaKindOf(media::mimeTypeFor(std::nullopt, name)) != kind) {
    std::string stem = name;
    if (auto extension = links::extensionOf(name)) stem = name.substr(0, name.size() - extension->size() - 1);
    std::string both = media::mimeTypeFor(header, name);
    if (auto extension = extensionForMime(both))
      name = links::safeFileName(stem, *extension);
    else if (!fallback.empty())
      name = links::safeFileName(stem, fallback);
    if (media::mediaKindOf(both) == kind) mime = both;
  }
  return StagedName{name, mime, std::string(media::mediaKindName(kind))};
}

ContribCollector::ContribCollector(storage::ObjectStore& store, std::shared_ptr<sync::db::LibraryDb> db,
                                   const ContribInbox& inbox, std::function<int64_t()> serverNowMs)
    : store_(store), db_(std::move(db)), inbox_(inbox), serverNowMs_(std::move(serverNowMs)) {}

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

ContribCollector::Opened ContribCollector::open(const links::LinkConfig& config, const std::string& object) {
  fs::path folder = inbox_.dirOf(config.id, object);
  deleteDirectoryQuietly(folder);
  inbox_.makeDir(folder);
  fs::path part = folder / ".part";
  try {
    std::optional<links::ContribMeta> meta;
    Bytes header;
    {
      PartFile file(part);
      auto stream = store_.openRead(inboxPrefix(config.id) + object);
      // The download lands in the opener's own buffer, without a copy on the way.
      meta = links::ContribOpener::read([&](std::span<uint8_t> room) { return stream->readInto(room); },
                                        config.add->maxBytes, config.add->pk, config.add->sk,
                                        [&](ByteView plain) { file.write(plain); });
      file.close();
      header = file.header();
    }
    auto staged = stagedNameFor(meta->name, header);
    if (!staged) throw links::ContribRefused(links::ContribFault::notMedia);
    int64_t now = serverNowMs_();
    ContribItem item;
    item.linkId = config.id;
    item.object = object;
    item.path = folder / staged->name;
    item.from = meta->from;
    item.kind = staged->kind;
    item.mime = staged->mime;
    item.size = meta->size;
    item.receivedMs = now;
    if (meta->lastModified) item.lastModified = links::plausibleModifiedMs(*meta->lastModified, now);
    if (meta->id && links::isLinkId(*meta->id)) item.id = meta->id;
    fs::rename(part, item.path);
    if (item.lastModified) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = *item.lastModified / 1000;
      times[0].tv_nsec = times[1].tv_nsec = (*item.lastModified % 1000) * 1'000'000;
      ::utimensat(AT_FDCWD, item.path.c_str(), times, 0);
    }
    return Opened{item, std::nullopt};
  } catch (const links::ContribRefused& refused) {
    deleteDirectoryQuietly(folder);
    logMessage(LogLevel::warning, kScope,
               "an upload to a link was refused: " + std::string(links::contribFaultName(refused.fault())));
    return Opened{std::nullopt, refused.fault()};
  } catch (...) {
    deleteDirectoryQuietly(folder);
    throw;
  }
}

void ContribCollector::settle(std::vector<ContribItem>& opened) {
  if (opened.empty()) return;
  // On disk before described, described before seen: a seen upload that is not staged would be deleted
  // from the bucket, and a description must never vouch for a file a crash cut short. A description
  // counts once moved into place, so the drafts flush with the files they describe.
  std::vector<fs::path> files;
  for (const auto& item : opened) {
    files.push_back(item.path);
    files.push_back(inbox_.draftDescription(item));
  }
  flushFiles(files);
  for (const auto& item : opened)
    inbox_.placeDescription(item);
  db_->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      for (const auto& item : opened)
        context.insert(
            db_->kv(),
            sync::db::KvCompanion::insert("contribSeen/" + item.linkId + "/" + item.object, "open"),
            sync::db::InsertMode::upsert);
    });
  });
  opened.clear();
}

void ContribCollector::settleQuietly(std::vector<ContribItem>& opened) noexcept {
  try {
    settle(opened);
  } catch (...) {
    // Left undescribed: the next pass sweeps the folders and opens the uploads again.
  }
}

ContribPass ContribCollector::collect(const std::vector<links::LinkRecord>& links,
                                      const std::vector<std::string>& staleIds) {
  for (const auto& id : staleIds)
    forgetLink(id);
  ContribPass pass;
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
        doomed.push_back(prefix + object);
      } else {
        sync::db::deleteKv(*db_, "contribSeen/" + config.id + "/" + object);
      }
    }

    bool leftForRoom = false;
    std::vector<ContribItem> unsettled;
    for (const auto& entry : listed) {
      const std::string& object = entry.first;
      const int64_t size = entry.second;
      if (seenRows.contains(object)) continue;
      if (inFolder.contains(object)) {
        markSeen(config.id, object, "open");
        continue;
      }
      auto refuse = [&](const char* why) {
        logMessage(LogLevel::warning, kScope, std::string("an upload to a link was refused: ") + why);
        doomed.push_back(prefix + object);
      };
      if (!links::isLinkId(object)) {
        refuse("name");
        continue;
      }
      if (!config.add->on) {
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
      bool room = sum == 0 || sum + size <= kContribDeviceBytes;
      bool inBudget = tried == 0 || (tried < kContribPassUploads && budget >= size);
      if (!room || !inBudget) {
        if (!room)
          pass.tooMuchWaiting = true;
        else
          pass.more = true;
        leftForRoom = true;
        continue;
      }
      ++tried;
      budget -= size;
      Opened opened;
      try {
        opened = open(config, object);
      } catch (...) {
        settleQuietly(unsettled);
        throw;
      }
      if (opened.item) {
        sum += opened.item->size;
        unsettled.push_back(*opened.item);
        ++pass.opened;
        pass.newByLink[config.id].push_back(std::move(*opened.item));
      } else {
        markSeen(config.id, object, "bad");
        doomed.push_back(prefix + object);
      }
    }
    settle(unsettled);
    if (!doomed.empty()) store_.deleteMany(doomed);
    pass.leftByLink[config.id] = static_cast<int64_t>(listed.size()) - static_cast<int64_t>(doomed.size());
    if (!leftForRoom) pass.drained.insert(config.id);
  }
  if (pass.opened > 0)
    logMessage(LogLevel::info, kScope, "opened " + std::to_string(pass.opened) + " added photos");
  if (pass.tooMuchWaiting)
    logMessage(LogLevel::warning, kScope, "added photos stay in the bucket: too much waits on this device");
  return pass;
}

}  // namespace ombrel
