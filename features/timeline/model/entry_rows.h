#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

// A list of entries as the repository hands it over: shared, never changed once made.
using EntryList = std::shared_ptr<const std::vector<TimelineEntry>>;

// The rows of a snapshot, read as a const vector reads: one shared list, or pieces of kPiece rows that
// later snapshots share, so replacing a few rows of a million copies one piece and the piece pointers
// instead of every row.
class EntryRows {
 public:
  static constexpr size_t kPiece = 1024;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TimelineEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const TimelineEntry*;
    using reference = const TimelineEntry&;

    const_iterator() = default;
    const_iterator(const EntryRows* rows, size_t at) : rows_(rows), at_(at) {}
    reference operator*() const { return (*rows_)[at_]; }
    pointer operator->() const { return &(*rows_)[at_]; }
    reference operator[](difference_type n) const { return (*rows_)[at_ + size_t(n)]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++at_;
      return was;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      auto was = *this;
      --at_;
      return was;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += size_t(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= size_t(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return difference_type(a.at_) - difference_type(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    const EntryRows* rows_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = TimelineEntry;
  using size_type = size_t;

  EntryRows() = default;
  EntryRows(EntryList whole);  // NOLINT: a shared list reads as rows
  // Gathers rows straight into pieces.
  class Builder {
   public:
    explicit Builder(size_t expected);
    void push_back(const TimelineEntry& entry);
    size_t size() const { return size_; }
    EntryRows finish() &&;

   private:
    std::vector<EntryList> pieces_;
    std::shared_ptr<std::vector<TimelineEntry>> open_;
    size_t size_ = 0;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const TimelineEntry& operator[](size_t i) const {
    return whole_ ? (*whole_)[i] : (*(*pieces_)[i / kPiece])[i % kPiece];
  }
  const TimelineEntry& front() const { return (*this)[0]; }
  const TimelineEntry& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // The same rows with the given ones replaced (row -> entry); the pieces without a replaced row are
  // shared with these rows.
  EntryRows replaced(const std::map<size_t, TimelineEntry>& rows) const;

  // Both read the very same memory, known without comparing rows.
  bool sharesRowsWith(const EntryRows& other) const {
    return size_ == other.size_ &&
           (size_ == 0 || (whole_ ? whole_ == other.whole_ : pieces_ == other.pieces_));
  }
  // The one list holding every row, none for pieced rows.
  const EntryList& whole() const { return whole_; }
  bool operator==(const EntryRows& other) const;
  bool operator==(const std::vector<TimelineEntry>& other) const;

 private:
  EntryList whole_;
  std::shared_ptr<const std::vector<EntryList>> pieces_;
  size_t size_ = 0;
};

}  // namespace ombrel
