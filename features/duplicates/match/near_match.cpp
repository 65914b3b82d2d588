/*
 * Decides whether two pictures are near-duplicates and what kind of group they make.
 * nearInputDistance goes from cheap evidence to dear: hash, shape, capture time, grey grid and,
 * for doubtful pairs, the file name. nearSetOf then weighs each file of a group against the first
 * one, using names, sizes and grids. Name reading rests on compiled patterns shared by all threads
 * and matchers kept per thread. The grid arithmetic stays in whole numbers until the last
 * division.
 */
#include "features/duplicates/match/near_match.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core_base/src/utf16.h"

namespace ombrel::duplicates {

namespace {

// Longer names give no evidence, so no name can make a pattern run long.
constexpr int32_t kLongestName = 1024;

// The patterns read digits as ASCII and the end as the very end of the text, as the names' first
// runtime did; they run on lower-cased names.
enum NamePattern {
  // Matches one mark at the end of a name; copyStem repeats the search to take off several.
  copySuffix,
  thumbWord,
  thumbPrefix,
  thumbSuffix,
  // Group 1 is the base name, groups 2 and 3 the two sides: "beach-800x600" gives "beach", 800 and
  // 600.
  sizeSuffix,
  copyPrefix,
  // Allows at most two digits after a bare hyphen, so "img-2" is a copy of "img" but "img-0123" is
  // a name of its own. "beach - copy (2)" gives "beach".
  namedCopy,
  // Needs a separator before the word but not the end after it: "img_edited_2" matches, "credit"
  // does not.
  editMark
};
// Indexed by NamePattern, so both lists must keep the same order and length. The capture groups
// are read by number in thumbnailBase and pairSetWith; a new capturing bracket would shift them.
constexpr std::array<const char*, 8> kNamePatterns{
    "(\\s*\\([0-9]+\\)|[ _-](copy|kopie|edited|bearbeitet|small|large|resized|compressed)( [0-9]+)?)\\z",
    "^(?:thumbnails?|thumbs?|thm|tn|small|tiny|mini|klein|preview)\\z",
    "^(?:thumbnail|thumb|tn|small)[ ._-]+(.+)\\z",
    "^(.+?)[ ._-]+(?:thumbnails?|thumbs?|thm|tn|small|tiny|mini|klein|preview)(?:[ ._-]*[0-9]{1,2})?\\z",
    "^(.+?)[ ._-]([0-9]{2,5})x([0-9]{2,5})\\z",
    "^(?:copy of|kopie von) (.+)\\z",
    "^(.+?)(?: \\([0-9]{1,3}\\)|-[0-9]{1,2}|(?: - | |_|-)(?:copy|kopie)(?:[ _-]?\\(?[0-9]{1,3}\\)?)?)\\z",
    "[ ._-](?:edit|edited|bearbeitet|retouched|enhanced)(?:\\z|[ ._-])",
};

const icu::RegexPattern& pattern(NamePattern which) {
  // Compiled once, on first use, under the language's guard for local statics. Patterns do not
  // change afterwards, so matchers on different threads can share them.
  static const std::array<std::unique_ptr<icu::RegexPattern>, 8> compiled = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, 8> out;
    for (size_t i = 0; i < kNamePatterns.size(); ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where;
      out[i].reset(
          icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kNamePatterns[i]), 0, where, status));
      if (U_FAILURE(status) || !out[i]) throw std::logic_error("a name pattern does not compile");
    }
    return out;
  }();
  return *compiled[which];
}

// The first match of the pattern in the text: its groups, or none.
struct Found {
  icu::UnicodeString whole;
  std::vector<icu::UnicodeString> groups;
  int32_t start = 0;
};
// One matcher per pattern and thread, reset onto each text: making a matcher costs more than most matches.
icu::RegexMatcher* matcherOn(NamePattern which, const icu::UnicodeString& text) {
  // A matcher holds the state of its current search, so threads must not share one.
  thread_local std::array<std::unique_ptr<icu::RegexMatcher>, 8> matchers;
  auto& matcher = matchers[which];
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher) {
    matcher.reset(pattern(which).matcher(status));
    if (U_FAILURE(status)) matcher.reset();
    if (!matcher) return nullptr;
  }
  // The matcher refers to the text rather than copying it, so its results must be read while the
  // text lives and is unchanged. findIn copies them out before it returns.
  matcher->reset(text);
  return matcher.get();
}

