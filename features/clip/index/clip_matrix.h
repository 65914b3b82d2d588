#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The stored image vectors in memory and their scoring against a query. Plain C++.
namespace ombrel::clip {

// Best first.
struct ClipTop {
  std::vector<float> dots;
  std::vector<std::string> ids;
};

class ClipMatrix {
 public:
  explicit ClipMatrix(size_t dims) : dims_(dims) {}

  // Appends one row per id: `block` holds the rows' bytes in the ids' order, `scales` their multipliers.
  // std::invalid_argument "block does not match ids" when the sizes differ.
  void add(const std::vector<std::string>& ids, std::span<const int8_t> block, std::span<const float> scales);
  // Empties the matrix and makes room for `rows` rows at once.
  void clear(size_t rows);
  // At most `count` rows whose approximate dot product with `query` reaches `minDot`, best first.
  // std::invalid_argument "query length" unless the query has `dims` values. Large matrices are scored
  // on up to `threads` threads.
  ClipTop top(std::span<const float> query, size_t count, double minDot, unsigned threads = 4) const;

  size_t size() const { return rows_; }
  size_t capacity() const { return capacity_; }
  size_t dims() const { return dims_; }
  std::string_view idAt(size_t row) const;
  // Bytes held for the rows, the scales and the ids.
  size_t heldBytes() const;

 private:
  void grow(size_t needed);

  size_t dims_;
  size_t rows_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<int8_t[]> vectors_;
  std::unique_ptr<float[]> scales_;
  // All ids in one buffer: row r's id ends at idEnds_[r].
  std::string idChars_;
  std::vector<uint32_t> idEnds_;
};

}  // namespace ombrel::clip
