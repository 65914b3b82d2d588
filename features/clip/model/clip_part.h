#pragma once

// The image-text model's two parts, which a device may keep apart: vision for the content scan, text
// for content search.

#include <set>
#include <stdexcept>
#include <string>

namespace ombrel {

enum class ClipPart { vision, text };

using ClipParts = std::set<ClipPart>;

inline std::string clipPartText(ClipPart part) {
  return part == ClipPart::vision ? "ClipPart.vision" : "ClipPart.text";
}

// The part is not on this device (or not loaded where it was asked for).
class ClipModelMissing : public std::runtime_error {
 public:
  explicit ClipModelMissing(ClipPart part)
      : std::runtime_error("ClipModelMissing(" + clipPartText(part) + ")"), part_(part) {}
  ClipPart part() const { return part_; }

 private:
  ClipPart part_;
};

}  // namespace ombrel
