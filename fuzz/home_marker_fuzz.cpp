// Feeds arbitrary bytes to the home marker's reader: any store named by a marker may hold anything at
// keys/home.v1. The bytes are tried as they are (they must not open) and sealed under the library's key
// (they must parse to a marker or to none, and a marker must read back as itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/home_marker/home_marker.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

using namespace ombrel;

namespace {

const sync::SodiumSyncCrypto& markerCrypto() {
  static const auto keys = std::make_shared<crypto::LibraryKeys>(
      "lib", crypto::GuardedKey::fromBytes(Bytes(32, 7)), crypto::GuardedKey::fromBytes(Bytes(32, 9)),
      Bytes(32, 1), crypto::GuardedKey::fromBytes(Bytes(32, 3)));
  static const sync::SodiumSyncCrypto crypto(*keys);
  return crypto;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& crypto = markerCrypto();
  const ByteView input(data, size);
  if (openHomeMarker(crypto, input)) std::abort();
  Bytes sealed = crypto.sealMessage(input, kHomeMarkerKey);
  auto marker = openHomeMarker(crypto, sealed);
  if (marker) {
    if (marker->homeId.empty()) std::abort();
    auto again = HomeMarker::fromJson(marker->toJson());
    if (again.homeId != marker->homeId || again.gen != marker->gen || again.movedMs != marker->movedMs ||
        again.target.has_value() != marker->target.has_value())
      std::abort();
  }
  return 0;
}
