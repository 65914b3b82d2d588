/*
 * Holds what the sessions share: the link's error, the choice of media files by extension, the
 * reading of JSON answers and the encoding of names for URLs.
 */
#include "features/camera/sessions/camera_session.h"

#include <algorithm>
#include <array>

#include "core_base/src/utf16.h"

namespace ombrel::camera {

// The text is built from the member kind_, as the parameter has been moved from by then; this
// relies on the members' declaration order.
CameraLinkError::CameraLinkError(std::string message, std::string kind)
    : message_(std::move(message)), kind_(std::move(kind)), text_("CameraLinkError(" + kind_ + ")") {}

std::string CameraFile::extension() const {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string out = name.substr(dot + 1);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool isCameraMediaExtension(std::string_view extension) {
  // The size must match the list: spare places would be empty views and let names without an
  // extension through.
  static constexpr std::array<std::string_view, 21> kKept = {
      "jpg", "jpeg", "heic", "heif", "hif", "tif", "tiff", "dng", "cr2", "cr3", "nef",
      "arw", "orf",  "rw2",  "raf",  "pef", "mov", "mp4",  "avi", "mts", "m2ts"};
  return std::find(kKept.begin(), kKept.end(), extension) != kKept.end();
}

std::optional<Json> CameraLink::json(const CameraAnswer& answer) {
  if (answer.status != 200) return std::nullopt;
  std::string text = toString(answer.bytes);
  // Converting to UTF-16 and back replaces malformed sequences, so one odd byte does not cost the
  // whole answer.
  if (!isValidUtf8(text)) text = fromUtf16(toUtf16(text));
  auto value = parseJson(text, JsonLimits{.maxBytes = 32u * 1024 * 1024, .maxDepth = 64});
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "%" is encoded too, so text must not be
// encoded twice.
std::string percentEncoded(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c) || alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string encodeCameraPath(std::string_view path) {
  return percentEncoded(path, "/!$&'()*+,;=:@");
}

std::string encodeCameraQueryValue(std::string_view value) {
  return percentEncoded(value, "/!$'()*,;:@");
}

}  // namespace ombrel::camera
