#include <cstdlib>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/op_batch.h"

using namespace ombrel;

// A batch body as the pull opens it: it parses or fails with a format error, and a parsed batch writes
// out to a body that parses to the same batch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto batch = sync::OpBatch::parse(ByteView(data, size));
    std::string text = compactJson(batch.toJson());
    auto again = sync::OpBatch::parse(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (compactJson(again.toJson()) != text || again.ops.size() != batch.ops.size()) std::abort();
  } catch (const storage::FormatError&) {
  }
  return 0;
}
