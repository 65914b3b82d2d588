// Feeds arbitrary text to the readers of the space freeing's kv records and to the pair list reader: a
// record may have been damaged or written by another version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/engine/free_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel::cleanup;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // What is read back from a written record is the record itself.
  if (auto freed = readFreedFile(text); freed && readFreedFile(freedFileJson(*freed)) != freed)
    __builtin_trap();
  if (auto verified = readVerified(text); verified && readVerified(verifiedJson(*verified)) != verified)
    __builtin_trap();
  if (auto asset = readFreedAsset(text); asset && readFreedAsset(freedAssetJson(*asset)) != asset)
    __builtin_trap();
  // A check cut off by the app's end left this marker; a damaged one gives no notice.
  interruptedCheckNotice(text);
  try {
    pairsFromJson(text);
  } catch (const PairsFormatError&) {
  }
  return 0;
}
