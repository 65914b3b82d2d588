/*
 * Finds and reads the JSON sidecar lying beside a media file, merges its values into the file's
 * metadata, and writes metadata out as an XMP document. visitTakeoutSidecars derives the possible
 * names, findSidecar picks the first that exists, readSidecar checks and parses it, and
 * applySidecarData mostly fills gaps. A bad value inside the JSON is dropped alone, while a file
 * that is broken as a whole makes parse throw, which readSidecar turns into an empty result.
 * applySourceOverlay merges an import source's values in a similar way, and xmpFor needs none of
 * these steps.
 */
#include "features/upload/sidecar/sidecar.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <unordered_set>

#include "core_base/src/path_names.h"
#include "core_base/src/utf16.h"
#include "core_media/src/local_time.h"
#include "core_media/src/metadata_patch.h"
#include "core_media/src/text_util.h"

namespace ombrel {

using media::CaptureSource;
using media::MediaMetadata;
using media::MediaMetadataFields;

namespace {

constexpr int64_t kLatestTimestampSeconds = 7'258'118'400;  // 2200-01-01T00:00:00Z
constexpr size_t kMaxCaptionCodePoints = 5000;
constexpr size_t kMaxTitleCodePoints = 500;
constexpr size_t kMaxPeople = 50;
// Counted in UTF-16 units, unlike the code point limits above; a longer name is dropped, not cut.
constexpr size_t kMaxPersonNameUnits = 200;
constexpr int kMaxSidecarDepth = 64;
// Code points kept before ".json" in the shortened candidate names of visitTakeoutSidecars.
constexpr size_t kSidecarNameCut = 46;

// Null for a missing key and for a value that is no object, so lookups need no checks of their
// own. The pointer leads into the given object and is valid no longer than it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A whole number in text: an optional sign and ASCII digits.
std::optional<int64_t> parseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12a" is refused, and so is a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number in text; locale-independent, and no hexadecimal, infinity or NaN spellings.
std::optional<double> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Seconds in, milliseconds out, given as a number or as text: "1500000000" becomes 1500000000000.
// Zero, negative times and times past the limit count as missing; the limit also keeps the
// multiplication from overflowing.
std::optional<int64_t> timestampMs(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  const Json* t = member(*value, "timestamp");
  if (!t) return std::nullopt;
  std::optional<int64_t> seconds;
  // Unsigned values also count as integers, so they are tested first; the range check comes before
  // the cast, which could turn a huge value negative.
  if (t->is_number_unsigned()) {
    uint64_t u = t->get<uint64_t>();
    if (u <= static_cast<uint64_t>(kLatestTimestampSeconds)) seconds = static_cast<int64_t>(u);
  } else if (t->is_number_integer()) {
    seconds = t->get<int64_t>();
  } else if (t->is_number_float()) {
    double d = t->get<double>();
    // Range first, so the conversion below is always defined.
    if (std::isfinite(d) && std::abs(d) <= static_cast<double>(kLatestTimestampSeconds) + 1)
      seconds = static_cast<int64_t>(std::round(d));
  } else if (t->is_string()) {
    seconds = parseInteger(media::trimText(t->get_ref<const std::string&>()));
  }
  if (!seconds || *seconds <= 0 || *seconds > kLatestTimestampSeconds) return std::nullopt;
  return *seconds * 1000;
}

std::optional<double> number(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) {
    double d = value->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (value->is_string()) return parseDecimal(media::trimText(value->get_ref<const std::string&>()));
  return std::nullopt;
}

struct Geo {
  double lat;
  double lon;
  std::optional<double> alt;

