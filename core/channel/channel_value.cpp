/*
 * Stores one dynamically typed value in a variant and reads it back strictly by type. A getter
 * asked for another type than the one held reports absence and converts nothing. The argument
 * lookups build on this: they find the key in a map, then apply the matching getter to what they
 * found. A missing map, a missing key and a value of the wrong type therefore look the same to the
 * caller.
 */
#include "core/channel/channel_value.h"

#include "core_base/src/decimal_text.h"

namespace ombrel {

ChannelValue::ChannelValue() = default;
ChannelValue::ChannelValue(std::nullptr_t) {}
ChannelValue::ChannelValue(bool value) : storage_(value) {}
// The tag keeps this overload from competing with the bool and double ones when a plain number is
// passed.
ChannelValue::ChannelValue(std::in_place_type_t<int64_t>, int64_t value) : storage_(value) {}
ChannelValue::ChannelValue(double value) : storage_(value) {}
ChannelValue::ChannelValue(std::string value) : storage_(std::move(value)) {}
ChannelValue::ChannelValue(std::string_view value) : storage_(std::string(value)) {}
// Without this overload a string literal would turn into a bool, since the pointer conversion
// beats building a string. The pointer must not be null.
ChannelValue::ChannelValue(const char* value) : storage_(std::string(value)) {}
ChannelValue::ChannelValue(Bytes value) : storage_(std::move(value)) {}
ChannelValue::ChannelValue(ChannelList value) : storage_(std::move(value)) {}
ChannelValue::ChannelValue(ChannelMap value) : storage_(std::move(value)) {}
ChannelValue::ChannelValue(const ChannelValue& other) = default;
ChannelValue::ChannelValue(ChannelValue&& other) noexcept = default;
ChannelValue& ChannelValue::operator=(const ChannelValue& other) = default;
ChannelValue& ChannelValue::operator=(ChannelValue&& other) noexcept = default;
ChannelValue::~ChannelValue() = default;

bool ChannelValue::operator==(const ChannelValue& other) const {
  // The held types must match before the contents are compared, so integer 1 differs from double
  // 1.0.
  return storage_ == other.storage_;
}

std::optional<bool> ChannelValue::toBool() const {
  if (auto* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<int64_t> ChannelValue::toInt() const {
  if (auto* value = std::get_if<int64_t>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> ChannelValue::toDouble() const {
  if (auto* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::string ChannelValue::debugString() const {
  switch (kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      // The dereferences in this switch rely on kind() naming the type that storage_ holds.
      return *toBool() ? "true" : "false";
    case Kind::Int:
      return std::to_string(*toInt());
    case Kind::Double:
      return generalDecimals(*toDouble(), 6);
    case Kind::Text:
      return "\"" + *text() + "\"";
    case Kind::Bytes:
      return "bytes[" + std::to_string(bytes()->size()) + "]";
    case Kind::List: {
      std::string out = "[";
      for (const auto& item : *list()) {
        // A length above 1 means an item already follows the bracket, so 1 and true give [1, true]
        // and an empty list gives [].
        if (out.size() > 1) out += ", ";
        out += item.debugString();
      }
      return out + "]";
    }
    case Kind::Map: {
      std::string out = "{";
      for (const auto& [key, item] : *map()) {
        if (out.size() > 1) out += ", ";
        out += "\"" + key + "\": " + item.debugString();
      }
      return out + "}";
    }
  }
  return {};
}

const ChannelValue* ChannelArgs::find(std::string_view key) const {
  if (!map_) return nullptr;
  auto found = map_->find(key);
  // The pointer leads into the map itself, so it is good only while that entry exists.
  return found == map_->end() ? nullptr : &found->second;
}

std::optional<bool> ChannelArgs::boolean(std::string_view key) const {
  auto* value = find(key);
  return value ? value->toBool() : std::nullopt;
}

std::optional<int64_t> ChannelArgs::integer(std::string_view key) const {
  auto* value = find(key);
  return value ? value->toInt() : std::nullopt;
}

std::optional<double> ChannelArgs::number(std::string_view key) const {
  auto* value = find(key);
  // An integer is not widened: an argument held as integer 3 gives nullopt here and 3 from
  // integer().
  return value ? value->toDouble() : std::nullopt;
}

std::optional<std::string> ChannelArgs::text(std::string_view key) const {
  auto* value = find(key);
  if (!value || !value->text()) return std::nullopt;
  // Returns a copy, which outlives the map, unlike the pointers from bytes, list and map.
  return *value->text();
}

const Bytes* ChannelArgs::bytes(std::string_view key) const {
  auto* value = find(key);
  return value ? value->bytes() : nullptr;
}

const ChannelList* ChannelArgs::list(std::string_view key) const {
  auto* value = find(key);
  return value ? value->list() : nullptr;
}

const ChannelMap* ChannelArgs::map(std::string_view key) const {
  auto* value = find(key);
  return value ? value->map() : nullptr;
}

}  // namespace ombrel
