/*
 * Cuts rows into shared pieces and makes changed snapshots out of them. Every piece but the last
 * holds exactly kPiece rows, which indexing relies on: row 2500 is row 452 of piece 2. Published
 * pieces are never written to, so a change goes into a copy.
 */
#include "features/timeline/model/entry_rows.h"

#include <algorithm>

namespace ombrel {

// `size_` reads the member, since the parameter has been moved from by then; a null list gives no
// rows.
EntryRows::EntryRows(EntryList whole) : whole_(std::move(whole)), size_(whole_ ? whole_->size() : 0) {}

EntryRows::Builder::Builder(size_t expected) {
  pieces_.reserve(expected / kPiece + 1);
}

void EntryRows::Builder::push_back(const TimelineEntry& entry) {
  if (!open_) {
    open_ = std::make_shared<std::vector<TimelineEntry>>();
    open_->reserve(kPiece);
  }
  open_->push_back(entry);
  ++size_;
  // The move leaves `open_` null, so the next row starts a new piece.
  if (open_->size() == kPiece) pieces_.push_back(std::move(open_));
}

EntryRows EntryRows::Builder::finish() && {
  // The short last piece; after exactly 2048 rows there is none, and no empty piece is added.
  if (open_) pieces_.push_back(std::move(open_));
  EntryRows rows;
  rows.pieces_ = std::make_shared<const std::vector<EntryList>>(std::move(pieces_));
  rows.size_ = size_;
  return rows;
}

EntryRows EntryRows::replaced(const std::map<size_t, TimelineEntry>& rows) const {
  if (rows.empty()) return *this;
  std::vector<EntryList> pieces;
  if (whole_) {
    // A single list is cut once; the snapshots after it share its pieces.
    Builder builder(size_);
    for (const auto& entry : *whole_)
      builder.push_back(entry);
    pieces = *std::move(builder).finish().pieces_;
  } else if (pieces_) {
    pieces = *pieces_;
  }
  // The map is ordered: the rows of one piece come together and share one copy of it.
  for (auto it = rows.begin(); it != rows.end() && it->first < size_;) {
    const size_t piece = it->first / kPiece;
    // Other snapshots may hold this piece. Replacing rows 5, 1000 and 3000 copies pieces 0 and 2
    // once each and shares piece 1.
    auto copy = std::make_shared<std::vector<TimelineEntry>>(*pieces[piece]);
    for (; it != rows.end() && it->first < size_ && it->first / kPiece == piece; ++it)
      (*copy)[it->first % kPiece] = it->second;
    pieces[piece] = std::move(copy);
  }
  EntryRows out;
  out.pieces_ = std::make_shared<const std::vector<EntryList>>(std::move(pieces));
  out.size_ = size_;
  return out;
}

bool EntryRows::operator==(const EntryRows& other) const {
  return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

bool EntryRows::operator==(const std::vector<TimelineEntry>& other) const {
  return size_ == other.size() && std::equal(begin(), end(), other.begin());
}

}  // namespace ombrel
