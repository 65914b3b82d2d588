/*
 * Checks how people are built from hand-written rows: merges, the vote, what is dropped, covers,
 * order and the lookups by key and by face. Small helpers make rows and persons,
 * `PeopleIndex::build` or one of the free functions runs on them, and the resulting entries are
 * compared. The last test destroys and moves indexes to show that each one's face lookup depends
 * on its own rows alone.
 */
#include "features/people/index/people_index.h"

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::people {
namespace {

// All faces have the same quality unless a test gives one, so by default the first face of a group
// becomes its cover.
FaceListRow face(const std::string& id, const std::string& file, std::optional<int64_t> cluster,
                 double quality = 0.5) {
  return FaceListRow{id, file, cluster, quality, 0, 0, 1, 1};
}

PersonInput person(const std::string& id, std::optional<std::string> mergedInto = std::nullopt) {
  PersonInput p;
  p.id = id;
  p.mergedInto = std::move(mergedInto);
  return p;
}

// `count` faces of one cluster, each in a file of its own.
std::vector<FaceListRow> clusterFaces(int64_t cluster, int count, const std::string& tag = "f") {
  // `tag` keeps face and file ids apart when a test joins several clusters. With a file for each
  // face, three faces are just enough for an unnamed cluster to be kept.
  std::vector<FaceListRow> out;
  for (int i = 0; i < count; ++i)
    out.push_back(face(tag + std::to_string(i), tag + "file" + std::to_string(i), cluster));
  return out;
}

std::vector<std::string> keysOf(const PeopleIndex& index) {
  std::vector<std::string> keys;
  for (const auto& entry : index.people())
    keys.push_back(entry.key);
  return keys;
}

TEST(PeopleIndex, MergesResolveToTheirRootAndCyclesToTheSmallestId) {
  PersonsById persons;
  // a and b form a cycle, "self" points at itself, c leads through d to an id without a record,
  // and z leads into the cycle of x and y.
  for (const auto& p : {person("b", "a"), person("a", "b"), person("self", "self"), person("c", "d"),
                        person("d", "ghost"), person("z", "y"), person("y", "x"), person("x", "y")})
    persons[p.id] = p;
  struct Case {
    const char* from;
    const char* root;
  };
  for (auto [from, root] : {Case{"a", "a"}, Case{"b", "a"}, Case{"self", "self"}, Case{"c", "ghost"},
                            Case{"unknown", "unknown"}, Case{"z", "x"}, Case{"y", "x"}})
    EXPECT_EQ(rootPersonId(from, persons), root) << from;
}

TEST(PeopleIndex, TheVoteTiesAClusterOnlyAtAThirdOfItsFaces) {
  struct Case {
    int64_t cluster;
    int assigned;
    bool allToPerson;
  };
  // Three votes of ten give 3 × 3 = 9, short of 10; four give 12 and take the whole cluster. The
  // negative cluster needs only one.
  for (auto [cluster, assigned, allToPerson] : {Case{12, 3, false}, Case{12, 4, true}, Case{-11, 1, true}}) {
    auto faces = clusterFaces(cluster, 10);
    FaceAssignments assignments;
    for (int i = 0; i < assigned; ++i)
      assignments[faces[i].id] = "P";
    auto index = PeopleIndex::build(faces, assignments, {person("P")});
    const PersonEntry* p = index.byKey("p:P");
    ASSERT_NE(p, nullptr) << cluster << " " << assigned;
    EXPECT_EQ(p->faces.size(), allToPerson ? 10u : size_t(assigned)) << cluster << " " << assigned;
    const PersonEntry* c = index.byKey("c:" + std::to_string(cluster));
    EXPECT_EQ(c != nullptr, !allToPerson);
    // The faces left over, seven of ten, still span more than three files, so the untied cluster
    // keeps an entry of its own.
    if (c) EXPECT_EQ(c->faces.size(), 10u - assigned);
    // The last face is never assigned in these cases, so its key shows what the vote decided and
    // not a direct assignment.
    EXPECT_EQ(index.keyOfFace(faces[9].id), allToPerson ? "p:P" : "c:" + std::to_string(cluster));
  }
  // A tie goes to the smaller id; votes of a merged person count for its root.
  auto faces = clusterFaces(5, 4);
  // q has two votes; p has one of its own and one through "old". Without the root step q would win
  // by two to one, and with it the tie goes to p.
  FaceAssignments assignments{{"f0", "q"}, {"f1", "q"}, {"f2", "old"}, {"f3", "p"}};
  auto tied =
      clusterPersons(faces, assignments, [](const std::string& id) { return id == "old" ? "p" : id; });
  EXPECT_EQ(tied.at(5), "p");
}

TEST(PeopleIndex, SmallClustersRemovedFacesAndCoversFollowTheirRules) {
  std::vector<FaceListRow> faces{
      face("a1", "A", 1),       face("a2", "B", 1),       face("a3", "B", 1),  // two files
      face("n1", "N", 2, 0.9),                                                 // named, one face
      face("gone", "G", 3),                                                    // removed from every person
      face("t1", "T1", 4, 0.7), face("t2", "T2", 4, 0.7), face("t3", "T3", 4, 0.2)};
  FaceAssignments assignments{{"n1", "N"}, {"gone", std::nullopt}};
  PersonInput named = person("N");
  named.name = "Ann";
  // The chosen cover is not among the person's faces, so the best face is used and `coverChosen`
  // stays false.
  named.coverFaceId = "not-there";
  auto index = PeopleIndex::build(faces, assignments, {named});
  // Cluster 1 has three faces but only two files, so it gets no entry, and its faces have no key
  // either.
  EXPECT_EQ(index.byKey("c:1"), nullptr);
  EXPECT_EQ(index.keyOfFace("a1"), std::nullopt);
  EXPECT_EQ(index.keyOfFace("gone"), std::nullopt);
  const PersonEntry* ann = index.byKey("p:N");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->name, "Ann");
  EXPECT_EQ(ann->cover.id, "n1");
  EXPECT_FALSE(ann->coverChosen);
  const PersonEntry* four = index.byKey("c:4");
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->cover.id, "t1");  // equal quality: the first given
  EXPECT_EQ(four->fileIds, (std::vector<std::string>{"T1", "T2", "T3"}));
  EXPECT_EQ(keysOf(index), (std::vector<std::string>{"p:N", "c:4"}));

  // n1 is the person's only face and was the cover before as well, so only the flag tells that it
  // was chosen.
  named.coverFaceId = "n1";
  EXPECT_TRUE(PeopleIndex::build(faces, assignments, {named}).byKey("p:N")->coverChosen);
}

