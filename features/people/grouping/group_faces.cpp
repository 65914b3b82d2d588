/*
 * Groups a whole batch of faces by similarity. groupFaces marks the eligible faces, findNeighbours
 * lists the closest eligible partners of each, and clusterFaces turns those links into candidate
 * pairs that GroupMerger joins as long as the average similarity of two groups is high enough.
 * attachLeftovers then tries to place the faces still at 0 by comparing them with the grouped
 * ones. Faces are named by their index in the input throughout, and each result is 0 for no group,
 * a positive number for an unlabelled group, or the complement of the label for a labelled one.
 */
#include "features/people/grouping/group_faces.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "features/people/engine/face_errors.h"
#include "features/people/grouping/face_rows.h"
#include "features/people/grouping/group_scores.h"

namespace ombrel::people {

namespace {

using PairKey = uint64_t;
// The low 31 bits of a key, and also the largest batch size checkGroupInput accepts, so two face
// indices fit in one 64-bit key.
constexpr uint64_t kPairMask = (uint64_t{1} << 31) - 1;

// Puts the smaller index in the high bits, so (5, 2) and (2, 5) both give 2 * 2^31 + 5 =
// 4294967301. Sorting keys therefore orders pairs by lower index, then by higher, and brings
// duplicates together.
PairKey pairKeyOf(int64_t a, int64_t b) {
  const auto lo = static_cast<uint64_t>(std::min(a, b)), hi = static_cast<uint64_t>(std::max(a, b));
  return (lo << 31) | hi;
}

// A labelled face takes part whatever its quality; an unlabelled one needs minQuality. Reads
// labels and qualities by index, so checkGroupInput has to run first.
std::vector<uint8_t> eligibleFaces(const FaceGroupInput& input) {
  std::vector<uint8_t> eligible(static_cast<size_t>(input.count()));
  for (size_t i = 0; i < eligible.size(); ++i)
    eligible[i] = input.labels[i] != -1 || input.qualities[i] >= FaceGroupParams::minQuality;
  return eligible;
}

// Offers (b, s) to a full-or-not list of k slots sorted by descending similarity; equal similarities keep
// the earlier entry first.
void offerNeighbour(FaceNeighbours& n, std::vector<int32_t>& filled, int64_t a, int32_t b, float s) {
  const size_t k = static_cast<size_t>(n.k);
  int32_t* ids = &n.ids[static_cast<size_t>(a) * k];
  float* sims = &n.sims[static_cast<size_t>(a) * k];
  size_t at;
  if (static_cast<size_t>(filled[static_cast<size_t>(a)]) < k) {
    at = static_cast<size_t>(filled[static_cast<size_t>(a)]++);
  } else {
    // A full list gives up its last entry only to a strictly better one. With k = 2 and 0.9, 0.7
    // held, an offer of 0.8 replaces 0.7, while another 0.7 is turned away.
    if (!(s > sims[k - 1])) return;
    at = k - 1;
  }
  // Moves weaker entries one slot down until the new one fits; the strict comparison stops behind
  // equal ones.
  while (at > 0 && sims[at - 1] < s) {
    ids[at] = ids[at - 1];
    sims[at] = sims[at - 1];
    --at;
  }
  ids[at] = b;
  sims[at] = s;
}

// The union-find state of one batch: groups as roots with the sum of their members' vectors.
class GroupMerger {
 public:
  // Starts with each face as its own root. Ineligible faces keep size 0 and a zero sum, so they
  // must stay out of score, which divides by the sizes. Sums are padded to whole lanes for
  // laneDot: 10 values take 3 lanes, or 12 floats.
  GroupMerger(const FaceGroupInput& input, const std::vector<uint8_t>& eligible)
      : input_(input),
        n_(input.count()),
        lanes_((input.dims + 3) / 4),
        parent_(static_cast<size_t>(n_)),
        sum_(static_cast<size_t>(n_) * static_cast<size_t>(lanes_) * 4, 0.0f),
        size_(static_cast<size_t>(n_), 0),
        label_(static_cast<size_t>(n_), -1),
        files_(static_cast<size_t>(n_)),
        best_(static_cast<size_t>(n_), -1),
        bestScore_(static_cast<size_t>(n_), 0.0f) {
    for (int64_t i = 0; i < n_; ++i) {
      parent_[static_cast<size_t>(i)] = static_cast<int32_t>(i);
      if (!eligible[static_cast<size_t>(i)]) continue;
      size_[static_cast<size_t>(i)] = 1;
      std::copy_n(&input.vectors[static_cast<size_t>(i) * static_cast<size_t>(input.dims)], input.dims,
                  sumOf(i));
    }
  }

