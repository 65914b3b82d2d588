#include <cstdlib>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/op_batch.h"

using namespace ombrel;

// One op object as a batch or snapshot carries it: decoding never fails but with a format error, and
// whatever decodes encodes to a text that decodes to the same text again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Json json = sync::parseBucketJson(ByteView(data, size));
    if (!json.is_object()) return 0;
    auto op = sync::OpCodec::decode(json);
    std::string text = sync::opJsonText(*op);
    auto again = sync::OpCodec::decode(*parseJson(text));
    if (sync::opJsonText(*again) != text) std::abort();
    if (again->hlc != op->hlc) std::abort();
  } catch (const storage::FormatError&) {
  }
  return 0;
}
