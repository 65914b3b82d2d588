#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::links {

// Camera facts published with an item when the link shares details.
struct LinkDetails {
  std::optional<int> tz;  // minutes east of UTC
  std::optional<std::string> make, model, lens;
  std::optional<double> f;    // aperture number
  std::optional<double> exp;  // exposure in seconds
  std::optional<int64_t> iso;
  std::optional<double> mm;  // focal length
  std::optional<std::string> place;

  bool isNone() const;
  // Keeps each fact that passes its rule; nothing when no fact is left or the value is no version-1 map.
  static std::optional<LinkDetails> fromJson(const Json& value);
  Json toJson() const;
  // compactJson(toJson()) added to `out`.
  void appendText(std::string& out) const;
  bool operator==(const LinkDetails&) const = default;
};

}  // namespace ombrel::links
