#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel::links {

// The tone controls of an edited photo as the viewer applies them. Face light lights the face boxes.
struct LinkTone {
  static constexpr size_t kCount = 15;
  static constexpr size_t kFaceLight = 12;
  static constexpr size_t kMaxFaces = 8;
  // ex bk wh ct hi sh wa ti sa vb cl sk fl dn sp
  std::array<double, kCount> values{};
  std::vector<std::array<double, 4>> faces;  // x, y, w, h as fractions of the picture

  bool isNone() const;
  // Never fails: a value that is no object is the neutral tone; numbers are clamped to their ranges.
  static LinkTone fromJson(const Json& value);
  Json toJson() const;
  // compactJson(toJson()) added to `out`.
  void appendText(std::string& out) const;
  bool operator==(const LinkTone&) const = default;
};

// How the viewer shows an edited photo: a crop, a turn by a small angle, a brightness and a tone.
struct LinkEdit {
  double l = 0, t = 0, r = 1, b = 1;
  double angle = 0;
  double brightness = 0;
  LinkTone tone;

  bool isFullFrame() const { return l <= 0 && t <= 0 && r >= 1 && b >= 1; }
  bool isNone() const { return isFullFrame() && angle == 0 && brightness == 0 && tone.isNone(); }
  // Nothing for an edit that reads as no edit at all; never fails.
  static std::optional<LinkEdit> fromJson(const Json& value);
  Json toJson() const;
  // compactJson(toJson()) added to `out`.
  void appendText(std::string& out) const;
  bool operator==(const LinkEdit&) const = default;
};

}  // namespace ombrel::links
