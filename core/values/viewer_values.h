#pragma once

// Small value types of the viewer: the action a row of the info sheet may carry, the two kinds of
// motion a photo can have, and the range server's reading of a request's range.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace ombrel {

// An icon button of an info-sheet row (shown 20 px inside exactly 40 by 40 px, with its tooltip).
struct InfoRowAction {
  std::string icon;
  std::string tooltip;
  std::function<void()> onPressed;

  static constexpr int kIconSize = 20;
  static constexpr int kButtonSize = 40;
};

struct LivePhotoClip {
  std::string clip;
  bool operator==(const LivePhotoClip&) const = default;
};
struct EmbeddedMotion {
  bool operator==(const EmbeddedMotion&) const = default;
};
using PhotoMotion = std::variant<LivePhotoClip, EmbeddedMotion>;

struct WholeFile {
  bool operator==(const WholeFile&) const = default;
};
struct NotSatisfiable {
  bool operator==(const NotSatisfiable&) const = default;
};
// The first and the last byte of the part, both included, counted from 0.
struct PartOfFile {
  int64_t first;
  int64_t last;
  bool operator==(const PartOfFile&) const = default;
  std::string toString() const {
    return "PartOfFile(" + std::to_string(first) + ", " + std::to_string(last) + ")";
  }
};
using RangeAnswer = std::variant<WholeFile, NotSatisfiable, PartOfFile>;

}  // namespace ombrel
