/*
 * Turns a caption into a fixed-length row of token ids using a unigram vocabulary read from JSON.
 * fromJson checks the file and fills the character map, the pieces and the figures derived from
 * them. After that encode calls tokenize, which splits and cleans the text, and encodePiece finds
 * the best-scoring segmentation of each part. Those methods are const and depend on everything
 * fromJson has set.
 */
#include "features/clip/text/clip_tokenizer.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core_base/src/base64.h"
#include "features/clip/text/caption_text.h"

namespace ombrel {
namespace {

constexpr int64_t kEndId = 1;
constexpr int64_t kUnknownId = 2;
// A byte's id is 3 plus its value, so bytes take 3 to 258 and ordinary pieces start right after at
// 259.
constexpr int64_t kFirstByteId = 3;
constexpr int64_t kFirstPieceId = 259;

std::string clipReplaceMetaspaces(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x96\x81") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ClipTokenizer ClipTokenizer::fromJson(std::string_view json) {
  nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object())
    throw ClipTokenizerFormatError("the tokenizer is not a JSON object");
  try {
    const nlohmann::json& model = root.at("model");
    if (!model.is_object() || model.value("type", nlohmann::json()) != "Unigram" ||
        model.value("unk_id", nlohmann::json()) != 2)
      throw ClipTokenizerFormatError("not a SigLIP unigram tokenizer");

    std::string charsmapText;
    bool haveCharsmap = false;
    if (root.contains("normalizer") && root["normalizer"].is_object() &&
        root["normalizer"].contains("normalizers")) {
      // There is no break, so the last Precompiled entry wins if there are several.
      for (const nlohmann::json& entry : root["normalizer"]["normalizers"]) {
        if (entry.is_object() && entry.value("type", nlohmann::json()) == "Precompiled") {
          charsmapText = entry.at("precompiled_charsmap").get<std::string>();
          haveCharsmap = true;
        }
      }
    }
    if (!haveCharsmap) throw ClipTokenizerFormatError("no charsmap");
    std::optional<Bytes> charsmapBytes = base64Decode(charsmapText);
    if (!charsmapBytes) throw ClipTokenizerFormatError("the charsmap is not base64");

    ClipTokenizer made;
    made.charsmap_ = ClipCharsmap::parse(
        std::string_view(reinterpret_cast<const char*>(charsmapBytes->data()), charsmapBytes->size()));
    const nlohmann::json& vocab = model.at("vocab");
    if (!vocab.is_array()) throw ClipTokenizerFormatError("the vocabulary is not a list");
    made.minScore_ = std::numeric_limits<double>::infinity();
    for (size_t id = 0; id < vocab.size(); ++id) {
      const nlohmann::json& entry = vocab[id];
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
        throw ClipTokenizerFormatError("vocabulary entry " + std::to_string(id) +
                                       " is not a piece and a score");
      // Lower entries are checked for their form but not stored, so their text can never be
      // matched as a piece.
      if (static_cast<int64_t>(id) < kFirstPieceId) continue;
      std::string piece = entry[0].get<std::string>();
      double score = entry[1].get<double>();
      // Measured in code points because encodePiece extends its candidates by code points, not
      // bytes.
      made.maxPieceLength_ = std::max(made.maxPieceLength_, captionCodePoints(piece).size());
      made.vocabulary_[piece] = {static_cast<int64_t>(id), score};
    }
    for (const auto& [piece, value] : made.vocabulary_)
      made.minScore_ = std::min(made.minScore_, value.score);
    auto underscore = made.vocabulary_.find("\xE2\x96\x81");
    // No id is negative, so -1 never matches when the vocabulary lacks this piece.
    made.underscoreId_ = underscore == made.vocabulary_.end() ? -1 : underscore->second.id;
    // Has to come last, as encodePiece already uses the character map, the pieces, their greatest
    // length and the lowest score.
    made.unkPrefix_ = made.encodePiece("<unk>").size();
    return made;
  } catch (const nlohmann::json::exception& error) {
    throw ClipTokenizerFormatError(std::string("the tokenizer is malformed: ") + error.what());
  }
}

std::array<int64_t, ClipTokenizer::kLength> ClipTokenizer::encode(const std::string& text) const {
  std::vector<int64_t> ids = tokenize(text);
  // A list of kLength ids or more is cut to kLength - 1, so the last slot always holds the end id,
  // which also pads shorter rows.
  size_t n = ids.size() < kLength ? ids.size() : kLength - 1;
  std::array<int64_t, kLength> result;
  result.fill(kEndId);
  std::copy(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n), result.begin());
  return result;
}

