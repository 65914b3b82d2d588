/*
 * Checks the way from stored faces and persons to the inputs of the people index. Rows in a test
 * index go through faceListJson into one JSON text, parseFaceList turns that into sorted rows and
 * assignments, and loadPeopleInputs adds the persons with their opened names. The JSON is held
 * against SQLite's own, and the parser's two readers against each other. A PersonNameCache is kept
 * over several loads, so its count of openings shows whether a sealed text was opened again. The
 * last tests cover the two small queries on clusters and missing faces.
 */
#include "features/people/providers/people_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core_base/src/json.h"

#include "core_base/src/base64.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::people::queries_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// The faces share one box and one quality, so tests tell them apart by id, file and cluster.
// Passing std::nullopt stores NULL, while leaving the argument out means cluster 7.
void addFace(TestIndex& index, const std::string& id, const std::string& fileId,
             std::optional<int64_t> cluster = 7) {
  index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
      "VALUES (?, ?, 1, 0.1, 0.2, 0.3, 0.4, 0.9, x'00000000', ?)",
      {DbValue(id), DbValue(fileId), cluster ? DbValue(*cluster) : DbValue()});
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> idsOf(const std::vector<FaceListRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows)
    ids.push_back(row.id);
  return ids;
}

ParsedFaceList listOf(TestIndex& index) {
  return parseFaceList(index->call([](DbContext& context) { return faceListJson(context); }));
}

// Thirteen files bring 14 faces, of which 6 stay. The capture times 90, 90, 10, 5 and none give
// the order, and the tie at 90 is settled by face id: new/0, new/1, same/0. A file without a kind
// takes part, one of the kind other does not.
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

// Three states have to stay apart: a person, a row that names no person, and no row. The second is
// a key with an empty value, the third a missing key; mixing them up would turn a/1 back into an
// unassigned face.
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

// The list as SQLite's json functions make it, the form the readers were written against.
std::string sqliteFaceList(DbContext& context) {
  // Items 3 to 7 are the five reals. Item 9 is 1 when an assignment row exists, the only sign that
  // tells a row without a person from no row. The files aren't filtered here, so the result can be
  // compared with faceListJson only while all of them are live and visible.
  auto rows = context.select(
      "SELECT json_group_array(json_array(fa.id, fa.file_id, fa.cluster_id, fa.quality, fa.x, fa.y, fa.w, "
      "fa.h, f.capture_ms, s.face_id IS NOT NULL, s.person_id)) AS j "
      "FROM faces fa JOIN files f ON f.id = fa.file_id LEFT JOIN face_assignments s ON s.face_id = fa.id");
  return sync::db::convertText(rows.front()["j"]);
}

// Faces whose five numbers are each `value`, with odd texts for their ids and persons.
struct OddFaces {
  TestIndex index;
  // The ids the parser should return. The face wide is stored but not named here, because the text
  // in its x makes the parser skip it.
  std::vector<std::string> ids;
  OddFaces() {
    addFile(index, "a");
    addFile(index, "undated", "capture_ms = NULL");
    // Values whose texts easily go wrong: both zeros, the smallest subnormal and the smallest
    // normal double, numbers written with an exponent, and sums such as 0.1 + 0.2, which 15 digits
    // shorten to 0.3 although the stored double is 0.30000000000000004.
    const double reals[] = {0.0,
                            -0.0,
                            -0.25,
                            3.0,
                            5e-324,
                            2.2250738585072014e-308,
                            -1e-7,
                            1e21,
                            0.1 + 0.2,
                            1.0 / 3,
                            123456789.123456789,
                            0.937132010277757};
    const char* texts[] = {"plain", "q\"uote",      "back\\slash", "tab\tnew\nline\x01\x1f",
                           "it's",  "na\xc3\xafve", "</script>",   ""};
    const DbValue clusters[] = {DbValue(), DbValue(int64_t{-5}), DbValue(int64_t{0}),
                                DbValue(std::numeric_limits<int64_t>::max())};
    for (size_t i = 0; i < std::size(reals); ++i) {
      // Twelve faces share 8 texts, so the number at the end makes each id unique: plain/8 beside
      // plain/0.
      std::string id = std::string(texts[i % std::size(texts)]) + "/" + std::to_string(i);
      const DbValue v(reals[i]);
      index.exec(
          "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
          "VALUES (?, ?, 1, ?, ?, ?, ?, ?, x'00', ?)",
          {DbValue(id), DbValue(std::string(i % 3 ? "a" : "undated")), v, v, v, v, v,
           clusters[i % std::size(clusters)]});
      // Odd faces have no assignment row. Of the even ones, 0, 4 and 8 get a person and 2, 6 and
      // 10 a row without one, so all three states occur.
      if (i % 2 == 0)
        index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES (?, ?)",
                   {DbValue(id), i % 4 ? DbValue() : DbValue(texts[(i + 1) % std::size(texts)])});
      ids.push_back(id);
    }
    // A text where a number belongs: both forms carry it as text, and the reader skips the element.
    index.exec(
        "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
        "VALUES ('wide', 'a', 1, 'wide', 0, 1, 1, 0.5, x'00', 1)");
  }
};

