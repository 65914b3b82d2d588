#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::links {

// The shared reading rules of the link records: booleans count only when exactly true, numbers must be
// finite, and integers taken from numbers are truncated toward zero (saturating at the int64 range).

inline bool isTrue(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline bool isFiniteNumber(const Json& value) {
  if (!value.is_number()) return false;
  return !value.is_number_float() || std::isfinite(value.get<double>());
}

inline int64_t truncatedInt64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(u);
  }
  double d = std::trunc(value.get<double>());
  if (!(d > -9.2e18)) return std::numeric_limits<int64_t>::min();
  if (!(d < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(d);
}

inline int truncatedInt(const Json& value) {
  int64_t v = truncatedInt64(value);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A member that is a finite number, truncated; nothing otherwise.
inline std::optional<int64_t> int64Field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !isFiniteNumber(*it)) return std::nullopt;
  return truncatedInt64(*it);
}

// A member written as a JSON integer (no fraction as written); nothing otherwise.
inline std::optional<int64_t> integerField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return truncatedInt64(*it);
}

inline std::optional<double> doubleField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !isFiniteNumber(*it)) return std::nullopt;
  return it->get<double>();
}

inline std::optional<std::string> stringField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace ombrel::links
