/*
 * Groups map points into clusters for zooms 16 down to 0. Positions live on a world square whose x
 * wraps around at 1. build projects the points, bucket-sorts them into a leaf level, then derives
 * each coarser level from the one before, so the zooms must be processed from fine to coarse. A
 * zoom at which nothing merges reuses the finer level. The levels link to each other by raw
 * pointers while owned_ keeps them alive, and pointsOf follows those links back down to point
 * numbers.
 */
#include "features/map/clusters/cluster_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ombrel {
namespace {

// Rounds down rather than towards zero, so -0.1 wraps to 0.9. A tiny negative input can still
// round to exactly 1, which is why the cell and bucket functions cap their result.
double fractionOf(double x) {
  return x - std::floor(x);
}

// One open-addressing table of cell keys for a whole build: each key heads a chain of the clusters added
// under it, most recent first.
class ClusterScratch {
 public:
  explicit ClusterScratch(size_t points) : next_(points, -1) {
    // The size stays a power of two so that mask_ can replace a modulo, and at least twice the
    // point count so that a probe always meets a free slot. 100 points give 256 slots.
    size_t size = 16;
    while (size < 2 * points)
      size *= 2;
    keys_.assign(size, -1);
    heads_.assign(size, -1);
    mask_ = size - 1;
  }

  // Resetting the keys is enough: heads_ is read only under a matching key, and add rewrites next_
  // for each cluster it links.
  void clear() { std::fill(keys_.begin(), keys_.end(), -1); }

  void add(int64_t key, int32_t cluster) {
    size_t slot = slotOf(key);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      next_[static_cast<size_t>(cluster)] = -1;
    } else {
      next_[static_cast<size_t>(cluster)] = heads_[slot];
    }
    heads_[slot] = cluster;
  }

  int32_t head(int64_t key) const {
    size_t slot = slotOf(key);
    return keys_[slot] == key ? heads_[slot] : -1;
  }
  int32_t next(int32_t cluster) const { return next_[static_cast<size_t>(cluster)]; }

