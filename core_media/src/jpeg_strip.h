#pragma once

// JPEG copies that carry nothing but pixels: no place, no camera, no comments.

#include <optional>

#include "core_base/src/bytes.h"

namespace ombrel::media {

// The JPEG without its APP1..APP15 and comment segments (fill bytes and everything from the start of scan on
// are kept); none when the input is no JPEG or its segments cannot be walked.
std::optional<Bytes> stripJpegMetadata(ByteView bytes);

// A JPEG of the picture without metadata: the stripped bytes when the segments walk, else the decoded pixels
// encoded again; none when it does not decode either, so a copy promised without metadata never keeps it.
std::optional<Bytes> jpegWithoutMetadata(ByteView bytes, int quality = 90);

}  // namespace ombrel::media
