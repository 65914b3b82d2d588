#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrel::files {

// The places of `names` in the order of their texts by UTF-16 code units (the order of `compareUtf16`),
// equal texts by `ids` the same way. A string sort on the UTF-8 bytes: shared prefixes are read once, not
// once per comparison, which matters for a hundred thousand file names that share their first words.
std::vector<uint32_t> placesInNameOrder(const std::vector<std::string_view>& names,
                                        const std::vector<std::string_view>& ids);

}  // namespace ombrel::files
