#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

// Looks: named tone offsets the editor adds to a photo's tone in one step, at a strength the user can lower.
namespace ombrel::edit {

enum class EditLook { vivid, warm, cool, matte, dramatic, mono, noir };

// Every look, in the order the strip shows them.
inline constexpr std::array<EditLook, 7> kEditLooks{EditLook::vivid, EditLook::warm,     EditLook::cool,
                                                    EditLook::matte, EditLook::dramatic, EditLook::mono,
                                                    EditLook::noir};

std::string_view lookLabel(EditLook look);
// The look's offsets: a hand-made tone without faces, every other field 0.
media::PhotoTone lookTone(EditLook look);

// The eleven tone fields of `base` plus the look's offsets times the strength (clamped to 0..1; missing or
// not finite counts as 1), each clamped to -1..1. Face light, faces, sky, denoise and sharpen stay the
// base's; the result is hand-made at full strength.
media::PhotoTone applyLook(EditLook look, const media::PhotoTone& base,
                           std::optional<double> strength = std::nullopt);

// Straight RGBA pixels; the look strip's tiles are made of these.
struct LookPixels {
  int width = 0;
  int height = 0;
  Bytes rgba;
  bool operator==(const LookPixels&) const = default;
};

// A copy whose long side is about 120 pixels: each pixel the truncated mean of an n x n block (n = the long
// side / 120, rounded up), the leftover columns and rows dropped. Small pictures come back unchanged.
LookPixels shrinkForTiles(const LookPixels& picture);

// The eight tiles of the strip: the shrunk picture toned with `base`, then with each look applied to it.
std::array<LookPixels, 8> renderLookTiles(const LookPixels& picture, const media::PhotoTone& base);

}  // namespace ombrel::edit
