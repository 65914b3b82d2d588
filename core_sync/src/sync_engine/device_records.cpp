/*
 * Writes this device's head and record into the "devices/" area and reads the records of other
 * devices to learn their signing keys. A record is JSON, signed once a signer is loaded, and
 * sealed under its own store key. A device's key is pinned from a revocation that names it or from
 * the first record that verifies, and later records must carry the same key. Pins are cached, so
 * each change of signing data here is followed by forgetPin.
 */
#include <sodium.h>

#include "core_base/src/base64.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

using engine::viewOf;

// The platform this build runs on, as device records name it.
constexpr const char* kThisPlatform = "linux";

Json jsonObjectOf(ByteView bytes) {
  Json value = parseBucketJson(bytes);
  if (!value.is_object()) throw storage::FormatError("not a JSON object");
  return value;
}

// The sizes are compared first because sodium_memcmp takes one length for both buffers; it then
// compares in constant time.
bool sameKey(ByteView a, ByteView b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A missing member and one of another type both give an empty string, so a malformed record still
// yields a usable row.
std::string textMember(const Json& record, const char* name) {
  auto found = record.find(name);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing or non-integer member gives 0.
int64_t intMember(const Json& record, const char* name) {
  auto found = record.find(name);
  return found == record.end() ? 0 : db::intOrNull(*found).value_or(0);
}

}  // namespace

void SyncEngine::writeHead(int64_t seq) {
  std::string key = "devices/heads/" + deviceId_;
  Json head = Json::object();
  head["v"] = 1;
  head["seq"] = seq;
  std::string text = compactJson(head);
  try {
    storage::ObjectInfo info = store_.put(key, crypto_.sealOpLog(viewOf(text), key));
    // Recorded only after the put returned, so headSeq never runs ahead of the head in the store.
    db_.putKv("headSeq", std::to_string(seq));
    if (info.etag && !info.etag->empty()) headTags_[deviceId_] = storage::normalizeEtag(*info.etag);
  } catch (const storage::StoreException&) {
    // headSeq stays behind lastOwnSeq, so the next pull writes the head again.
  }
}

// Makes this device's key known locally and in the store, and returns early once publishedSignKey
// matches. A different key in the local row or in the stored record ends in SigningKeyChanged
// instead of being overwritten.
void SyncEngine::publishSigningKey() {
  if (!signing_) return;
  if (!signer_) signer_ = signing_->signer();
  std::string publicKey = base64Encode(signer_->publicKey());
  if (db::getKv(db_, "publishedSignKey") == publicKey) return;
  auto row = db::deviceById(db_, deviceId_);
  if (row && row->signKey() && !row->signKey()->empty() && *row->signKey() != publicKey)
    throw SigningKeyChanged();
  std::string key = "devices/" + deviceId_;
  try {
    Bytes opened = crypto_.openOpLog(store_.get(key), key);
    auto detached = detachSignature(opened);
    Json record = jsonObjectOf(detached ? ByteView(detached->body) : ByteView(opened));
    auto published = record.find("signKey");
    if (published != record.end() && published->is_string() && published->get<std::string>() != publicKey)
      throw SigningKeyChanged();
  } catch (const SigningKeyChanged&) {
    // Caught ahead of the general handlers, which could otherwise swallow it and let the record be
    // replaced.
    throw;
  } catch (const storage::ObjectNotFound&) {
  } catch (const storage::StoreException&) {
    // A store that cannot be read leaves open which key the record names, so nothing is replaced.
    // A record that was not found is the normal first publication and goes on.
    throw;
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception&) {
    // A record that does not open or parse is replaced below.
  }
  std::optional<int64_t> signedFrom = row ? row->signedFromSeq() : std::nullopt;
  // Signing starts after the batches already in the own log: with a tip of 12, signedFrom becomes
  // 13. A value already in the row is kept, so a repeated attempt does not move the start.
  if (!signedFrom) signedFrom = ownLogTip(lastOwnSeq()) + 1;
  std::optional<std::string> since = row ? row->signedSince() : std::nullopt;
  if (!since) since = db::getKv(db_, "newestAppliedHlc").value_or("");
  // The row is written and the cached pin dropped first, because writeDeviceRecord takes
  // signedFromSeq and signedSince from the pin.
  db::setDeviceSigning(db_, deviceId_, publicKey, signedFrom, since);
  forgetPin(deviceId_);
  writeDeviceRecord(row ? std::optional<int64_t>(row->createdMs()) : std::nullopt, row ? row->name() : "",
                    row ? row->platform() : "");
  // Set last: if writing the record throws, the next call goes through all the steps again.
  db_.putKv("publishedSignKey", publicKey);
}

void SyncEngine::writeDeviceRecord(std::optional<int64_t> createdMs, const std::string& name,
                                   const std::string& platform) {
  int64_t now = nowMs();
  // A creation time that is absent or below 1 counts as unknown and becomes the present time.
  int64_t created = createdMs && *createdMs >= 1 ? *createdMs : now;
  std::optional<int64_t> appVersion;
  try {
    if (buildNumber_)
      if (auto build = buildNumber_()) appVersion = db::parseDecimalInt(*build);
  } catch (const std::exception&) {
    // Left out.
  }
  std::string key = "devices/" + deviceId_;
  Json record = Json::object();
  Bytes plain;
  // The unsigned form carries no version and no key, and other devices refuse it in
  // readDeviceRecord.
  if (!signer_) {
    record["name"] = name;
    record["platform"] = platform;
    record["createdMs"] = created;
    record["lastSeenMs"] = now;
    if (appVersion) record["appVersion"] = *appVersion;
    std::string text = compactJson(record);
    plain.assign(text.begin(), text.end());
  } else {
    auto pin = pinOf(deviceId_);
    record["v"] = 2;
    record["name"] = name;
    record["platform"] = platform;
    record["createdMs"] = created;
    record["lastSeenMs"] = now;
    record["signKey"] = base64Encode(signer_->publicKey());
    if (pin && pin->signedFromSeq) record["signedFromSeq"] = *pin->signedFromSeq;
    if (pin && pin->signedSince) record["signedSince"] = *pin->signedSince;
    if (appVersion) record["appVersion"] = *appVersion;
    // The signature covers the store key as well as the body, so a record copied under another
    // device's key does not verify.
    plain = signOpLine(record, key, *signer_);
  }
  // The store comes first; if the put throws, the local row keeps its old values.
  store_.put(key, crypto_.sealOpLog(plain, key));
  db::upsertDevice(db_, deviceId_, name, platform, created, now, true);
}

// Publishes the key before writing the new name. While signing is unavailable it returns without
// writing, so no unsigned record takes the place of a signed one.
void SyncEngine::refreshDeviceRecord(const std::string& name) {
  if (signing_) {
    try {
      publishSigningKey();
    } catch (const SigningUnavailable&) {
      return;
    }
  }
  auto row = db::deviceById(db_, deviceId_);
  writeDeviceRecord(row ? std::optional<int64_t>(row->createdMs()) : std::nullopt, name, kThisPlatform);
}

// Checks the record of another device before any of it reaches the database; this device's own
// record is taken without those checks. A record that cannot be fetched, opened or parsed throws,
// while one that fails a check is counted as refused.
void SyncEngine::readDeviceRecord(const std::string& deviceId) {
  std::string key = "devices/" + deviceId;
  Bytes opened = crypto_.openOpLog(store_.get(key), key);
  auto detached = detachSignature(opened);
  Json record = jsonObjectOf(detached ? ByteView(detached->body) : ByteView(opened));
  if (deviceId != deviceId_) {
    // A revoked device gets neither a new pin nor changed details from its record.
    if (revocationState().isRevoked(deviceId)) return;
    auto pin = pinOf(deviceId);
    // A record that no key vouches for names nobody: unsigned records are refused like unsigned batches.
    if (!detached) return refuseDeviceRecord(deviceId);
    auto signKey = base64Decode(textMember(record, "signKey"));
    // The record is verified with the key it names itself, which shows only that the writer holds
    // that key. The comparison with the pin below ties it to the device known so far.
    if (!signKey || !verifyDetached(signedMessage(key, detached->body), detached->signature, *signKey))
      return refuseDeviceRecord(deviceId);
    if (pin && !sameKey(pin->key, *signKey)) return refuseDeviceRecord(deviceId);
    // The first record that verifies sets the pin, and later ones are measured against it.
    if (!pin) {
      auto from = record.find("signedFromSeq");
      std::optional<int64_t> signedFrom = from == record.end() ? std::nullopt : db::intOrNull(*from);
      auto since = record.find("signedSince");
      std::optional<std::string> signedSince;
      if (since != record.end() && since->is_string()) signedSince = since->get<std::string>();
      db::setDeviceSigning(db_, deviceId, base64Encode(*signKey), signedFrom, signedSince);
      forgetPin(deviceId);
    }
  }
  db::upsertDevice(db_, deviceId, textMember(record, "name"), textMember(record, "platform"),
                   intMember(record, "createdMs"), intMember(record, "lastSeenMs"), deviceId == deviceId_);
}

// Keeps nothing of the record's content: only the device id, the time it was first seen if still
// 0, and the refusal count are stored, in one transaction.
void SyncEngine::refuseDeviceRecord(const std::string& deviceId) {
  int64_t now = nowMs();
  db_.call([&](db::DbContext& context) {
    context.transaction([&] {
      context.execute("INSERT OR IGNORE INTO \"devices\" (\"id\") VALUES (?)", {db::DbValue(deviceId)});
      context.execute(
          "UPDATE \"devices\" SET \"first_seen_ms\" = ? WHERE \"id\" = ? AND \"first_seen_ms\" = 0",
          {db::DbValue(now), db::DbValue(deviceId)});
      countRefusedRecord(context, deviceId);
    });
  });
}

void SyncEngine::ensureDeviceKnown(const std::string& deviceId) {
  if (pinOf(deviceId)) return;
  const auto& state = revocationState();
  auto named = state.targetKeys().find(deviceId);
  // A key named by a revocation is tried before the revoked check, since readDeviceRecord returns
  // early for revoked devices and could not supply one.
  if (named != state.targetKeys().end()) {
    db::setDeviceSigning(db_, deviceId, named->second.key, named->second.signedFrom, std::nullopt);
    forgetPin(deviceId);
    return;
  }
  if (state.isRevoked(deviceId) || deviceId == deviceId_) return;
  try {
    readDeviceRecord(deviceId);
  } catch (...) {
    // Failures that are not fatal leave the device without a pin, so a later call tries again.
    engine::rethrowIfFatal(std::current_exception());
  }
}

}  // namespace ombrel::sync
