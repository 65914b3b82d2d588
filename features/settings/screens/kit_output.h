#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "core_base/src/bytes.h"

namespace ombrel::settings {

// How long a kit written for an outside viewer stays on disk.
inline constexpr std::chrono::seconds kKitFileLifetime{300};

// The kit as an anonymous in-memory file, sealed against change and read from its start: what the print
// dialog takes, so the words never reach the disk. The caller closes it; throws std::system_error.
int kitMemoryFile(ByteView pdf);

// Only without a print dialog: the kit written into a fresh private folder (0700) "kit-<stamp>" of the
// opened folder, as "Ombrel emergency kit.png" (0600), never through a link. Throws std::system_error.
std::filesystem::path writeKitFile(const std::filesystem::path& cacheDir, ByteView page,
                                   std::chrono::microseconds stamp);

}  // namespace ombrel::settings
