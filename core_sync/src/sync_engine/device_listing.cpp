/*
 * Reads what the store lists under devices/ and carries device revocations between the store and
 * the local database. One listing is sorted into device records, revocation notices and heads;
 * changed notices are fetched and recorded if their signature holds, and this device's own notices
 * are put back when the listing lacks them. The log of a revoked device is scanned separately for
 * revocations it wrote. When recordRevocation reports a change, the host's cached revocation state
 * is cleared, so that later decisions see it.
 */
#include "core_sync/src/sync_engine/device_listing.h"

#include "core_base/src/base64.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {
namespace {

constexpr std::string_view kDevicesPrefix = "devices/";
// This prefix and the heads prefix lie inside devices/, so a single listing covers all three kinds
// of object.
constexpr std::string_view kRevokedPrefix = "devices/revoked/";
constexpr std::string_view kHeadsPrefix = "devices/heads/";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Meant only to be compared for equality. Without an etag, size and time stand in: 120 bytes
// modified at 5000 give 120:5000, and 120:null when the time is not known.
std::string tagOf(const storage::ObjectInfo& info) {
  if (info.etag && !info.etag->empty()) return storage::normalizeEtag(*info.etag);
  return std::to_string(info.size) + ":" + (info.modifiedMs ? std::to_string(*info.modifiedMs) : "null");
}

Json decodeJsonObject(ByteView bytes) {
  Json json = parseBucketJson(bytes);
  if (!json.is_object()) throw storage::FormatError("not a JSON object");
  return json;
}

std::string revocationNoticeKey(const std::string& targetId, const std::string& byId) {
  return std::string(kRevokedPrefix) + targetId + "/" + byId;
}

DeviceListingSteps::DeviceListingSteps(DeviceListingDeps deps) : deps_(std::move(deps)) {}

std::optional<DeviceListing> DeviceListingSteps::listDevices(std::vector<std::string>& errors) {
  std::vector<storage::ObjectInfo> objects;
  try {
    objects = listAllObjects(deps_.store, std::string(kDevicesPrefix));
  } catch (const storage::StoreException& error) {
    errors.push_back("device listing: " + error.brief());
    // Nothing is returned instead of an empty listing, so a failed listing cannot be taken for a
    // store without devices.
    return std::nullopt;
  }
  DeviceListing listing;
  for (const auto& object : objects) {
    std::string_view key = object.key;
    std::string_view rest = key.substr(kDevicesPrefix.size());
    if (rest.find('/') == std::string_view::npos) {
      if (rest.empty()) continue;
      listing.records.insert(std::string(rest));
      listing.recordEtags[std::string(rest)] = tagOf(object);
    } else if (startsWith(key, kRevokedPrefix)) {
      std::string_view name = key.substr(kRevokedPrefix.size());
      auto slash = name.find('/');
      // The name must be exactly target/by: a/b is kept, while a, /b, a/ and a/b/c are passed
      // over.
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size() ||
          name.find('/', slash + 1) != std::string_view::npos)
        continue;
      listing.notices[std::string(name)] = tagOf(object);
    } else if (startsWith(key, kHeadsPrefix)) {
      std::string_view id = key.substr(kHeadsPrefix.size());
      // A head counts only with a real etag; the size and time fallback of tagOf is not used here.
      if (id.empty() || id.find('/') != std::string_view::npos || !object.etag || object.etag->empty())
        continue;
      listing.heads[std::string(id)] = storage::normalizeEtag(*object.etag);
    }
  }
  return listing;
}

void DeviceListingSteps::readRevocationNotices(const std::map<std::string, std::string>& notices) {
  if (!deps_.signing) return;
  std::map<std::string, std::string>& tags = deps_.host.noticeTags();
  for (const auto& [name, tag] : notices) {
    auto known = tags.find(name);
    if (known != tags.end() && known->second == tag) continue;
    try {
      // False means that the revoker's key is not known yet. The tag is then left unset, so the
      // notice is read again next time even though it has not changed.
      if (readRevocationNotice(name)) tags[name] = tag;
    } catch (const storage::StoreException&) {
      // Read again next round.
    } catch (const std::logic_error&) {
      throw;
    } catch (const std::exception&) {
      // A bad notice is not read again until it changes.
      tags[name] = tag;
    }
  }
}