  // Walks up to the root, then walks the same path again and points each face on it straight at
  // the root, which shortens later lookups.
  int64_t find(int64_t i) {
    int64_t root = i;
    while (parent_[static_cast<size_t>(root)] != root)
      root = parent_[static_cast<size_t>(root)];
    while (parent_[static_cast<size_t>(i)] != root) {
      const int64_t next = parent_[static_cast<size_t>(i)];
      parent_[static_cast<size_t>(i)] = static_cast<int32_t>(root);
      i = next;
    }
    return root;
  }

  // b's group joins root a; a keeps its label.
  void absorb(int64_t a, int64_t b) {
    // Both arguments must be distinct roots. From here on b's sum and size are stale, and its
    // faces reach the group through find.
    float* to = sumOf(a);
    const float* from = sumOf(b);
    for (int64_t v = 0; v < int64_t{lanes_} * 4; ++v)
      to[v] += from[v];
    size_[static_cast<size_t>(a)] += size_[static_cast<size_t>(b)];
    parent_[static_cast<size_t>(b)] = static_cast<int32_t>(a);
    auto& setA = filesOf(a);
    auto& setB = filesOf(b);
    // Swapping the owning pointers keeps the larger set and inserts the smaller one into it,
    // whichever side it came from.
    if (setB->size() > setA->size()) std::swap(setA, setB);
    setA->insert(setB->begin(), setB->end());
    // Frees the set of the absorbed root. Asking filesOf for b again would build a fresh set with
    // just b's own file, so conflict must be given roots.
    setB.reset();
  }

  // The dot product of two sums equals the sum over all cross pairs of members, so dividing by
  // both sizes gives the average similarity between the groups without visiting the pairs. Sizes 2
  // and 3 with a sum product of 4.2 give 4.2 / 6 = 0.7.
  double score(int64_t a, int64_t b) {
    return laneDot(sumOf(a), sumOf(b), lanes_) /
           (static_cast<double>(size_[static_cast<size_t>(a)]) * size_[static_cast<size_t>(b)]);
  }

  bool conflict(int64_t a, int64_t b) {
    // run gathers each label into one group beforehand, so two labelled roots carry different
    // labels and must stay apart.
    if (label_[static_cast<size_t>(a)] != -1 && label_[static_cast<size_t>(b)] != -1) return true;
    const auto* small = filesOf(a).get();
    const auto* large = filesOf(b).get();
    // Groups with a file in common may not merge. Iterating the smaller set and probing the larger
    // keeps the check short.
    if (small->size() > large->size()) std::swap(small, large);
    return std::any_of(small->begin(), small->end(), [&](int32_t f) { return large->count(f) != 0; });
  }

