#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::media {

enum class MediaKind { image, video, raw, file, unknown };

std::string_view mediaKindName(MediaKind kind);
// Exactly one of the value names, letter case included; anything else gives unknown.
MediaKind mediaKindFromName(std::string_view name);

// The MIME type of a file from its first bytes (or none) and its path or name (or none); never empty.
std::string mimeTypeFor(std::optional<ByteView> header, std::optional<std::string_view> path);

// The kind of a MIME type; never answers file.
MediaKind mediaKindOf(std::string_view mime);

// The header test of mimeTypeFor; extension is lower case without the dot.
std::optional<std::string> sniffMime(ByteView header, std::string_view extension);

// Brand rules for ISO base media files; majorBrand and compatibleText in lower case.
std::string mimeForBrand(std::string_view majorBrand, std::string_view compatibleText,
                         std::string_view extension);

// The extension of a path's last segment, lower case, without the dot; "" when there is none.
std::string extensionOf(std::string_view path);

// The file-MIME operation: the first 32 bytes of a regular file (none when it cannot be read) and its path.
std::string sniffMediaKind(const std::filesystem::path& path);

}  // namespace ombrel::media
