/*
 * Runs the regrouping job on a test database with a made-up grouping function in place of the real
 * one. Each test inserts files, faces and persons, lets the job run, then compares the input the
 * function received and the cluster ids and key values left in the database. Cancel and pause are
 * tried with the job on a second thread, and the check for a due pass is tried against recorded
 * counts.
 */
#include "features/people/index/face_regroup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::people {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// The functions made by `answering` write to `seen` through the fixture, one input for each
// grouping call, so `seen` also tells how often the grouping ran.
struct FaceRegroupTest : ::testing::Test {
  TestIndex index;
  testing::FakeClock clock;
  std::vector<FaceGroupInput> seen;

  void SetUp() override {
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json) VALUES ('A', 'h', '{}'), ('B', 'h', '{}'), "
        "('C', 'h', '{}')");
  }
  void addFace(const std::string& id, const std::string& file, std::optional<int64_t> cluster) {
    // Eight bytes make two four-byte values, which is why the input is expected to have `dims` of
    // 2.
    Bytes vec(8, 0);
    vec[3] = 0x3f;  // 0.5 as the first value
    index.exec(
        "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) VALUES (?, ?, 1, 0, "
        "0, 1, 1, 0.9, ?, ?)",
        {DbValue(id), DbValue(file), DbValue(vec), cluster ? DbValue(*cluster) : DbValue()});
  }
  // The select gives no order, so the rows go into a map sorted by id, and comparisons don't
  // depend on how the database returns them.
  std::map<std::string, std::optional<int64_t>> clusters() {
    std::map<std::string, std::optional<int64_t>> out;
    index->call([&](sync::db::DbContext& context) {
      for (auto& row : context.select("SELECT id, cluster_id FROM faces"))
        out[sync::db::convertText(row["id"])] = sync::db::optionalInteger(row["cluster_id"], "cluster_id");
    });
    return out;
  }
  FaceRegroupJob::Grouping answering(std::vector<int32_t> result) {
    return [this, result](const FaceGroupInput& input, const GroupRest& rest) {
      seen.push_back(input);
      // Calling `rest` once before answering takes the job's own callback through every ordinary
      // run, as a real grouping would.
      rest();
      return result;
    };
  }
};