  // Merges reciprocal best pairs until a pass merges none; returns how many merged in all.
  int64_t mergeAll(std::vector<PairKey>& candidates, const GroupRest& rest) {
    int64_t total = 0;
    std::vector<PairKey> kept;
    auto& touched = touched_;
    while (!candidates.empty()) {
      // Sorting puts repeated pairs next to each other for the check below and makes the order of
      // offers independent of how the candidates were collected.
      std::sort(candidates.begin(), candidates.end());
      // Only the faces offered a partner last time hold one.
      for (int64_t t : touched)
        best_[static_cast<size_t>(t)] = -1;
      // best_ and this list outlive a call, since the last pass of one mergeAll leaves partners
      // behind that the next one has to clear.
      touched.clear();
      kept.clear();
      for (size_t c = 0; c < candidates.size(); ++c) {
        const PairKey key = candidates[c];
        if (c > 0 && key == candidates[c - 1]) continue;
        const auto a = static_cast<int64_t>(key >> 31), b = static_cast<int64_t>(key & kPairMask);
        const double s = score(a, b);
        // Pairs dropped here or by the conflict check are not kept for later passes of this call;
        // run looks for fresh pairs among the group means afterwards.
        if (s < FaceGroupParams::mergeSimilarity) continue;
        if (conflict(a, b)) continue;
        kept.push_back(key);
        // The pair is offered to both sides, because a merge needs each group to be the other's
        // best.
        offerBest(a, b, s, touched);
        offerBest(b, a, s, touched);
      }
      std::sort(touched.begin(), touched.end());
      int64_t merges = 0;
      for (int64_t i : touched) {
        const int64_t p = best_[static_cast<size_t>(i)];
        // A group has one best partner, so reciprocal pairs never overlap and each group merges at
        // most once in a pass. That keeps the scores of the other pairs valid while merging. p > i
        // handles each pair once: if 3 and 8 choose each other, the merge happens at i = 3.
        if (p > i && best_[static_cast<size_t>(p)] == i) {
          // conflict has ruled out two labels, so at most one side has one. The labelled side must
          // stay root, because absorb does not carry b's label over; otherwise the lower index
          // stays.
          if (label_[static_cast<size_t>(p)] == -1)
            absorb(i, p);
          else
            absorb(p, i);
          ++merges;
        }
      }
      // Without a merge the scores would be the same next time. Each pass that goes on has reduced
      // the number of groups, so the loop ends.
      if (merges == 0) break;
      total += merges;
      candidates.clear();
      for (PairKey key : kept) {
        const int64_t a = find(static_cast<int64_t>(key >> 31)),
                      b = find(static_cast<int64_t>(key & kPairMask));
        // Renames both ends to their current roots and drops pairs that now lie inside one group.
        // Several old pairs can become the same key; the next sort brings them together.
        if (a != b) candidates.push_back(pairKeyOf(a, b));
      }
      rest();
    }
    return total;
  }