TEST(PeopleIndex, ATiedClusterAndTheFacesNamedDirectlyMakeOneEntryInTheGivenOrder) {
  // Cluster 5 is tied to A through B's merge; c2 is named for Z, x1 for A outside the cluster, and y is
  // in no cluster and named by nobody.
  std::vector<FaceListRow> faces{face("c0", "F0", 5), face("x1", "X", 7),  face("c1", "F1", 5),
                                 face("c2", "F2", 5), face("c3", "F3", 5), face("y", "Y", std::nullopt),
                                 face("c4", "F4", 5), face("c5", "F5", 5)};
  // Cluster 5 has six faces and B's two votes count for A: 2 × 3 = 6 just reaches the third,
  // against one vote for Z.
  FaceAssignments assignments{{"c0", "B"}, {"c1", "B"}, {"c2", "Z"}, {"x1", "A"}};
  auto index = PeopleIndex::build(faces, assignments, {person("A"), person("B", "A"), person("Z")});
  const PersonEntry* a = index.byKey("p:A");
  ASSERT_NE(a, nullptr);
  std::vector<std::string> ids;
  for (const auto& row : a->faces)
    ids.push_back(row.id);
  // x1 stands second, where its row was given, and not after the cluster's faces. c2 is missing
  // because its own assignment to Z goes before the vote.
  EXPECT_EQ(ids, (std::vector<std::string>{"c0", "x1", "c1", "c3", "c4", "c5"}));
  EXPECT_EQ(a->fileIds, (std::vector<std::string>{"F0", "X", "F1", "F3", "F4", "F5"}));
  EXPECT_EQ(index.keyOfFace("c3"), "p:A");
  EXPECT_EQ(index.keyOfFace("c2"), "p:Z");
  EXPECT_EQ(index.keyOfFace("y"), std::nullopt);
  // Neither person has a name, so A with six files comes before Z with one, and Z is kept with a
  // single file because it is a person.
  EXPECT_EQ(keysOf(index), (std::vector<std::string>{"p:A", "p:Z"}));
}