TEST_F(FaceRegroupTest, NewIdsLieBeyondEveryOldOneWithPersonsNegative) {
  addFace("f1", "A", 5);
  addFace("f2", "B", -9);
  addFace("f3", "C", std::nullopt);
  addFace("f4", "C", std::nullopt);
  // The answers belong to f1 to f4 in id order. The largest old id by size is 9, from -9, so new
  // ids start beyond 10: labels 1 and 2 become 11 and 12, label -1 becomes -11, and 0 means no
  // cluster.
  FaceRegroupJob job(*index, clock, answering({1, 2, -1, 0}));
  job.run();
  EXPECT_EQ(clusters(), (std::map<std::string, std::optional<int64_t>>{
                            {"f1", 11}, {"f2", 12}, {"f3", -11}, {"f4", std::nullopt}}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].dims, 2);
  // f3 and f4 lie in the same file and so share file number 2.
  EXPECT_EQ(seen[0].files, (std::vector<int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(sync::db::getKv(*index, kFaceGroupFacesKey), "4");
  EXPECT_EQ(sync::db::getKv(*index, kFaceGroupVersionKey), "1");
}

TEST_F(FaceRegroupTest, EveryFaceOfAManyStatementWriteGetsItsOwnLabel) {
  // More faces than one statement writes, ending in a short one; ids padded so their order is the answer's.
  const int faces = 837;
  std::vector<int32_t> answer;
  std::map<std::string, std::optional<int64_t>> expected;
  for (int i = 0; i < faces; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "g%04d", i);
    addFace(id, "A", std::nullopt);
    // Labels run -2, -1, 0, 1, 2 and repeat, so neighbours always differ and a write shifted by
    // one face would show.
    const int32_t label = i % 5 - 2;
    answer.push_back(label);
    // With no old ids the offset is just 1: label 2 becomes 3, label -2 becomes -3, and 0 leaves
    // the face without a cluster.
    expected[id] = label > 0   ? std::optional<int64_t>(1 + label)
                   : label < 0 ? std::optional<int64_t>(label - 1)
                               : std::nullopt;
  }
  FaceRegroupJob job(*index, clock, answering(answer));
  job.run();
  EXPECT_EQ(clusters(), expected);
  EXPECT_EQ(sync::db::getKv(*index, kFaceGroupFacesKey), std::to_string(faces));
}

TEST_F(FaceRegroupTest, MergedPersonsShareALabelAndRemovedFacesLeaveTheGrouping) {
  addFace("a1", "A", std::nullopt);
  addFace("b1", "B", std::nullopt);
  addFace("free", "C", 3);
  addFace("voted", "C", 3);
  addFace("x", "A", 3);
  index.exec("INSERT INTO persons (id, merged_into) VALUES ('P', NULL), ('Q', 'P')");
  index.exec(
      "INSERT INTO face_assignments (face_id, person_id) VALUES ('a1', 'Q'), ('b1', 'P'), ('x', NULL)");
  // Four answers for five faces: x is assigned to nobody and must not reach the grouping.
  FaceRegroupJob job(*index, clock, answering({-1, -1, 1, -1}));
  job.run();
  ASSERT_EQ(seen.size(), 1u);
  // In id order a1, b1, free, voted: cluster 3 has no vote (x's row names nobody), so it carries no one.
  EXPECT_EQ(seen[0].labels, (std::vector<int32_t>{0, 0, -1, -1}));
  auto after = clusters();
  // x loses its old cluster 3 although the grouping never saw it.
  EXPECT_EQ(after["x"], std::nullopt);
  // The largest old id is 3, so label -1 becomes -5 and label 1 becomes 5.
  EXPECT_EQ(after["a1"], -5);
  EXPECT_EQ(after["free"], 5);
  // The recorded count includes x, so it is 5 and not the 4 faces that were grouped.
  EXPECT_EQ(sync::db::getKv(*index, kFaceGroupFacesKey), "5");
}

TEST_F(FaceRegroupTest, AClusterTiedByTheVoteCarriesItsPerson) {
  for (int i = 0; i < 3; ++i)
    addFace("c" + std::to_string(i), std::string(1, char('A' + i)), 7);
  index.exec("INSERT INTO persons (id) VALUES ('P')");
  index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('c0', 'P')");
  FaceRegroupJob job(*index, clock, answering({-1, -1, -1}));
  job.run();
  // One vote among three faces is exactly a third, so c1 and c2 carry the label of P as c0 does.
  EXPECT_EQ(seen.at(0).labels, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(FaceRegroupTest, TheVoteCountsEveryShownFaceOfAClusterThatHoldsAGivenFace) {
  index.exec("INSERT INTO files (id, created_hlc, meta_json, hidden) VALUES ('H', 'h', '{}', 1)");
  // 7: one given face of three shown (the hidden file's face is not counted) ties it; 8: one of four does
  // not; 9 holds no given face.
  for (auto [id, file, cluster] : {std::tuple("c0", "A", 7),
                                   {"c1", "B", 7},
                                   {"c2", "C", 7},
                                   {"c3", "H", 7},
                                   {"d0", "A", 8},
                                   {"d1", "A", 8},
                                   {"d2", "B", 8},
                                   {"d3", "C", 8},
                                   {"e0", "A", 9},
                                   {"e1", "B", 9}})
    addFace(id, file, cluster);
  index.exec("INSERT INTO persons (id) VALUES ('P')");
  index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('c0', 'P'), ('d0', 'P')");
  FaceRegroupJob job(*index, clock, answering(std::vector<int32_t>(10, -1)));
  job.run();
  // In id order: c0 to c3 all carry P, even c3 in the hidden file. Had c3 been counted, one of
  // four would have failed and c1 and c2 would read -1. d0 keeps P by its own assignment while d1
  // to d3 get nothing.
  EXPECT_EQ(seen.at(0).labels, (std::vector<int32_t>{0, 0, 0, 0, 0, -1, -1, -1, -1, -1}));
}

TEST_F(FaceRegroupTest, CancelWhileGroupingWritesNothing) {
  addFace("f1", "A", 5);
  // The two promises fix the order: the grouping has started before `cancel` is called, and `rest`
  // is called only after it. The cancellation must therefore come out of `rest`.
  std::promise<void> started, cancelGiven;
  auto given = cancelGiven.get_future().share();
  FaceRegroupJob job(*index, clock, [&](const FaceGroupInput&, const GroupRest& rest) {
    started.set_value();
    given.wait();
    rest();
    return std::vector<int32_t>{1};
  });
  std::exception_ptr failure;
  std::thread runner([&] {
    // An exception that leaves a thread's function ends the process, so it is caught here and
    // looked at after the join.
    try {
      job.run();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  started.get_future().wait();
  job.cancel();
  cancelGiven.set_value();
  runner.join();
  // Checked only after the join, because a failed ASSERT returns at once and destroying an
  // unjoined thread would end the process.
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), FaceRegroupCancelled);
  EXPECT_EQ(clusters()["f1"], 5);
  EXPECT_EQ(sync::db::getKv(*index, kFaceGroupFacesKey), std::nullopt);
}

TEST_F(FaceRegroupTest, APauseBeforeTheWorkerStartsHoldsIt) {
  addFace("f1", "A", 5);
  bool entered = false;
  FaceRegroupJob job(*index, clock, [&](const FaceGroupInput&, const GroupRest&) {
    entered = true;
    return std::vector<int32_t>{1};
  });
  job.pause();
  std::exception_ptr failure;
  std::thread runner([&] {
    try {
      job.run();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The cancel may land before or after `run` begins to wait. Either way it must end the paused
  // run, or the join would never return.
  job.cancel();
  runner.join();
  EXPECT_FALSE(entered);
  EXPECT_TRUE(failure);

  FaceRegroupJob resumed(*index, clock, answering({1}));
  // A pause taken back before the run must leave no trace: this run finishes on the test's own
  // thread, and old id 5 with label 1 gives 7.
  resumed.pause();
  resumed.resume();
  resumed.run();
  EXPECT_EQ(clusters()["f1"], 7);
}

TEST_F(FaceRegroupTest, APassIsDueAfterThirtyPercentMoreOrAThousand) {
  // Replaces all faces with `n` rows made by one recursive statement, which keeps counts above ten
  // thousand quick to set up.
  auto faces = [&](int n) {
    index.exec("DELETE FROM faces");
    index.exec(
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ?) INSERT INTO faces (id, "
        "file_id, version, x, y, w, h, quality, vec) SELECT 'f' || i, 'A', 1, 0, 0, 1, 1, 1, x'00000000' "
        "FROM s",
        {DbValue(int64_t{n})});
  };
  // With nothing recorded yet, a pass is due even without a single face.
  EXPECT_TRUE(isRegroupDue(*index));
  index->putKv(kFaceGroupVersionKey, "1");
  struct Case {
    const char* recorded;
    int now;
    bool due;
  };
  // From 10000 the growth needed is 0.3 × 10000 = 3000, so 13000 is the first due count. From 500
  // it would be 150, so the floor of 1000 applies and 1500 is the first. A recorded count that is
  // not a number must not block a pass.
  for (auto [recorded, now, due] :
       {Case{"10000", 12999, false}, Case{"10000", 13000, true}, Case{"500", 1499, false},
        Case{"500", 1500, true}, Case{"x", 1000, true}}) {
    index->putKv(kFaceGroupFacesKey, recorded);
    faces(now);
    EXPECT_EQ(isRegroupDue(*index), due) << recorded << " " << now;
  }
  index->putKv(kFaceGroupVersionKey, "2");
  EXPECT_TRUE(isRegroupDue(*index));
}

}  // namespace
}  // namespace ombrel::people
