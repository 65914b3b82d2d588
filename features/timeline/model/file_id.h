#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace ombrel {

// A file's id as a grid row holds it: up to 39 characters (the 36 of the ids this system makes) inside the
// row itself, longer ones on the heap. A list of 900,000 rows then makes no allocation per id, where a
// std::string of 36 characters is past its inline room and makes one each.
class FileId {
 public:
  FileId() noexcept { setInline(0); }
  FileId(std::string_view text) {
    setInline(0);
    assign(text);
  }
  FileId(const std::string& text) : FileId(std::string_view(text)) {}
  FileId(const char* text) : FileId(std::string_view(text)) {}
  FileId(const FileId& other) : FileId(other.view()) {}
  FileId(FileId&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.setInline(0);
  }
  FileId& operator=(const FileId& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  FileId& operator=(FileId&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.setInline(0);
    }
    return *this;
  }
  FileId& operator=(std::string_view text) { return assign(text); }
  FileId& operator=(const std::string& text) { return assign(text); }
  FileId& operator=(const char* text) { return assign(text); }
  ~FileId() { release(); }

  FileId& assign(std::string_view text) {
    // `text` may lie in this id's own block: it is copied before that is given back.
    char* old = isInline() ? nullptr : heapData();
    if (text.size() <= kInline) {
      char copy[kInline];
      if (!text.empty()) std::memcpy(copy, text.data(), text.size());
      delete[] old;
      if (!text.empty()) std::memcpy(bytes_, copy, text.size());
      setInline(text.size());
    } else {
      char* block = new char[text.size() + 1];
      std::memcpy(block, text.data(), text.size());
      block[text.size()] = '\0';
      delete[] old;
      setHeap(block, text.size());
    }
    return *this;
  }

  size_t size() const noexcept {
    return isInline() ? kInline - static_cast<unsigned char>(bytes_[kInline]) : heapSize();
  }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return isInline() ? bytes_ : heapData(); }
  // Always ends with U+0000.
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }

  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  std::string substr(size_t from, size_t count = std::string::npos) const {
    return std::string(view().substr(from, count));
  }

  // Inline ids hold zeros past their text, so two of them are equal when all their bytes are: one compare of
  // 40 bytes where a patch compares a million pairs.
  friend bool operator==(const FileId& a, const FileId& b) noexcept {
    if (a.isInline() && b.isInline()) return std::memcmp(a.bytes_, b.bytes_, sizeof a.bytes_) == 0;
    return a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const FileId& a, const FileId& b) noexcept {
    return a.view() <=> b.view();
  }
  // Against texts, without making an id of them first.
  template <class T>
  requires(!std::same_as<T, FileId> && std::convertible_to<const T&, std::string_view>) friend bool
  operator==(const FileId& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <class T>
  requires(!std::same_as<T, FileId> &&
           std::convertible_to<const T&, std::string_view>) friend std::strong_ordering
  operator<=>(const FileId& a, const T& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const FileId& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(std::string_view a, const FileId& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const char* a, const FileId& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const std::string& a, const FileId& b) {
    return std::string(a).append(b.view());
  }
  friend std::ostream& operator<<(std::ostream& out, const FileId& id) { return out << id.view(); }

 private:
  // The last byte tells the two forms apart: inline, the room left (so a text of 39 characters ends in the
  // zero that the room left of 0 is); on the heap, kHeap.
  static constexpr size_t kInline = 39;
  static constexpr char kHeap = static_cast<char>(0xff);

  bool isInline() const noexcept { return bytes_[kInline] != kHeap; }
  void setInline(size_t size) noexcept {
    std::memset(bytes_ + size, 0, kInline - size);
    bytes_[kInline] = static_cast<char>(kInline - size);
  }
  char* heapData() const noexcept {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  size_t heapSize() const noexcept {
    size_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void setHeap(char* data, size_t size) noexcept {
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof(char*), &size, sizeof size);
    bytes_[kInline] = kHeap;
  }
  void release() noexcept {
    if (!isInline()) delete[] heapData();
  }

  alignas(8) char bytes_[kInline + 1];
};

}  // namespace ombrel

template <>
struct std::hash<ombrel::FileId> {
  size_t operator()(const ombrel::FileId& id) const noexcept {
    return std::hash<std::string_view>()(id.view());
  }
};
