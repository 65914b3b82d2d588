#pragma once

#include <sodium.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "features/timeline/model/first_page.h"
#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

// What names a list of ids within this process: equal lists give equal digests, and other lists, in
// practice, others. Fed one id at a time, so a list can be named while it is read.
class FileIdDigest {
 public:
  FileIdDigest();
  void add(std::string_view id);
  // 32 hexadecimal digits; once.
  std::string finish();

 private:
  void hashPiece();

  crypto_generichash_state state_;
  std::string piece_;
};

// The ids of a chosen list of files, never changed: either a list of ids of its own, or the ids of the grid
// rows the list was read with. A search's 900,000 results then hold their ids once, in their rows, instead
// of a second copy of every id beside them.
class FileIds {
 public:
  using value_type = std::string;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const_iterator(const FileIds* ids, size_t at) : ids_(ids), at_(at) {}
    reference operator*() const { return (*ids_)[at_]; }
    pointer operator->() const { return &(*ids_)[at_]; }
    reference operator[](difference_type n) const { return (*ids_)[at_ + n]; }
    const_iterator& operator++() { return ++at_, *this; }
    const_iterator operator++(int) { return {ids_, at_++}; }
    const_iterator& operator--() { return --at_, *this; }
    const_iterator operator--(int) { return {ids_, at_--}; }
    const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    const FileIds* ids_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;

  FileIds() = default;
  FileIds(std::vector<std::string> ids) : own_(std::move(ids)) {}
  // The rows' ids, for as long as this list lives; `digest`, when given, is FileIdDigest's of them.
  static FileIds ofRows(std::shared_ptr<const std::vector<TimelineEntry>> rows, std::string digest = {}) {
    FileIds ids;
    ids.rows_ = std::move(rows);
    ids.digest_ = std::move(digest);
    return ids;
  }

  size_t size() const { return rows_ ? rows_->size() : own_.size(); }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_t at) const { return rows_ ? (*rows_)[at].id : own_[at]; }
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  std::vector<std::string> toVector() const { return std::vector<std::string>(begin(), end()); }
  // The ids' digest: the one they were read with, or worked out here.
  std::string digest() const;

  // Whether the two hold the same ids: by their digests when both were read with one, which names the
  // ids as the scope's key does, else id by id.
  bool sameIdsAs(const FileIds& other) const {
    if (!digest_.empty() && !other.digest_.empty()) return size() == other.size() && digest_ == other.digest_;
    return *this == other;
  }

  friend bool operator==(const FileIds& a, const FileIds& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const FileIds& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<std::string> own_;
  std::shared_ptr<const std::vector<TimelineEntry>> rows_;
  std::string digest_;
};

// A chosen list of files, shared and never changed: a search's 900,000 results are held once by the search,
// its grid's scope and the stream that reads them.
using FileIdList = std::shared_ptr<const FileIds>;

inline FileIdList fileIdList(std::vector<std::string> ids) {
  return std::make_shared<const FileIds>(std::move(ids));
}

// The ids of a first page, marked as one.
inline FileIdList firstPageOf(FileIds ids) {
  return FileIdList(new FileIds(std::move(ids)), FirstPageRows{});
}
inline FileIdList firstPageOf(std::vector<std::string> ids) {
  return firstPageOf(FileIds(std::move(ids)));
}

inline bool isFirstPage(const FileIdList& ids) {
  return ids && std::get_deleter<FirstPageRows>(ids) != nullptr;
}

}  // namespace ombrel
