#pragma once

#include <filesystem>
#include <optional>

#include "core_base/src/bytes.h"
#include "features/edit/tone/auto_tone_of.h"

namespace ombrel::edit {

// The long side the editor's preview and Enhance decode a thumbnail at, at most.
inline constexpr int kPreviewLongSide = 1280;
// The side of the full-resolution centre crop that gives Enhance its noise figure, at most.
inline constexpr int kDetailCropSide = 1024;
// An original with more pixels than this is never decoded for its detail.
inline constexpr int64_t kMostDetailPixels = 64LL * 1024 * 1024;

// A thumbnail's straight RGBA pixels with the long side exactly 1280 when it is longer, else at its natural
// size; none for bytes that do not decode, or whose header gives no size or one too large to decode.
// Blocking: for a pool thread.
std::optional<Picture> decodeForEnhance(ByteView bytes);

// The centre of one image file at full resolution, at most 1024 x 1024; none when it does not decode, has
// more than 64 Mi pixels by its header, or the decoder gave it reduced. Blocking: for a pool thread.
std::optional<Picture> decodeCenterCrop(const std::filesystem::path& path);

}  // namespace ombrel::edit
