/*
 * Stores rows of floats padded to whole blocks of 16 and computes dot products four floats at a
 * time. zeros lays out the padded rows, which the constructor or a caller using mutableRow then
 * fills; matchRows runs rowDot over them and keeps the hits. The zero tail adds nothing to a
 * product, so the loops need no remainder step.
 */
#include "features/people/grouping/face_rows.h"

#include <algorithm>
#include <cstring>

#include "features/people/engine/face_errors.h"

namespace ombrel::people {

namespace {

typedef float RowLane __attribute__((vector_size(16)));

inline RowLane loadRowLane(const float* p) {
  // The memcpy lets p have any float alignment, where a direct vector load would need 16 bytes.
  RowLane v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline double rowLaneTotal(RowLane v) {
  return static_cast<double>(v[0]) + static_cast<double>(v[1]) + static_cast<double>(v[2]) +
         static_cast<double>(v[3]);
}

}  // namespace

FaceRows::FaceRows(std::span<const float> flat, int dims) {
  if (dims <= 0) throw FaceInputError("face rows need a positive length");
  if (flat.size() % static_cast<size_t>(dims) != 0)
    throw FaceInputError("face rows of " + std::to_string(dims) + " values cannot hold " +
                         std::to_string(flat.size()));
  *this = zeros(static_cast<int64_t>(flat.size() / static_cast<size_t>(dims)), dims);
  // Copies dims values per row and leaves the padding at zero.
  for (int64_t i = 0; i < rows_; ++i)
    std::copy_n(flat.data() + static_cast<size_t>(i) * static_cast<size_t>(dims), dims, mutableRow(i));
}

FaceRows FaceRows::zeros(int64_t rows, int dims) {
  FaceRows out;
  // Rounds up to blocks of 16 floats, counted in lanes of four: 20 values give 35 / 16 * 4 = 8
  // lanes, or 32 floats. floatsPerRow depends on it, so it is set before data_ is sized.
  out.stride_ = (dims + 15) / 16 * 4;
  out.rows_ = rows;
  out.data_.assign(static_cast<size_t>(rows) * out.floatsPerRow(), 0.0f);
  return out;
}

double rowDot(const float* a, const float* b, int stride) {
  RowLane first = {0, 0, 0, 0}, second = {0, 0, 0, 0};
  // Each turn reads four lanes from both rows, so stride must be a multiple of 4, as zeros makes
  // it.
  for (int lane = 0; lane < stride; lane += 4, a += 16, b += 16) {
    // Products and sums as separate steps: a fused multiply-add would round differently.
    RowLane p0 = loadRowLane(a) * loadRowLane(b);
    RowLane p1 = loadRowLane(a + 4) * loadRowLane(b + 4);
    RowLane p2 = loadRowLane(a + 8) * loadRowLane(b + 8);
    RowLane p3 = loadRowLane(a + 12) * loadRowLane(b + 12);
    first += p0;
    second += p1;
    first += p2;
    second += p3;
  }
  return rowLaneTotal(first + second);
}

// Takes one lane per turn, so lanes need not be a multiple of 4. Its order of additions can round
// differently from rowDot.
double laneDot(const float* a, const float* b, int lanes) {
  RowLane sum = {0, 0, 0, 0};
  for (int lane = 0; lane < lanes; ++lane, a += 4, b += 4) {
    RowLane p = loadRowLane(a) * loadRowLane(b);
    sum += p;
  }
  return rowLaneTotal(sum);
}

void matchRows(const FaceRows& rows, int64_t a, int64_t from, int64_t to, double threshold,
               std::vector<int32_t>& outIds, std::vector<float>& outSims) {
  const float* row = rows.row(a);
  const int stride = rows.stride();
  for (int64_t b = from; b < to; ++b) {
    const double s = rowDot(row, rows.row(b), stride);
    // Tested in double before narrowing, so the stored float can round to just under the
    // threshold.
    if (s >= threshold) {
      outIds.push_back(static_cast<int32_t>(b));
      outSims.push_back(static_cast<float>(s));
    }
  }
}

}  // namespace ombrel::people
