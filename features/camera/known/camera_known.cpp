/*
 * Decides which files on a camera need no import, shares that knowledge with the library's other
 * devices, and finds out which taken files the library really holds. All of it rests on one text
 * key per camera file, compared across this device's own record, the published lists and the
 * library's rows. Published lists travel as JSON that is gzipped, sealed and then base64 encoded,
 * and readPublished undoes these steps in reverse. Unreadable published data counts as absent, and
 * a failed check counts as not held.
 */
#include "features/camera/known/camera_known.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::camera {

namespace {

constexpr int64_t kCaptureSlackMs = 10'000;
// A published value never inflates beyond this.
constexpr size_t kMostPublishedBytes = 64u * 1024 * 1024;
constexpr size_t kHeldChecksAtOnce = 6;

// Sealing and opening must use the same context, so both build it here from the setting's key.
std::string settingContext(const std::string& key) {
  return "library_settings/" + key;
}

Bytes gzipped(ByteView plain) {
  z_stream stream{};
  // Adding 16 to the window size of 15 asks zlib for a gzip wrapper in place of its own; gunzipped
  // uses the same sum and accepts nothing else.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip did not start");
  // A single deflate call with Z_FINISH has to fit everything, so the buffer is sized by zlib's
  // upper bound and cut to the real length afterwards.
  Bytes out(deflateBound(&stream, plain.size()) + 32);
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Runs before the result is checked, so the stream's memory is freed on failure too.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip did not finish");
  return out;
}

// None when the data is no whole gzip stream or inflates past the limit.
std::optional<Bytes> gunzipped(ByteView data) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  Bytes out;
  Bytes piece(64 * 1024);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), piece.begin(), piece.end() - stream.avail_out);
    // Checked after each piece of at most 64 KiB, so a small input that inflates enormously is
    // stopped at most one piece past the limit.
    if (out.size() > kMostPublishedBytes) break;
    // All input is used, yet the output piece was not filled: the stream has been cut short. With
    // a full piece zlib may still hold output, so the loop goes on.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END || out.size() > kMostPublishedBytes) return std::nullopt;
  return out;
}

// The capture time has no place in the database's type, which is why loadCameraKnown keeps the
// times in a map of its own.
std::vector<sync::db::CameraFile> dbFiles(const std::vector<CameraFile>& files) {
  std::vector<sync::db::CameraFile> out;
  out.reserve(files.size());
  for (const auto& file : files)
    out.push_back({file.folder, file.name, file.size, file.stamp});
  return out;
}

}  // namespace

// For example, folder "A", name "B.JPG", size 5 and stamp "s" give "A/B.JPG|5|s". These keys are
// saved and published, so another format would no longer match the ones already stored.
std::string cameraFileKey(const CameraFile& file) {
  return file.folder + "/" + file.name + "|" + std::to_string(file.size) + "|" + file.stamp;
}

bool captureMatches(std::optional<int64_t> captureMs, std::optional<int64_t> tzOffsetMin,
                    const std::optional<media::LocalDateTime>& takenAt) {
  // A missing time cannot contradict anything, so the match is then left to whatever else the
  // caller compared.
  if (!captureMs || !takenAt) return true;
  int64_t library;
  int64_t camera;
  if (!tzOffsetMin) {
    library = *captureMs;
    camera = media::localToEpochMs(*takenAt);
  } else {
    // With a known offset the two wall clocks are compared, both written as if they were UTC. A
    // capture at 12:00:00 UTC with offset 120 becomes 14:00:00; a camera time of 14:00:07 is 7000
    // ms away and matches, 14:00:11 does not.
    library = *captureMs + *tzOffsetMin * 60'000;
    media::LocalDateTime whole = *takenAt;
    // Only whole seconds of the camera's time count: 14:00:10.900 against 14:00:00 is taken as
    // exactly 10 seconds, which still matches because the limit is inclusive.
    whole.millisecond = 0;
    camera = media::utcToEpochMs(whole);
  }
  return std::llabs(library - camera) <= kCaptureSlackMs;
}

CameraTaken CameraTaken::load(sync::db::LibraryDb& db, std::string cameraId) {
  CameraTaken taken(db, cameraId);
  taken.files = sync::db::loadCameraTaken(db, cameraId);
  return taken;
}

// Writes the whole record anew, so entries removed from files disappear from the database as well.
void CameraTaken::save() {
  Json entries = Json::object();
  for (const auto& [key, file] : files) {
    Json entry = Json::object();
    entry["h"] = file.h;
    entry["t"] = file.t;
    if (file.e) entry["e"] = true;
    entries[key] = std::move(entry);
  }
  Json record = Json::object();
  record["v"] = 1;
  record["files"] = std::move(entries);
  db_->putKv(sync::db::takenKey(cameraId_), record.dump());
}

// Changes the map in memory only; save has to follow for the removal to last.
void CameraTaken::keepOnly(const std::set<std::string>& keys) {
  std::erase_if(files, [&](const auto& entry) { return !keys.count(entry.first); });
}

// One source is enough: this device took the file, a published list names it, or the library has a
// matching picture.
bool CameraKnown::isKnown(const CameraFile& file) const {
  std::string key = cameraFileKey(file);
  return taken.has(key) || published.count(key) || inLibrary.count(key);
}

// Each device has its own key below the camera's hash, so devices do not overwrite each other's
// lists.
std::string publishedKey(const std::string& serialHash, const std::string& deviceId) {
  return "camera.taken/" + serialHash + "/" + deviceId;
}

