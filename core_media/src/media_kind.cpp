/*
 * Finds a file's MIME type and sorts MIME types into broad kinds. The first bytes are asked first,
 * then the built-in extension tables, then the system's table, and a generic type is the last
 * resort. The extension also takes part in the byte test, where several formats share one
 * signature. The raw table serves both directions: it gives a type for an extension and marks a
 * type as raw.
 */
#include "core_media/src/media_kind.h"

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core_media/src/byte_source.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// A row added here is picked up by the extension lookup, by the TIFF branch of sniffMime and by
// mediaKindOf. The array size must equal the number of rows, since a blank row would match a file
// without an extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRawTable{{
    {"dng", "image/x-adobe-dng"},
    {"cr2", "image/x-canon-cr2"},
    {"cr3", "image/x-canon-cr3"},
    {"nef", "image/x-nikon-nef"},
    {"arw", "image/x-sony-arw"},
    {"orf", "image/x-olympus-orf"},
    {"rw2", "image/x-panasonic-rw2"},
    {"raf", "image/x-fuji-raf"},
    {"pef", "image/x-pentax-pef"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kExtensionTable{{
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"jpe", "image/jpeg"},
    {"png", "image/png"},       {"gif", "image/gif"},        {"webp", "image/webp"},
    {"heic", "image/heic"},     {"heif", "image/heif"},      {"hif", "image/heif"},
    {"avif", "image/avif"},     {"tif", "image/tiff"},       {"tiff", "image/tiff"},
    {"bmp", "image/bmp"},       {"mp4", "video/mp4"},        {"m4v", "video/mp4"},
    {"mov", "video/quicktime"}, {"qt", "video/quicktime"},   {"3gp", "video/3gpp"},
    {"3g2", "video/3gpp2"},     {"mkv", "video/x-matroska"}, {"webm", "video/webm"},
    {"avi", "video/x-msvideo"}, {"mts", "video/mp2t"},       {"m2ts", "video/mp2t"},
}};

// Types that begin with "image/" but must not count as images; mediaKindOf looks here before its
// prefix test.
constexpr std::array<std::string_view, 7> kNotPhotos{
    "image/svg+xml", "image/vnd.adobe.photoshop", "image/x-xcf",
    "image/x-icon",  "image/vnd.microsoft.icon",  "image/vnd.djvu",
    "image/x-eps",
};

std::optional<std::string_view> rawMimeFor(std::string_view ext) {
  for (const auto& [e, m] : kRawTable) {
    if (e == ext) return m;
  }
  return std::nullopt;
}

std::optional<std::string_view> extensionMimeFor(std::string_view ext) {
  for (const auto& [e, m] : kExtensionTable) {
    if (e == ext) return m;
  }
  return rawMimeFor(ext);
}

// The system's general table (/etc/mime.types), read once.
const std::unordered_map<std::string, std::string>& systemMimeTable() {
  // Filled on the first call and kept until the process ends, so later edits of the file go
  // unseen. If the file cannot be opened, the loop ends at once and the table stays empty.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> out;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type)) continue;
      // A type may be followed by several extensions or none. emplace keeps the entry already
      // there, so the earliest line wins when an extension is listed twice.
      while (words >> ext)
        out.emplace(asciiLower(ext), type);
    }
    return out;
  }();
  return table;
}

