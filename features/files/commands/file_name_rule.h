#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::files {

// Names this long or shorter in UTF-8 are kept whole.
inline constexpr size_t kFileNameBytes = 200;

// The file name a typed text makes: slashes become "-", control characters go, the ends are trimmed, and a
// name over 200 bytes is cut at a character boundary keeping a short extension. None when nothing usable
// is left ("", ".", "..").
std::optional<std::string> cleanFileName(std::string_view text);

// Where the rename prompt's selection ends: before the last dot, or the whole name when its only dot is
// its first character or it has none. In UTF-16 code units, as the text field counts.
size_t renameSelectionEnd(std::string_view name);

}  // namespace ombrel::files
