/*
 * Reads, tests and writes the optional camera facts of a link item. Reading judges each fact by
 * its own rule and drops the ones that fail, so one bad value costs only itself. Writing has two
 * routes, a JSON tree and direct text, which must keep the same members in the same order.
 */
#include "core_links/src/formats/link_details.h"

#include <cstdlib>

#include "core_base/src/json_text.h"
#include "core_base/src/utf16.h"
#include "core_links/src/formats/json_fields.h"
#include "core_media/src/text_util.h"

namespace ombrel::links {

namespace {

// Counted in UTF-16 units, so a character outside the basic plane, such as an emoji, uses two of
// the 100.
constexpr size_t kMaxTextUnits = 100;

std::optional<std::string> factText(const Json& object, const char* key) {
  auto text = stringField(object, key);
  if (!text) return std::nullopt;
  std::string trimmed = media::trimText(*text);
  if (trimmed.empty()) return std::nullopt;
  // Trimmed again after the cut, so a fact read back from what was written is the same fact.
  return media::trimText(utf16Prefix(trimmed, kMaxTextUnits));
}

// Both bounds are allowed. A value outside them is dropped, not clamped: an "f" of 0.3 is below
// 0.5 and reads as absent.
std::optional<double> factNumber(const Json& object, const char* key, double low, double high) {
  auto value = doubleField(object, key);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace

bool LinkDetails::isNone() const {
  return !tz && !make && !model && !lens && !f && !exp && !iso && !mm && !place;
}

std::optional<LinkDetails> LinkDetails::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto v = value.find("v");
  if (v == value.end() || !v->is_number_integer() || truncatedInt64(*v) != 1) return std::nullopt;
  LinkDetails details;
  // The offset may reach 18 hours either way (1080 minutes); the bound also makes the cast to int
  // lossless.
  if (auto tz = integerField(value, "tz"); tz && std::llabs(*tz) <= 1080) details.tz = static_cast<int>(*tz);
  details.make = factText(value, "make");
  details.model = factText(value, "model");
  details.lens = factText(value, "lens");
  details.f = factNumber(value, "f", 0.5, 64);
  details.exp = factNumber(value, "exp", 0.000001, 3600);
  if (auto iso = integerField(value, "iso"); iso && *iso >= 1 && *iso <= 10000000) details.iso = *iso;
  details.mm = factNumber(value, "mm", 0.5, 5000);
  details.place = factText(value, "place");
  // A map that holds nothing but its version counts as no details.
  if (details.isNone()) return std::nullopt;
  return details;
}

Json LinkDetails::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  if (tz) json["tz"] = *tz;
  if (make) json["make"] = *make;
  if (model) json["model"] = *model;
  if (lens) json["lens"] = *lens;
  if (f) json["f"] = *f;
  if (exp) json["exp"] = *exp;
  if (iso) json["iso"] = *iso;
  if (mm) json["mm"] = *mm;
  if (place) json["place"] = *place;
  return json;
}

// The version is written unconditionally and first, so each later member can open with a comma
// without tracking whether it is the first.
void LinkDetails::appendText(std::string& out) const {
  out += "{\"v\":1";
  auto key = [&](const char* name) {
    out += ",\"";
    out += name;
    out += "\":";
  };
  auto text = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    key(name);
    appendJsonText(out, *value);
  };
  auto number = [&](const char* name, const std::optional<double>& value) {
    if (!value) return;
    key(name);
    appendJsonNumber(out, *value);
  };
  if (tz) {
    key("tz");
    appendJsonNumber(out, int64_t{*tz});
  }
  text("make", make);
  text("model", model);
  text("lens", lens);
  number("f", f);
  number("exp", exp);
  if (iso) {
    key("iso");
    appendJsonNumber(out, *iso);
  }
  number("mm", mm);
  text("place", place);
  out += '}';
}

}  // namespace ombrel::links
