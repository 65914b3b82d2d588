#pragma once

// A caption brought into the form the image-text model's text encoder was trained on: lower-cased with
// the full rules, ASCII punctuation dropped, whitespace collapsed, cut at the tokenizer's special tokens.
// All of it works on code points of UTF-8 text.

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

std::string lowerCaseText(const std::string& text);
char32_t lowerCodePoint(char32_t c);
bool isFinalSigma(const std::u32string& codePoints, size_t index);
bool isCased(char32_t c);
std::string canonicalizeText(const std::string& text);
std::string trimRightWhitespace(const std::string& text);

// A piece of a split text: its text, or a special token's id (1 for "</s>", 2 for "<unk>").
struct SplitPiece {
  std::string text;
  std::optional<int> specialId;
  bool operator==(const SplitPiece&) const = default;
};
std::vector<SplitPiece> splitSpecialTokens(const std::string& text);

// UTF-8 to code points and back; an invalid sequence reads as U+FFFD.
std::u32string captionCodePoints(const std::string& text);
std::string captionUtf8(const std::u32string& codePoints);

}  // namespace ombrel
