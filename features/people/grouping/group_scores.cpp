/*
 * Keeps one face's evidence per group and turns it into a single choice. add files similarities
 * under their group, through a map from group id to position in a vector, and pick averages them
 * with sizes and exclusions the caller supplies. The evidence stays until clear, so it has to be
 * emptied before another face is scored.
 */
#include "features/people/grouping/group_scores.h"

#include <algorithm>
#include <limits>

namespace ombrel::people {

void GroupScores::add(int64_t group, double similarity) {
  auto [it, inserted] = index_.try_emplace(group, top_.size());
  if (inserted) top_.push_back({group, {}, 0});
  Top& entry = top_[it->second];
  if (entry.count < FaceGroupParams::topScores) {
    entry.values[static_cast<size_t>(entry.count++)] = similarity;
    return;
  }
  auto smallest = std::min_element(entry.values.begin(), entry.values.end());
  if (similarity > *smallest) *smallest = similarity;
}

int64_t GroupScores::pick(const std::function<bool(int64_t)>& exclude, int64_t minCount,
                          const std::function<int64_t(int64_t)>& countOf) const {
  double best = -std::numeric_limits<double>::infinity(), second = best;
  int64_t bestGroup = 0;
  for (const Top& entry : top_) {
    const int64_t count = countOf(entry.group);
    if (count < minCount) continue;
    if (exclude(entry.group)) continue;
    double sum = 0;
    for (int i = 0; i < entry.count; ++i)
      sum += entry.values[static_cast<size_t>(i)];
    // Dividing by the group's size, not by the number of values held, marks down thin evidence:
    // one similarity of 0.9 with a group of five scores 0.9 / 3 = 0.3.
    const double score = sum / static_cast<double>(std::min<int64_t>(FaceGroupParams::topScores, count));
    if (score > best) {
      second = best;
      best = score;
      bestGroup = entry.group;
    } else if (score > second) {
      second = score;
    }
  }
  // With no group scored, best is still minus infinity and the first test already returns 0.
  if (best < FaceGroupParams::attachScore || best - second < FaceGroupParams::attachMargin) return 0;
  return bestGroup;
}

void GroupScores::clear() {
  top_.clear();
  index_.clear();
}

}  // namespace ombrel::people
