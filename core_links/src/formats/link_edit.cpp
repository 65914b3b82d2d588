/*
 * Reads an edit and its tone from JSON, brings the numbers into their ranges, and writes them back
 * as a tree or as text. Neutral values are left out when writing and read as neutral when missing,
 * so an edit that changes nothing shrinks to an empty object and is read as none. LinkEdit hands
 * its tone to LinkTone in each direction. The tree and text writers of each type must stay in
 * step.
 */
#include "core_links/src/formats/link_edit.h"

#include <algorithm>

#include "core_base/src/json_text.h"
#include "core_links/src/formats/json_fields.h"

namespace ombrel::links {

namespace {

// Position in this list is the index into LinkTone::values, so the order is fixed: "fl" must stay
// at kFaceLight, 12.
constexpr std::array<const char*, LinkTone::kCount> kToneKeys = {
    "ex", "bk", "wh", "ct", "hi", "sh", "wa", "ti", "sa", "vb", "cl", "sk", "fl", "dn", "sp"};

// Face light, denoise and sharpen go from 0; the other controls from -1.
double toneFloor(size_t index) {
  // Works because face light, denoise and sharpen are the last three controls, at 12, 13 and 14.
  return index >= LinkTone::kFaceLight ? 0.0 : -1.0;
}

// A list of exactly four finite numbers.
std::optional<std::array<double, 4>> quad(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    if (!isFiniteNumber(value[i])) return std::nullopt;
    out[i] = value[i].get<double>();
  }
  return out;
}

// Opens a member: a comma unless it is the object's first.
void openMember(std::string& out, bool& first, const char* key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

void appendQuad(std::string& out, const std::array<double, 4>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonNumber(out, values[i]);
  }
  out += ']';
}

// An absent value becomes 0 without being clamped; 0 is the neutral setting and lies within each
// range the callers pass.
double clampedField(const Json& object, const char* key, double low, double high) {
  auto value = doubleField(object, key);
  return value ? std::clamp(*value, low, high) : 0.0;
}

}  // namespace

// Face light counts only together with at least one face box. With a value of 0.5 and no boxes the
// tone is still none, which matches the writers, as they leave that pair out.
bool LinkTone::isNone() const {
  for (size_t i = 0; i < kCount; ++i)
    if (i != kFaceLight && values[i] != 0) return false;
  return values[kFaceLight] == 0 || faces.empty();
}

LinkTone LinkTone::fromJson(const Json& value) {
  LinkTone tone;
  if (!value.is_object()) return tone;
  for (size_t i = 0; i < kCount; ++i)
    tone.values[i] = clampedField(value, kToneKeys[i], toneFloor(i), 1.0);
  if (auto boxes = value.find("fb"); boxes != value.end() && boxes->is_array()) {
    // A little slack for boxes whose fractions were rounded.
    constexpr double kEdge = 1.001;
    for (const auto& entry : *boxes) {
      // Counts accepted boxes, so malformed entries do not use up one of the eight places.
      if (tone.faces.size() >= kMaxFaces) break;
      auto box = quad(entry);
      if (!box) continue;
      auto [x, y, w, h] = *box;
      // The box is kept as read, not trimmed to the edge: x 0.7 with w 0.3005 ends at 1.0005 and
      // passes, while w 0.302 ends at 1.002 and is dropped.
      if (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= kEdge && y + h <= kEdge) tone.faces.push_back(*box);
    }
  }
  return tone;
}

Json LinkTone::toJson() const {
  Json json = Json::object();
  for (size_t i = 0; i < kCount; ++i) {
    if (i == kFaceLight) {
      // The strength and its boxes are written together or not at all. Boxes read with a strength
      // of 0 are therefore lost on writing.
      if (values[i] != 0 && !faces.empty()) {
        json["fl"] = values[i];
        Json boxes = Json::array();
        for (const auto& box : faces)
          boxes.push_back(Json::array({box[0], box[1], box[2], box[3]}));
        json["fb"] = std::move(boxes);
      }
      // Skips the general case below, which would write "fl" without its boxes.
      continue;
    }
    if (values[i] != 0) json[kToneKeys[i]] = values[i];
  }
  return json;
}

std::optional<LinkEdit> LinkEdit::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  LinkEdit edit;
  if (auto crop = value.find("c"); crop != value.end()) {
    if (auto box = quad(*crop)) {
      auto [l, t, r, b] = *box;
      // Clamped before the size is measured, so only the part inside the picture counts: a left of
      // -0.2 and a right of 0.01 leave a width of 0.01, and the crop is ignored. The defaults then
      // stay at the full frame, and the rest of the edit is still read.
      l = std::clamp(l, 0.0, 1.0);
      t = std::clamp(t, 0.0, 1.0);
      r = std::clamp(r, 0.0, 1.0);
      b = std::clamp(b, 0.0, 1.0);
      // Slivers narrower than 2 % are no crop a viewer could show.
      if (r - l >= 0.02 && b - t >= 0.02) {
        edit.l = l;
        edit.t = t;
        edit.r = r;
        edit.b = b;
      }
    }
  }
  edit.angle = clampedField(value, "a", -45.0, 45.0);
  edit.brightness = clampedField(value, "b", -1.0, 1.0);
  if (auto tone = value.find("t"); tone != value.end()) edit.tone = LinkTone::fromJson(*tone);
  // Tested after clamping and after the crop is judged, so an edit whose only content was an
  // unusable crop also ends here.
  if (edit.isNone()) return std::nullopt;
  return edit;
}

Json LinkEdit::toJson() const {
  Json json = Json::object();
  if (!isFullFrame()) json["c"] = Json::array({l, t, r, b});
  if (angle != 0) json["a"] = angle;
  if (brightness != 0) json["b"] = brightness;
  if (!tone.isNone()) json["t"] = tone.toJson();
  return json;
}

void LinkTone::appendText(std::string& out) const {
  out += '{';
  // No member is certain to be present, so the comma depends on what has been written so far.
  bool first = true;
  for (size_t i = 0; i < kCount; ++i) {
    if (i == kFaceLight) {
      if (values[i] != 0 && !faces.empty()) {
        openMember(out, first, "fl");
        appendJsonNumber(out, values[i]);
        openMember(out, first, "fb");
        out += '[';
        for (size_t box = 0; box < faces.size(); ++box) {
          if (box > 0) out += ',';
          appendQuad(out, faces[box]);
        }
        out += ']';
      }
      continue;
    }
    if (values[i] == 0) continue;
    openMember(out, first, kToneKeys[i]);
    appendJsonNumber(out, values[i]);
  }
  out += '}';
}

void LinkEdit::appendText(std::string& out) const {
  out += '{';
  bool first = true;
  if (!isFullFrame()) {
    openMember(out, first, "c");
    appendQuad(out, {l, t, r, b});
  }
  if (angle != 0) {
    openMember(out, first, "a");
    appendJsonNumber(out, angle);
  }
  if (brightness != 0) {
    openMember(out, first, "b");
    appendJsonNumber(out, brightness);
  }
  if (!tone.isNone()) {
    openMember(out, first, "t");
    tone.appendText(out);
  }
  out += '}';
}

}  // namespace ombrel::links
