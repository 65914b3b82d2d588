/*
 * Writes and checks the result shards of the scanners, whose object key names the writing device
 * and a sequence number. Writing signs the body together with the key, seals it under that key and
 * looks upward for a free number; the index is changed only once the object is stored. Reading
 * goes from cheap checks to costly ones, from key shape, revocation and pin to size, opening and
 * signature, and the first failure decides the result.
 */
#include "features/search/scan/scan_shard.h"

#include <algorithm>
#include <cstdio>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::search {

namespace {

constexpr size_t kSeqDigits = 12;

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The signature covers the key too, so a signed body copied to another key no longer verifies. A
// new key therefore needs a new signature.
Bytes signedShard(ByteView body, const std::string& key, const sync::DeviceSigner& signer) {
  return sync::appendSignature(body, signer.sign(sync::signedMessage(key, body)));
}

// The highest sequence this device already has under its prefix, listed page by page.
int64_t highestListedSeq(storage::ObjectStore& store, const ScanShardKeys& keys) {
  // The closing slash keeps a device whose id merely begins with this one out of the listing.
  std::string own = keys.prefix + keys.deviceId + "/";
  int64_t highest = 0;
  storage::ListOptions options;
  while (true) {
    auto page = store.list(own, options);
    for (const auto& object : page.objects) {
      auto parsed = ScanShardKeys::parse(keys.prefix, object.key);
      if (parsed && parsed->first == keys.deviceId) highest = std::max(highest, parsed->second);
    }
    // Also stops when a truncated page gives no place to go on from; otherwise the same page would
    // be listed forever.
    if (!page.truncated || !page.nextStartAfter) break;
    options.startAfter = page.nextStartAfter;
  }
  return highest;
}

}  // namespace

std::string ScanShardKeys::keyOf(int64_t seq) const {
  std::string digits = std::to_string(seq);
  // Padding makes the text order of keys match their number order. A number with more than 12
  // digits is written in full, and parse still takes it up to 18.
  if (digits.size() < kSeqDigits) digits.insert(0, kSeqDigits - digits.size(), '0');
  return prefix + deviceId + "/" + digits;
}

std::optional<std::pair<std::string, int64_t>> ScanShardKeys::parse(std::string_view prefix,
                                                                    std::string_view key) {
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  size_t slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  std::string_view device = rest.substr(0, slash);
  std::string_view digits = rest.substr(slash + 1);
  // At most 18 digits always fit into int64_t, so stoll below cannot overflow. A second slash in
  // the key fails the digit check.
  if (digits.size() < kSeqDigits || digits.size() > 18 || !allDigits(digits)) return std::nullopt;
  int64_t seq = std::stoll(std::string(digits));
  if (seq < 1) return std::nullopt;
  return std::make_pair(std::string(device), seq);
}

std::string writeScanShard(sync::db::LibraryDb& db, storage::ObjectStore& store,
                           const sync::SyncCrypto& crypto, const sync::DeviceSigner& signer,
                           const ScanShardKeys& keys, ByteView body, const std::string& counterKey) {
  // The counter holds the last number used. A missing or negative one counts as 0, so numbering
  // starts at 1, the lowest that parse accepts.
  int64_t seq = std::max<int64_t>(sync::db::readKvInt(db, counterKey, 0), 0) + 1;
  std::string key;
  storage::PutOptions createOnly;
  createOnly.ifNoneMatch = true;
  while (true) {
    key = keys.keyOf(seq);
    // A fresh seal, and so a fresh nonce, at every attempt.
    try {
      store.put(key, crypto.sealMessage(signedShard(body, key, signer), key), createOnly);
      break;
    } catch (const storage::PreconditionFailed&) {
      ++seq;
    } catch (const storage::UnsupportedCondition&) {
      // Takes the higher of the two: counter 0 with shard 3 listed gives 4, counter 10 with shard
      // 3 listed gives 11.
      seq = std::max(seq, highestListedSeq(store, keys) + 1);
      key = keys.keyOf(seq);
      store.put(key, crypto.sealMessage(signedShard(body, key, signer), key));
      break;
    }
  }
  // Reached only after a successful put, so an error above leaves both the shard record and the
  // counter as they were.
  sync::db::noteShardRead(db, key);
  db.putKv(counterKey, std::to_string(seq));
  return key;
}

bool CheckedShard::recordOnly() const {
  switch (reading) {
    case ShardReading::tooLarge:
    case ShardReading::unopenable:
    case ShardReading::badKey:
    case ShardReading::revoked:
    case ShardReading::unsigned_:
    case ShardReading::badSignature:
      return true;
    case ShardReading::verified:
    case ShardReading::missing:
    case ShardReading::waitForKey:
      return false;
  }
  return false;
}

CheckedShard readScanShard(storage::ObjectStore& store, const sync::SyncCrypto& crypto, ShardTrust& trust,
                           std::string_view prefix, const std::string& key) {
  CheckedShard result;
  auto writer = ScanShardKeys::parse(prefix, key);
  if (!writer) {
    result.reading = ShardReading::badKey;
    return result;
  }
  // Asked before the pin: a revoked writer without a pin is then settled as revoked instead of
  // being waited for.
  if (trust.isRevoked(writer->first)) {
    result.reading = ShardReading::revoked;
    return result;
  }
  auto pin = trust.pinnedKey(writer->first);
  if (!pin) {
    result.reading = ShardReading::waitForKey;
    return result;
  }
  auto info = store.head(key);
  if (!info) {
    result.reading = ShardReading::missing;
    return result;
  }
  // Checked on the head result so that a huge object is not downloaded at all. Exactly
  // kMaxShardBytes still passes.
  if (info->size > kMaxShardBytes) {
    result.reading = ShardReading::tooLarge;
    return result;
  }
  Bytes sealed;
  try {
    sealed = store.get(key);
  } catch (const storage::ObjectNotFound&) {
    result.reading = ShardReading::missing;
    return result;
  }
  // The object may have been replaced between the two requests.
  if (static_cast<int64_t>(sealed.size()) > kMaxShardBytes) {
    result.reading = ShardReading::tooLarge;
    return result;
  }
  Bytes opened;
  try {
    opened = crypto.openMessage(sealed, key);
  } catch (const crypto::CryptoFailure&) {
    result.reading = ShardReading::unopenable;
    return result;
  }
  auto detached = sync::detachSignature(opened);
  if (!detached) {
    result.reading = ShardReading::unsigned_;
    return result;
  }
  if (!sync::verifyDetached(sync::signedMessage(key, detached->body), detached->signature, *pin)) {
    result.reading = ShardReading::badSignature;
    return result;
  }
  result.reading = ShardReading::verified;
  // The body is handed over only here, so with every other reading it stays empty.
  result.body = std::move(detached->body);
  return result;
}

}  // namespace ombrel::search
