#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of running text that names stores, each name led by its colour dot: "Kept in ● A and ● B".
namespace ombrel::stores {

struct SentenceStore {
  std::string name;
  int colour = 0;
};

struct SentenceSpan {
  enum class Kind { text, dot };
  Kind kind = Kind::text;
  std::string text;     // text spans
  int colour = 0;       // dot spans
  double diameter = 0;  // dot spans: the dot, then a gap of half of it
  bool operator==(const SentenceSpan&) const = default;
};

// The dot's diameter for a font size; 14 when the style sets none.
double dotDiameter(std::optional<double> fontSize);

std::vector<SentenceSpan> sentenceSpans(const std::vector<SentenceStore>& stores, const std::string& lead,
                                        const std::optional<std::string>& tail,
                                        std::optional<double> fontSize);

// Text for a rich-text line: every character that markup would read is written as an entity.
std::string escapeRichText(std::string_view text);

// The spans as one rich text whose dots are inline images of `provider` ("image://<provider>/<colour>"),
// middle-aligned. Store names are synced text: they are escaped and can add no markup.
std::string sentenceRichText(const std::vector<SentenceSpan>& spans, std::string_view provider = "storedot");

}  // namespace ombrel::stores