  // Latitude and longitude count only as a pair within range. The altitude is optional and does
  // not decide whether there is a place.
  static std::optional<Geo> fromJson(const Json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    std::optional<double> lat = number(member(*value, "latitude"));
    std::optional<double> lon = number(member(*value, "longitude"));
    if (!lat || !lon) return std::nullopt;
    // Zero for both means no place was recorded, which lets fromJson go on to its second source.
    if (*lat == 0 && *lon == 0) return std::nullopt;
    if (std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
    std::optional<double> alt = number(member(*value, "altitude"));
    // An altitude of exactly zero is likewise taken as not recorded.
    if (alt && *alt == 0) alt.reset();
    return Geo{*lat, *lon, alt};
  }
};

std::optional<std::string> clampText(const Json* value, size_t max) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string text = media::trimText(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The cut can fall just behind a space, so the text is trimmed again.
  if (codePointCount(text) > max) text = media::trimText(codePointPrefix(text, max));
  return text;
}

// Takes objects with a "name" as well as plain strings, and keeps the first of equal names in the
// order given: "A", {"name": " A "} and "B" give A and B. Trimming comes before the comparison, or
// the first two would differ.
std::vector<std::string> peopleNames(const Json* value) {
  std::vector<std::string> names;
  if (!value || !value->is_array()) return names;
  std::unordered_set<std::string> seen;
  for (const Json& element : *value) {
    // The limit counts names kept, so skipped elements do not use it up.
    if (names.size() >= kMaxPeople) break;
    const Json* name = element.is_object() ? member(element, "name") : &element;
    if (!name || !name->is_string()) continue;
    std::string trimmed = media::trimText(name->get_ref<const std::string&>());
    if (trimmed.empty() || utf16Length(trimmed) > kMaxPersonNameUnits) continue;
    if (seen.insert(trimmed).second) names.push_back(std::move(trimmed));
  }
  return names;
}

// "(<digits>)" at the end of the stem: the counter that copies of one name get.
size_t duplicateCounterStart(std::string_view stem) {
  // The shortest counter, "(1)", has three characters.
  if (stem.size() < 3 || stem.back() != ')') return std::string_view::npos;
  size_t i = stem.size() - 1;
  size_t digits = 0;
  while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') {
    --i;
    ++digits;
  }
  if (digits == 0 || i == 0 || stem[i - 1] != '(') return std::string_view::npos;
  // The position of the opening bracket: "IMG_1(2)" gives 5, so the caller can split it into
  // "IMG_1" and "(2)".
  return i - 1;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty folder stands for the root, which is what findSidecar has left of "/a.json"; the
  // result starts with a slash either way.
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// A missing value equals nothing, not even another missing one. The tolerance of a millionth of a
// degree is about a tenth of a metre of latitude.
bool nearlyEqual(std::optional<double> a, std::optional<double> b) {
  return a && b && std::abs(*a - *b) < 0.000001;
}

bool fromFileOrImportTime(CaptureSource source) {
  return source == CaptureSource::fileMtime || source == CaptureSource::importTime;
}

}  // namespace

SidecarData SidecarData::fromJson(const Json& map) {
  SidecarData data;
  data.takenMs = timestampMs(member(map, "photoTakenTime"));
  // Used when the first time is missing and also when timestampMs refused it.
  if (!data.takenMs) data.takenMs = timestampMs(member(map, "creationTime"));
  std::optional<Geo> geo = Geo::fromJson(member(map, "geoData"));
  // Reached too when the first place is 0, 0 or out of range; the two sources are not mixed.
  if (!geo) geo = Geo::fromJson(member(map, "geoDataExif"));
  if (geo) {
    data.lat = geo->lat;
    data.lon = geo->lon;
    data.alt = geo->alt;
  }
  data.caption = clampText(member(map, "description"), kMaxCaptionCodePoints);
  data.title = clampText(member(map, "title"), kMaxTitleCodePoints);
  data.people = peopleNames(member(map, "people"));
  return data;
}

// Throws SidecarFormatException when the bytes are not UTF-8, not JSON within the limits, or not
// an object at the top. An empty object is valid and gives data with nothing set.
SidecarData SidecarData::parse(std::string_view bytes) {
  // A leading byte-order mark is no JSON; the parser would skip it, so it is refused first.
  if (!isValidUtf8(bytes) || bytes.starts_with("\xEF\xBB\xBF"))
    throw SidecarFormatException("sidecar is not valid JSON");
  std::optional<Json> json = parseJson(
      bytes, JsonLimits{.maxBytes = static_cast<size_t>(kMaxSidecarBytes), .maxDepth = kMaxSidecarDepth});
  if (!json) throw SidecarFormatException("sidecar is not valid JSON");
  if (!json->is_object()) throw SidecarFormatException("sidecar is not a JSON object");
  return fromJson(*json);
}

// Tells whether there is a place and a caption and how many people there are, but not their
// content, so the text can be printed without giving those away.
std::string SidecarData::toString() const {
  return "SidecarData(takenMs: " + (takenMs ? std::to_string(*takenMs) : std::string("null")) +
         ", location: " + (lat && lon ? "true" : "false") + ", caption: " + (caption ? "true" : "false") +
         ", people: " + std::to_string(people.size()) + ")";
}

std::vector<std::string> takeoutSidecarFor(std::string_view path) {
  std::vector<std::string> candidates;
  visitTakeoutSidecars(path, [&](const std::string& candidate) {
    candidates.push_back(candidate);
    // False means go on, so the visitor sees the full list.
    return false;
  });
  return candidates;
}

// Offers the possible sidecar paths in order of preference until the visitor returns true. For
// "/a/IMG_1-edited(2).jpg" the counter "(2)" and then "-edited" come off, and the first offer is
// "/a/IMG_1.jpg.supplemental-metadata(2).json". Nothing is looked up on disk here.
void visitTakeoutSidecars(std::string_view path, const std::function<bool(const std::string&)>& visit) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // A bare name is taken in the current folder, so its candidates begin with "./".
  std::string_view dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!isPlainEntryName(name) || path.find('\0') != std::string_view::npos) return;