  // Joins faces with equal labels first, then merges along the neighbour links, then repeatedly
  // compares the means of the resulting groups to find merges that the links did not offer.
  // Returns one value per face, with 0 for the ineligible ones.
  std::vector<int32_t> run(const FaceNeighbours& neighbours, const std::vector<uint8_t>& eligible,
                           const GroupRest& rest) {
    // Faces of one person stay together whatever they show.
    std::unordered_map<int32_t, int64_t> firstOfLabel;
    for (int64_t i = 0; i < n_; ++i) {
      const int32_t label = input_.labels[static_cast<size_t>(i)];
      if (label == -1) continue;
      // The first face with a label becomes the root and holds it; later ones are still single
      // faces here, so they can be absorbed directly. No similarity or file check applies to them.
      auto [it, inserted] = firstOfLabel.try_emplace(label, i);
      if (inserted)
        label_[static_cast<size_t>(i)] = label;
      else
        absorb(it->second, i);
    }
    std::vector<PairKey> candidates;
    const size_t k = static_cast<size_t>(neighbours.k);
    for (int64_t j = 0; j < n_; ++j) {
      if (!eligible[static_cast<size_t>(j)]) continue;
      for (size_t slot = 0; slot < k; ++slot) {
        const int32_t other = neighbours.ids[static_cast<size_t>(j) * k + slot];
        const float s = neighbours.sims[static_cast<size_t>(j) * k + slot];
        // Lists are filled from the front in descending similarity, so the first empty or too weak
        // slot ends the list.
        if (other < 0 || s < FaceGroupParams::linkSimilarity) break;
        if (!eligible[static_cast<size_t>(other)]) continue;
        // Labelled faces may already share a group, so the link is recorded between roots. The
        // same pair can come from both faces' lists; mergeAll skips the repeat.
        const int64_t a = find(j), b = find(other);
        if (a != b) candidates.push_back(pairKeyOf(a, b));
      }
    }
    std::vector<int32_t> ids;
    std::vector<float> sims;
    for (int repetition = 0;; ++repetition) {
      const int64_t merged = mergeAll(candidates, rest);
      // The first round goes on even without merges, since labelled groups may still match by
      // their means. Later this test is needed to end the loop: a pair found through rounded means
      // can score just below the limit in mergeAll, and would otherwise be offered again forever.
      if (repetition > 0 && merged == 0) break;
      std::vector<int64_t> groups;
      for (int64_t i = 0; i < n_; ++i)
        if (parent_[static_cast<size_t>(i)] == i && size_[static_cast<size_t>(i)] >= 2) groups.push_back(i);
      // An empty batch may come with dims of 0, hence the minimum of 1.
      FaceRows means = FaceRows::zeros(static_cast<int64_t>(groups.size()), std::max(1, input_.dims));
      for (size_t g = 0; g < groups.size(); ++g) {
        // The dot product of two means is the average that score computes, apart from rounding, so
        // matchRows can apply mergeSimilarity to them directly. Groups of one face are not
        // included.
        const double inverse = 1.0 / size_[static_cast<size_t>(groups[g])];
        const float* from = sumOf(groups[g]);
        float* to = means.mutableRow(static_cast<int64_t>(g));
        for (int v = 0; v < input_.dims; ++v)
          to[v] = static_cast<float>(from[v] * inverse);
      }
      candidates.clear();
      for (size_t i = 0; i < groups.size(); ++i) {
        ids.clear();
        sims.clear();
        // Starting at i + 1 visits each pair of groups once.
        matchRows(means, static_cast<int64_t>(i), static_cast<int64_t>(i) + 1,
                  static_cast<int64_t>(groups.size()), FaceGroupParams::mergeSimilarity, ids, sims);
        for (int32_t j : ids)
          if (!conflict(groups[i], groups[static_cast<size_t>(j)]))
            candidates.push_back(pairKeyOf(groups[i], groups[static_cast<size_t>(j)]));
        if (i % 256 == 255) rest();
      }
      if (candidates.empty()) break;
    }
    std::vector<int32_t> result(static_cast<size_t>(n_), 0);
    std::unordered_map<int64_t, int32_t> numbers;
    for (int64_t i = 0; i < n_; ++i) {
      if (!eligible[static_cast<size_t>(i)]) continue;
      const int64_t r = find(i);
      const int32_t label = label_[static_cast<size_t>(r)];
      if (label != -1) {
        // The complement keeps label 0 apart from the 0 that means no group: label 0 becomes -1
        // and label 3 becomes -4.
        result[static_cast<size_t>(i)] = ~label;
      } else {
        // Numbers follow the first face seen of each group, from 1. The size is read before the
        // insertion, so the first group gets 0 + 1.
        auto [it, inserted] = numbers.try_emplace(r, static_cast<int32_t>(numbers.size() + 1));
        result[static_cast<size_t>(i)] = it->second;
      }
    }
    return result;
  }

 private:
  float* sumOf(int64_t i) { return &sum_[static_cast<size_t>(i) * static_cast<size_t>(lanes_) * 4]; }

  // Builds the set on first use from the root's own file, so faces that are never compared cost no
  // allocation. absorb calls this for both sides, so a merged root already has its full set.
  std::unique_ptr<std::unordered_set<int32_t>>& filesOf(int64_t r) {
    auto& set = files_[static_cast<size_t>(r)];
    if (!set)
      set = std::make_unique<std::unordered_set<int32_t>>(
          std::initializer_list<int32_t>{input_.files[static_cast<size_t>(r)]});
    return set;
  }

  // On equal scores the lower index wins, so ties do not depend on the order of offers. bestScore_
  // needs no reset between passes, because it is ignored while best is -1.
  void offerBest(int64_t x, int64_t y, double s, std::vector<int64_t>& touched) {
    int64_t& best = best_[static_cast<size_t>(x)];
    float& stored = bestScore_[static_cast<size_t>(x)];
    // The stored score is a float: an equal score met later compares against its rounded copy.
    const double held = stored;
    if (best == -1 || s > held || (s == held && y < best)) {
      if (best == -1) touched.push_back(x);
      best = y;
      stored = static_cast<float>(s);
    }
  }