 private:
  // Linear probing, ending at the key's own slot or the first free one. Since -1 marks a free
  // slot, keys must not be negative.
  size_t slotOf(int64_t key) const {
    uint64_t hashed = (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20;
    size_t slot = static_cast<size_t>(hashed) & mask_;
    while (keys_[slot] != key && keys_[slot] != -1)
      slot = (slot + 1) & mask_;
    return slot;
  }

  std::vector<int64_t> keys_;
  std::vector<int32_t> heads_;
  std::vector<int32_t> next_;
  size_t mask_ = 0;
};

// A counting sort by x bucket; points sharing a bucket keep their input order.
std::unique_ptr<ClusterLevel> clusterLeaves(const std::vector<double>& x, const std::vector<double>& y) {
  auto level = std::make_unique<ClusterLevel>();
  size_t n = x.size();
  level->bucketStarts.assign(kClusterBuckets + 1, 0);
  // Counting one place to the right makes the running sum below yield start positions. Points in
  // buckets 0, 2 and 2 give starts 0, 1, 1, 3, so bucket 2 holds positions 1 and 2.
  for (double v : x)
    ++level->bucketStarts[static_cast<size_t>(clusterBucketOf(v)) + 1];
  for (int b = 0; b < kClusterBuckets; ++b)
    level->bucketStarts[b + 1] += level->bucketStarts[b];
  // A separate cursor per bucket, because bucketStarts itself must survive for query.
  std::vector<int32_t> fill(level->bucketStarts.begin(), level->bucketStarts.end() - 1);
  level->xs.resize(n);
  level->ys.resize(n);
  level->counts.assign(n, 1);
  level->firsts.resize(n);
  for (size_t i = 0; i < n; ++i) {
    auto at = static_cast<size_t>(fill[static_cast<size_t>(clusterBucketOf(x[i]))]++);
    level->xs[at] = x[i];
    level->ys[at] = y[i];
    level->firsts[at] = static_cast<int32_t>(i);
  }
  level->zoom = kClusterMaxZoom;
  return level;
}

// The clusters of zoom z: every cluster of the finer level joins the first seed within 56 pixels.
std::unique_ptr<ClusterLevel> mergeClusters(ClusterLevel& finer, int z, ClusterScratch& scratch) {
  // The radius as a share of the world's width: 56 / 256 = 0.21875 at zoom 0, which gives d = 4.
  // Rounding d down keeps a cell at least as wide as r, so whatever lies within r of a seed is in
  // its own cell or one of the eight around it.
  const double r = 56 / (256 * std::exp2(z));
  const int64_t d = std::max<int64_t>(3, static_cast<int64_t>(std::floor(1 / r)));
  const size_t n = finer.size();
  auto cellOf = [&](double v) {
    return std::min(static_cast<int64_t>(std::floor(v * static_cast<double>(d))), d - 1);
  };

  scratch.clear();
  for (size_t i = 0; i < n; ++i)
    scratch.add(cellOf(finer.ys[i]) * d + cellOf(finer.xs[i]), static_cast<int32_t>(i));

  std::vector<char> taken(n, 0);
  std::vector<int32_t> takenBy(n, -1);
  std::vector<double> newX, newY;
  std::vector<int32_t> newCounts, newFirsts, memberStarts{0}, members;
  // Seeds are taken in storage order, so the outcome depends on that order. Distances are measured
  // from the seed, not from the moving centroid, which keeps members within r of it.
  for (size_t seed = 0; seed < n; ++seed) {
    if (taken[seed]) continue;
    taken[seed] = 1;
    auto created = static_cast<int32_t>(newX.size());
    takenBy[seed] = created;
    members.push_back(static_cast<int32_t>(seed));
    int64_t weight = finer.counts[seed];
    int32_t first = finer.firsts[seed];
    double sumX = 0, sumY = 0;
    const double sx = finer.xs[seed], sy = finer.ys[seed];
    const int64_t row = cellOf(sy), column = cellOf(sx);
    for (int64_t rr = row - 1; rr <= row + 1; ++rr) {
      if (rr < 0 || rr >= d) continue;
      for (int64_t dc = -1; dc <= 1; ++dc) {
        // Columns wrap around the world while rows stop at the edges. Adding d before the second
        // modulo is needed because -1 % d is -1 in C++.
        int64_t cc = ((column + dc) % d + d) % d;
        for (int32_t j = scratch.head(rr * d + cc); j >= 0; j = scratch.next(j)) {
          auto k = static_cast<size_t>(j);
          if (taken[k]) continue;
          double dx = finer.xs[k] - sx;
          // Takes the shorter way around: from a seed at 0.99 to a cluster at 0.01, dx goes from
          // -0.98 to 0.02.
          dx -= std::floor(dx + 0.5);
          double dy = finer.ys[k] - sy;
          if (dx * dx + dy * dy > r * r) continue;
          taken[k] = 1;
          takenBy[k] = created;
          members.push_back(j);
          weight += finer.counts[k];
          first = std::min(first, finer.firsts[k]);
          // Offsets are summed relative to the seed, so the seed adds nothing here but still
          // counts in weight. Averaging plain x values would go wrong across the seam.
          sumX += dx * finer.counts[k];
          sumY += dy * finer.counts[k];
        }
      }
    }
    newX.push_back(fractionOf(sx + sumX / static_cast<double>(weight)));
    newY.push_back(sy + sumY / static_cast<double>(weight));
    newCounts.push_back(static_cast<int32_t>(weight));
    newFirsts.push_back(first);
    memberStarts.push_back(static_cast<int32_t>(members.size()));
  }
  const size_t m = newX.size();
  // Each seed creates one cluster, so equal sizes mean nobody joined another. Returning here
  // leaves finer's links untouched, and build goes on using that level.
  if (m == n) return nullptr;

  auto level = std::make_unique<ClusterLevel>();
  level->bucketStarts.assign(kClusterBuckets + 1, 0);
  for (double v : newX)
    ++level->bucketStarts[static_cast<size_t>(clusterBucketOf(v)) + 1];
  for (int b = 0; b < kClusterBuckets; ++b)
    level->bucketStarts[b + 1] += level->bucketStarts[b];
  std::vector<int32_t> fill(level->bucketStarts.begin(), level->bucketStarts.end() - 1);
  // Centroids may land in other buckets than their seeds, so the clusters are bucket-sorted again.
  // positionOf maps creation order to storage order, and createdAt maps it back.
  std::vector<int32_t> positionOf(m);
  for (size_t c = 0; c < m; ++c)
    positionOf[c] = fill[static_cast<size_t>(clusterBucketOf(newX[c]))]++;
  level->xs.resize(m);
  level->ys.resize(m);
  level->counts.resize(m);
  level->firsts.resize(m);
  std::vector<int32_t> createdAt(m);
  for (size_t c = 0; c < m; ++c) {
    auto at = static_cast<size_t>(positionOf[c]);
    createdAt[at] = static_cast<int32_t>(c);
    level->xs[at] = newX[c];
    level->ys[at] = newY[c];
    level->counts[at] = newCounts[c];
    level->firsts[at] = newFirsts[c];
  }
  level->childStarts.reserve(m + 1);
  level->childStarts.push_back(0);
  level->children.reserve(n);
  // Member lists are copied in storage order, so that childStarts[at] and childStarts[at + 1]
  // enclose the children of the cluster stored at that position.
  for (size_t at = 0; at < m; ++at) {
    auto c = static_cast<size_t>(createdAt[at]);
    level->children.insert(level->children.end(), members.begin() + memberStarts[c],
                           members.begin() + memberStarts[c + 1]);
    level->childStarts.push_back(static_cast<int32_t>(level->children.size()));
  }
  // finer must outlive this level. Growing owned_ moves only the unique_ptrs, so the addresses
  // stay valid.
  level->finer = &finer;
  level->zoom = z;
  finer.coarser = level.get();
  finer.parents.resize(n);
  for (size_t k = 0; k < n; ++k)
    finer.parents[k] = positionOf[static_cast<size_t>(takenBy[k])];
  return level;
}

}  // namespace

