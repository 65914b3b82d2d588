#pragma once

// The image-text model's tokenizer: a caption becomes the 64 token ids of the text encoder's input.
// A unigram vocabulary segmented by the highest-scoring path, unknown characters spelled as UTF-8 byte
// pieces, after the character map's normalisation. Read-only once built; one thread at a time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/clip/text/clip_charsmap.h"

namespace ombrel {

class ClipTokenizer {
 public:
  static constexpr size_t kLength = 64;

  // Fails with ClipTokenizerFormatError: "not a SigLIP unigram tokenizer", "no charsmap", or a text
  // naming what else of the file is malformed.
  static ClipTokenizer fromJson(std::string_view json);

  std::array<int64_t, kLength> encode(const std::string& text) const;
  std::vector<int64_t> tokenize(const std::string& text) const;
  std::vector<int64_t> encodePiece(const std::string& text) const;

  const ClipCharsmap& charsmap() const { return charsmap_; }
  size_t maxPieceLength() const { return maxPieceLength_; }
  double minScore() const { return minScore_; }

 private:
  struct Piece {
    int64_t id;
    double score;
  };
  std::unordered_map<std::string, Piece> vocabulary_;
  ClipCharsmap charsmap_;
  size_t maxPieceLength_ = 0;
  double minScore_ = 0;
  size_t unkPrefix_ = 0;
  int64_t underscoreId_ = -1;
};

}  // namespace ombrel
