#pragma once

#include <array>
#include <string_view>

namespace ombrel {

// The two thumbnail sizes the grids and the viewer ask for, stored as `files/<id>/thumb_s` and `thumb_l`.
enum class ThumbKind { small, large };

inline constexpr std::array<ThumbKind, 2> kThumbKinds{ThumbKind::small, ThumbKind::large};

// The kind's folder in the disk cache and the prefix of its cache keys: distinct, without "/".
constexpr std::string_view thumbFolder(ThumbKind kind) {
  return kind == ThumbKind::small ? "small" : "large";
}

// The stored object's name suffix of a kind.
constexpr std::string_view thumbObjectName(ThumbKind kind) {
  return kind == ThumbKind::small ? "thumb_s" : "thumb_l";
}

}  // namespace ombrel
