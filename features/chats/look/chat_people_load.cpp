/*
 * Turns the people index into numbered face groups with their vectors read from the database. A
 * first pass numbers the people and picks which faces to ask for; a second reads those faces in
 * chunks and pairs each usable vector with its person's number. Labels and vectors grow together,
 * one entry of each per face, while ids holds one entry per person.
 */
#include "features/chats/look/chat_people_load.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/table.h"

namespace ombrel::chats {

namespace {
constexpr size_t kFaceChunk = 500;
}  // namespace

ChatPeople loadChatPeople(sync::db::LibraryDb& db, const people::PeopleIndex& index, size_t vectorLength) {
  std::vector<std::optional<std::string>> ids;
  std::vector<std::string> faceIds;
  std::unordered_map<std::string, int> personOfFace;
  for (const auto& person : index.people()) {
    // Pushed before the faces are looked at, so ids.size() is already this person's 1-based
    // number: the third person's faces get label 3.
    ids.push_back(person.hidden ? std::nullopt : std::optional(person.key));
    auto faces = person.faces;
    std::stable_sort(faces.begin(), faces.end(),
                     [](const auto& a, const auto& b) { return a.quality > b.quality; });
    if (faces.size() > kChatFacesPerPerson) faces.resize(kChatFacesPerPerson);
    for (const auto& face : faces) {
      // A face listed under two people stays with the first and is asked for once.
      if (personOfFace.emplace(face.id, static_cast<int>(ids.size())).second) faceIds.push_back(face.id);
    }
  }
  if (faceIds.empty()) return ChatPeople::empty();

  std::vector<int> labels;
  std::vector<std::vector<float>> vectors;
  for (size_t from = 0; from < faceIds.size(); from += kFaceChunk) {
    const size_t to = std::min(faceIds.size(), from + kFaceChunk);
    std::string sql = "SELECT id, vec FROM faces WHERE id IN (";
    std::vector<sync::db::DbValue> args;
    for (size_t i = from; i < to; ++i) {
      sql += i > from ? ",?" : "?";
      args.emplace_back(faceIds[i]);
    }
    sql += ")";
    auto rows = db.call([&](sync::db::DbContext& context) { return context.select(sql, args); });
    for (auto& row : rows) {
      const auto id = sync::db::convertText(row["id"]);
      const auto blob = sync::db::isNull(row["vec"]) ? Bytes{} : sync::db::convertBlob(row["vec"], "vec");
      // The cap was applied earlier, so a face dropped here is not replaced by the person's next
      // best.
      if (blob.size() != vectorLength * sizeof(float)) continue;
      std::vector<float> vector(vectorLength);
      // Stored little-endian, as this machine keeps floats.
      std::memcpy(vector.data(), blob.data(), blob.size());
      labels.push_back(personOfFace.at(id));
      vectors.push_back(std::move(vector));
    }
  }
  if (vectors.empty()) return ChatPeople::empty();
  return ChatPeople(std::move(labels), std::move(vectors), std::move(ids));
}

}  // namespace ombrel::chats
