#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ombrel::people {

// Rows of floats padded with zeros to whole blocks of 16, so dot products run over whole lanes.
class FaceRows {
 public:
  // `flat` holds rows of `dims` floats one after the other.
  FaceRows(std::span<const float> flat, int dims);
  FaceRows() = default;

  int stride() const { return stride_; }  // lanes of four floats a row
  int64_t rows() const { return rows_; }
  const float* row(int64_t i) const { return data_.data() + static_cast<size_t>(i) * floatsPerRow(); }
  float* mutableRow(int64_t i) { return data_.data() + static_cast<size_t>(i) * floatsPerRow(); }
  size_t floatsPerRow() const { return static_cast<size_t>(stride_) * 4; }

  // Empty rows of `dims` values, filled in place.
  static FaceRows zeros(int64_t rows, int dims);

 private:
  int stride_ = 0;
  int64_t rows_ = 0;
  std::vector<float> data_;
};

// Appends every b in [from, to) whose dot product with row a is at least `threshold`, ascending, and its
// similarity (as a float) to `outSims`.
void matchRows(const FaceRows& rows, int64_t a, int64_t from, int64_t to, double threshold,
               std::vector<int32_t>& outIds, std::vector<float>& outSims);

// The dot product matchRows uses: per lane in single precision with two lane accumulators, the four
// lane totals added in double precision.
double rowDot(const float* a, const float* b, int stride);

// Dot product of lane-padded vectors of `lanes` lanes: per lane in single precision, the four lane
// totals added in double precision.
double laneDot(const float* a, const float* b, int lanes);

}  // namespace ombrel::people