bool textStartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool textEndsWith(std::string_view s, std::string_view p) {
  // The length is compared first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool bytesAt(ByteView h, size_t at, std::string_view expected) {
  if (h.size() < at + expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The cast matters where char is signed: the 0x89 that opens the PNG signature would otherwise
    // be negative and never equal the byte 137.
    if (h[at + i] != static_cast<uint8_t>(expected[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view mediaKindName(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return "image";
    case MediaKind::video:
      return "video";
    case MediaKind::raw:
      return "raw";
    case MediaKind::file:
      return "file";
    case MediaKind::unknown:
      break;
  }
  return "unknown";
}

MediaKind mediaKindFromName(std::string_view name) {
  if (name == "image") return MediaKind::image;
  if (name == "video") return MediaKind::video;
  if (name == "raw") return MediaKind::raw;
  if (name == "file") return MediaKind::file;
  return MediaKind::unknown;
}

// Cutting at the last slash first keeps a dot in a folder name out of it: "/a.b/c" gives "". A
// leading dot alone is no extension, so ".profile" gives "", and "x.tar.GZ" gives "gz".
std::string extensionOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return asciiLower(name.substr(dot + 1));
}

// The order of the tests decides, as a file may carry several brands. The specific still-image
// brands come before the general ones: major "mif1" with "heic" among the compatible brands gives
// image/heic, and only without it image/heif. Video brands are judged by the major brand alone.
std::string mimeForBrand(std::string_view major, std::string_view compatible, std::string_view ext) {
  auto has = [&](std::string_view brand) {
    return major == brand || compatible.find(brand) != std::string_view::npos;
  };
  if (major == "crx ") return "image/x-canon-cr3";
  if (has("avif") || has("avis")) return "image/avif";
  for (std::string_view b : {"heic", "heix", "hevc", "hevx"}) {
    if (has(b)) return "image/heic";
  }
  for (std::string_view b : {"mif1", "msf1", "heif"}) {
    if (has(b)) return "image/heif";
  }
  if (major == "qt  ") return "video/quicktime";
  if (textStartsWith(major, "3gp") || textStartsWith(major, "3g2")) return "video/3gpp";
  for (std::string_view b : {"isom", "iso", "mp4", "m4v", "avc1", "dash"}) {
    // Matching by prefix takes in the numbered variants, such as "iso5" and "mp42". The extension
    // "mov" overrides the brand here.
    if (textStartsWith(major, b)) return ext == "mov" ? "video/quicktime" : "video/mp4";
  }
  if (ext == "mov") return "video/quicktime";
  // Reached only when no brand was recognized. Both extensions are rows of kExtensionTable, so the
  // optional always holds a value.
  if (ext == "heic" || ext == "heif") return std::string(*extensionMimeFor(ext));
  return "video/mp4";
}

std::optional<std::string> sniffMime(ByteView h, std::string_view ext) {
  // Twelve bytes cover the fixed indexes below and the major brand at 8 to 11; a shorter header
  // leaves the decision to the extension.
  if (h.size() < 12) return std::nullopt;
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return "image/jpeg";
  if (bytesAt(h, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytesAt(h, 0, "GIF8")) return "image/gif";
  if (bytesAt(h, 0, "RIFF") && bytesAt(h, 8, "WEBP")) return "image/webp";
  if (bytesAt(h, 0, "RIFF") && bytesAt(h, 8, "AVI ")) return "video/x-msvideo";
  // Matroska and WebM open with the same four EBML bytes, so only the extension tells them apart.
  if (h[0] == 0x1A && h[1] == 0x45 && h[2] == 0xDF && h[3] == 0xA3) {
    return ext == "webm" ? "video/webm" : "video/x-matroska";
  }
  // The TIFF signature in either byte order. Many raw formats are built on TIFF and share it, so a
  // raw extension names the type: "nef" gives image/x-nikon-nef, while "jpg" gives image/tiff.
  if ((h[0] == 0x49 && h[1] == 0x49 && h[2] == 0x2A && h[3] == 0x00) ||
      (h[0] == 0x4D && h[1] == 0x4D && h[2] == 0x00 && h[3] == 0x2A)) {
    if (auto raw = rawMimeFor(ext)) return std::string(*raw);
    return "image/tiff";
  }
  // The length is given because the signature contains a zero byte, at which a view made from the
  // bare literal would end.
  if (bytesAt(h, 0, std::string_view("IIRO\x08\x00", 6))) return "image/x-olympus-orf";
  if (bytesAt(h, 0, std::string_view("IIU\x00\x18\x00", 6))) return "image/x-panasonic-rw2";
  if (bytesAt(h, 0, "FUJIFILM")) return "image/x-fuji-raf";
  if (bytesAt(h, 4, "ftyp")) {
    std::string major = asciiLower(toString(h.subspan(8, 4)));
    // Bytes 16 to 31 hold up to four compatible brands; 12 to 15 are the minor version and are
    // skipped. With fewer than 32 bytes the major brand and the extension decide alone.
    std::string compatible = h.size() >= 32 ? asciiLower(toString(h.subspan(16, 16))) : "";
    return mimeForBrand(major, compatible, ext);
  }
  return std::nullopt;
}

std::string mimeTypeFor(std::optional<ByteView> header, std::optional<std::string_view> path) {
  std::string ext = path ? extensionOf(*path) : "";
  if (header) {
    if (auto sniffed = sniffMime(*header, ext)) return *sniffed;
  }
  if (auto known = extensionMimeFor(ext)) return std::string(*known);
  if (path && !ext.empty()) {
    const auto& table = systemMimeTable();
    if (auto it = table.find(ext); it != table.end()) return it->second;
  }
  return "application/octet-stream";
}

MediaKind mediaKindOf(std::string_view mimeIn) {
  std::string m = asciiLower(trimText(mimeIn));
  for (const auto& [ext, mime] : kRawTable) {
    if (m == mime) return MediaKind::raw;
  }
  // Accepts raw types spelled differently from the table, if they end in a dash and a raw
  // extension: in "image/x-nef" the character before "nef" is the dash at index 7. The size test
  // keeps that index from wrapping.
  if (textStartsWith(m, "image/x-")) {
    for (const auto& [ext, mime] : kRawTable) {
      if (m.size() > ext.size() && textEndsWith(m, ext) && m[m.size() - ext.size() - 1] == '-')
        return MediaKind::raw;
    }
  }
  for (std::string_view np : kNotPhotos) {
    if (m == np) return MediaKind::unknown;
  }
  if (textStartsWith(m, "image/")) return MediaKind::image;
  if (textStartsWith(m, "video/")) return MediaKind::video;
  return MediaKind::unknown;
}

// Returns a MIME type, not the name of a kind. A failed open or read is not reported; the type
// then comes from the path alone.
std::string sniffMediaKind(const std::filesystem::path& path) {
  Bytes head;
  bool haveBytes = false;
  if (auto file = FileSource::open(path)) {
    try {
      head = file->read(0, 32);
      haveBytes = true;
    } catch (const ReadFailure&) {
      haveBytes = false;
    }
  }
  std::string p = path.string();
  return mimeTypeFor(haveBytes ? std::optional<ByteView>(head) : std::nullopt, std::string_view(p));
}

}  // namespace ombrel::media