// Ids, clusters, capture times, flags and persons must equal SQLite's items exactly. The reals are
// held against the stored doubles instead, as SQLite's text has lost digits.
TEST(FaceList, EveryValueReadsAsInSqlitesJsonAndEveryRealAsStored) {
  OddFaces rig;
  auto [ours, theirs] = rig.index->call(
      [](DbContext& context) { return std::pair(faceListJson(context), sqliteFaceList(context)); });
  auto stored = rig.index->call(
      [](DbContext& context) { return context.select("SELECT id, quality, x, y, w, h FROM faces"); });
  const Json ourList = Json::parse(ours);
  const Json theirList = Json::parse(theirs);
  ASSERT_EQ(ourList.size(), theirList.size());
  ASSERT_EQ(ourList.size(), stored.size());
  // The two statements may walk the rows in different orders.
  std::map<std::string, const Json*> theirById;
  for (const Json& their : theirList)
    theirById[their[0].get<std::string>()] = &their;
  std::map<std::string, const sync::db::ResultRow*> storedById;
  for (const auto& row : stored)
    storedById[sync::db::convertText(row["id"])] = &row;
  const char* realColumns[] = {"quality", "x", "y", "w", "h"};
  for (const Json& our : ourList) {
    ASSERT_EQ(our.size(), 11u);
    const std::string id = our[0].get<std::string>();
    ASSERT_TRUE(theirById.count(id) && storedById.count(id)) << id;
    const Json& their = *theirById[id];
    ASSERT_EQ(their.size(), 11u);
    for (size_t item = 0; item < 11; ++item) {
      // Where SQLite wrote no real among items 3 to 7, as with the text in the face wide, the two
      // items must match as they are.
      if (item < 3 || item > 7 || !their[item].is_number_float()) {
        EXPECT_EQ(our[item], their[item]) << their.dump() << " item " << item;
        continue;
      }
      // SQLite keeps 15 digits; the list keeps the double itself.
      const double value = std::get<double>((*storedById[id])[realColumns[item - 3]]);
      ASSERT_TRUE(our[item].is_number()) << our.dump();
      EXPECT_EQ(our[item].get<double>(), value) << our.dump() << " item " << item;
      // The allowed difference shrinks with the value. For 0 it is nothing, and for 5e-324 the
      // product underflows to 0, so there SQLite's text must read back exactly.
      EXPECT_NEAR(their[item].get<double>(), value, std::abs(value) * 1e-14) << their.dump();
    }
  }
  // Read back, the list gives the rows SQLite's gives, with the reals as stored.
  const auto ourRows = parseFaceList(ours);
  const auto theirRows = parseFaceList(theirs);
  EXPECT_EQ(idsOf(ourRows.faces), idsOf(theirRows.faces));
  EXPECT_EQ(ourRows.assignments, theirRows.assignments);
  EXPECT_EQ(ourRows.faces.size(), rig.ids.size());
  for (size_t i = 0; i < ourRows.faces.size(); ++i) {
    const auto& row = ourRows.faces[i];
    EXPECT_EQ(row.clusterId, theirRows.faces[i].clusterId);
    EXPECT_EQ(row.fileId, theirRows.faces[i].fileId);
    // All five came from one stored value, so a difference means that one was read unlike the
    // rest. Two swapped fields would not show here.
    EXPECT_TRUE(row.x == row.quality && row.y == row.x && row.w == row.x && row.h == row.x) << row.id;
  }
}

// SQLite's text of the largest double, rounded to 15 digits, lies past it, and of an infinity is
// 9.0e+999: the JSON reader refused the whole list for either.
TEST(FaceList, AnInfiniteNumberOrABlobSpoilsOnlyItsOwnFaceAndTheLargestDoubleIsRead) {
  OddFaces rig;
  // far has an infinite quality, the second row a blob for its id, blobby a blob for its height,
  // and huge the largest finite double. Only huge is to be read, so the expected list is the rig's
  // ids plus that one.
  rig.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
      "VALUES ('far', 'a', 1, 0, 0, 1, 1, 1e999, x'00', 1), (x'6666', 'a', 1, 0, 0, 1, 1, 0.5, x'00', 1), "
      "('blobby', 'a', 1, 0, 0, 1, x'01', 0.5, x'00', 1), ('huge', 'a', 1, 0, 0, 1, 1, ?, x'00', 1)",
      {DbValue(std::numeric_limits<double>::max())});
  auto list = listOf(rig.index);
  auto ids = idsOf(list.faces);
  std::sort(ids.begin(), ids.end());
  auto expected = rig.ids;
  expected.push_back("huge");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  for (const auto& face : list.faces)
    if (face.id == "huge") EXPECT_EQ(face.quality, std::numeric_limits<double>::max());
}

