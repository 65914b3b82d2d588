#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"

namespace ombrel::crypto {

// Strict readers of one field of a decoded JSON object; each failure is a CryptoFailure naming the field.
enum class JsonFieldType { text, integer, object };

// The value when the key is present with the given type; a number with a fraction is not an integer.
const Json& requireField(const Json& object, std::string_view name, JsonFieldType type);
const Json& requireObject(const Json& object, std::string_view name);
std::string requireText(const Json& object, std::string_view name);
int64_t requireInteger(const Json& object, std::string_view name);
// Text field holding base64; the URL-safe alphabet, percent-escapes and missing padding are accepted.
Bytes requireBase64(const Json& object, std::string_view name);
Bytes requireLength(Bytes bytes, size_t length, std::string_view name);

// True for an integer that fits in 64 signed bits.
bool isInt64(const Json& value);

// Equality without an early exit on the first difference; false when the lengths differ.
bool constantTimeEquals(ByteView a, ByteView b);

}  // namespace ombrel::crypto
