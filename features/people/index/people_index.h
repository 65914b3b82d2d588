#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The people of the library as the screens show them: persons the user made and unnamed clusters the
// grouping found, each with its faces, files and cover. Built whole from the rows; never changed after.
namespace ombrel::people {

struct FaceListRow {
  std::string id;
  std::string fileId;
  std::optional<int64_t> clusterId;
  double quality = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const FaceListRow&) const = default;
};

struct PersonInput {
  std::string id;
  std::optional<std::string> name;
  bool hidden = false;
  std::optional<std::string> mergedInto;
  std::optional<std::string> coverFaceId;
};

// Face id → person id; an absent person removes the face from every person.
using FaceAssignments = std::unordered_map<std::string, std::optional<std::string>>;
using PersonsById = std::unordered_map<std::string, PersonInput>;

struct PersonEntry {
  std::string key;  // "p:<person id>" or "c:<cluster id>"
  std::optional<std::string> personId;
  std::optional<int64_t> clusterId;
  std::optional<std::string> name;
  bool hidden = false;
  std::vector<FaceListRow> faces;
  std::vector<std::string> fileIds;
  FaceListRow cover;
  bool coverChosen = false;
};

// The person that stands for `personId` after merges; a cycle of merges answers its smallest id.
std::string rootPersonId(const std::string& personId, const PersonsById& persons);

// The vote: each cluster tied to the person most of its assigned faces name, when that person holds at
// least a third of the cluster's faces (any share for the negative clusters formed around a person).
std::unordered_map<int64_t, std::string> clusterPersons(
    const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
    const std::function<std::string(const std::string&)>& root);

class PeopleIndex {
 public:
  PeopleIndex() = default;
  // A face listed by more than one entry belongs to the first.
  explicit PeopleIndex(std::vector<PersonEntry> people);
  // The face lookup refers into the entries' rows, so a copy makes its own.
  PeopleIndex(const PeopleIndex& other) : PeopleIndex(other.people_) {}
  PeopleIndex& operator=(const PeopleIndex& other);
  PeopleIndex(PeopleIndex&&) noexcept = default;
  PeopleIndex& operator=(PeopleIndex&&) noexcept = default;

  static const PeopleIndex& empty();
  // `faces` newest capture first (then by id), as the screens list them. Given as a temporary, the rows
  // move into the entries rather than being copied.
  static PeopleIndex build(const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
                           const std::vector<PersonInput>& persons);
  static PeopleIndex build(std::vector<FaceListRow>&& faces, const FaceAssignments& assignments,
                           const std::vector<PersonInput>& persons);

  const std::vector<PersonEntry>& people() const { return people_; }
  const PersonEntry* byKey(const std::string& key) const;
  std::optional<std::string> keyOfFace(const std::string& faceId) const;

 private:
  std::vector<PersonEntry> people_;
  std::unordered_map<std::string, size_t> byKey_;
  // Face id (a view of the row's id in people_) -> its entry's place.
  std::unordered_map<std::string_view, size_t> entryOfFace_;
};

}  // namespace ombrel::people
