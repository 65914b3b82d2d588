/*
 * Builds a sentence of store names in two steps: sentenceSpans lays out text and dots as plain
 * data, and sentenceRichText turns that data into markup. Names stay raw in the spans and are
 * escaped in the second step, so escaping them earlier would show entities to the reader.
 */
#include "features/stores/texts/store_name_sentence.h"

#include <cmath>

#include "core_base/src/decimal_text.h"

namespace ombrel::stores {

// Missing, zero, negative, infinite and NaN sizes all count as 14, which gives a dot of 8.68.
double dotDiameter(std::optional<double> fontSize) {
  double size = fontSize && std::isfinite(*fontSize) && *fontSize > 0 ? *fontSize : 14.0;
  return size * 0.62;
}

std::vector<SentenceSpan> sentenceSpans(const std::vector<SentenceStore>& stores, const std::string& lead,
                                        const std::optional<std::string>& tail,
                                        std::optional<double> fontSize) {
  using Kind = SentenceSpan::Kind;
  double diameter = dotDiameter(fontSize);
  // The lead gets its blank here, but the tail is added as it is and must bring its own.
  std::vector<SentenceSpan> spans{{Kind::text, lead + " ", 0, 0}};
  for (size_t i = 0; i < stores.size(); ++i) {
    // Two stores read "A and B", three read "A, B and C".
    if (i > 0) spans.push_back({Kind::text, i + 1 == stores.size() ? " and " : ", ", 0, 0});
    spans.push_back({Kind::dot, {}, stores[i].colour, diameter});
    spans.push_back({Kind::text, stores[i].name, 0, 0});
  }
  if (tail) spans.push_back({Kind::text, *tail, 0, 0});
  return spans;
}

std::string escapeRichText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass over the source characters, so the ampersand of an entity just written is not
    // escaped again.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string sentenceRichText(const std::vector<SentenceSpan>& spans, std::string_view provider) {
  std::string out;
  for (const auto& span : spans) {
    if (span.kind == SentenceSpan::Kind::text) {
      // Runs of blanks stay as they are: the separators' and the lead's blanks are part of the sentence.
      out += "<span style=\"white-space: pre-wrap\">" + escapeRichText(span.text) + "</span>";
      continue;
    }
    // The image is half a diameter wider than the dot to hold the gap: 8.68 high means 13.02 wide.
    const std::string size = "width=\"" + fixedDecimals(span.diameter * 1.5, 2) + "\" height=\"" +
                             fixedDecimals(span.diameter, 2) + "\"";
    out += "<img src=\"image://" + std::string(provider) + "/" + std::to_string(span.colour) + "\" " + size +
           " align=\"middle\">";
  }
  return out;
}

}  // namespace ombrel::stores
