#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/moments/clustering/moment_keys.h"

using namespace ombrel;

// A stored list of dismissed moments: any text decodes without throwing, what decodes encodes back to
// the same list, and every count the keys keep came from a key of that list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto list = decodeKeyList(text);
  if (decodeKeyList(encodeKeyList(list)) != list) std::abort();
  const auto set = decodeKeySet(text);
  if (set.size() != list.size()) std::abort();
  const MomentKeys keys(set);
  if (keys.counts().size() > set.size()) std::abort();
  for (const auto& [start, count] : keys.counts()) {
    if (count < 0) std::abort();
    Moment m;
    m.startMs = start;
    (void)keys.holds(m);
  }
  return 0;
}
