#include "features/clip/index/clip_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ombrel::clip {
namespace {

// Partial sums of at most this many products fit an int32: 256 × 127 × 32767 < 2^31.
constexpr size_t kSumRun = 256;
// Below this many rows one thread scores faster than starting others.
constexpr size_t kRowsPerThread = 16'384;

struct Kept {
  uint32_t row;
  double score;
};

int64_t rowDot(const int8_t* row, const int16_t* q, size_t dims) {
  int64_t acc = 0;
  size_t start = 0;
  // Whole runs of fixed length, which the compiler turns into wide multiply-adds.
  for (; start + kSumRun <= dims; start += kSumRun) {
    int32_t part = 0;
    for (size_t j = 0; j < kSumRun; ++j)
      part += int32_t(row[start + j]) * int32_t(q[start + j]);
    acc += part;
  }
  int32_t rest = 0;
  for (; start < dims; ++start)
    rest += int32_t(row[start]) * int32_t(q[start]);
  return acc + rest;
}

void scoreRows(const int8_t* vectors, const float* scales, size_t dims, const int16_t* q, double qs,
               size_t from, size_t to, double minDot, std::vector<Kept>& kept) {
  for (size_t r = from; r < to; ++r) {
    double score = double(rowDot(vectors + r * dims, q, dims)) * double(scales[r]) * qs;
    if (score >= minDot) kept.push_back({uint32_t(r), score});
  }
}

}  // namespace

void ClipMatrix::add(const std::vector<std::string>& ids, std::span<const int8_t> block,
                     std::span<const float> scales) {
  if (block.size() != ids.size() * dims_ || scales.size() != ids.size())
    throw std::invalid_argument("block does not match ids");
  if (ids.empty()) return;
  grow(rows_ + ids.size());
  std::memcpy(vectors_.get() + rows_ * dims_, block.data(), block.size());
  std::memcpy(scales_.get() + rows_, scales.data(), scales.size() * sizeof(float));
  for (const auto& id : ids) {
    idChars_ += id;
    idEnds_.push_back(uint32_t(idChars_.size()));
  }
  rows_ += ids.size();
}

void ClipMatrix::grow(size_t needed) {
  if (needed <= capacity_) return;
  size_t next = std::max({capacity_ + capacity_ / 4, capacity_ + 1024, needed});
  auto vectors = std::make_unique_for_overwrite<int8_t[]>(next * dims_);
  auto scales = std::make_unique_for_overwrite<float[]>(next);
  if (rows_) {
    std::memcpy(vectors.get(), vectors_.get(), rows_ * dims_);
    std::memcpy(scales.get(), scales_.get(), rows_ * sizeof(float));
  }
  vectors_ = std::move(vectors);
  scales_ = std::move(scales);
  capacity_ = next;
}

void ClipMatrix::clear(size_t rows) {
  // Rows beyond the ones in use are never read: the room is reserved, not written.
  vectors_ = std::make_unique_for_overwrite<int8_t[]>(rows * dims_);
  scales_ = std::make_unique_for_overwrite<float[]>(rows);
  capacity_ = rows;
  rows_ = 0;
  idChars_.clear();
  idEnds_.clear();
  idEnds_.reserve(rows);
}

std::string_view ClipMatrix::idAt(size_t row) const {
  size_t start = row == 0 ? 0 : idEnds_[row - 1];
  return std::string_view(idChars_).substr(start, idEnds_[row] - start);
}

size_t ClipMatrix::heldBytes() const {
  return capacity_ * (dims_ + sizeof(float)) + idChars_.capacity() + idEnds_.capacity() * sizeof(uint32_t);
}

ClipTop ClipMatrix::top(std::span<const float> query, size_t count, double minDot, unsigned threads) const {
  if (query.size() != dims_) throw std::invalid_argument("query length");
  double largest = 0;
  for (float value : query)
    if (std::isfinite(value)) largest = std::max(largest, std::fabs(double(value)));
  ClipTop out;
  if (largest == 0 || rows_ == 0) return out;
  double qs = largest / 32767;
  std::vector<int16_t> q(dims_);
  for (size_t j = 0; j < dims_; ++j)
    q[j] = std::isfinite(query[j]) ? int16_t(std::round(double(query[j]) / qs)) : 0;

  size_t parts = std::clamp<size_t>(rows_ / kRowsPerThread, 1, std::max(1u, threads));
  std::vector<std::vector<Kept>> found(parts);
  size_t step = (rows_ + parts - 1) / parts;
  auto run = [&](size_t part) {
    size_t from = part * step;
    scoreRows(vectors_.get(), scales_.get(), dims_, q.data(), qs, from, std::min(rows_, from + step), minDot,
              found[part]);
  };
  if (parts == 1) {
    run(0);
  } else {
    std::vector<std::jthread> helpers;
    for (size_t part = 1; part < parts; ++part)
      helpers.emplace_back(run, part);
    run(0);
  }
  std::vector<Kept> kept = std::move(found[0]);
  for (size_t part = 1; part < parts; ++part)
    kept.insert(kept.end(), found[part].begin(), found[part].end());

  auto better = [](const Kept& a, const Kept& b) { return a.score > b.score; };
  size_t take = std::min(count, kept.size());
  std::partial_sort(kept.begin(), kept.begin() + take, kept.end(), better);
  out.dots.reserve(take);
  out.ids.reserve(take);
  for (size_t i = 0; i < take; ++i) {
    out.dots.push_back(float(kept[i].score));
    out.ids.emplace_back(idAt(kept[i].row));
  }
  return out;
}

}  // namespace ombrel::clip