std::optional<Found> findIn(NamePattern which, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher* matcher = matcherOn(which, text);
  // A search that fails with an error counts as no match, so a name that cannot be read gives no
  // evidence.
  if (!matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  Found found;
  found.start = matcher->start(status);
  found.whole = matcher->group(status);
  for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
    // A group that took no part in the match starts at -1. It keeps an empty place so that
    // groups[0] stays the pattern's group 1, groups[1] its group 2, and so on.
    if (matcher->start(g, status) < 0) {
      found.groups.emplace_back();
      continue;
    }
    found.groups.push_back(matcher->group(g, status));
  }
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

bool hasMatch(NamePattern which, const icu::UnicodeString& text) {
  return findIn(which, text).has_value();
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The part of a name after its last slash or back slash, lower-cased; none for a name too long to weigh.
std::optional<icu::UnicodeString> lastPart(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(*name);
  // Measured in UTF-16 units over the whole path, before the folders are cut off. asciiNameParts
  // does the same.
  if (text.length() > kLongestName) return std::nullopt;
  const int32_t slash = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
  icu::UnicodeString part = slash >= 0 ? icu::UnicodeString(text, slash + 1) : text;
  // The root locale keeps the result independent of the device's language; Turkish rules, for one,
  // would lower "I" to a dotless letter that the patterns do not know.
  part.toLower(icu::Locale::getRoot());
  return part;
}

const std::array<uint8_t, 65536>& bitsIn16() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> out{};
    // The count for i is its lowest bit plus the count for i >> 1, which is smaller and already
    // filled in: 6 takes 0 + out[3] = 2.
    for (size_t i = 1; i < out.size(); ++i)
      out[i] = static_cast<uint8_t>((i & 1) + out[i >> 1]);
    return out;
  }();
  return table;
}

bool hasPrint(const NearInput& file) {
  return file.gray.size() >= 256;
}

// Expects extensions lower-cased and without the dot, as nameParts gives them.
bool inFamily(const std::string& x, const std::string& y) {
  static const std::array<std::vector<std::string>, 3> families{{
      {"jpg", "jpeg", "jpe", "jfif"},
      {"tif", "tiff"},
      {"heic", "heif"},
  }};
  for (const auto& family : families) {
    const bool hasX = std::find(family.begin(), family.end(), x) != family.end();
    const bool hasY = std::find(family.begin(), family.end(), y) != family.end();
    if (hasX && hasY) return true;
  }
  return false;
}

}  // namespace

namespace {

// Throws on a short grid. looksEdited and nearInputDistance ask hasPrint first, so a file without
// a print is turned down there and does not raise an error.
void checkGrids(ByteView a, ByteView b) {
  if (a.size() < 256 || b.size() < 256) throw std::invalid_argument("a grey grid holds 256 levels");
}

// Each level's distance from the overall offset, 256 times over: whole numbers, so every sum is exact and
// the loop needs no floating point. The offset, (ΣA − ΣB) / 256, becomes ΣA − ΣB.
int32_t scaledOffset(ByteView a, ByteView b) {
  int32_t sumA = 0, sumB = 0;
  for (size_t i = 0; i < 256; ++i) {
    sumA += a[i];
    sumB += b[i];
  }
  return sumA - sumB;
}

// Taking the offset away makes an even change of brightness cost nothing: if b is 10 brighter
// everywhere, the offset is -2,560 and each cell gives |256 · -10 + 2,560| = 0. The largest result
// is 65,280 + 65,280 = 130,560.
int32_t scaledDelta(ByteView a, ByteView b, size_t i, int32_t offset) {
  return std::abs(256 * (int32_t(a[i]) - int32_t(b[i])) - offset);
}

}  // namespace

double grayMeanDelta(ByteView a, ByteView b) {
  checkGrids(a, b);
  const int32_t offset = scaledOffset(a, b);
  int32_t total = 0;  // at most 256 · 130,560
  for (size_t i = 0; i < 256; ++i)
    total += scaledDelta(a, b, i, offset);
  // One 256 undoes the scale of scaledDelta, the other takes the mean over the cells.
  return static_cast<double>(total) / (256 * 256);
}

GrayDiff::GrayDiff(ByteView a, ByteView b) {
  meanDelta = grayMeanDelta(a, b);
  const int32_t offset = scaledOffset(a, b);
  // Starts below any real delta, which is at least 0, so the first three cells always fill the
  // places.
  std::array<int32_t, 3> largest{-1, -1, -1};
  for (size_t i = 0; i < 256; ++i) {
    const int32_t e = scaledDelta(a, b, i, offset);
    // Keeps the three largest in falling order. Levels arriving as 5, 9, 7, 8 end as 9, 8, 7.
    // Using the third means that one or two stray cells cannot decide the outcome.
    if (e > largest[2]) {
      largest[2] = e;
      if (largest[2] > largest[1]) std::swap(largest[1], largest[2]);
      if (largest[1] > largest[0]) std::swap(largest[0], largest[1]);
    }
  }
  // Halves round up, so a third delta of 10.5 levels becomes 11 and already fails the limit in
  // nearInputDistance.
  thirdDelta = static_cast<int>(std::round(static_cast<double>(largest[2]) / 256));
}

