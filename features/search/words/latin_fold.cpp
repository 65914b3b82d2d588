/*
 * Converts Latin letters between their precomposed form and base letter plus combining mark, in
 * UTF-16 and UTF-8. Both directions use hash maps built from one table at first use. The UTF-8
 * versions scan the bytes first and convert only text that may hold something to change.
 */
#include "features/search/words/latin_fold.h"

#include <cstdint>
#include <unordered_map>

#include "core_base/src/utf16.h"

namespace ombrel {

// `bases` and `composed` are paired by index and must be equally long; every letter has to fit one
// UTF-16 unit.
const std::array<LatinFoldRow, 13> latinFoldTable = {{
    {u'\u0300', u"AEIOUaeiou", u"ÀÈÌÒÙàèìòù"},
    {u'\u0301', u"AEIOUYaeiouyCcLlNnRrSsZz", u"ÁÉÍÓÚÝáéíóúýĆćĹĺŃńŔŕŚśŹź"},
    {u'\u0302', u"AEIOUaeiouCcGgHhJjSsWwYy", u"ÂÊÎÔÛâêîôûĈĉĜĝĤĥĴĵŜŝŴŵŶŷ"},
    {u'\u0303', u"ANOanoIiUu", u"ÃÑÕãñõĨĩŨũ"},
    {u'\u0304', u"AaEeIiOoUu", u"ĀāĒēĪīŌōŪū"},
    {u'\u0306', u"AaEeGgIiOoUu", u"ĂăĔĕĞğĬĭŎŏŬŭ"},
    {u'\u0307', u"CcEeGgIZz", u"ĊċĖėĠġİŻż"},
    {u'\u0308', u"AEIOUaeiouyY", u"ÄËÏÖÜäëïöüÿŸ"},
    {u'\u030A', u"AaUu", u"ÅåŮů"},
    {u'\u030B', u"OoUu", u"ŐőŰű"},
    {u'\u030C', u"CcDdEeLlNnRrSsTtZz", u"ČčĎďĚěĽľŇňŘřŠšŤťŽž"},
    {u'\u0327', u"CcGgKkLlNnRrSsTt", u"ÇçĢģĶķĻļŅņŖŗŞşŢţ"},
    {u'\u0328', u"AaEeIiUu", u"ĄąĘęĮįŲų"},
}};

namespace {

// Base in the high 16 bits, mark in the low: e (U+0065) with U+0301 gives 0x00650301.
// `decomposeLatin` takes it apart with a shift and a mask.
constexpr uint32_t pairKey(char16_t base, char16_t mark) {
  return uint32_t(base) * 65536u + mark;
}

struct LatinMaps {
  std::unordered_map<uint32_t, char16_t> composing;
  std::unordered_map<char16_t, uint32_t> decomposing;

  LatinMaps() {
    for (const auto& row : latinFoldTable) {
      for (size_t i = 0; i < row.bases.size(); ++i) {
        composing.emplace(pairKey(row.bases[i], row.mark), row.composed[i]);
        decomposing.emplace(row.composed[i], pairKey(row.bases[i], row.mark));
      }
    }
  }
};

// A function-local static is built once, even when several threads ask first at the same time.
const LatinMaps& maps() {
  static const LatinMaps built;
  return built;
}

bool hasMark(std::u16string_view text) {
  for (char16_t unit : text) {
    if (isCombiningMark(unit)) return true;
  }
  return false;
}

// Every mark of U+0300..U+036F is encoded in UTF-8 with the lead byte 0xCC or 0xCD.
bool mayHoldMark(std::string_view text) {
  for (unsigned char c : text) {
    if (c == 0xCC || c == 0xCD) return true;
  }
  return false;
}

// The table's letters lie in U+00C0..U+017F, whose UTF-8 lead bytes are 0xC3 to 0xC5.
bool mayHoldComposed(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0xC3 && c <= 0xC5) return true;
  }
  return false;
}

}  // namespace

std::u16string composeLatin(std::u16string_view text) {
  if (!hasMark(text)) return std::u16string(text);
  const auto& composing = maps().composing;
  std::u16string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    if (isCombiningMark(unit) && !out.empty()) {
      // Looks only at the last unit written. In e, U+0301, U+0323 the first mark gives é and the
      // second stays; in e, U+0323, U+0301 the mark that stays separates the next one from its
      // letter, so nothing composes.
      auto found = composing.find(pairKey(out.back(), unit));
      if (found != composing.end()) {
        out.back() = found->second;
        continue;
      }
    }
    out.push_back(unit);
  }
  return out;
}

std::u16string decomposeLatin(std::u16string_view text) {
  const auto& decomposing = maps().decomposing;
  std::u16string out;
  out.reserve(text.size() + 4);
  for (char16_t unit : text) {
    auto found = decomposing.find(unit);
    if (found == decomposing.end()) {
      out.push_back(unit);
    } else {
      out.push_back(char16_t(found->second >> 16));
      out.push_back(char16_t(found->second & 0xFFFF));
    }
  }
  return out;
}

std::string composeLatin(std::string_view text) {
  if (!mayHoldMark(text)) return std::string(text);
  const std::u16string units = toUtf16(text);
  // The byte check can hit without a mark, as 0xCD also leads U+0370 to U+037F. Returning the
  // input then spares the conversion back.
  if (!hasMark(units)) return std::string(text);
  return fromUtf16(composeLatin(std::u16string_view(units)));
}

std::string decomposeLatin(std::string_view text) {
  if (!mayHoldComposed(text)) return std::string(text);
  const std::u16string units = toUtf16(text);
  std::u16string out = decomposeLatin(std::u16string_view(units));
  // Each decomposed letter adds exactly one unit, so equal lengths mean that nothing changed.
  if (out.size() == units.size()) return std::string(text);
  return fromUtf16(out);
}

}  // namespace ombrel
