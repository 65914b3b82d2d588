// Feeds arbitrary opened bytes to the saved-search record reader: another device, or another version of
// the program, may have written anything under the label.
#include <cstddef>
#include <cstdint>

#include "features/search/saved/saved_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel;
  auto saved = savedSearchFromPlain("id", ByteView(data, size));
  if (!saved) return 0;
  if (saved->name.empty()) __builtin_trap();
  // A renamed record reads back with the new name and every other key as it was.
  Json renamed = saved->record;
  renamed["name"] = "n";
  const std::string text = compactJson(renamed);
  auto again =
      savedSearchFromPlain("id", ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!again || again->name != "n" || again->filters != saved->filters) __builtin_trap();
  return 0;
}