  size_t dot = name.rfind('.');
  // A dot at the very start makes a hidden name, not an extension: ".jpg" is all stem.
  std::string ext(dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot));
  std::string stem(name.substr(0, name.size() - ext.size()));
  std::string dup;
  // The counter comes off first because it stands behind the edited suffix, which would otherwise
  // not be at the end.
  if (size_t counter = duplicateCounterStart(stem); counter != std::string::npos) {
    dup = stem.substr(counter);
    stem.resize(counter);
  }
  static constexpr std::array<std::string_view, 9> kEditedSuffixes = {
      "-edited",  "-bearbeitet", "-modifié",  "-modificato", "-editado",
      "-bewerkt", "-redigerad",  "-upravené", "-編集済み"};
  for (std::string_view suffix : kEditedSuffixes) {
    // The strict comparison keeps a name made of the suffix alone from becoming empty. At most one
    // suffix is taken off.
    if (suffix.size() < stem.size() && std::string_view(stem).ends_with(suffix)) {
      stem.resize(stem.size() - suffix.size());
      break;
    }
  }

  std::string full = stem + ext;
  std::vector<std::string> bases = {full + ".supplemental-metadata", full, stem};
  static constexpr std::array<std::string_view, 12> kMediaExtensions = {
      ".heic", ".HEIC", ".jpg", ".JPG", ".jpeg", ".JPEG", ".png", ".PNG", ".mov", ".MOV", ".mp4", ".MP4"};
  std::string lowerExt = media::asciiLower(ext);
  for (std::string_view other : kMediaExtensions) {
    // The file's own format is skipped in either case. The others let a file use the sidecar of a
    // sibling in another format: "IMG_1.mov" also tries "IMG_1.heic.json".
    if (media::asciiLower(other) == lowerExt) continue;
    bases.push_back(stem + std::string(other) + ".supplemental-metadata");
    bases.push_back(stem + std::string(other));
  }

  // Candidates in order, without repeats, until the visitor has what it looks for.
  std::unordered_set<std::string> seen;
  bool done = false;
  auto add = [&](const std::string& fileName) {
    if (done) return;
    std::string candidate = joinPath(dir, fileName);
    // Short names are the same cut and uncut, so many spellings coincide and are offered once.
    if (seen.insert(candidate).second) done = visit(candidate);
  };
  auto cut = [](const std::string& text) { return codePointPrefix(text, kSidecarNameCut); };
  for (const std::string& b : bases) {
    if (done) return;
    add(b + dup + ".json");
    // The counter is put behind the cut here, so it survives in full; a few lines down it is part
    // of the text being cut.
    add(cut(b) + dup + ".json");
    if (!dup.empty()) {
      add(cut(b + dup) + ".json");
      // Last for this base, the names without the counter, so a numbered copy can fall back on the
      // sidecar of the plain name.
      add(b + ".json");
      add(cut(b) + ".json");
    }
  }
  // The remaining spelling has the counter before the extension, as in "IMG_1(2).jpg.json".
  add(stem + dup + ext + ".json");
}