int hammingDistance64(int64_t a, int64_t b) {
  const uint64_t x = static_cast<uint64_t>(a) ^ static_cast<uint64_t>(b);
  const auto& bits = bitsIn16();
  // The value is unsigned, so the last shift brings in zeros and needs no mask.
  return bits[x & 0xffff] + bits[(x >> 16) & 0xffff] + bits[(x >> 32) & 0xffff] + bits[x >> 48];
}

// The same key comes out whichever file is named first: ("b", "a") and ("a", "b") both give "a|b".
// Stored dismissals and the grouping's lookups meet through this.
std::string pairKey(std::string_view a, std::string_view b) {
  const bool aFirst = compareUtf16(a, b) <= 0;
  std::string key;
  key.reserve(a.size() + b.size() + 1);
  key += aFirst ? a : b;
  key += '|';
  key += aFirst ? b : a;
  return key;
}

std::string copyStem(const std::optional<std::string>& name) {
  auto part = lastPart(name);
  if (!part) return "";
  const int32_t dot = part->lastIndexOf(u'.');
  // A dot in first place starts a hidden name, not an extension, so it is kept.
  if (dot > 0) part->truncate(dot);
  // Each match is at least one character long, so the loop ends. "img (1) copy.jpg" goes to "img
  // (1)", then "img"; "(1).jpg" ends empty, which nearInputDistance takes as no evidence.
  for (;;) {
    auto found = findIn(copySuffix, *part);
    if (!found) break;
    part->truncate(found->start);
  }
  part->trim();
  return utf8(*part);
}

namespace {

// What UnicodeString::trim takes off the ends.
bool trimmedAway(char c) {
  return c == ' ' || u_isWhitespace(static_cast<unsigned char>(c));
}

// nameParts of a name in ASCII alone, the usual case, read without ICU: its length in UTF-16 units is its
// length in bytes, and lower-casing changes A to Z only.
std::optional<NameParts> asciiNameParts(std::string_view name) {
  if (name.size() > size_t(kLongestName)) return std::nullopt;
  const size_t slash = name.find_last_of("/\\");
  std::string part(slash == std::string_view::npos ? name : name.substr(slash + 1));
  for (char& c : part)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const size_t dot = part.rfind('.');
  // Must split exactly as the ICU path in nameParts does, or a name would be read differently once
  // it held a non-ASCII letter. Only the last dot counts: "a.tar.gz" gives "a.tar" and "gz".
  const bool split = dot != std::string::npos && dot >= 1;
  std::string_view stem = split ? std::string_view(part).substr(0, dot) : std::string_view(part);
  while (!stem.empty() && trimmedAway(stem.back()))
    stem.remove_suffix(1);
  while (!stem.empty() && trimmedAway(stem.front()))
    stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  return NameParts{std::string(stem), split ? part.substr(dot + 1) : std::string()};
}

}  // namespace

std::optional<NameParts> nameParts(const std::optional<std::string>& name) {
  if (name && std::all_of(name->begin(), name->end(), [](char c) { return (c & 0x80) == 0; }))
    return asciiNameParts(*name);
  auto part = lastPart(name);
  if (!part) return std::nullopt;
  const int32_t dot = part->lastIndexOf(u'.');
  icu::UnicodeString stem = dot >= 1 ? icu::UnicodeString(*part, 0, dot) : *part;
  stem.trim();
  if (stem.isEmpty()) return std::nullopt;
  return NameParts{utf8(stem), dot >= 1 ? utf8(icu::UnicodeString(*part, dot + 1)) : std::string()};
}

// Expects a stem from nameParts, already lower-cased. Returns the name the thumbnail was made
// from: "beach_thumb2" and "thumb-beach" both give "beach".
std::optional<std::string> thumbnailBase(const std::string& stem, const NearInput& file) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(stem);
  if (text.length() > kLongestName) return std::nullopt;
  if (auto found = findIn(thumbSuffix, text)) return utf8(found->groups[0]);
  if (auto found = findIn(thumbPrefix, text)) return utf8(found->groups[0]);
  if (auto found = findIn(sizeSuffix, text)) {
    // At most five ASCII digits each: no overflow.
    const int64_t w = std::atoll(utf8(found->groups[1]).c_str());
    const int64_t h = std::atoll(utf8(found->groups[2]).c_str());
    // A size in the name counts only if it is the file's own, either way round: "beach-800x600"
    // must be 800 by 600 or 600 by 800.
    if ((w == file.width && h == file.height) || (w == file.height && h == file.width))
      return utf8(found->groups[0]);
  }
  return std::nullopt;
}

