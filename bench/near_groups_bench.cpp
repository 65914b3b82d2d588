// Near-duplicate grouping of a whole library against the one step it cannot skip, in the same run: sorting
// the same inputs best file first with compareNearBest. Then, at 20,000 inputs, the same groups as a
// brute-force all-pairs star grouping, and how much faster. Sizes: the first plain number argument (or
// OMBREL_BENCH_FILES) is the number of inputs, 1,000,000 by default: 50,000 groups of four near copies,
// the rest single photos, 5 % of all with flat grids.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "features/duplicates/match/near_groups.h"
#include "features/duplicates/prints/near_print.h"

using namespace ombrel;
using duplicates::NearInput;

namespace {

// Inputs depend on the seed alone within one build, so a run can be repeated with the same
// library. Groups are made first, then singles up to the count.
std::vector<NearInput> syntheticInputs(int count, int groups, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<NearInput> inputs;
  inputs.reserve(static_cast<size_t>(count));
  // Each call draws from the shared generator, so adding or moving a draw changes every input
  // after it. Grey levels fall between 30 and 219, a spread far above the deviation of 6.0 that
  // bruteForceGroups asks for.
  auto base = [&](int n) {
    NearInput input;
    input.id = "file-" + std::to_string(n);
    input.dhash = static_cast<int64_t>(random());
    input.gray.resize(256);
    for (auto& level : input.gray)
      level = static_cast<uint8_t>(30 + random() % 190);
    input.width = 4000;
    input.height = 3000;
    input.sizeBytes = 3'000'000 + static_cast<int64_t>(random() % 1000);
    input.captureMs = 1'500'000'000'000 + static_cast<int64_t>(random() % 300'000'000'000);
    input.captureSource = "exif";
    input.fileName = "IMG_" + std::to_string(n) + ".JPG";
    input.kind = "image";
    return input;
  };
  int n = 0;
  // The second condition stops before a group that would not fit whole, so the count is never
  // exceeded.
  for (int g = 0; g < groups && n + 4 <= count; ++g) {
    NearInput original = base(n++);
    inputs.push_back(original);
    for (int copy = 1; copy < 4; ++copy) {
      NearInput near = original;
      near.id = "file-" + std::to_string(n++);
      // The copies are 3200, 2400 and 1600 px wide, and their sizes are a half, a third and a
      // quarter of the original's, so the original is the largest of its group.
      near.width = 4000 - copy * 800;
      near.height = near.width * 3 / 4;
      near.sizeBytes /= copy + 1;
      // One flipped bit puts a copy at distance 1 from its original and at most 2 from another
      // copy.
      near.dhash ^= int64_t{1} << (random() % 64);
      // One cell takes the level of a randomly drawn cell plus 3. The highest result is 222, so
      // the byte cannot wrap.
      near.gray[random() % 256] = static_cast<uint8_t>(near.gray[random() % 256] + 3);
      near.fileName = "IMG_" + std::to_string(n) + " copy.jpg";
      inputs.push_back(std::move(near));
    }
  }
  while (n < count)
    inputs.push_back(base(n++));
  // 5 % flat: never grouped.
  for (size_t i = 0; i < inputs.size(); i += 20)
    std::fill(inputs[i].gray.begin(), inputs[i].gray.end(), uint8_t{128});
  // Shuffling comes last because the flattening above goes by position. Positions 0, 20, 40 and so
  // on are originals while they lie among the groups, so every fifth group loses its original and
  // can only be found through its three copies.
  std::shuffle(inputs.begin(), inputs.end(), random);
  return inputs;
}

// Every kept input against every later one: the rule without its index.
std::vector<duplicates::NearGroup> bruteForceGroups(const std::vector<NearInput>& inputs) {
  // These point into inputs, which must stay unchanged while they are used.
  std::vector<const NearInput*> kept;
  for (const auto& input : inputs)
    if (duplicates::greyStdDev(input.gray) >= 6.0) kept.push_back(&input);
  // Best first, so the file that opens a group is the best one in it and ends up at its front.
  std::sort(kept.begin(), kept.end(),
            [](const NearInput* a, const NearInput* b) { return duplicates::compareNearBest(*a, *b) < 0; });
  std::vector<bool> taken(kept.size());
  std::vector<duplicates::NearGroup> groups;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (taken[i]) continue;
    duplicates::NearGroup group;
    group.files.push_back(*kept[i]);
    for (size_t d = i + 1; d < kept.size(); ++d) {
      // Files are compared with the group's first file only, never with its other members. If A is
      // near B and B is near C, but A is not near C, then C stays out of A's group and may open
      // its own later.
      if (taken[d] || !duplicates::nearInputDistance(*kept[i], *kept[d])) continue;
      taken[d] = true;
      group.files.push_back(*kept[d]);
    }
    // A file with no near copy forms no group.
    if (group.files.size() > 1) {
      group.set = duplicates::nearSetOf(group.files);
      groups.push_back(std::move(group));
    }
  }
  // Newest first by the best file's capture time, with a missing time counted as 0 and so placed
  // last. Equal times keep the best-first order, since the sort is stable.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    return a.files.front().captureMs.value_or(0) > b.files.front().captureMs.value_or(0);
  });
  return groups;
}

