#include <cstdlib>

#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/op_batch.h"

using namespace ombrel;

namespace {

const std::string kKey = "ops/d1/000000000001";

const crypto::DeviceSigningKey& signingKey() {
  static const crypto::DeviceSigningKey key = [] {
    Bytes seed(32);
    for (size_t i = 0; i < seed.size(); ++i)
      seed[i] = static_cast<uint8_t>(i);
    return crypto::DeviceSigningKey::fromSeed(seed);
  }();
  return key;
}

void judge(ByteView opened) {
  sync::SigningPin pin{signingKey().publicKey(), std::nullopt};
  try {
    auto judgement = sync::judgeBatch(kKey, opened, pin);
    bool accepted = judgement.verdict == sync::BatchVerdict::accept;
    if (accepted != judgement.batch.has_value()) std::abort();
    if (!accepted) return;
    // Only a body signed with the pinned key under this very key can pass, and it names this batch.
    auto detached = sync::detachSignature(opened);
    if (!detached || judgement.batch->deviceId != "d1" || judgement.batch->seq != 1 ||
        judgement.batch->v != 2)
      std::abort();
    if (!sync::verifyDetached(sync::signedMessage(kKey, detached->body), detached->signature, pin.key))
      std::abort();
  } catch (const storage::FormatError&) {
  }
}

}  // namespace

// Batch objects as the pull finds them: the input as it is, and the input as a body signed with the
// device's key, so the checks behind a valid signature are reached too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView input(data, size);
  judge(input);
  if (size >= 3 && data[size - 1] == '}') {
    Bytes signedBody = sync::appendSignature(input, signingKey().sign(sync::signedMessage(kKey, input)));
    judge(signedBody);
  }
  return 0;
}