bool sameImageFormat(const std::string& x, const std::string& y) {
  return x == y || inFamily(x, y);
}

bool looksEdited(const NearInput& a, const NearInput& b) {
  if (!hasPrint(a) || !hasPrint(b)) return false;
  if (grayMeanDelta(a.gray, b.gray) > 1.2) return true;
  int64_t difference = 0;
  for (size_t i = 0; i < 256; ++i)
    difference += static_cast<int64_t>(a.gray[i]) - static_cast<int64_t>(b.gray[i]);
  // The mean delta ignores an even change of brightness, so that is tested here. A picture 3
  // levels brighter everywhere has a mean delta of 0 but a shift of 768 / 256 = 3, and looks
  // edited.
  return std::fabs(static_cast<double>(difference) / 256) > 2.0;
}

constexpr uint64_t kWidestZoneShiftMs = 26ull * 3'600'000;

// A time with no recorded source, or with a source not listed here, counts as strong.
bool hasWeakDate(const NearInput& file) {
  if (!file.captureMs) return true;
  if (!file.captureSource) return false;
  const std::string& source = *file.captureSource;
  return source == "fileMtime" || source == "importTime" || source == "estimated";
}

bool sameMomentAcrossZones(int64_t t1, int64_t t2) {
  // Subtracted as unsigned, since two far-apart signed times could overflow.
  const uint64_t apart = t1 >= t2 ? static_cast<uint64_t>(t1) - static_cast<uint64_t>(t2)
                                  : static_cast<uint64_t>(t2) - static_cast<uint64_t>(t1);
  // Zones lie between UTC-12 and UTC+14: two photos further apart than that are not one moment, however
  // round their difference (two photos taken on the hour months apart).
  if (apart > kWidestZoneShiftMs + 1000) return false;
  // Accepts whole quarter hours with a second's slack on either side. 7,200,400 ms leaves 400 and
  // passes, 7,199,500 leaves 899,500 and passes, ten minutes leaves 600,000 and fails.
  const uint64_t d = apart % 900000;
  return d <= 1000 || 900000 - d <= 1000;
}

bool similarAspect(const NearInput& a, const NearInput& b) {
  // An unknown size is no evidence against a pair, and stopping here also keeps the ratio from
  // dividing by zero.
  if (a.pixels() == 0 || b.pixels() == 0) return true;
  auto ratio = [](const NearInput& file) {
    const double w = static_cast<double>(std::llabs(file.width));
    const double h = static_cast<double>(std::llabs(file.height));
    // Long side over short side, so a turned copy keeps its ratio: 4000 by 3000 and 3000 by 4000
    // both give 1.33.
    return std::max(w, h) / std::min(w, h);
  };
  const double ra = ratio(a), rb = ratio(b);
  return std::fabs(ra - rb) <= 0.02 * ra;
}

// Candidates from the grouping have passed the same 5-bit limit; a change to it here must also be
// made there, where the band index relies on it.
bool nearInputDistance(const NearInput& a, const NearInput& b) {
  const int h = hammingDistance64(a.dhash, b.dhash);
  if (h > 5) return false;
  if (!similarAspect(a, b)) return false;
  const bool same = a.captureMs && b.captureMs && sameMomentAcrossZones(*a.captureMs, *b.captureMs);
  const bool weak = hasWeakDate(a) || hasWeakDate(b);
  // Two strong dates that disagree rule the pair out, however alike the pictures are.
  if (!weak && !same) return false;
  // A file without a print matches nothing.
  if (!hasPrint(a) || !hasPrint(b)) return false;
  const GrayDiff g(a.gray, b.gray);
  if (g.meanDelta > 2.0 || g.thirdDelta >= 11) return false;
  // Strong dates that agree are enough with the loose limits above. A weak date on either side
  // needs the tighter limits below or a matching name.
  if (same && !weak) return true;
  // With 5 differing bits, "img.jpg" and "img (1).jpg" still pass, as both stems are "img"; two
  // unrelated names do not.
  if (h > 4 || g.meanDelta > 1.2 || g.thirdDelta > 6) {
    const std::string stem = copyStem(a.fileName);
    return !stem.empty() && stem == copyStem(b.fileName);
  }
  return true;
}

