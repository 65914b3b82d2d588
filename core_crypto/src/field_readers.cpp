/*
 * Reads typed fields from decoded JSON and turns a missing or mistyped one into a CryptoFailure
 * that names it. The object, text, integer and base64 readers all go through requireField, so
 * their conversions run only on a value whose type is already confirmed. The length check and the
 * byte comparison work on the decoded bytes.
 */
#include "core_crypto/src/field_readers.h"

#include <limits>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel::crypto {

namespace {

std::string quoted(std::string_view name) {
  return "field \"" + std::string(name) + "\"";
}

bool hasType(const Json& value, JsonFieldType type) {
  switch (type) {
    case JsonFieldType::text:
      return value.is_string();
    case JsonFieldType::integer:
      return isInt64(value);
    case JsonFieldType::object:
      return value.is_object();
  }
  return false;
}

}  // namespace

bool isInt64(const Json& value) {
  // Unsigned values need their own bound: 9223372036854775808 is one above the int64_t maximum and
  // would not survive the conversion in requireInteger.
  if (value.is_number_unsigned())
    return value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return value.is_number_integer();
}

// The result refers into `object`, which must outlive it. A non-object input fails with the same
// message as an absent key.
const Json& requireField(const Json& object, std::string_view name, JsonFieldType type) {
  if (object.is_object()) {
    auto it = object.find(name);
    if (it != object.end() && hasType(*it, type)) return *it;
  }
  throw CryptoFailure(quoted(name) + " is missing or has the wrong type");
}

const Json& requireObject(const Json& object, std::string_view name) {
  return requireField(object, name, JsonFieldType::object);
}

std::string requireText(const Json& object, std::string_view name) {
  return requireField(object, name, JsonFieldType::text).get<std::string>();
}

int64_t requireInteger(const Json& object, std::string_view name) {
  return requireField(object, name, JsonFieldType::integer).get<int64_t>();
}

Bytes requireBase64(const Json& object, std::string_view name) {
  const Json& text = requireField(object, name, JsonFieldType::text);
  auto bytes = base64DecodeLenient(text.get_ref<const std::string&>());
  if (!bytes) throw CryptoFailure(quoted(name) + " is not valid base64");
  return std::move(*bytes);
}

Bytes requireLength(Bytes bytes, size_t length, std::string_view name) {
  if (bytes.size() != length) throw CryptoFailure(quoted(name) + " has the wrong length");
  return bytes;
}

bool constantTimeEquals(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // volatile makes each loop step a real read and write, so the loop can't be cut short once a
  // difference is found. Differing bits accumulate through OR, and two empty views compare equal.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i)
    difference = difference | static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace ombrel::crypto