std::vector<int64_t> ClipTokenizer::tokenize(const std::string& text) const {
  std::string prepared = "\xE2\x96\x81" + clipReplaceMetaspaces(text);
  std::vector<int64_t> ids;
  for (const SplitPiece& piece : splitSpecialTokens(prepared)) {
    if (piece.specialId) {
      ids.push_back(*piece.specialId);
      continue;
    }
    // normalize puts a metaspace before whatever it is given. The "<unk>" prefix takes it, and its
    // ids are then cut off, so text after a special token gains no extra space.
    std::vector<int64_t> encoded = encodePiece("<unk>" + canonicalizeText(lowerCaseText(piece.text)));
    // Fewer ids than the prefix's: the prefix merged into the text's pieces, so all of them stay.
    size_t skip = encoded.size() < unkPrefix_ ? 0 : unkPrefix_;
    ids.insert(ids.end(), encoded.begin() + static_cast<std::ptrdiff_t>(skip), encoded.end());
  }
  if (ids.size() >= 2 && ids[0] == underscoreId_ && (ids[1] == kEndId || ids[1] == kUnknownId))
    ids.erase(ids.begin());
  return ids;
}

std::vector<int64_t> ClipTokenizer::encodePiece(const std::string& text) const {
  std::u32string points = captionCodePoints(charsmap_.normalize(text));
  size_t n = points.size();
  if (n == 0) return {};
  // The UTF-8 of each code point, so pieces are looked up by their bytes.
  std::vector<std::string> utf8(n);
  for (size_t i = 0; i < n; ++i)
    utf8[i] = captionUtf8(std::u32string(1, points[i]));

  // For each position, best holds the highest score of a path reaching it, start where its last
  // piece begins and idAt that piece's id.
  std::vector<float> best(n + 1, 0.0f);
  std::vector<int64_t> start(n + 1, -1);
  std::vector<int64_t> idAt(n + 1, 0);
  // Ten below the lowest piece score makes an unknown character dearer than any single known
  // piece.
  float unknownScore = static_cast<float>(minScore_ - 10.0);
  for (size_t i = 0; i < n; ++i) {
    float base = best[i];
    // Unreachable positions are never extended: every position is reached by the unknown fallback.
    bool singleFound = false;
    std::string piece;
    for (size_t j = i + 1; j <= std::min(i + maxPieceLength_, n); ++j) {
      piece += utf8[j - 1];
      auto found = vocabulary_.find(piece);
      if (found == vocabulary_.end()) continue;
      if (j == i + 1) singleFound = true;
      float candidate = static_cast<float>(static_cast<float>(found->second.score) + base);
      // The strict comparison keeps the earlier start on a tie, which is the longer piece. With
      // "a" at -2, "b" at -3 and "ab" at -4, the end is first reached with -4, and -5 by way of
      // "a" does not replace it.
      if (start[j] < 0 || candidate > best[j]) {
        best[j] = candidate;
        start[j] = static_cast<int64_t>(i);
        idAt[j] = found->second.id;
      }
    }
    // The fallback is offered only where no piece covers this one character, and it keeps every
    // position reachable.
    if (!singleFound) {
      float candidate = base + unknownScore;
      if (start[i + 1] < 0 || candidate > best[i + 1]) {
        best[i + 1] = candidate;
        start[i + 1] = static_cast<int64_t>(i);
        idAt[i + 1] = kUnknownId;
      }
    }
  }
  struct Segment {
    size_t from, to;
    int64_t id;
  };
  std::vector<Segment> segments;
  // Each start lies before its end, so the walk back reaches 0; the segments come out last to
  // first and are read in reverse below.
  for (size_t end = n; end > 0;) {
    auto from = static_cast<size_t>(start[end]);
    segments.push_back({from, end, idAt[end]});
    end = from;
  }
  std::vector<int64_t> ids;
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    if (segment->id != kUnknownId) {
      ids.push_back(segment->id);
      continue;
    }
    // An unknown character becomes its UTF-8 bytes: é is 0xC3 0xA9 and gives 198 and 172.
    for (size_t k = segment->from; k < segment->to; ++k)
      for (unsigned char byte : utf8[k])
        ids.push_back(kFirstByteId + byte);
  }
  return ids;
}

}  // namespace ombrel