// True means the notice is done with, which includes malformed and wrongly signed ones; the caller
// then skips it until its tag changes. Errors from the store or from opening are thrown.
bool DeviceListingSteps::readRevocationNotice(const std::string& name) {
  auto slash = name.find('/');
  if (slash == std::string::npos) return true;
  std::string target = name.substr(0, slash);
  std::string by = name.substr(slash + 1);
  if (target.empty() || by.empty() || target == by) return true;

  std::string key = revocationNoticeKey(target, by);
  Bytes opened = deps_.crypto.openOpLog(deps_.store.get(key), key);
  auto detached = detachSignature(opened);
  if (!detached) return true;
  Json notice = decodeJsonObject(detached->body);
  auto hlc = jsonText(notice, "hlc");
  auto seen = notice.find("seenSeq");
  // The ids in the body must match those in the object key, so a notice stored under another name
  // is not taken for that name.
  if (jsonText(notice, "deviceId") != target || jsonText(notice, "by") != by || !hlc ||
      !Hlc::tryParse(*hlc) || seen == notice.end() || !seen->is_number())
    return true;

  // The revoker has to be made known first, as its pin holds the key that the signature is checked
  // with.
  deps_.host.ensureDeviceKnown(by);
  auto pin = deps_.host.pinOf(by);
  if (!pin) return false;
  if (!deps_.signing->verify(signedMessage(key, detached->body), detached->signature, pin->key)) return true;

  std::optional<int64_t> signedFrom;
  if (auto it = notice.find("targetSignedFrom"); it != notice.end()) signedFrom = db::intOrNull(*it);
  // A seenSeq that is a number but gives no integer counts as 0.
  db::RevocationNote note{
      *hlc,       by,          db::intOrNull(*seen).value_or(0), target, jsonText(notice, "targetKey"),
      signedFrom, std::nullopt};
  if (db::recordRevocation(deps_.db, note)) deps_.host.clearRevocationCache();
  return true;
}

void DeviceListingSteps::putNotice(const std::string& targetId, const std::string& hlcText, int64_t seenSeq,
                                   const std::optional<std::string>& targetKey,
                                   const std::optional<int64_t>& targetSignedFrom,
                                   const DeviceSigner& signer) {
  Json notice = Json::object();
  notice["v"] = 1;
  notice["deviceId"] = targetId;
  notice["by"] = deps_.deviceId;
  notice["hlc"] = hlcText;
  notice["seenSeq"] = seenSeq;
  if (targetKey) notice["targetKey"] = *targetKey;
  if (targetSignedFrom) notice["targetSignedFrom"] = *targetSignedFrom;
  notice["createdMs"] = deps_.nowMs();
  // Each pair of target and revoker has one key, so publishing again replaces the same object. The
  // same key goes into both the signature and the sealing.
  std::string key = revocationNoticeKey(targetId, deps_.deviceId);
  Bytes signedNotice = signOpLine(notice, key, signer);
  deps_.store.put(key, deps_.crypto.sealOpLog(signedNotice, key));
}

void DeviceListingSteps::publishRevocation(const DeviceRevoked& op) {
  auto signer = deps_.host.loadedSigner();
  if (!signer) return;
  putNotice(op.deviceId, op.hlc.toString(), op.seenSeq, op.targetKey, op.targetSignedFrom, *signer);
}

void DeviceListingSteps::republishRevocations(const std::vector<std::string>& listedNames) {
  auto signer = deps_.host.loadedSigner();
  if (!signer) return;
  std::set<std::string> listed(listedNames.begin(), listedNames.end());
  // A copy: publishing does not touch the state, but the cache may be rebuilt meanwhile.
  std::vector<Revocation> revocations = deps_.host.revocationState().revocations();
  for (const auto& revocation : revocations) {
    // A device publishes only the revocations it made itself, since it can sign only in its own
    // name.
    if (revocation.revokerId != deps_.deviceId) continue;
    if (listed.count(revocation.targetId + "/" + deps_.deviceId)) continue;
    // Readers drop a notice whose hlc does not parse, so none is written.
    if (!Hlc::tryParse(revocation.hlc)) continue;
    try {
      putNotice(revocation.targetId, revocation.hlc, revocation.seenSeq, revocation.targetKey,
                revocation.targetSignedFrom, *signer);
    } catch (const storage::StoreException&) {
      return;  // the next pull tries again
    }
  }
}

