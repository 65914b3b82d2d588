#pragma once

// Small texts and rules the album screens share with the sidebar, the file area and the pickers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// "New album (Ctrl+N)": every tooltip that names its keyboard shortcut.
std::string withShortcut(const std::string& label, const std::string& key);

// The character a key press types when it is printable, else nothing: no text, "/" and "?", control
// characters and the blank, delete, and the private-use range some platforms give special keys.
std::optional<std::string> typedCharacter(std::string_view text);

// An album row's subtitle: the detail and the item count ("1 item", "12 items") joined with " · "; nothing
// when both are absent.
std::optional<std::string> withCount(const std::optional<std::string>& detail, std::optional<int64_t> count);

// Album lists indent by depth, held between 0 and 5.
inline constexpr int kAlbumRowMaxDepth = 5;
double albumRowIndent(int depth);

// The path of a router location without its query and fragment, percent-decoded.
std::string locationPath(std::string_view location);

// The longest album name the name dialog takes.
inline constexpr int kAlbumNameMaxLength = 80;
// The name as the dialog returns it: trimmed, nothing when blank.
std::optional<std::string> submittedAlbumName(std::string_view typed);

}  // namespace ombrel
