#pragma once

#include <optional>
#include <stdexcept>

#include "core_base/src/bytes.h"

namespace ombrel::library {

// Decoded buffers beyond this many pixels are refused before they are allocated.
inline constexpr uint64_t kThumbDecodeMaxPixels = 40'000'000;

// Thumbnail pixels for the content scanners: straight RGBA, four bytes a pixel, row by row.
struct DecodedThumb {
  int height = 0;
  Bytes rgba;
  int width = 0;
};

class ThumbDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes image bytes (JPEG or any format the media decoder reads), at `width` with the aspect ratio kept
// when given, never enlarged. Throws ThumbDecodeError: "no pixels" when the frame has none, else the
// decoder's failure. `reuse`: a buffer the pixels may go into (a JPEG at its own size), so a scan that
// decodes one picture after another keeps touching the same memory instead of faulting in fresh pages.
DecodedThumb decodeThumb(ByteView bytes, std::optional<int> width = std::nullopt, Bytes reuse = {});

}  // namespace ombrel::library
