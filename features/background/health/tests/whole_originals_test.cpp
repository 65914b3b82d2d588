/*
 * Checks which originals a health check reads whole under the default HealthBudget: candidates are
 * taken in order while both the file count and the byte total allow.
 */
#include <gtest/gtest.h>

#include "features/background/health/library_health_check.h"

namespace ombrel::background {
namespace {

constexpr int64_t kMiB = 1'048'576;

std::vector<std::string> pickedIds(const std::vector<int64_t>& sizes) {
  std::vector<SampledFile> candidates;
  for (size_t i = 0; i < sizes.size(); ++i) {
    SampledFile file;
    file.id = "f" + std::to_string(i);
    file.originalBytes = sizes[i];
    candidates.push_back(file);
  }
  std::vector<std::string> ids;
  for (const auto& file : pickWholeOriginals(candidates, HealthBudget{}))
    ids.push_back(file.id);
  return ids;
}

TEST(WholeOriginals, StayWithinTwoFilesAndTwentyFourMebibytes) {
  struct Case {
    std::vector<int64_t> sizes;
    std::vector<std::string> picked;
  };
  // Sizes of 15, 12 and 8 MiB pick f0 and f2: 15 + 12 = 27 is over 24, so f1 is passed over, and
  // 15 + 8 = 23 still fits. Exactly 24 is allowed; one byte more is not.
  const Case cases[] = {
      {std::vector<int64_t>(8, 15 * kMiB), {"f0"}},
      {{15 * kMiB, 12 * kMiB, 8 * kMiB}, {"f0", "f2"}},
      {{1, 2, 3}, {"f0", "f1"}},
      {{16 * kMiB, 8 * kMiB}, {"f0", "f1"}},
      {{16 * kMiB, 8 * kMiB + 1, 8 * kMiB}, {"f0", "f2"}},
      {{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pickedIds(c.sizes), c.picked);
}

}  // namespace
}  // namespace ombrel::background
