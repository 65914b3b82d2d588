// The people index: a build over 100,000 faces in 2,000 clusters with 300 persons against its floor,
// sorting the same face rows into the index's order (key, then position). Sizes: the first plain number
// argument (or OMBREL_BENCH_FILES) is the number of faces, 100,000 by default.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "features/people/index/people_index.h"

using namespace ombrel;

int main(int argc, char** argv) {
  const int faces = bench::benchFiles(argc, argv, 100'000);
  const int clusters = 2000;
  const int personCount = 300;
  std::mt19937 random(7);
  std::vector<people::FaceListRow> rows;
  rows.reserve(static_cast<size_t>(faces));
  for (int i = 0; i < faces; ++i) {
    people::FaceListRow row;
    row.id = "file" + std::to_string(i / 2) + "/" + std::to_string(i % 2);
    row.fileId = "file" + std::to_string(i / 2);
    row.clusterId = static_cast<int64_t>(random() % clusters) + 1;
    row.quality = static_cast<double>(random() % 1000) / 1000.0;
    rows.push_back(std::move(row));
  }
  std::vector<people::PersonInput> persons;
  people::FaceAssignments assignments;
  for (int p = 0; p < personCount; ++p) {
    people::PersonInput person;
    person.id = "person" + std::to_string(p);
    if (p % 2 == 0) person.name = "Name " + std::to_string(p);
    if (p % 10 == 9) person.mergedInto = "person" + std::to_string(p - 1);
    persons.push_back(person);
  }
  // Every 7th face is assigned, to the person of its cluster, so most clusters are tied by the vote.
  for (int i = 0; i < faces; i += 7)
    assignments[rows[static_cast<size_t>(i)].id] =
        "person" + std::to_string(*rows[static_cast<size_t>(i)].clusterId % personCount);

  const double stolenBefore = bench::stolenSeconds();
  size_t sortedFirst = 0;
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    struct Keyed {
      std::string key;
      size_t at;
      const people::FaceListRow* row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      keyed.push_back({"c:" + std::to_string(*rows[i].clusterId), i, &rows[i]});
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.at < b.at; });
    std::vector<people::FaceListRow> copied;
    copied.reserve(keyed.size());
    for (const auto& k : keyed)
      copied.push_back(*k.row);
    sortedFirst = copied.front().id.size();
  });
  size_t entries = 0;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    entries = people::PeopleIndex::build(rows, assignments, persons).people().size();
  });
  bench::RatioReport report;
  report.what = "PeopleIndex.build of " + bench::groupedCount(faces) + " faces, 2,000 clusters, 300 persons";
  report.ours = "PeopleIndex::build(faces, assignments, persons)";
  report.peer = "std::sort of the same rows by (key text, position), with the rows copied out";
  report.goal = bench::atMost(2.0);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.notes = {std::to_string(entries) + " entries built; floor checksum " + std::to_string(sortedFirst)};
  bench::printRatio(report);
  return 0;
}