// The order is kept, so comparing two key lists also compares the order of the groups.
std::vector<std::string> keysOf(const std::vector<duplicates::NearGroup>& groups) {
  std::vector<std::string> keys;
  for (const auto& group : groups)
    keys.push_back(group.key());
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = bench::benchFiles(argc, argv, 1'000'000);
  // One group for every 20 inputs, four files each: a fifth of the library is in groups.
  const int groups = count / 20;

  std::vector<NearInput> inputs = syntheticInputs(count, groups, 24);
  // What the inputs hold: the records, their grids and their texts beyond the short-string buffer.
  double inputsBytes = static_cast<double>(inputs.capacity() * sizeof(NearInput));
  for (const auto& input : inputs) {
    inputsBytes += static_cast<double>(input.gray.capacity());
    // The optional texts can be dereferenced because syntheticInputs fills them all. A text of up
    // to 15 characters is taken to sit inside the string object; a longer one adds its buffer and
    // the closing null. IMG_7.JPG adds nothing, IMG_200000 copy.jpg does.
    for (const auto* text : {&input.id, &*input.fileName, &*input.captureSource, &*input.kind})
      if (text->capacity() > 15) inputsBytes += static_cast<double>(text->capacity() + 1);
  }
  const double inputsMb = inputsBytes / 1048576.0;

  const double stolenBefore = bench::stolenSeconds();
  size_t grouped = 0;
  // The peak is reset just before the grouping and read before the peer runs, so the peer's
  // pointer array does not count in it.
  bench::resetPeak();
  const double residentBefore = bench::residentMb();
  const bench::Cost ours =
      bench::measure(bench::CpuOf::process, [&] { grouped = duplicates::nearGroupsOf(inputs, {}).size(); });
  const double peakOurs = bench::peakMb() - residentBefore;
  // Building the pointer array is part of the peer's time, and the flat inputs are sorted too.
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    std::vector<const NearInput*> order;
    order.reserve(inputs.size());
    for (const auto& input : inputs)
      order.push_back(&input);
    std::sort(order.begin(), order.end(),
              [](const NearInput* a, const NearInput* b) { return duplicates::compareNearBest(*a, *b) < 0; });
  });
  bench::RatioReport report;
  report.what = "nearGroupsOf over " + bench::groupedCount(count) + " inputs (" +
                bench::groupedCount(groups) + " groups of near copies, 5 % flat)";
  report.ours =
      "nearGroupsOf(inputs, {}) giving " + bench::groupedCount(static_cast<long long>(grouped)) + " groups";
  report.peer = "std::sort of pointers to the same inputs with compareNearBest";
  report.goal = bench::atMost(4);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  char memory[160];
  std::snprintf(
      memory, sizeof memory,
      "grouping added %.1f MB resident at its peak over inputs of %.1f MB: %.2f (goal at most 1.50)",
      peakOurs, inputsMb, inputsMb > 0 ? peakOurs / inputsMb : 0);
  report.notes.push_back(memory);
  bench::printRatio(report);
  // clear keeps the capacity, so shrink_to_fit follows to ask for the memory back before the
  // second comparison.
  inputs.clear();
  inputs.shrink_to_fit();

  // The same groups as brute force, at a size brute force can run.
  std::vector<NearInput> small = syntheticInputs(20'000, 1'000, 7);
  std::vector<std::string> indexed, brute;
  const bench::Cost oursSmall =
      bench::measure(bench::CpuOf::process, [&] { indexed = keysOf(duplicates::nearGroupsOf(small, {})); });
  // With 1,000 of the 20,000 flat, 19,000 are kept, which means up to about 180 million pairs.
  const bench::Cost bruteCost =
      bench::measure(bench::CpuOf::process, [&] { brute = keysOf(bruteForceGroups(small)); });
  bench::RatioReport check;
  check.what = "nearGroupsOf over 20,000 inputs against brute-force all-pairs star grouping";
  check.ours = "nearGroupsOf(inputs, {})";
  check.peer = "every kept input tested against every later one (nearInputDistance)";
  // The ratio is turned round here: brute force over ours, so larger is better and the goal is a
  // lower bound.
  check.ratioOf = bench::RatioOf::peerOverOurs;
  check.goal = bench::atLeast(50);
  check.ways = {{"", oursSmall, bruteCost}};
  check.notes.push_back(std::string("same groups: ") + (indexed == brute ? "yes" : "NO") + " (" +
                        bench::groupedCount(static_cast<long long>(indexed.size())) + " groups)");
  bench::printRatio(check);
  // Only a difference in the groups fails the run; a missed goal is just printed.
  return indexed == brute ? 0 : 1;
}
