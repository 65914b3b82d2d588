#include "features/people/providers/people_queries.h"

#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::people::queries_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

void addFace(TestIndex& index, const std::string& id, const std::string& fileId,
             std::optional<int64_t> cluster = 7) {
  index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
      "VALUES (?, ?, 1, 0.1, 0.2, 0.3, 0.4, 0.9, x'00000000', ?)",
      {DbValue(id), DbValue(fileId), cluster ? DbValue(*cluster) : DbValue()});
}

std::vector<std::string> idsOf(const std::vector<FaceListRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows)
    ids.push_back(row.id);
  return ids;
}

ParsedFaceList listOf(TestIndex& index) {
  return parseFaceList(index->call([](DbContext& context) { return faceListJson(context); }));
}

TEST(FaceList, OnlyFacesOfLiveVisibleFilesTakePartNewestFirst) {
  TestIndex index;
  addFile(index, "old", "capture_ms = 10");
  addFile(index, "new", "capture_ms = 90");
  addFile(index, "same", "capture_ms = 90");
  addFile(index, "undated", "capture_ms = NULL");
  addFile(index, "nokind", "kind = NULL, capture_ms = 5");
  addFile(index, "archived", "archived = 1");
  addFile(index, "hidden", "hidden = 1");
  addFile(index, "trashed", "trashed_ms = 1");
  addFile(index, "deleted", "deleted_hlc = 'd'");
  addFile(index, "undescribed", "meta_json = NULL");
  addFile(index, "unconfirmed", "created_hlc = ''");
  addFile(index, "clip", "pair_role = 'clip'");
  addFile(index, "doc", "kind = 'other'");
  for (const char* file : {"old", "new", "same", "undated", "nokind", "archived", "hidden", "trashed",
                           "deleted", "undescribed", "unconfirmed", "clip", "doc"})
    addFace(index, std::string(file) + "/0", file);
  addFace(index, "new/1", "new", std::nullopt);

  auto list = listOf(index);
  EXPECT_EQ(idsOf(list.faces),
            (std::vector<std::string>{"new/0", "new/1", "same/0", "old/0", "nokind/0", "undated/0"}));
  const auto& first = list.faces.front();
  EXPECT_EQ(first.fileId, "new");
  EXPECT_EQ(first.clusterId, 7);
  EXPECT_FALSE(list.faces[1].clusterId);
  EXPECT_DOUBLE_EQ(first.quality, 0.9);
  EXPECT_DOUBLE_EQ(first.x, 0.1);
  EXPECT_DOUBLE_EQ(first.h, 0.4);
  EXPECT_TRUE(list.assignments.empty());
}

TEST(FaceList, AnAssignmentRowWithoutAPersonStillCountsAsAssigned) {
  TestIndex index;
  addFile(index, "a");
  for (const char* face : {"a/0", "a/1", "a/2"})
    addFace(index, face, "a");
  index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('a/0', 'p1'), ('a/1', NULL)");
  auto list = listOf(index);
  ASSERT_EQ(list.assignments.size(), 2u);
  EXPECT_EQ(list.assignments.at("a/0"), "p1");
  EXPECT_EQ(list.assignments.at("a/1"), std::nullopt);
  EXPECT_FALSE(list.assignments.count("a/2"));
}