// The bad element follows the good f1, so getting exactly f1 back shows that the bad one was
// dropped and did its neighbour no harm. A text that isn't valid JSON as a whole is treated
// differently: it gives no faces, not even those before the fault.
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
  // 18446744073709551615 is 2^64 - 1. As a signed 64-bit cluster id the same bits read as -1; as a
  // width the digits become a double, rounded to 2^64.
  EXPECT_EQ(whole.faces[0].clusterId, -1);
  EXPECT_EQ(whole.faces[0].quality, 1.0);
  EXPECT_EQ(whole.faces[0].w, 18446744073709551615.0);
  EXPECT_EQ(whole.faces[0].h, 5.0);
  EXPECT_EQ(whole.assignments.at("f3"), "p");
}

// The written form is read by a reader of its own; a trailing space sends any text to the general one.
// Both must give the same rows for every text.
TEST(ParseFaceList, TheWrittenFormAndAnySpellingOfItReadAlike) {
  OddFaces rig;
  std::vector<std::string> texts = {
      rig.index->call([](DbContext& context) { return faceListJson(context); })};
  const char* elements[] = {
      R"(["f","a",3,0.5,0,0,1,1,100,0,null])",
      R"(["f","a",-3,-0,-0.0,1E5,2e-3,1.5e+2,-100,1,"p"])",
      R"(["f","a",null,18446744073709551615,-9223372036854775809,1e400,1e-400,0,null,1,null])",
      R"(["f","a",9223372036854775807,1,1,1,1,1,-9223372036854775808,7,"p"])",
      R"(["f","a",18446744073709551615,1,1,1,1,1,1,1,"p"])",
      R"(["f","a",1.0,1,1,1,1,1,1,1,"p"])",
      R"(["f","a",1e2,1,1,1,1,1,1,1,"p"])",
      R"(["\u0066\"","a\\",1,1,1,1,1,1,1,1,"\t"])",
      R"(["f\u00e9","caf)"
      "\xc3\xa9"
      R"(",1,1,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,01,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,1.,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,.5,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,-,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,1e,1,1,1,1,1,1,"p"])",
      R"(["f","a",1,1,1,1,1,1,1,1,"p","q"])",
      R"(["f","a",1,1,1,1,1,1,1,1])",
      R"(["f","a",1,1,1,1,1,1,1,true,"p"])",
      R"(["f","a",1,1,1,1,1,1,1,1,nul])",
      "[\"f\x01\",\"a\",1,1,1,1,1,1,1,1,null]",
      "[\"f\xff\",\"a\",1,1,1,1,1,1,1,1,null]",
      R"(["g","a",1,1,1,1,1,1,2,1,"p"])",
  };
  texts.push_back("[]");
  texts.push_back("");
  // Each element is tried alone, before a good one and after a good one, so a reader that gives up
  // midway is caught. elements[20] is the last entry, the face g, and a new element put before it
  // would move that index. Several elements share the id f with elements[0], so repeated ids must
  // be treated alike too.
  for (const char* element : elements) {
    texts.push_back(std::string("[") + element + "]");
    texts.push_back(std::string("[") + element + "," + elements[0] + "]");
    texts.push_back(std::string("[") + elements[20] + "," + element + "]");
  }
  for (const auto& text : texts) {
    const auto plain = parseFaceList(text);
    // Space after a JSON value has no meaning, so the text says the same and only the reader
    // changes.
    const auto general = parseFaceList(text + " ");
    EXPECT_EQ(plain.faces, general.faces) << text;
    EXPECT_EQ(plain.assignments, general.assignments) << text;
  }
  // The general reader does get the written list's faces.
  EXPECT_EQ(parseFaceList(texts.front() + " ").faces.size(), rig.ids.size());
}

// The faces b, z, a and c have the times 5, none, 5 and 9: c leads, a and b tie and go by id, and
// z ends the list. Assignments are found by face id, whatever the order.
TEST(ParseFaceList, EqualTimesGoByFaceIdAndUndatedFacesComeLast) {
  auto parsed = parseFaceList(R"([["b","f",null,1,0,0,1,1,5,0,null],["z","f",null,1,0,0,1,1,null,1,"p"],)"
                              R"(["a","f",null,1,0,0,1,1,5,0,null],["c","f",null,1,0,0,1,1,9,1,null]])");
  EXPECT_EQ(idsOf(parsed.faces), (std::vector<std::string>{"c", "a", "b", "z"}));
  EXPECT_EQ(parsed.assignments.at("z"), "p");
  EXPECT_EQ(parsed.assignments.at("c"), std::nullopt);
}

