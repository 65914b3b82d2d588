#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ombrel {

// One combining mark and the letters it makes: composed[i] is bases[i] followed by the mark.
struct LatinFoldRow {
  char16_t mark;
  std::u16string_view bases;
  std::u16string_view composed;
};

// The Latin letters that names and captions arrive with in either encoding: 161 precomposed letters,
// each a base letter with one of 13 combining marks. Spelled here once; everything that folds Latin
// accents reads it.
extern const std::array<LatinFoldRow, 13> latinFoldTable;

inline constexpr size_t latinFoldLetterCount = 161;

// A combining mark of the table's kind: U+0300 to U+036F.
constexpr bool isCombiningMark(char16_t unit) {
  return unit >= 0x0300 && unit <= 0x036F;
}

// Each mark that follows a letter it composes with becomes, together with that letter, the precomposed
// letter; marks that compose with nothing, marks at the start and every other unit stay.
std::u16string composeLatin(std::u16string_view text);
// Each precomposed letter of the table becomes its base letter followed by its mark.
std::u16string decomposeLatin(std::u16string_view text);

// The same on UTF-8 text; text without anything to change comes back as it was.
std::string composeLatin(std::string_view text);
std::string decomposeLatin(std::string_view text);

// The names the search side knows these by: the same functions.
inline std::string latinFold(std::string_view text) {
  return composeLatin(text);
}
inline std::string latinDecompose(std::string_view text) {
  return decomposeLatin(text);
}
inline std::u16string latinFold(std::u16string_view text) {
  return composeLatin(text);
}
inline std::u16string latinDecompose(std::u16string_view text) {
  return decomposeLatin(text);
}

}  // namespace ombrel
