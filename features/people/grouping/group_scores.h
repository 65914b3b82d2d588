#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace ombrel::people {

// The constants of both groupings; fixed values, not settings.
struct FaceGroupParams {
  static constexpr double minQuality = 0.5;
  static constexpr double linkSimilarity = 0.45;
  static constexpr int neighbours = 10;
  static constexpr double mergeSimilarity = 0.5;
  static constexpr double attachScore = 0.5;
  static constexpr double attachMargin = 0.05;
  static constexpr int weakMinMembers = 2;
  static constexpr int topScores = 3;
  // A similarity counts as evidence for a group only from here.
  static constexpr double evidenceSimilarity = 0.25;
};

// The up to three best similarities a face has with each group, groups kept in the order first seen;
// picks the group a face clearly belongs to.
class GroupScores {
 public:
  void add(int64_t group, double similarity);
  // The group with the best mean of its top similarities (divided by min(3, its size)), or 0 when that
  // is below 0.5 or leads the second best by less than 0.05.
  int64_t pick(const std::function<bool(int64_t)>& exclude, int64_t minCount,
               const std::function<int64_t(int64_t)>& countOf) const;
  void clear();

 private:
  struct Top {
    int64_t group;
    std::array<double, FaceGroupParams::topScores> values;
    int count;
  };
  std::vector<Top> top_;
  std::unordered_map<int64_t, size_t> index_;
};

}  // namespace ombrel::people