  const FaceGroupInput& input_;
  int64_t n_;
  int lanes_;
  std::vector<int32_t> parent_;
  std::vector<float> sum_;
  std::vector<int32_t> size_;
  std::vector<int32_t> label_;
  std::vector<std::unique_ptr<std::unordered_set<int32_t>>> files_;
  std::vector<int64_t> best_;
  std::vector<float> bestScore_;
  std::vector<int64_t> touched_;
};

}  // namespace

// Runs before code that indexes the input arrays by face. An empty batch passes whatever dims
// says, so callers must handle it before relying on a positive length.
void checkGroupInput(const FaceGroupInput& input) {
  const auto n = static_cast<size_t>(input.count());
  if (input.files.size() != n || input.labels.size() != n)
    throw FaceInputError("face grouping needs one quality, file and label per face");
  if (n > kPairMask) throw FaceInputError("face grouping takes fewer than 2^31 faces");
  if (n == 0) return;
  if (input.dims <= 0) throw FaceInputError("face grouping needs vectors of a positive length");
  if (input.vectors.size() != n * static_cast<size_t>(input.dims))
    throw FaceInputError("face grouping needs one vector of " + std::to_string(input.dims) +
                         " values per face");
}

FaceNeighbours findNeighbours(const FaceGroupInput& input, const GroupRest& rest,
                              const std::vector<uint8_t>& eligible) {
  checkGroupInput(input);
  const auto n = static_cast<size_t>(input.count());
  if (eligible.size() != n) throw FaceInputError("face grouping needs one eligibility byte per face");
  FaceNeighbours out;
  const auto k = static_cast<size_t>(out.k);
  out.ids.assign(n * k, -1);
  out.sims.assign(n * k, 0.0f);
  std::vector<int32_t> filled(n, 0);
  std::vector<int32_t> order;
  // Packs the eligible faces into consecutive rows; order maps a row back to its face index and
  // stays ascending.
  for (size_t i = 0; i < n; ++i)
    if (eligible[i]) order.push_back(static_cast<int32_t>(i));
  if (order.empty()) return out;
  FaceRows rows = FaceRows::zeros(static_cast<int64_t>(order.size()), input.dims);
  for (size_t p = 0; p < order.size(); ++p)
    std::copy_n(&input.vectors[static_cast<size_t>(order[p]) * static_cast<size_t>(input.dims)], input.dims,
                rows.mutableRow(static_cast<int64_t>(p)));
  std::vector<int32_t> ids;
  std::vector<float> sims;
  const auto e = static_cast<int64_t>(order.size());
  for (int64_t p = 0; p < e; ++p) {
    ids.clear();
    sims.clear();
    // Compares each pair once, from its earlier row, and offers it to both faces below. A face
    // thus meets its partners in ascending index, so among equal similarities the lower index
    // comes first.
    matchRows(rows, p, p + 1, e, FaceGroupParams::linkSimilarity, ids, sims);
    const int32_t a = order[static_cast<size_t>(p)];
    for (size_t h = 0; h < ids.size(); ++h) {
      const int32_t b = order[static_cast<size_t>(ids[h])];
      // Faces of one file are never linked, and skipping them here keeps them from using up the k
      // slots.
      if (input.files[static_cast<size_t>(a)] == input.files[static_cast<size_t>(b)]) continue;
      offerNeighbour(out, filled, a, b, sims[h]);
      offerNeighbour(out, filled, b, a, sims[h]);
    }
    if (p % 256 == 255) rest();
  }
  return out;
}

std::vector<int32_t> clusterFaces(const FaceGroupInput& input, const FaceNeighbours& neighbours,
                                  const GroupRest& rest) {
  checkGroupInput(input);
  const auto n = static_cast<size_t>(input.count());
  if (neighbours.k <= 0 || neighbours.ids.size() != n * static_cast<size_t>(neighbours.k) ||
      neighbours.sims.size() != neighbours.ids.size())
    throw FaceInputError("face neighbours do not match the faces");
  // The ids are later used as indices, so each must name a face or be -1 for an empty slot.
  for (int32_t id : neighbours.ids)
    if (id < -1 || id >= static_cast<int64_t>(n))
      throw FaceInputError("a face neighbour is not one of the faces");
  auto eligible = eligibleFaces(input);
  GroupMerger merger(input, eligible);
  auto result = merger.run(neighbours, eligible, rest);
  attachLeftovers(input, result, rest);
  return result;
}

// Compares each face whose result is 0 with all grouped faces and overwrites that 0 with the group
// picked for it. Faces already grouped keep their result.
void attachLeftovers(const FaceGroupInput& input, std::vector<int32_t>& result, const GroupRest& rest) {
  checkGroupInput(input);
  if (result.size() != static_cast<size_t>(input.count()))
    throw FaceInputError("face grouping needs one result per face");
  std::vector<int32_t> leftovers, grouped;
  for (size_t i = 0; i < result.size(); ++i)
    (result[i] == 0 ? leftovers : grouped).push_back(static_cast<int32_t>(i));
  if (leftovers.empty()) return;
  std::unordered_map<int64_t, int64_t> counts;
  std::unordered_map<int64_t, std::unordered_set<int32_t>> fileSets;
  for (int32_t face : grouped) {
    ++counts[result[static_cast<size_t>(face)]];
    fileSets[result[static_cast<size_t>(face)]].insert(input.files[static_cast<size_t>(face)]);
  }
  // Grouped faces fill rows 0 to k - 1 and leftovers follow, so leftover i is row k + i. Scanning
  // just [0, k) means leftovers give no evidence for one another; with no grouped faces the range
  // is empty.
  FaceRows rows = FaceRows::zeros(static_cast<int64_t>(grouped.size() + leftovers.size()), input.dims);
  auto copyRow = [&](int32_t face, size_t at) {
    std::copy_n(&input.vectors[static_cast<size_t>(face) * static_cast<size_t>(input.dims)], input.dims,
                rows.mutableRow(static_cast<int64_t>(at)));
  };
  for (size_t j = 0; j < grouped.size(); ++j)
    copyRow(grouped[j], j);
  for (size_t i = 0; i < leftovers.size(); ++i)
    copyRow(leftovers[i], grouped.size() + i);
  std::vector<int32_t> answers(leftovers.size(), 0);
  GroupScores scores;
  std::vector<int32_t> ids;
  std::vector<float> sims;
  const auto k = static_cast<int64_t>(grouped.size());
  for (size_t i = 0; i < leftovers.size(); ++i) {
    scores.clear();
    ids.clear();
    sims.clear();
    matchRows(rows, k + static_cast<int64_t>(i), 0, k, FaceGroupParams::evidenceSimilarity, ids, sims);
    for (size_t h = 0; h < ids.size(); ++h)
      scores.add(result[static_cast<size_t>(grouped[static_cast<size_t>(ids[h])])], sims[h]);
    const int32_t file = input.files[static_cast<size_t>(leftovers[i])];
    // Groups that already hold a face from the same file are excluded, and the member count is
    // checked against weakMinMembers, as for a weak face in FaceClusterer.
    answers[i] = static_cast<int32_t>(scores.pick([&](int64_t g) { return fileSets[g].count(file) != 0; },
                                                  FaceGroupParams::weakMinMembers,
                                                  [&](int64_t g) { return counts[g]; }));
    if (i % 256 == 255) rest();
  }
  for (size_t i = 0; i < leftovers.size(); ++i)
    result[static_cast<size_t>(leftovers[i])] = answers[i];
}

std::vector<int32_t> groupFaces(const FaceGroupInput& input, const GroupRest& rest) {
  checkGroupInput(input);
  auto eligible = eligibleFaces(input);
  auto neighbours = findNeighbours(input, rest, eligible);
  return clusterFaces(input, neighbours, rest);
}

}  // namespace ombrel::people