// sortBestFirst in the grouping repeats this order on its own keys, so a change belongs in both.
int compareNearBest(const NearInput& a, const NearInput& b) {
  if (a.pixels() != b.pixels()) return a.pixels() > b.pixels() ? -1 : 1;
  if (a.sizeBytes != b.sizeBytes) return a.sizeBytes > b.sizeBytes ? -1 : 1;
  const bool weakA = hasWeakDate(a), weakB = hasWeakDate(b);
  // Capture times are compared only between two weak or two strong dates, the earlier first and a
  // missing one read as 0. Otherwise the strong date wins. The id settles full ties, which keeps
  // the order the same from run to run.
  if (weakA == weakB) {
    const int64_t ta = a.captureMs.value_or(0), tb = b.captureMs.value_or(0);
    if (ta != tb) return ta < tb ? -1 : 1;
    const int order = compareUtf16(a.id, b.id);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  return weakA ? 1 : -1;
}

namespace {

// What the kind of a pair takes from its best file's name alone: read once per group, not once per pair.
struct BestName {
  std::optional<NameParts> parts;
  bool sameSizeByName = false;  // a thumbnail's, a size-marked or an edited name is never the original
};

BestName bestNameOf(const NearInput& best) {
  BestName out;
  out.parts = nameParts(best.fileName);
  if (out.parts) {
    const icu::UnicodeString stem = icu::UnicodeString::fromUTF8(out.parts->stem);
    out.sameSizeByName =
        hasMatch(thumbWord, stem) || thumbnailBase(out.parts->stem, best) || hasMatch(editMark, stem);
  }
  return out;
}

// The tests run from reasons to claim nothing to the most specific claim. sameSize is the answer
// whenever the evidence is missing or speaks against a plain copy.
NearSet pairSetWith(const BestName& bestName, const NearInput& best, const NearInput& other) {
  if (best.pixels() == 0 || other.pixels() == 0) return NearSet::sameSize;
  if (best.kind == "raw" || other.kind == "raw" || other.paired) return NearSet::sameSize;
  // More than two days apart. Strong dates that passed nearInputDistance lie within about 26
  // hours, so inside a group this can only catch a pair with a weak date.
  if (best.captureMs && other.captureMs && std::llabs(*best.captureMs - *other.captureMs) > 172800000)
    return NearSet::sameSize;
  const auto& a = bestName.parts;
  if (bestName.sameSizeByName) return NearSet::sameSize;
  const auto b = nameParts(other.fileName);
  if (b && hasMatch(editMark, icu::UnicodeString::fromUTF8(b->stem))) return NearSet::sameSize;
  const bool bigger = static_cast<double>(best.pixels()) >= 1.2 * static_cast<double>(other.pixels());
  if (a && b) {
    // An empty optional never equals a stem, so a name without a thumbnail mark falls through.
    // "beach" with a smaller "beach_thumb" is a thumbCopy.
    if (bigger && thumbnailBase(b->stem, other) == a->stem) return NearSet::thumbCopy;
    const icu::UnicodeString otherStem = icu::UnicodeString::fromUTF8(b->stem);
    std::optional<std::string> base;
    if (auto found = findIn(namedCopy, otherStem))
      base = utf8(found->groups[0]);
    else if (auto prefixed = findIn(copyPrefix, otherStem))
      base = utf8(prefixed->groups[0]);
    // Either the name leads back to the best file's ("beach (1)", "copy of beach"), or the stems
    // agree under two spellings of one format, such as jpg and jpeg. The grids are compared last,
    // only when the names fit.
    if (sameImageFormat(a->extension, b->extension) &&
        (base == a->stem || (a->stem == b->stem && a->extension != b->extension)) &&
        !looksEdited(best, other))
      return NearSet::renamedCopy;
  }
  return bigger ? NearSet::smallerCopy : NearSet::sameSize;
}

}  // namespace

NearSet pairSetOf(const NearInput& best, const NearInput& other) {
  return pairSetWith(bestNameOf(best), best, other);
}

// files[0] must be the best file. The group takes the highest value among its pairs, so the
// numeric order of NearSet decides the outcome and reordering that enum would change it.
NearSet nearSetOf(const std::vector<NearInput>& files) {
  NearSet set = NearSet::thumbCopy;
  if (files.size() < 2) return set;
  const BestName bestName = bestNameOf(files[0]);
  for (size_t i = 1; i < files.size(); ++i)
    set = std::max(set, pairSetWith(bestName, files[0], files[i]));
  return set;
}

}  // namespace ombrel::duplicates