CameraKnown loadCameraKnown(const std::optional<std::string>& serialHash, const std::string& cameraId,
                            const sync::SyncCrypto& crypto, sync::db::LibraryDb& db,
                            const std::vector<CameraFile>& files) {
  std::map<std::string, std::optional<media::LocalDateTime>> times;
  for (const auto& file : files)
    times[cameraFileKey(file)] = file.takenAt;
  auto open = [&crypto](const std::string& key, const std::string& value) {
    return readPublished(crypto, key, value);
  };
  auto same = [&times](const sync::db::FileRow& row, const sync::db::CameraFile& file) {
    // Works only while file.key() gives the same text as cameraFileKey. A key that is not found
    // counts as a file without a time, which captureMatches accepts.
    auto it = times.find(file.key());
    return captureMatches(row.captureMs(), row.tzOffsetMin(), it == times.end() ? std::nullopt : it->second);
  };
  auto loaded = sync::db::loadCameraKnown(db, cameraId, serialHash, dbFiles(files), open, same);
  CameraKnown known{CameraTaken::load(db, cameraId), std::move(loaded.synced), std::move(loaded.inLibrary)};
  return known;
}

std::optional<std::vector<std::string>> readPublished(const sync::SyncCrypto& crypto, const std::string& key,
                                                      const std::string& value) {
  if (value.empty()) return std::nullopt;
  try {
    auto sealed = base64Decode(value);
    if (!sealed) return std::nullopt;
    Bytes packed = crypto.openMessage(*sealed, settingContext(key));
    auto plain = gunzipped(packed);
    if (!plain) return std::nullopt;
    // The parser gets the same byte limit as the inflating step, so whatever passed there is not
    // refused for its size here.
    auto json = parseJson(toString(*plain), JsonLimits{.maxBytes = kMostPublishedBytes, .maxDepth = 64});
    if (!json || !json->is_object() || !json->contains("keys") || !(*json)["keys"].is_array())
      return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& item : (*json)["keys"])
      if (item.is_string()) keys.push_back(item.get<std::string>());
    return keys;
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
}

std::string sealPublished(const sync::SyncCrypto& crypto, const std::string& key,
                          const std::vector<std::string>& keys) {
  Json body = Json::object();
  body["v"] = 1;
  body["keys"] = keys;
  // Compressed before sealing, because sealed bytes look random and would hardly shrink.
  return base64Encode(crypto.sealMessage(gzipped(asBytes(body.dump())), settingContext(key)));
}

void publishTaken(const CameraKnown& known, const sync::SyncCrypto& crypto, sync::db::LibraryDb& db,
                  const std::string& deviceId, const std::vector<CameraFile>& files,
                  const std::optional<std::string>& serialHash,
                  const std::function<void(const std::string& key, const std::string& value)>& write) {
  if (!serialHash) return;
  std::vector<std::string> keys;
  // Only files in the given list are published, so keys of files no longer in it drop out. Files
  // known merely through another device or the library are included.
  for (const auto& file : files)
    if (known.isKnown(file)) keys.push_back(cameraFileKey(file));
  // Sorted and without duplicates, so that the comparison below sees a difference only when the
  // set of files has changed.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string key = publishedKey(*serialHash, deviceId);
  if (auto current = sync::db::librarySetting(db, key)) {
    // An unchanged list is not written again. A stored value that cannot be read gives none, which
    // equals no list, so it is replaced.
    if (readPublished(crypto, key, *current) == keys) return;
  }
  write(key, sealPublished(crypto, key, keys));
}

std::set<std::string> heldHashes(const std::string& cameraId, sync::db::LibraryDb& db,
                                 storage::ObjectStore& store) {
  try {
    std::set<std::string> hashes;
    // Several camera files can share one hash; the set makes sure that each is asked about once.
    for (const auto& [key, file] : sync::db::loadCameraTaken(db, cameraId))
      if (!file.h.empty()) hashes.insert(file.h);
    // Held means three things together: the library has a created row for the hash, no operation
    // for that file still waits in the outbox, and the store has the original with exactly the
    // recorded size. The cheaper local questions come first, so the store is asked only when they
    // pass.
    auto isHeld = [&db, &store](const std::string& hash) {
      auto row = sync::db::mediaFileByHash(db, hash);
      if (!row || row->createdHlc().empty()) return false;
      bool unsent = db.call([&](sync::db::DbContext& context) {
        return !context
                    .select(
                        "SELECT 1 FROM outbox WHERE uploaded_seq IS NULL AND "
                        "json_extract(op_json, '$.fileId') = ? LIMIT 1",
                        {sync::db::DbValue(row->id())})
                    .empty();
      });
      if (unsent) return false;
      try {
        auto info = store.head("files/" + row->id() + "/original");
        return info && info->size == row->originalBytes();
      } catch (const storage::StoreException&) {
        return false;
      }
    };
    std::vector<std::string> list(hashes.begin(), hashes.end());
    std::set<std::string> held;
    // Groups are finished one after another: 14 hashes run as 6, 6 and 2. The checks of a group
    // run on their own threads and use the same db and store at once.
    for (size_t start = 0; start < list.size(); start += kHeldChecksAtOnce) {
      std::vector<std::future<bool>> group;
      size_t end = std::min(list.size(), start + kHeldChecksAtOnce);
      for (size_t i = start; i < end; ++i)
        group.push_back(std::async(std::launch::async, isHeld, list[i]));
      for (size_t i = start; i < end; ++i)
        if (group[i - start].get()) held.insert(list[i]);
    }
    return held;
  } catch (const std::exception& error) {
    // Any other error gives up the whole answer, including hashes already confirmed, so the caller
    // sees nothing as held. Only the type of the error is logged, not its message.
    logMessage(LogLevel::warning, "camera",
               "what the library holds could not be asked: ", typeid(error).name());
    return {};
  }
}

}  // namespace ombrel::camera