// Looks only at batches after `limit`, and goes on from the saved sequence when that is higher:
// limit 40 with 55 saved starts after 55.
void DeviceListingSteps::scanRevokedLog(const std::string& deviceId, int64_t limit) {
  const std::string scanKey = "revokedScan:" + deviceId;
  int64_t from = std::max(limit, db::readKvInt(deps_.db, scanKey, limit));
  try {
    std::optional<std::string> after;
    if (from >= 1) after = opBatchKey(deviceId, from);
    for (const auto& object : listAllObjects(deps_.store, "ops/" + deviceId + "/", after)) {
      auto where = parseOpKey(object.key);
      if (!where || where->first != deviceId || where->second <= from) continue;
      int64_t seq = where->second;
      try {
        Bytes opened = deps_.crypto.openOpLog(deps_.store.get(object.key), object.key);
        auto judgement = deps_.host.judge(deviceId, object.key, opened);
        // Returns without saving progress, so the next round judges this same batch again.
        // Accepted and refused batches both let the scan move on.
        if (judgement.verdict == BatchVerdict::wait) return;
        if (judgement.verdict == BatchVerdict::accept && judgement.batch) {
          bool recorded = false;
          for (const auto& op : judgement.batch->ops)
            if (const auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get()))
              recorded |= db::recordRevocation(deps_.db, revocationFromBatch(*revoked, deviceId, seq));
          if (recorded) deps_.host.clearRevocationCache();
        }
      } catch (const storage::StoreException&) {
        throw;
      } catch (const std::logic_error&) {
        throw;
      } catch (const std::exception&) {
        // A batch that does not open or parse records nothing; the scan moves past it.
      }
      // Saved after the revocations of the batch are recorded. An interruption before this line
      // repeats the batch and does not lose it.
      deps_.db.putKv(scanKey, std::to_string(seq));
      from = seq;
    }
  } catch (const storage::StoreException&) {
    // Stops here; the next round scans on from the last batch written down.
  }
}

// Written once for each device; later calls keep the first note. Limit 40 and last 52 are stored
// as 40:52.
void DeviceListingSteps::noteRevokedBeyond(const std::string& deviceId, int64_t last, int64_t limit) {
  const std::string key = "revokedBeyond:" + deviceId;
  if (db::getKv(deps_.db, key)) return;
  deps_.db.putKv(key, std::to_string(limit) + ":" + std::to_string(last));
}

int64_t DeviceListingSteps::cursorSeqOf(const std::string& deviceId) {
  auto cursor = db::syncCursorOf(deps_.db, deviceId);
  if (!cursor) return 0;
  auto where = parseOpKey(*cursor);
  return where ? where->second : 0;
}

void DeviceListingSteps::checkRevokedBeyond() {
  std::map<std::string, int64_t> limits = deps_.host.revocationState().trustedLimits();
  for (const auto& [deviceId, limit] : limits) {
    if (deviceId == deps_.deviceId) continue;
    int64_t cursor = cursorSeqOf(deviceId);
    if (cursor > limit) noteRevokedBeyond(deviceId, cursor, limit);
  }
}

void DeviceListingSteps::noteNewDevices(const std::vector<std::string>& seen, int64_t now) {
  std::vector<std::string> fresh;
  std::set<std::string> taken;
  for (const auto& id : seen) {
    // Drops empty ids, this device and repeats, so each new device is noted once however often it
    // was seen.
    if (id.empty() || id == deps_.deviceId || !taken.insert(id).second) continue;
    if (!db::deviceById(deps_.db, id)) fresh.push_back(id);
  }
  if (fresh.empty()) return;
  // Every device that joins after the first complete pull is worth telling about, revocations or not.
  bool warn = db::getKv(deps_.db, "devicesBaseline").has_value();
  for (const auto& id : fresh) {
    db::noteFirstSeen(deps_.db, id, now);
    if (warn) deps_.db.putKv("newDevice:" + id, std::to_string(now));
  }
}

// Returns null when this device has already revoked the target. Throws for an empty target or its
// own id, and DeviceRemoved when this device is itself revoked.
OpPtr DeviceListingSteps::revokeDevice(OpWriter& writer, const std::string& target) {
  if (target.empty() || target == deps_.deviceId) throw std::invalid_argument("target: not another device");
  OpPtr written;
  deps_.host.underRoundLock([&] {
    deps_.host.recordIdentity();
    // Published before the revocation, because other devices need this key to verify the notice.
    if (deps_.signing) deps_.host.publishSigningKey();
    const RevocationState& state = deps_.host.revocationState();
    if (state.isRevoked(deps_.deviceId)) throw DeviceRemoved();
    for (const auto& revocation : state.revocations())
      if (revocation.targetId == target && revocation.revokerId == deps_.deviceId) return;

    auto op = std::make_shared<DeviceRevoked>();
    op->deviceId = target;
    // Records how far this device had read the target's log, or 0 when it has no cursor for it.
    op->seenSeq = cursorSeqOf(target);
    if (auto pin = deps_.host.pinOf(target)) {
      op->targetKey = base64Encode(pin->key);
      op->targetSignedFrom = pin->signedFromSeq;
    }
    written = writer.write(std::move(op));
    deps_.host.clearRevocationCache();
    db::deleteKv(deps_.db, "newDevice:" + target);
    try {
      publishRevocation(dynamic_cast<const DeviceRevoked&>(*written));
    } catch (const storage::StoreException&) {
      // Every later pull republishes the notices it does not find.
    }
    // Reached even when the notice could not be stored, so the written operation still goes out.
    deps_.host.push();
  });
  return written;
}

}  // namespace ombrel::sync
