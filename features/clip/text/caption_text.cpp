/*
 * Turns captions into normalised text by decoding UTF-8 to code points, working on those and
 * encoding them again. ICU supplies the decoding and the case mappings, while whitespace,
 * punctuation and the context of a sigma are decided by the tables here. Splitting at special
 * tokens has to come before canonicalizeText, which would strip the angle brackets and the slash
 * that mark them.
 */
#include "features/clip/text/caption_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ombrel {
namespace {

bool isCaptionWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isAsciiPunctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// These characters, such as the apostrophe and combining marks, are looked through when
// isFinalSigma searches for the neighbouring letter.
bool isCaseIgnorable(char32_t c) {
  switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0x5E:
    case 0x60:
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x387:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFEFF:
      return true;
    default:
      break;
  }
  auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  return in(0x2B0, 0x36F) || in(0x483, 0x489) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) ||
         in(0x200B, 0x200F) || in(0x202A, 0x202E) || in(0x2060, 0x2064) || in(0x20D0, 0x20FF) ||
         in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F) || in(0x1F3FB, 0x1F3FF) || in(0xE0100, 0xE01EF);
}

// The full upper-casing of one code point changes it (ß becomes SS).
bool upperCasingChanges(char32_t c) {
  // One code point takes at most two UTF-16 units; a value above 0x10FFFF cannot be appended and
  // counts as unchanged.
  UChar source[2];
  int32_t sourceLength = 0;
  UBool failed = false;
  U16_APPEND(source, sourceLength, 2, static_cast<UChar32>(c), failed);
  if (failed) return false;
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToUpper(upper, 8, source, sourceLength, "", &status);
  if (U_FAILURE(status)) return true;  // longer than 8 units: certainly changed
  // The explicit lengths matter, because a result that fills all 8 units has no terminator.
  return length != sourceLength ||
         std::u16string_view(upper, length) != std::u16string_view(source, sourceLength);
}

std::string trimLeftWhitespace(const std::string& text) {
  std::u32string points = captionCodePoints(text);
  size_t start = 0;
  while (start < points.size() && isCaptionWhitespace(points[start]))
    ++start;
  return captionUtf8(points.substr(start));
}

}  // namespace

std::u32string captionCodePoints(const std::string& text) {
  std::u32string points;
  points.reserve(text.size());
  int32_t i = 0;
  int32_t length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves i forward even on malformed bytes and reports them as a negative value, so the
    // loop always ends.
    points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return points;
}

std::string captionUtf8(const std::u32string& codePoints) {
  std::string text;
  text.reserve(codePoints.size());
  for (char32_t c : codePoints) {
    uint8_t buffer[4];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), failed);
    // Surrogates and values above 0x10FFFF have no UTF-8 form and are written as the bytes of
    // U+FFFD.
    if (failed) {
      text += "\xEF\xBF\xBD";
      continue;
    }
    text.append(reinterpret_cast<const char*>(buffer), length);
  }
  return text;
}

// This mapping is one to one. The cases that depend on context or grow to two code points are
// handled in lowerCaseText.
char32_t lowerCodePoint(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool isCased(char32_t c) {
  if (lowerCodePoint(c) != c || upperCasingChanges(c)) return true;
  // Letters in these ranges count as cased even where no case mapping changes them, as with
  // U+00AA.
  return (c >= 0xFB00 && c <= 0xFB06) || (c >= 0xFB13 && c <= 0xFB17) || (c >= 0x250 && c <= 0x2B8) ||
         (c >= 0x1D00 && c <= 0x1DBF) || c == 0xAA || c == 0xBA;
}

// True when the nearest character before that is not case-ignorable is cased and the nearest one
// after is not cased or does not exist. In ΟΔΟΣ the sigma at index 3 follows a cased Ο and ends
// the text, so it becomes ς; a sigma at index 0 never does.
bool isFinalSigma(const std::u32string& codePoints, size_t index) {
  size_t back = index;
  for (;;) {
    if (back == 0) return false;
    --back;
    if (!isCaseIgnorable(codePoints[back])) break;
  }
  if (!isCased(codePoints[back])) return false;
  for (size_t ahead = index + 1; ahead < codePoints.size(); ++ahead) {
    if (!isCaseIgnorable(codePoints[ahead])) return !isCased(codePoints[ahead]);
  }
  return true;
}

std::string lowerCaseText(const std::string& text) {
  std::u32string points = captionCodePoints(text);
  std::u32string lowered;
  lowered.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i];
    if (c < 0x80) {
      lowered.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
    } else if (c == 0x130) {
      lowered += U"i\u0307";
    } else if (c == 0x3A3) {
      // The context is read from the original points, so the result does not depend on what has
      // been lowered so far.
      lowered.push_back(isFinalSigma(points, i) ? 0x3C2 : 0x3C3);
    } else {
      lowered.push_back(lowerCodePoint(c));
    }
  }
  return captionUtf8(lowered);
}

std::string canonicalizeText(const std::string& text) {
  std::u32string out;
  bool pendingSpace = false;
  for (char32_t c : captionCodePoints(text)) {
    // Punctuation vanishes without leaving a space or clearing a pending one: "don't" becomes
    // "dont", and "a - b" becomes "a b".
    if (isAsciiPunctuation(c)) continue;
    if (isCaptionWhitespace(c)) {
      pendingSpace = true;
      continue;
    }
    // The space is written only once another character follows, which keeps both ends free of
    // spaces.
    if (pendingSpace && !out.empty()) out.push_back(U' ');
    out.push_back(c);
    pendingSpace = false;
  }
  return captionUtf8(out);
}

std::string trimRightWhitespace(const std::string& text) {
  std::u32string points = captionCodePoints(text);
  size_t end = points.size();
  while (end > 0 && isCaptionWhitespace(points[end - 1]))
    --end;
  return captionUtf8(points.substr(0, end));
}

std::vector<SplitPiece> splitSpecialTokens(const std::string& text) {
  std::vector<SplitPiece> pieces;
  size_t pieceStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    int id = 0;
    size_t length = 0;
    // Comparing bytes is enough, since '<' never occurs inside a multi-byte UTF-8 sequence.
    if (text.compare(i, 4, "</s>") == 0) {
      id = 1;
      length = 4;
    } else if (text.compare(i, 5, "<unk>") == 0) {
      id = 2;
      length = 5;
    }
    if (id == 0) {
      ++i;
      continue;
    }
    pieces.push_back({text.substr(pieceStart, i - pieceStart), std::nullopt});
    pieces.push_back({"", id});
    i += length;
    pieceStart = i;
  }
  pieces.push_back({text.substr(pieceStart), std::nullopt});
  // Text and tokens alternate, so the tokens sit at the odd indices and both neighbours exist. "a
  // </s> b" gives "a", the id 1 and "b".
  for (size_t k = 1; k + 1 < pieces.size(); k += 2) {
    pieces[k - 1].text = trimRightWhitespace(pieces[k - 1].text);
    pieces[k + 1].text = trimLeftWhitespace(pieces[k + 1].text);
  }
  std::vector<SplitPiece> kept;
  // Empty text, as between two adjacent tokens, is dropped, while a token stays although its text
  // is empty.
  for (SplitPiece& piece : pieces)
    if (piece.specialId || !piece.text.empty()) kept.push_back(std::move(piece));
  return kept;
}

}  // namespace ombrel
