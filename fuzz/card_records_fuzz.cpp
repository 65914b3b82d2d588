// Feeds arbitrary bytes to the readers of memory-card data from outside: the kernel's mount table, the
// card records file and a card's stored known list. Each must answer, never crash, and what it read must
// write back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/camera/cable/card_files.h"
#include "features/camera/cable/card_records.h"
#include "host/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& entry : ombrel::host::parseMountInfo(text))
    (void)ombrel::host::mayHoldCard(entry);

  const auto records = ombrel::camera::parseCardRecords(text);
  if (ombrel::camera::parseCardRecords(ombrel::camera::cardRecordsText(records)) != records) std::abort();

  const auto known = ombrel::camera::parseCardKnown(text);
  // Keys that are not UTF-8 cannot round-trip through JSON text; the parser only hands out UTF-8 keys.
  if (ombrel::camera::parseCardKnown(ombrel::camera::cardKnownText(known)) != known) std::abort();
  return 0;
}
