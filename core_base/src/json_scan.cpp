#include "core_base/src/json_scan.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core_base/src/utf16.h"

namespace ombrel {

std::optional<double> jsonFloatOf(const std::string& text) {
  // The library's parser reads the number with strtod under the device's locale, its decimal point put in
  // first: the C locale's strtod reads the same value from the text as written.
  static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
  const double value = strtod_l(text.c_str(), nullptr, plain);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Json* JsonValueBuilder::place(Json value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Json& top = *stack_.back();
  if (top.is_array()) {
    top.push_back(std::move(value));
    return &top.back();
  }
  *slot_ = std::move(value);
  return slot_;
}

namespace {

// Depth 0 is the whole text, 1 a member of the object; a member not asked for is passed over whole.
class MembersScan {
 public:
  explicit MembersScan(std::initializer_list<std::string_view> names) : names_(names) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return scalar(Json(value)); }
  bool string(std::string& value) { return scalar(Json(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (builder_.building()) {
      builder_.key(name);
    } else if (depth_ == 1) {
      wanted_ = std::find(names_.begin(), names_.end(), name) != names_.end();
      if (wanted_) name_ = name;
    }
    return true;
  }

  Json take() { return std::move(out_); }

 private:
  // A text that is no object stops the scan at once.
  bool scalar(Json value) {
    if (builder_.building())
      builder_.scalar(std::move(value));
    else if (depth_ == 0)
      return false;
    else if (depth_ == 1 && wanted_)
      out_[name_] = std::move(value);
    return true;
  }
  bool open(Json container) {
    if (builder_.building() || (depth_ == 1 && wanted_))
      builder_.open(std::move(container));
    else if (depth_ == 0 && !container.is_object())
      return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (builder_.building() && builder_.close()) out_[name_] = builder_.take();
    return true;
  }

  std::initializer_list<std::string_view> names_;
  Json out_ = Json::object();
  JsonValueBuilder builder_;
  std::string name_;
  int depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

std::optional<Json> parseJsonMembers(std::string_view text, std::initializer_list<std::string_view> names) {
  // The scanner takes the bytes of a character as they are; parseJson refuses invalid UTF-8.
  if (!isValidUtf8(text)) return std::nullopt;
  MembersScan scan(names);
  if (!scanJson(text, scan)) return std::nullopt;
  return scan.take();
}

}  // namespace ombrel
