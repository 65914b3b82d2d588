#include "features/clip/index/clip_matrix.h"

#include <gtest/gtest.h>

#include <future>

#include "features/clip/index/clip_index_worker.h"
#include "features/clip/index/clip_match.h"

namespace ombrel::clip::matrix_test {
namespace {

constexpr size_t kDims = 768;

std::vector<std::string> idsFrom(size_t from, size_t n) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < n; ++i)
    ids.push_back("f" + std::to_string(from + i));
  return ids;
}

// A unit query along the first axis; a row of byte b there scores b × scale.
std::vector<float> axisQuery() {
  std::vector<float> q(kDims, 0.0f);
  q[0] = 1.0f;
  return q;
}

void addAxisRows(ClipMatrix& matrix, const std::vector<std::string>& ids, const std::vector<int8_t>& first,
                 const std::vector<float>& scales) {
  std::vector<int8_t> block(ids.size() * kDims, 0);
  for (size_t i = 0; i < ids.size(); ++i)
    block[i * kDims] = first[i];
  matrix.add(ids, block, scales);
}

TEST(ClipMatrix, GrowsByAQuarterAtLeast1024RowsAndAtLeastWhatIsNeeded) {
  ClipMatrix matrix(kDims);
  matrix.add(idsFrom(0, 10), std::vector<int8_t>(10 * kDims), std::vector<float>(10, 0.1f));
  EXPECT_EQ(matrix.capacity(), 1024u);
  ClipMatrix big(kDims);
  big.clear(8000);
  big.add(idsFrom(0, 8000), std::vector<int8_t>(8000 * kDims), std::vector<float>(8000, 0.1f));
  EXPECT_EQ(big.capacity(), 8000u);
  big.add(idsFrom(8000, 10), std::vector<int8_t>(10 * kDims), std::vector<float>(10, 0.1f));
  EXPECT_EQ(big.capacity(), 10000u);
  EXPECT_EQ(big.size(), 8010u);
  EXPECT_EQ(big.idAt(8009), "f8009");
  ClipMatrix leap(kDims);
  leap.add(idsFrom(0, 3000), std::vector<int8_t>(3000 * kDims), std::vector<float>(3000, 0.1f));
  EXPECT_EQ(leap.capacity(), 3000u);
}

TEST(ClipMatrix, BlocksAndQueriesOfTheWrongSizeAreRefused) {
  ClipMatrix matrix(kDims);
  EXPECT_THROW(matrix.add(idsFrom(0, 2), std::vector<int8_t>(kDims), std::vector<float>(2)),
               std::invalid_argument);
  EXPECT_THROW(matrix.add(idsFrom(0, 2), std::vector<int8_t>(2 * kDims), std::vector<float>(1)),
               std::invalid_argument);
  EXPECT_EQ(matrix.size(), 0u);
  EXPECT_THROW(matrix.top(std::vector<float>(767), 10, 0), std::invalid_argument);
}

TEST(ClipMatrix, KeepsRowsAtTheThresholdBestFirst) {
  ClipMatrix matrix(kDims);
  // Scores 0.0514 and 0.0513 along the axis: the first reaches a probability of 0.001, the second not.
  addAxisRows(matrix, {"kept", "dropped", "best", "negative"}, {100, 100, 127, -127},
              {0.000514f, 0.000513f, 0.5f / 127, 0.5f / 127});
  double minDot = clipMinDot();
  EXPECT_NEAR(minDot, 0.0513564, 1e-6);
  EXPECT_GT(clipMatch(0.0514), 0.001);
  EXPECT_LT(clipMatch(0.0513), 0.001);
  auto top = matrix.top(axisQuery(), 1200, minDot);
  EXPECT_EQ(top.ids, (std::vector<std::string>{"best", "kept"}));
  EXPECT_NEAR(top.dots[0], 0.5, 1e-4);
  EXPECT_NEAR(top.dots[1], 0.0514, 1e-5);
  EXPECT_TRUE(matrix.top(std::vector<float>(kDims, 0.0f), 1200, -10).ids.empty());
  EXPECT_EQ(matrix.top(axisQuery(), 1, -10).ids, (std::vector<std::string>{"best"}));
}

TEST(ClipMatrix, ScoresEqualTheIntegerSumsOnEveryThreadSplit) {
  // Rows and a query of mixed signs at full range: the int32 runs, widened, must equal a 64-bit sum.
  size_t n = 40'000;
  ClipMatrix matrix(kDims);
  std::vector<int8_t> block(n * kDims);
  uint32_t seed = 7;
  for (auto& b : block) {
    seed = seed * 1664525u + 1013904223u;
    b = int8_t(int(seed >> 24) % 255 - 127);
  }
  block[5 * kDims] = 127;
  std::vector<float> scales(n, 0.01f);
  matrix.add(idsFrom(0, n), block, scales);
  std::vector<float> query(kDims);
  for (size_t j = 0; j < kDims; ++j)
    query[j] = (j % 3 == 0 ? -1.0f : 1.0f) * float(j % 17) / 16.0f;
  auto one = matrix.top(query, 50, -1e9, 1);
  auto four = matrix.top(query, 50, -1e9, 4);
  EXPECT_EQ(one.dots, four.dots);
  // The best row's score against the sum taken by hand.
  double qs = 1.0 / 32767;
  size_t best = std::stoul(one.ids[0].substr(1));
  int64_t acc = 0;
  for (size_t j = 0; j < kDims; ++j)
    acc += int64_t(block[best * kDims + j]) * int64_t(std::lround(query[j] / qs));
  EXPECT_EQ(one.dots[0], float(double(acc) * double(0.01f) * qs));
}

TEST(ClipIndexWorker, AnswersInOrderAndFailsWhatCloseCutsShort) {
  ClipIndexWorker worker(kDims);
  std::promise<std::exception_ptr> cleared, added, bad;
  std::promise<ClipTop> found;
  worker.clear(4, [&](std::exception_ptr e) { cleared.set_value(e); });
  std::vector<int8_t> block(2 * kDims, 0);
  block[0] = 10;
  block[kDims] = 20;
  worker.add({"a", "b"}, block, {0.01f, 0.01f}, [&](std::exception_ptr e) { added.set_value(e); });
  worker.add({"c"}, std::vector<int8_t>(3), {0.1f}, [&](std::exception_ptr e) { bad.set_value(e); });
  worker.top(axisQuery(), 10, 0.0, [&](ClipTop top, std::exception_ptr) { found.set_value(std::move(top)); });
  EXPECT_FALSE(cleared.get_future().get());
  EXPECT_FALSE(added.get_future().get());
  try {
    std::rethrow_exception(bad.get_future().get());
  } catch (const ClipIndexError& e) {
    EXPECT_STREQ(e.what(), "clip index: invalid_argument");
  }
  EXPECT_EQ(found.get_future().get().ids, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(worker.rows(), 2u);

  worker.close();
  std::promise<std::exception_ptr> late;
  worker.clear(1, [&](std::exception_ptr e) { late.set_value(e); });
  try {
    std::rethrow_exception(late.get_future().get());
  } catch (const ClipIndexError& e) {
    EXPECT_STREQ(e.what(), "clip index closed");
  }
  worker.join();
}

}  // namespace
}  // namespace ombrel::clip::matrix_test