// Returns the first candidate that exists and is no symbolic link, spelled as the folder spells it
// where that can be found out. Whether it is a regular file is left to readSidecar.
std::optional<std::string> findSidecar(const std::string& mediaPath) {
  for (const std::string& candidate : takeoutSidecarFor(mediaPath)) {
    struct stat info {};
    // lstat looks at the entry itself, so a link is seen as a link and passed over.
    if (::lstat(candidate.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    size_t slash = candidate.rfind('/');
    // Empty for a file in the root folder, which opendir and joinPath below allow for.
    std::string folder = candidate.substr(0, slash);
    std::string name = candidate.substr(slash + 1);
    std::string lowerName = media::asciiLower(name);
    // On a case-insensitive volume the folder may spell the name differently: use its spelling.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(candidate.c_str(), nullptr), &std::free);
    if (real) {
      std::string_view realPath(real.get());
      // realpath also resolves links among the parent folders, so its last part alone is used and
      // the caller's folder is kept.
      std::string_view realName = realPath.substr(realPath.rfind('/') + 1);
      if (realName == name) return candidate;
      if (media::asciiLower(realName) == lowerName) return joinPath(folder, realName);
    }
    auto closeDir = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(closeDir)> listing(::opendir(folder.empty() ? "/" : folder.c_str()),
                                                     closeDir);
    // Reached when realpath failed or ended in another name; the folder's own entries then give
    // the spelling.
    if (listing) {
      while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view entryName(entry->d_name);
        if (entryName == name || media::asciiLower(entryName) == lowerName)
          return joinPath(folder, entryName);
      }
    }
    // The entry exists but no spelling was found, so the candidate is returned as built.
    return candidate;
  }
  return std::nullopt;
}

// Any failure, from a missing file to broken JSON, gives an empty result, so the caller cannot
// tell them apart.
std::optional<SidecarData> readSidecar(const std::string& sidecarPath) {
  // Never through a link: the sidecar is a file of the media file's own folder.
  int fd = ::open(sidecarPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on each return below.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat info {};
  // Checked on the open descriptor, so it is the very file that gets read. Opening without
  // blocking keeps a named pipe from stalling the call before it is refused here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 1 || info.st_size > kMaxSidecarBytes) return std::nullopt;
  // One byte more than allowed, so a file that grew meanwhile is still refused.
  std::string bytes(static_cast<size_t>(kMaxSidecarBytes) + 1, '\0');
  size_t used = 0;
  // One read may bring less than asked for, so it goes on until the end of the file or a full
  // buffer; an interrupted read is repeated.
  while (used < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used < 1 || used > static_cast<size_t>(kMaxSidecarBytes)) return std::nullopt;
  bytes.resize(used);
  try {
    return SidecarData::parse(bytes);
  } catch (const SidecarFormatException&) {
    return std::nullopt;
  }
}

// Works on a copy and leaves the given metadata alone. Place, altitude and caption are taken only
// where the metadata has none, whereas the capture time is replaced.
MediaMetadata applySidecarData(const SidecarData& data, const MediaMetadata& metadata) {
  const MediaMetadataFields& m = metadata.fields();
  MediaMetadataFields r = m;
  if (data.takenMs && *data.takenMs != m.captureMs) {
    r.captureMs = *data.takenMs;
    // The source changes only when the old time came from the file or the import. A time from
    // elsewhere is still replaced, but keeps its source.
    if (fromFileOrImportTime(m.captureSource)) r.captureSource = CaptureSource::sidecar;
  }
  // Both coordinates must be missing; a single one already there blocks the sidecar's place, so no
  // pair is mixed from two sources.
  if (data.lat && data.lon && !m.lat && !m.lon) {
    r.lat = data.lat;
    r.lon = data.lon;
    r.alt = m.alt ? m.alt : data.alt;
  } else if (data.alt && !m.alt && nearlyEqual(m.lat, data.lat) && nearlyEqual(m.lon, data.lon)) {
    // The metadata has its own place, so the altitude is borrowed only when the sidecar means the
    // same spot.
    r.alt = data.alt;
  }
  // A caption of nothing but white space counts as empty and may be replaced.
  std::string currentCaption = m.caption ? media::trimText(*m.caption) : std::string();
  if (data.caption && currentCaption.empty()) r.caption = data.caption;
  Json ext = m.ext.is_object() ? m.ext : Json::object();
  bool extChanged = false;
  if (!data.people.empty()) {
    ext["takeoutPeople"] = data.people;
    extChanged = true;
  }
  // A title equal to the file name would add nothing, so it is not stored.
  if (data.title && *data.title != m.fileName) {
    ext["takeoutTitle"] = *data.title;
    extChanged = true;
  }
  // Without additions the old value stays as it was, even if it is no object.
  if (extChanged) r.ext = std::move(ext);
  return MediaMetadata(std::move(r));
}

MediaMetadata applySourceOverlay(const SourceOverlay& overlay, const MediaMetadata& metadata) {
  const MediaMetadataFields& m = metadata.fields();
  MediaMetadataFields r = m;
  if (overlay.captureMs && *overlay.captureMs >= 1) {
    int64_t ms = *overlay.captureMs;
    // With a source of its own the overlay's time wins outright, and this is the one case that
    // takes over the time zone offset.
    if (overlay.captureSource) {
      r.captureMs = ms;
      r.captureSource = *overlay.captureSource;
      if (overlay.tzOffsetMin) r.tzOffsetMin = overlay.tzOffsetMin;
    } else if (fromFileOrImportTime(m.captureSource)) {
      r.captureMs = ms;
      r.captureSource = CaptureSource::sidecar;
    } else if (std::abs(static_cast<double>(ms) - static_cast<double>(m.captureMs)) > 2000) {
      // More than two seconds apart, so the overlay's time is taken and the source stays. A
      // difference of 1,500 ms leaves the metadata's time. The subtraction is done in doubles,
      // where it cannot overflow.
      r.captureMs = ms;
    }
  }
  if (overlay.hasPlace() && !m.lat && !m.lon) {
    r.lat = overlay.lat;
    r.lon = overlay.lon;
  }
  if (!overlay.tags.empty()) {
    std::vector<std::string> tags = r.tags;
    tags.insert(tags.end(), overlay.tags.begin(), overlay.tags.end());
    r.tags = media::splitTagList(tags);
  }
  Json ext = m.ext.is_object() ? m.ext : Json::object();
  if (overlay.extra.is_object())
    for (auto it = overlay.extra.begin(); it != overlay.extra.end(); ++it)
      ext[it.key()] = it.value();
  // Written after the extra values, so the pair's id and role win over equal keys there. A role
  // without an id is ignored.
  if (overlay.livePairId) {
    ext["livePairId"] = *overlay.livePairId;
    if (overlay.pairRole) ext["pairRole"] = *overlay.pairRole;
  }
  if (!ext.empty()) r.ext = std::move(ext);
  return MediaMetadata(std::move(r));
}

namespace {

// The characters XML 1.0 allows, except tab, line feed and carriage return, which xmlEscape
// handles before asking here.
bool allowedInXml(char32_t c) {
  return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes text for element content and quoted attributes alike, and drops characters XML cannot
// hold, such as U+0000, since one of them would make the document unreadable.
std::string xmlEscape(std::string_view text) {
  std::u16string units = toUtf16(text);
  std::u16string out;
  out.reserve(units.size());
  auto put = [&](std::string_view ascii) { out.append(ascii.begin(), ascii.end()); };
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // toUtf16 pairs every surrogate it writes: a high one is always followed by its low one.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
      // A pair stands for a character from U+10000 on, which XML allows, so both halves are copied
      // unchecked.
      out.push_back(u);
      out.push_back(units[++i]);
      continue;
    }
    switch (u) {
      case u'&':
        put("&amp;");
        break;
      case u'<':
        put("&lt;");
        break;
      case u'>':
        put("&gt;");
        break;
      case u'"':
        put("&quot;");
        break;
      case u'\'':
        put("&apos;");
        break;
      case u'\r':
        // An XML reader turns a raw carriage return into a line feed; the reference preserves it.
        put("&#13;");
        break;
      case u'\t':
      case u'\n':
        out.push_back(u);
        break;
      default:
        if (allowedInXml(u)) out.push_back(u);
    }
  }
  return fromUtf16(out);
}

std::string twoDigits(int64_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(value));
  return buffer;
}

std::string xmpDate(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  media::LocalDateTime f;
  if (tzOffsetMin) {
    // Moves the time by the offset and then reads it as UTC, which yields the local clock: 1,500
    // ms with an offset of 120 minutes gives 1970-01-01T02:00:01.500+02:00.
    int64_t shifted = captureMs + *tzOffsetMin * 60'000;
    // Rounds down also before 1970, so the milliseconds left over are not negative: -1,500 gives
    // -2 seconds and 500 ms.
    int64_t seconds = shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    f = {tm.tm_year + 1900,
         tm.tm_mon + 1,
         tm.tm_mday,
         tm.tm_hour,
         tm.tm_min,
         tm.tm_sec,
         static_cast<int>(shifted - seconds * 1000)};
  } else {
    // Without a known offset the text gets no zone at its end, so it does not claim one.
    f = media::localFieldsOf(captureMs);
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  std::string text = buffer;
  if (f.millisecond != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03d", f.millisecond);
    text += buffer;
  }
  if (tzOffsetMin) {
    // The sign is written once in front, so hours and minutes are split from the absolute value:
    // -210 gives "-03:30".
    int64_t offset = std::abs(*tzOffsetMin);
    text += (*tzOffsetMin < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
  }
  return text;
}

std::optional<std::string> xmpCoordinate(std::optional<double> value, double max, char positive,
                                         char negative) {
  if (!value || !std::isfinite(*value) || std::abs(*value) > max) return std::nullopt;
  // Counts in millionths of a minute and rounds before splitting, so the minutes cannot come out
  // as 60. For 48.5 this is 2,910,000,000, which gives 48 degrees and 30 minutes: "48,30.000000N".
  int64_t n = std::llround(std::abs(*value) * 60'000'000.0);
  int64_t degrees = n / 60'000'000;
  int64_t rest = n % 60'000'000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld,%02lld.%06lld%c", static_cast<long long>(degrees),
                static_cast<long long>(rest / 1'000'000), static_cast<long long>(rest % 1'000'000),
                *value < 0 ? negative : positive);
  return std::string(buffer);
}

// Each row lists the orientations that successive quarter turns run through, the mirrored ones
// apart because turning does not undo a mirroring. Orientation 6 turned once gives 3. A value in
// neither row is returned unchanged.
int64_t rotatedOrientation(int64_t orientation, int64_t quarterTurns) {
  static constexpr std::array<int64_t, 4> kPlain = {1, 6, 3, 8};
  static constexpr std::array<int64_t, 4> kMirrored = {2, 7, 4, 5};
  for (const auto* cycle : {&kPlain, &kMirrored}) {
    for (size_t i = 0; i < 4; ++i) {
      if ((*cycle)[i] != orientation) continue;
      // The remainder of a negative number is negative in C++, so 4 is added: orientation 1 turned
      // by -1 goes from index -1 to 3, which is 8.
      int64_t step = ((static_cast<int64_t>(i) + quarterTurns) % 4 + 4) % 4;
      return (*cycle)[static_cast<size_t>(step)];
    }
  }
  return orientation;
}

}  // namespace

// Builds the document line by line and leaves out each property whose value is missing or
// unusable, so a reader does not take a placeholder for a real value.
std::string Sidecar::xmpFor(const MediaMetadata& metadata) {
  std::string out;
  auto line = [&](int indent, std::string_view text) {
    out.append(static_cast<size_t>(indent), ' ');
    out.append(text);
    out.push_back('\n');
  };
  // The value is escaped but the name is written as given, so names must be fixed, valid XML
  // names.
  auto property = [&](std::string_view name, std::string_view value) {
    line(3, "<" + std::string(name) + ">" + xmlEscape(value) + "</" + std::string(name) + ">");
  };
  line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  line(0, R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)");
  line(1, R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)");
  // This start tag stays open across the namespace lines and is closed by the bracket ending the
  // last of them. A prefix used below has to be declared here.
  line(2, R"(<rdf:Description rdf:about="")");
  line(4, R"(xmlns:dc="http://purl.org/dc/elements/1.1/")");
  line(4, R"(xmlns:exif="http://ns.adobe.com/exif/1.0/")");
  line(4, R"(xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/")");
  line(4, R"(xmlns:tiff="http://ns.adobe.com/tiff/1.0/")");
  line(4, R"(xmlns:xmp="http://ns.adobe.com/xap/1.0/">)");

  // A capture time of 0 is treated as unknown.
  if (metadata.captureMs() != 0) {
    std::string date = xmpDate(metadata.captureMs(), metadata.tzOffsetMin());
    property("exif:DateTimeOriginal", date);
    property("xmp:CreateDate", date);
    property("photoshop:DateCreated", date);
  }
  std::optional<std::string> lat = xmpCoordinate(metadata.lat(), 90, 'N', 'S');
  std::optional<std::string> lon = xmpCoordinate(metadata.lon(), 180, 'E', 'W');
  // Half a position is of no use, so one bad coordinate drops both and the altitude with them.
  if (lat && lon) {
    property("exif:GPSLatitude", *lat);
    property("exif:GPSLongitude", *lon);
    if (std::optional<double> alt = metadata.alt(); alt && std::isfinite(*alt)) {
      // Written as a fraction in thousandths without a sign; the reference below carries it: -12.5
      // gives "12500/1000" and "1", for below sea level.
      property("exif:GPSAltitude", std::to_string(std::llround(std::abs(*alt) * 1000)) + "/1000");
      property("exif:GPSAltitudeRef", *alt >= 0 ? "0" : "1");
    }
  }
  if (metadata.rating()) property("xmp:Rating", std::to_string(*metadata.rating()));
  bool oriented = metadata.kind() == media::MediaKind::image || metadata.kind() == media::MediaKind::raw;
  // Other kinds get no orientation, and values outside 1 to 8 are left out. The user's quarter
  // turns are folded in, so a reader needs just this one value.
  if (oriented && metadata.orientation() >= 1 && metadata.orientation() <= 8)
    property("tiff:Orientation",
             std::to_string(rotatedOrientation(metadata.orientation(), metadata.quarterTurns())));
  if (metadata.caption() && !metadata.caption()->empty()) {
    line(3, "<dc:description>");
    line(4, "<rdf:Alt>");
    // Captions and tags are nested lists, so they bypass the property helper and must call
    // xmlEscape themselves.
    line(5, R"(<rdf:li xml:lang="x-default">)" + xmlEscape(*metadata.caption()) + "</rdf:li>");
    line(4, "</rdf:Alt>");
    line(3, "</dc:description>");
  }
  if (!metadata.tags().empty()) {
    line(3, "<dc:subject>");
    line(4, "<rdf:Bag>");
    for (const std::string& tag : metadata.tags())
      line(5, "<rdf:li>" + xmlEscape(tag) + "</rdf:li>");
    line(4, "</rdf:Bag>");
    line(3, "</dc:subject>");
  }
  line(2, "</rdf:Description>");
  line(1, "</rdf:RDF>");
  line(0, "</x:xmpmeta>");
  return out;
}

}  // namespace ombrel
