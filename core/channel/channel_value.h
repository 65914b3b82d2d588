#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel {

class ChannelValue;
using ChannelList = std::vector<ChannelValue>;
using ChannelMap = std::map<std::string, ChannelValue, std::less<>>;

// The one value type that crosses between the app and the host: null, bool, 64-bit integer, double,
// text, bytes, list, or map with text keys. A plain value: whoever holds one owns its own copy.
class ChannelValue {
 public:
  enum class Kind { Null, Bool, Int, Double, Text, Bytes, List, Map };

  // Made and copied in the .cpp: the variant's constructors for eight kinds were compiled again in each
  // file that includes this header.
  ChannelValue();
  ChannelValue(std::nullptr_t);
  ChannelValue(bool value);
  template <std::integral T>
  requires(!std::same_as<T, bool> && (std::signed_integral<T> || sizeof(T) < sizeof(int64_t)))
      ChannelValue(T value)
      : ChannelValue(std::in_place_type<int64_t>, static_cast<int64_t>(value)) {}
  ChannelValue(double value);
  ChannelValue(std::string value);
  ChannelValue(std::string_view value);
  ChannelValue(const char* value);
  ChannelValue(Bytes value);
  ChannelValue(ChannelList value);
  ChannelValue(ChannelMap value);
  ChannelValue(const ChannelValue& other);
  ChannelValue(ChannelValue&& other) noexcept;
  ChannelValue& operator=(const ChannelValue& other);
  ChannelValue& operator=(ChannelValue&& other) noexcept;
  ~ChannelValue();

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // The value when it has that kind, else empty (no conversions: an integer is not a double).
  std::optional<bool> toBool() const;
  std::optional<int64_t> toInt() const;
  std::optional<double> toDouble() const;
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&storage_); }
  const ChannelList* list() const { return std::get_if<ChannelList>(&storage_); }
  const ChannelMap* map() const { return std::get_if<ChannelMap>(&storage_); }

  bool operator==(const ChannelValue& other) const;

  // A short readable form for logs of tests and failures.
  std::string debugString() const;

 private:
  ChannelValue(std::in_place_type_t<int64_t>, int64_t value);

  std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, ChannelList, ChannelMap> storage_;
};

// Arguments read as a map with text keys: anything but a map reads as an empty map, and a member of the
// wrong kind reads as absent.
class ChannelArgs {
 public:
  explicit ChannelArgs(const ChannelValue& arguments) : map_(arguments.map()) {}

  const ChannelValue* find(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  const Bytes* bytes(std::string_view key) const;
  const ChannelList* list(std::string_view key) const;
  const ChannelMap* map(std::string_view key) const;

 private:
  const ChannelMap* map_;
};

}  // namespace ombrel
