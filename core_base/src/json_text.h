#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel {

// Writers of JSON text that give the bytes compactJson gives for the same value, for records large enough
// that building a tree only to print it costs more than the record's own reading.

// A JSON string. Text that is not valid UTF-8 fails as compactJson fails on it (a Json type error).
void appendJsonText(std::string& out, std::string_view text);
void appendJsonNumber(std::string& out, int64_t value);
// The shortest form that reads back to the same double; "null" for NaN and the infinities.
void appendJsonNumber(std::string& out, double value);
inline void appendJsonBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace ombrel
