#pragma once

#include <filesystem>

#include "core_base/src/bytes.h"

namespace ombrel::library {

// Writes `bytes` over the file at `path`, never through a link put in its place. `create` makes the
// file (0600) when it is missing; `sync` waits until the bytes are on the disk. Throws
// std::filesystem::error on any failure.
void writeFileBytes(const std::filesystem::path& path, const Bytes& bytes, bool create, bool sync);

}  // namespace ombrel::library