TEST(PeopleIndex, NamedFirstThenMoreFilesThenKeyText) {
  std::vector<FaceListRow> faces;
  for (auto part : {clusterFaces(9, 3, "n"), clusterFaces(10, 3, "t"), clusterFaces(20, 4, "w"),
                    clusterFaces(30, 3, "e"), clusterFaces(40, 3, "s")})
    faces.insert(faces.end(), part.begin(), part.end());
  FaceAssignments assignments;
  for (int i = 0; i < 3; ++i) {
    assignments["e" + std::to_string(i)] = "E";  // named ""
    assignments["s" + std::to_string(i)] = "S";  // named "Sam"
  }
  PersonInput emptyName = person("E");
  emptyName.name = "";
  PersonInput sam = person("S");
  sam.name = "Sam";
  auto index = PeopleIndex::build(faces, assignments, {emptyName, sam});
  // Sam leads as the only real name, then cluster 20 with four files. The rest have three files
  // each and follow by key text: "c:10" before "c:9", and "p:E" last, since an empty name gives no
  // precedence.
  EXPECT_EQ(keysOf(index), (std::vector<std::string>{"p:S", "c:20", "c:10", "c:9", "p:E"}));
  EXPECT_TRUE(PeopleIndex::empty().people().empty());
}

TEST(PeopleIndex, RowsTakenOrCopiedBuildTheSameAndEveryCopyFindsFacesOnItsOwn) {
  std::vector<FaceListRow> faces;
  for (auto part :
       {clusterFaces(1, 4, "a"), clusterFaces(2, 3, "b"), clusterFaces(3, 2, "c"), clusterFaces(4, 2, "d")})
    faces.insert(faces.end(), part.begin(), part.end());
  // Long ids, so that a row kept by reference to freed text shows under the address checker.
  const std::string longId(40, 'x');
  // This face shares a file with b0, so cluster 2 has four faces in three files, and its higher
  // quality makes it the cover.
  faces.push_back(face(longId, "bfile0", 2, 0.9));
  faces.push_back(face("u", "ufile", std::nullopt));
  // a3 is removed, which leaves cluster 1 with just the three files it needs. c0 is one of two
  // faces, enough to bring c1 to P, and u reaches P without any cluster.
  FaceAssignments assignments{{"c0", "P"}, {"u", "P"}, {"a3", std::nullopt}};
  const std::vector<PersonInput> persons{person("P")};

  // Held by pointer so that the source can be destroyed before its copies are asked.
  auto copied = std::make_unique<PeopleIndex>(PeopleIndex::build(faces, assignments, persons));
  // A temporary copy picks the overload that moves the rows out, while `faces` itself stays whole.
  PeopleIndex taken = PeopleIndex::build(std::vector<FaceListRow>(faces), assignments, persons);
  ASSERT_EQ(keysOf(taken), keysOf(*copied));
  for (const auto& entry : copied->people()) {
    const PersonEntry* same = taken.byKey(entry.key);
    ASSERT_NE(same, nullptr) << entry.key;
    EXPECT_EQ(same->faces, entry.faces) << entry.key;
    EXPECT_EQ(same->fileIds, entry.fileIds) << entry.key;
    EXPECT_EQ(same->cover, entry.cover) << entry.key;
  }

  struct Case {
    std::string faceId;
    std::optional<std::string> key;
  };
  // d0 has no key because cluster 4 spans only two files; "gone" is no face at all.
  const std::vector<Case> cases{{"a0", "c:1"},   {"a3", std::nullopt}, {"b2", "c:2"},
                                {longId, "c:2"}, {"c0", "p:P"},        {"c1", "p:P"},
                                {"u", "p:P"},    {"d0", std::nullopt}, {"gone", std::nullopt}};
  auto expectFaces = [&](const PeopleIndex& index, const char* which) {
    for (const auto& [faceId, key] : cases)
      EXPECT_EQ(index.keyOfFace(faceId), key) << which << " " << faceId;
  };
  expectFaces(taken, "taken");
  PeopleIndex copy(*copied);
  PeopleIndex assigned;
  assigned = *copied;
  // From here on, a copy whose lookup still pointed into the source's rows would read freed
  // memory.
  copied.reset();
  expectFaces(copy, "copy");
  expectFaces(assigned, "assigned");
  PeopleIndex moved(std::move(copy));
  expectFaces(moved, "moved");
  // Moves onto an index that already holds entries, so the old rows and lookups must both be
  // replaced.
  assigned = std::move(moved);
  expectFaces(assigned, "moved again");

  // Entries made by hand: a face in two entries belongs to the first.
  PersonEntry first, second;
  first.key = "p:1";
  first.faces = {face("shared", "f", 1)};
  second.key = "p:2";
  second.faces = {face("shared", "f", 1), face("own", "g", 1)};
  // The constructor is used directly here, since `build` puts a row into one entry at most and
  // could not list a face twice from a single row.
  PeopleIndex byHand({first, second});
  EXPECT_EQ(byHand.keyOfFace("shared"), "p:1");
  EXPECT_EQ(byHand.keyOfFace("own"), "p:2");
}

}  // namespace
}  // namespace ombrel::people
