#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/cancel_token.h"

namespace ombrel::restore {

// Copies the first `size` bytes of the open file `from` into the open, empty file `to` and gives the content
// hash of exactly the bytes written: a copy is checked by what went into it, without reading it back. None
// when `stop` is cancelled or `from` ends short. A large copy is hashed on a second thread from the same
// buffers the writes take, so the hash overlaps the reads, the writes and their writeback. Throws
// std::system_error for the file system's failures.
std::optional<std::string> copyHashed(int from, int to, int64_t size, const CancelToken& stop);

// Copies the first `size` bytes of `from` into the empty `to` without reading them out: the file system
// shares the blocks (a clone) where it can, else copies them in the kernel. False when it can do neither,
// with `to` left empty, or when `stop` is cancelled. Throws std::system_error for other failures.
bool copyInKernel(int from, int to, int64_t size, const CancelToken& stop);

}  // namespace ombrel::restore