TEST(ParseFaceList, TheOrderIsFaceListOrderAtEveryCaptureTime) {
  // Zero against no time, the ends of the range, and ties in several places, in a scrambled order.
  const std::vector<std::optional<int64_t>> captures{std::nullopt,
                                                     0,
                                                     -5,
                                                     std::numeric_limits<int64_t>::min(),
                                                     std::numeric_limits<int64_t>::max(),
                                                     1'700'000'000'000,
                                                     0,
                                                     std::nullopt,
                                                     -5,
                                                     1'700'000'000'000};
  std::vector<sync::db::FaceListEntry> expected;
  std::string list = "[";
  std::vector<std::string> ids;
  // The first letters jump by 7, as in a0, h1 and o2, so the order of the ids differs from the
  // order of insertion; the number keeps them unique.
  for (size_t i = 0; i < 3 * captures.size(); ++i)
    ids.push_back(std::string(1, static_cast<char>('a' + (i * 7) % 26)) + std::to_string(i));
  for (size_t i = 0; i < ids.size(); ++i) {
    // Steps of 3 through 10 times reach each of them once in 10 faces, so 30 faces use each three
    // times. A time listed twice, such as 0 or -5, gets six faces, and among those only the id
    // decides.
    const auto& capture = captures[(i * 3) % captures.size()];
    expected.push_back({ids[i], capture});
    if (i > 0) list += ',';
    list += "[\"" + ids[i] + "\",\"f\",null,1,0,0,1,1," + (capture ? std::to_string(*capture) : "null") +
            ",0,null]";
  }
  list += ']';
  // The expected order comes from faceListOrder itself, where a negative result puts a first, so
  // the parser and that function can't drift apart unnoticed.
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return sync::db::faceListOrder(a, b) < 0; });
  std::vector<std::string> expectedIds;
  for (const auto& entry : expected)
    expectedIds.emplace_back(entry.id);
  EXPECT_EQ(idsOf(parseFaceList(list).faces), expectedIds);
  EXPECT_EQ(idsOf(parseFaceList(list + " ").faces), expectedIds);  // through the general reader
}

// One cache serves all loads of a rig, so opens() counts over the whole test. A name goes the full
// way: its sealed text into persons, through loadPeopleInputs, and out of the row with that id.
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
    // A person who isn't there and a name that can't be read both return nothing; the failure
    // added here tells them apart.
    ADD_FAILURE() << "no person " << id;
    return std::nullopt;
  }
};

// The count goes 1, 1, 2: the first load opens the text, the second finds it unchanged in the
// cache, and the new sealed text has to be opened in its turn.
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

// The cases fail while decoding the Base64, while opening under p1's context a text sealed for
// other, and while reading the opened bytes as UTF-8. The last one is good Base64 around three
// bytes that were never sealed. A failure is remembered like a name, so the count is still 1 after
// two loads.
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
    // Each case needs a fresh cache, since all of them use the id p1 and opens() must start from
    // 0.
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

// Hidden and merged persons are handed on with their marks instead of being filtered out: a is
// both, and still two rows arrive.
TEST(PersonInputs, EveryPersonRowComesWithItsFlags) {
  NameRig rig;
  rig.index.exec(
      "INSERT INTO persons (id, hidden, merged_into, cover_face_id) VALUES ('a', 1, 'b', 'f/1'), ('b', 0, "
      "NULL, NULL)");
  auto inputs =
      rig.index->call([&](DbContext& context) { return loadPeopleInputs(context, rig.crypto, rig.names); });
  ASSERT_EQ(inputs.persons.size(), 2u);
  // The test doesn't rely on the order of the rows, so it finds a by its id.
  const auto& a = inputs.persons[0].id == "a" ? inputs.persons[0] : inputs.persons[1];
  EXPECT_TRUE(a.hidden);
  EXPECT_EQ(a.mergedInto, "b");
  EXPECT_EQ(a.coverFaceId, "f/1");
  EXPECT_EQ(inputs.faceList, "[]");
}

// In cluster 7, a/1 is assigned to p and a/2 has a row without a person, so only a/0 is left; a/3
// is in cluster 8. The file is in the trash, which keeps its faces out of the face list but makes
// no difference here.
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
  // The total is the number of ids asked for, not of faces stored: of a/0, gone and a/1 only gone
  // is missing, hence 1 of 3.
  EXPECT_EQ(reason({"a/0", "gone", "a/1"}), "1 of 3 faces went with their photos.");
  EXPECT_EQ(reason({"x", "y"}), "2 of 2 faces went with their photos.");
}

}  // namespace ombrel::people::queries_test
