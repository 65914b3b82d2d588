#pragma once

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/pages_ahead.h"
#include "features/timeline/model/first_page.h"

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

// The ids of a chosen list of files, never changed once shared: their characters one after another in one
// buffer, cut where each ends (or every so many characters, while all are as long), so that a search's
// 900,000 results hold about 36 bytes an id and no allocation of their own, apart from the rows they were
// read with.
class FileIds {
 public:
  using value_type = std::string_view;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const FileIds* ids, size_t at) : ids_(ids), at_(at) {}
    reference operator*() const { return (*ids_)[at_]; }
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
  FileIds(const std::vector<std::string>& ids);

  // Room for `count` ids of `chars` characters in all, before they are added.
  void reserve(size_t count, size_t chars);
  void push_back(std::string_view id);
  // Once the last id is in: FileIdDigest's of the ids, as they were added.
  void setDigest(std::string digest) { digest_ = std::move(digest); }
  // Gives back room far beyond what the ids took.
  void shrinkToFit();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t at) const {
    if (ends_.empty()) return {chars_.data() + at * width_, width_};
    const size_t start = at == 0 ? 0 : ends_[at - 1];
    return {chars_.data() + start, ends_[at] - start};
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  // The first `count` ids, as a list of their own.
  FileIds head(size_t count) const;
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
  std::string chars_;
  // Where each id ends, once the ids are no longer all as long; empty while they are.
  std::vector<size_t> ends_;
  size_t width_ = 0;
  size_t count_ = 0;
  size_t expected_ = 0;  // as many as `reserve` was told of
  std::string digest_;
  // The characters' reserved room, mapped ahead of the ids as they are added; a copy's characters are
  // elsewhere (`aheadOf_` names where they were).
  PagesAhead ahead_;
  const char* aheadOf_ = nullptr;
};

// A chosen list of files, shared and never changed: a search's 900,000 results are held once by the search,
// its grid's scope and the stream that reads them.
using FileIdList = std::shared_ptr<const FileIds>;

inline FileIdList fileIdList(const std::vector<std::string>& ids) {
  return std::make_shared<const FileIds>(ids);
}

// The ids of a first page, marked as one.
inline FileIdList firstPageOf(FileIds ids) {
  return FileIdList(new FileIds(std::move(ids)), FirstPageRows{});
}
inline FileIdList firstPageOf(const std::vector<std::string>& ids) {
  return firstPageOf(FileIds(ids));
}

inline bool isFirstPage(const FileIdList& ids) {
  return ids && std::get_deleter<FirstPageRows>(ids) != nullptr;
}

}  // namespace ombrel
