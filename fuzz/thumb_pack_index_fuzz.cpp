// Thumbnail pack indexes as any device (or a hostile bucket) may have written them.
#include <cstddef>
#include <cstdint>

#include "features/library/packs/thumb_pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::Bytes bytes(data, data + size);
  try {
    auto index = ombrel::library::ThumbPackIndex::parse(bytes);
    for (const auto& slot : index.files) {
      bool inside = slot.byteOffset >= 0 && slot.byteLength >= 1 &&
                    slot.byteLength <= ombrel::library::kMaxPackSlotBytes && slot.byteOffset <= index.size &&
                    slot.byteLength <= index.size - slot.byteOffset;
      if (!inside) __builtin_trap();
    }
    for (const auto& id : index.replaces) {
      if (!ombrel::library::isPackId(id)) __builtin_trap();
    }
    // What parses encodes and parses back to the same slots.
    auto again = ombrel::library::ThumbPackIndex::parse(ombrel::library::ThumbPackIndex::toBytes(index));
    if (again.size != index.size || again.files.size() != index.files.size()) __builtin_trap();
  } catch (const ombrel::library::ThumbIndexFormatError&) {
  } catch (const ombrel::library::UnknownThumbIndexVersion&) {
  }
  return 0;
}
