#include "features/search/engine/text_hits.h"

#include <algorithm>

namespace ombrel {

TextHits::TextHits(std::initializer_list<int64_t> rowids) : rowids_(rowids) {
  seal();
}

void TextHits::seal() {
  // One term's rows come in ascending order already: only a second term's need the sort.
  if (!std::is_sorted(rowids_.begin(), rowids_.end())) std::sort(rowids_.begin(), rowids_.end());
  rowids_.erase(std::unique(rowids_.begin(), rowids_.end()), rowids_.end());
}

bool TextHits::contains(int64_t rowid) const {
  return std::binary_search(rowids_.begin(), rowids_.end(), rowid);
}

}  // namespace ombrel
