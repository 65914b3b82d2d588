#pragma once

#include <optional>

#include "core_base/src/bytes.h"
#include "features/edit/tone/auto_tone_of.h"

namespace ombrel::edit {

// The long side the editor's preview and Enhance decode a thumbnail at, at most.
inline constexpr int kPreviewLongSide = 1280;

// A thumbnail's straight RGBA pixels with the long side at most 1280; none for bytes that do not decode, or
// whose header gives no size or one too large to decode. Blocking: for a pool thread.
std::optional<Picture> decodeForEnhance(ByteView bytes);

}  // namespace ombrel::edit
