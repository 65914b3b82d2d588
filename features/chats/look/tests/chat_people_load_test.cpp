/*
 * Runs loadChatPeople against a test database and checks the numbering, the cap per person and the
 * skipping of unusable vectors. A face has to be set up twice: its vector goes into the database
 * through PeopleRig, and its id and quality go into a PersonEntry from which the index is built.
 * The loader joins the two by face id.
 */
#include "features/chats/look/chat_people_load.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::chats::people_load_test {

using sync::db::DbValue;

Bytes vectorBytes(size_t length, float value) {
  std::vector<float> floats(length, value);
  Bytes bytes(length * sizeof(float));
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  return bytes;
}

struct PeopleRig {
  sync::db::fixtures::TestIndex index;
  // Every row is stored with quality 0.5, so the ranking seen in the tests can come only from the
  // qualities in the index.
  void face(const std::string& id, const Bytes& vec) {
    index.exec(
        "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec) VALUES (?, 'f', 1, 0, 0, 1, 1, "
        "0.5, ?)",
        {DbValue(id), DbValue(vec)});
  }
};

people::PersonEntry person(const std::string& key, std::vector<std::pair<std::string, double>> faces,
                           bool hidden = false) {
  people::PersonEntry entry;
  entry.key = key;
  entry.hidden = hidden;
  for (const auto& [id, quality] : faces) {
    people::FaceListRow row;
    row.id = id;
    row.quality = quality;
    entry.faces.push_back(row);
  }
  return entry;
}

TEST(ChatPeopleLoad, numbersPeopleAndSeedsTheirBestFaces) {
  PeopleRig rig;
  std::vector<std::pair<std::string, double>> annaFaces;
  // The quality is repeated as the vector's value, so a loaded vector shows which face it came
  // from.
  for (int i = 0; i < 200; ++i) {
    annaFaces.emplace_back("anna/" + std::to_string(i), double(i));
    rig.face("anna/" + std::to_string(i), vectorBytes(kChatFaceVectorLength, float(i)));
  }
  rig.face("hidden/1", vectorBytes(kChatFaceVectorLength, -1));
  rig.face("ben/1", vectorBytes(kChatFaceVectorLength, 7));
  // This face ranks above ben/1 but has 512 floats instead of 128, so it is picked first and then
  // dropped when its row is read.
  rig.face("ben/other-model", vectorBytes(512, 7));
  const people::PeopleIndex index({person("p:anna", annaFaces), person("p:hidden", {{"hidden/1", 1}}, true),
                                   person("c:5", {{"ben/1", 1}, {"ben/other-model", 2}})});
  const auto people = loadChatPeople(*rig.index, index);
  EXPECT_EQ(people.ids(), (std::vector<std::optional<std::string>>{"p:anna", std::nullopt, "c:5"}));
  // 60 of Anna's 200 faces, one hidden face and one of Ben's two make 62.
  ASSERT_EQ(people.labels().size(), 62u);
  EXPECT_EQ(std::count(people.labels().begin(), people.labels().end(), 1), 60);
  // Anna's 60 best faces: qualities 140 to 199.
  for (size_t i = 0; i < people.labels().size(); ++i) {
    if (people.labels()[i] != 1) continue;
    EXPECT_GE(people.vectors()[i][0], 140.f);
    EXPECT_EQ(people.vectors()[i].size(), kChatFaceVectorLength);
  }
  EXPECT_EQ(std::count(people.labels().begin(), people.labels().end(), 2), 1);
  EXPECT_EQ(std::count(people.labels().begin(), people.labels().end(), 3), 1);
}

TEST(ChatPeopleLoad, noFacesGiveNoPeople) {
  PeopleRig rig;
  EXPECT_TRUE(loadChatPeople(*rig.index, people::PeopleIndex()).isEmpty());
  // A person without faces leaves nothing to ask the database for, and the result is empty
  // although the index is not.
  const people::PeopleIndex faceless({person("p:anna", {})});
  EXPECT_TRUE(loadChatPeople(*rig.index, faceless).isEmpty());
}

}  // namespace ombrel::chats::people_load_test