TEST(ParseFaceList, ElementsOfTheWrongShapeAreSkippedAndTheRestKept) {
  const std::string good = R"(["f1","a",3,0.5,0,0,1,1,100,0,null])";
  struct Case {
    const char* bad;
  } cases[] = {
      {R"(["f2","a",3,0.5,0,0,1,1,100,0])"},          // ten items
      {R"(["f2","a",3,"0.5",0,0,1,1,100,0,null])"},   // text for a number
      {R"(["f2","a",3.5,0.5,0,0,1,1,100,0,null])"},   // a real cluster id
      {R"(["f2",7,3,0.5,0,0,1,1,100,0,null])"},       // a number for the file id
      {R"(["f2","a",3,0.5,0,0,1,1,100,true,null])"},  // a flag that is no integer
      {R"(["f2","a",3,0.5,0,0,1,1,100,1,5])"},        // a number for the person
      {R"({"id":"f2"})"},                             // no list
      {R"(null)"},
      {R"(["f2","a",[3],0.5,0,0,1,1,100,0,null])"},           // a list for the cluster
      {R"(["f2","a",3,0.5,0,0,1,1,100,0,null,"x"])"},         // twelve items
      {R"(["f2","a",3,0.5,0,0,1,1,100,0,{"p":[1,["x"]]}])"},  // an object for the person
      {R"(["f2","a",3,0.5,0,0,1,1,100.0,0,null])"},           // a real capture time
      {R"([["f2","a",3,0.5,0,0,1,1,100,0,null]])"},           // one level too deep
  };
  for (const auto& c : cases) {
    auto parsed = parseFaceList("[" + good + "," + c.bad + "]");
    EXPECT_EQ(idsOf(parsed.faces), std::vector<std::string>{"f1"}) << c.bad;
  }
  for (const char* notAList : {"", "{}", "[", "\"x\"", "[1,2"})
    EXPECT_TRUE(parseFaceList(notAList).faces.empty()) << notAList;
  // A whole text that is no JSON gives nothing, good elements before the fault included.
  for (const std::string& spoiled :
       {"[" + good + "] x", "[" + good + "," + good + std::string(1, '\0') + "]", "[" + good + ",[1,}]"})
    EXPECT_TRUE(parseFaceList(spoiled).faces.empty()) << spoiled;
  // Integers stand for the five numbers, the large unsigned ones too.
  auto whole = parseFaceList(R"([["f3","a",18446744073709551615,1,2,3,18446744073709551615,5,7,1,"p"]])");
  ASSERT_EQ(whole.faces.size(), 1u);
  EXPECT_EQ(whole.faces[0].clusterId, -1);
  EXPECT_EQ(whole.faces[0].quality, 1.0);
  EXPECT_EQ(whole.faces[0].w, 18446744073709551615.0);
  EXPECT_EQ(whole.faces[0].h, 5.0);
  EXPECT_EQ(whole.assignments.at("f3"), "p");
}

TEST(ParseFaceList, EqualTimesGoByFaceIdAndUndatedFacesComeLast) {
  auto parsed = parseFaceList(R"([["b","f",null,1,0,0,1,1,5,0,null],["z","f",null,1,0,0,1,1,null,1,"p"],)"
                              R"(["a","f",null,1,0,0,1,1,5,0,null],["c","f",null,1,0,0,1,1,9,1,null]])");
  EXPECT_EQ(idsOf(parsed.faces), (std::vector<std::string>{"c", "a", "b", "z"}));
  EXPECT_EQ(parsed.assignments.at("z"), "p");
  EXPECT_EQ(parsed.assignments.at("c"), std::nullopt);
}

struct NameRig {
  TestIndex index;
  sync::fakes::FakeSyncCrypto crypto;
  PersonNameCache names;
  void setSealed(const std::string& id, const std::string& sealed) {
    index.exec(
        "INSERT INTO persons (id, name_sealed) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET name_sealed = "
        "excluded.name_sealed",
        {DbValue(id), DbValue(sealed)});
  }
  std::optional<std::string> nameOf(const std::string& id) {
    auto inputs = index->call([&](DbContext& context) { return loadPeopleInputs(context, crypto, names); });
    for (const auto& person : inputs.persons)
      if (person.id == id) return person.name;
    ADD_FAILURE() << "no person " << id;
    return std::nullopt;
  }
};

TEST(PersonNames, SealedNamesOpenOnceAndAgainOnlyWhenTheTextChanges) {
  NameRig rig;
  rig.setSealed("p1", sealPersonName(rig.crypto, "p1", "Ada"));
  EXPECT_EQ(rig.nameOf("p1"), "Ada");
  EXPECT_EQ(rig.nameOf("p1"), "Ada");
  EXPECT_EQ(rig.names.opens(), 1u);
  rig.setSealed("p1", sealPersonName(rig.crypto, "p1", "Ada Lovelace"));
  EXPECT_EQ(rig.nameOf("p1"), "Ada Lovelace");
  EXPECT_EQ(rig.names.opens(), 2u);
  // An empty name is sealed like any other and opens to the empty text.
  rig.setSealed("p1", sealPersonName(rig.crypto, "p1", ""));
  EXPECT_EQ(rig.nameOf("p1"), "");
}