// The cap puts x = 1 into the last bucket. Negative input is not raised to 0 here; callers have to
// do that.
int clusterBucketOf(double x) {
  return std::min(static_cast<int>(std::floor(x * kClusterBuckets)), kClusterBuckets - 1);
}

std::optional<MapBounds> mapBoundsOf(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.empty()) return std::nullopt;
  std::vector<char> occupied(kClusterBuckets, 0);
  double minY = ys[0], maxY = ys[0];
  for (size_t i = 0; i < xs.size(); ++i) {
    occupied[static_cast<size_t>(std::max(0, clusterBucketOf(xs[i])))] = 1;
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  int first = static_cast<int>(std::find(occupied.begin(), occupied.end(), 1) - occupied.begin());
  // One lap from the first occupied bucket back to itself, so an empty stretch across the seam is
  // measured whole. Starting longest at -1 lets even a run of 0 count.
  int start = first, longest = -1, run = 0;
  for (int j = 1; j <= kClusterBuckets; ++j) {
    int b = (first + j) % kClusterBuckets;
    if (!occupied[static_cast<size_t>(b)]) {
      ++run;
      continue;
    }
    if (run > longest) {
      longest = run;
      start = b;
    }
    run = 0;
  }
  // Measuring from the bucket after the gap removes the seam: 0.99, 0.995 and 0.01 start at bucket
  // 4055 and become about 0, 0.005 and 0.02.
  double e = static_cast<double>(start) / kClusterBuckets;
  double lo = 1, hi = 0;
  for (double x : xs) {
    double l = fractionOf(x - e);
    lo = std::min(lo, l);
    hi = std::max(hi, l);
  }
  return MapBounds{fractionOf(e + (lo + hi) / 2), (minY + maxY) / 2, hi - lo, maxY - minY};
}

ClusterIndex ClusterIndex::build(std::shared_ptr<const MapPoints> points) {
  ClusterIndex index;
  index.points_ = std::move(points);
  const auto& p = *index.points_;
  std::vector<double> x(p.size()), y(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    x[i] = fractionOf((p.lons[i] + 180) / 360);
    y[i] = mercatorY(p.lats[i]);
  }
  index.bounds_ = mapBoundsOf(x, y);
  index.owned_.push_back(clusterLeaves(x, y));
  x = {};
  y = {};
  // Levels never grow, so one table sized for the points serves all zooms.
  ClusterScratch scratch(p.size());
  ClusterLevel* level = index.owned_.back().get();
  // Zoom 16 is merged too, so levels_[16] is the leaf level only if no points lie within 56 pixels
  // there.
  for (int z = kClusterMaxZoom; z >= 0; --z) {
    if (auto merged = mergeClusters(*level, z, scratch)) {
      index.owned_.push_back(std::move(merged));
      level = index.owned_.back().get();
    }
    index.levels_[static_cast<size_t>(z)] = level;
  }
  return index;
}

std::vector<MapDot> largestClusters(const ClusterLevel& level, size_t limit) {
  std::vector<size_t> order(level.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const size_t taken = std::min(limit, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(taken), order.end(),
                    [&](size_t a, size_t b) {
                      // partial_sort is not stable, so the position decides between equal counts.
                      return level.counts[a] != level.counts[b] ? level.counts[a] > level.counts[b] : a < b;
                    });
  std::vector<MapDot> dots;
  dots.reserve(taken);
  for (size_t i = 0; i < taken; ++i)
    dots.push_back({level.xs[order[i]], level.ys[order[i]]});
  return dots;
}

const ClusterLevel& ClusterIndex::levelFor(double zoom) const {
  // The small addition lets a zoom that fell just short of a whole number, such as 9.9999995,
  // count as 10.
  double z = std::floor(zoom + 0.000001);
  // NaN is caught and the range limited while still a double, since converting an unrepresentable
  // value to int is undefined.
  int at = std::isnan(z) ? 0 : static_cast<int>(std::clamp(z, 0.0, static_cast<double>(kClusterMaxZoom)));
  return *levels_[static_cast<size_t>(at)];
}

std::vector<int32_t> ClusterIndex::pointsOf(const ClusterLevel& level, int32_t cluster) const {
  std::vector<int32_t> out;
  // Depth-first over the members, in order, without recursion.
  std::vector<std::pair<const ClusterLevel*, int32_t>> stack{{&level, cluster}};
  while (!stack.empty()) {
    auto [at, i] = stack.back();
    stack.pop_back();
    if (!at->finer) {
      out.push_back(at->firsts[static_cast<size_t>(i)]);
      continue;
    }
    // Pushed last to first, so the first child is popped next. The result follows the tree and
    // need not be in ascending point order.
    for (int32_t c = at->childStarts[static_cast<size_t>(i) + 1] - 1;
         c >= at->childStarts[static_cast<size_t>(i)]; --c) {
      stack.emplace_back(at->finer, at->children[static_cast<size_t>(c)]);
    }
  }
  return out;
}

}  // namespace ombrel