TEST(PersonNames, UnreadableSealedTextsGiveNoNameWithoutASecondAttempt) {
  sync::fakes::FakeSyncCrypto crypto;
  const Bytes badUtf8{0xff, 0xfe};
  struct Case {
    const char* what;
    std::string sealed;
  } cases[] = {
      {"bad base64", "not*base64"},
      {"another person's context", sealPersonName(crypto, "other", "Ada")},
      {"bad utf-8", base64Encode(crypto.sealMessage(badUtf8, personNameContext("p1")))},
      {"no sealed bytes", base64Encode(Bytes{1, 2, 3})},
  };
  for (const auto& c : cases) {
    TestIndex index;
    index.exec("INSERT INTO persons (id, name_sealed) VALUES ('p1', ?)", {DbValue(c.sealed)});
    PersonNameCache names;
    auto load = [&] {
      return index->call([&](DbContext& context) { return loadPeopleInputs(context, crypto, names); });
    };
    auto inputs = load();
    ASSERT_EQ(inputs.persons.size(), 1u);
    EXPECT_EQ(inputs.persons[0].name, std::nullopt) << c.what;
    load();
    EXPECT_EQ(names.opens(), 1u) << c.what;
  }
  NameRig empty;
  empty.setSealed("p1", "");
  EXPECT_EQ(empty.nameOf("p1"), std::nullopt);
  EXPECT_EQ(empty.names.opens(), 0u);
}

TEST(PersonInputs, EveryPersonRowComesWithItsFlags) {
  NameRig rig;
  rig.index.exec(
      "INSERT INTO persons (id, hidden, merged_into, cover_face_id) VALUES ('a', 1, 'b', 'f/1'), ('b', 0, "
      "NULL, NULL)");
  auto inputs =
      rig.index->call([&](DbContext& context) { return loadPeopleInputs(context, rig.crypto, rig.names); });
  ASSERT_EQ(inputs.persons.size(), 2u);
  const auto& a = inputs.persons[0].id == "a" ? inputs.persons[0] : inputs.persons[1];
  EXPECT_TRUE(a.hidden);
  EXPECT_EQ(a.mergedInto, "b");
  EXPECT_EQ(a.coverFaceId, "f/1");
  EXPECT_EQ(inputs.faceList, "[]");
}

TEST(PeopleQueries, UnclaimedFacesOfAClusterIgnoreTheFilesAndAnyAssignment) {
  TestIndex index;
  addFile(index, "a", "trashed_ms = 1");
  for (const char* face : {"a/0", "a/1", "a/2"})
    addFace(index, face, "a");
  addFace(index, "a/3", "a", 8);
  index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('a/1', 'p'), ('a/2', NULL)");
  auto ids = index->call([](DbContext& context) { return unassignedFacesOfCluster(context, 7); });
  EXPECT_EQ(ids, std::vector<std::string>{"a/0"});
}

TEST(PeopleQueries, TheCheckOfAFaceChangeNamesHowManyFacesWentWithTheirPhotos) {
  TestIndex index;
  addFile(index, "a");
  for (const char* face : {"a/0", "a/1"})
    addFace(index, face, "a");
  auto reason = [&](std::vector<std::string> ids) {
    return index->call([&](DbContext& context) { return missingFacesReason(context, ids); });
  };
  EXPECT_EQ(reason({"a/0", "a/1"}), std::nullopt);
  EXPECT_EQ(reason({"a/0", "gone", "a/1"}), "1 of 3 faces went with their photos.");
  EXPECT_EQ(reason({"x", "y"}), "2 of 2 faces went with their photos.");
}

}  // namespace ombrel::people::queries_test
