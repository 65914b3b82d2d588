/*
 * Sorts face rows into people: the faces of one person, or of one unnamed cluster, become one
 * entry with its files and cover. A build first resolves merged persons to their roots, then lets
 * the assigned faces of each cluster vote for a person, then groups the rows, drops clusters seen
 * in too few files, sorts the entries and hands them to the constructor, which makes the lookups.
 * Row order matters throughout, as it settles the order of faces and files and which of two equal
 * covers wins. The lookups hold places and views into the entries, so the entries must be final
 * before they are made.
 */
#include "features/people/index/people_index.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace ombrel::people {

std::string rootPersonId(const std::string& personId, const PersonsById& persons) {
  std::vector<std::string> passed;
  std::unordered_set<std::string> seen;
  std::string current = personId;
  while (true) {
    auto record = persons.find(current);
    // The walk also ends at an id without a record, so a merge into an unknown person answers that
    // unknown id.
    if (record == persons.end() || !record->second.mergedInto || *record->second.mergedInto == current)
      return current;
    const std::string& next = *record->second.mergedInto;
    // With z→y→x→y the walk stands at x with z and y passed; `next` is y, so only y and x are
    // compared and the answer is x. z leads into the cycle but is no part of it, and starting at
    // any member of the cycle gives the same answer.
    if (seen.count(next)) {
      // A cycle: the passed persons from `next` on, and the current one.
      std::string smallest = current;
      auto from = std::find(passed.begin(), passed.end(), next);
      for (auto it = from; it != passed.end(); ++it)
        smallest = std::min(smallest, *it);
      return smallest;
    }
    passed.push_back(current);
    seen.insert(current);
    current = next;
  }
}

namespace {

// Each face's assignment, looked up once: null when no row names the face.
using AssignedOf = std::vector<const std::optional<std::string>*>;

// Keeps three cases apart: null for no row, a pointer to an empty optional for a face removed from
// everyone, and a pointer to a person id. The pointers lead into `assignments`, which must outlive
// the result unchanged.
AssignedOf assignedOf(const std::vector<FaceListRow>& faces, const FaceAssignments& assignments) {
  AssignedOf assigned(faces.size(), nullptr);
  if (assignments.empty()) return assigned;
  for (size_t at = 0; at < faces.size(); ++at) {
    auto found = assignments.find(faces[at].id);
    if (found != assignments.end()) assigned[at] = &found->second;
  }
  return assigned;
}

template <class Root>
std::unordered_map<int64_t, std::string> vote(const std::vector<FaceListRow>& faces,
                                              const AssignedOf& assigned, Root&& root) {
  std::unordered_map<int64_t, int64_t> faceCount;
  std::unordered_map<int64_t, std::map<std::string, int64_t>> votes;
  for (size_t at = 0; at < faces.size(); ++at) {
    const auto& clusterId = faces[at].clusterId;
    if (!clusterId) continue;
    ++faceCount[*clusterId];
    // A removed face casts no vote but was counted above, so it still raises the number of votes a
    // person needs. Votes go to the root, so merged persons add up instead of competing.
    if (assigned[at] && *assigned[at]) ++votes[*clusterId][root(**assigned[at])];
  }
  std::unordered_map<int64_t, std::string> tied;
  for (const auto& [cluster, tally] : votes) {
    // The map is in id order, so the first of equal counts is the smaller id.
    const std::pair<const std::string, int64_t>* winner = nullptr;
    for (const auto& entry : tally)
      if (!winner || entry.second > winner->second) winner = &entry;
    if (!winner) continue;
    // Multiplying avoids a rounded third: of 10 faces, 3 votes give 9 and fail, 4 give 12 and
    // pass.
    if (cluster < 0 || winner->second * 3 >= faceCount[cluster]) tied[cluster] = winner->first;
  }
  return tied;
}

}  // namespace

std::unordered_map<int64_t, std::string> clusterPersons(
    const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
    const std::function<std::string(const std::string&)>& root) {
  return vote(faces, assignedOf(faces, assignments), root);
}

PeopleIndex::PeopleIndex(std::vector<PersonEntry> people) : people_(std::move(people)) {
  byKey_.reserve(people_.size());
  size_t faceCount = 0;
  for (size_t i = 0; i < people_.size(); ++i) {
    byKey_.emplace(people_[i].key, i);
    faceCount += people_[i].faces.size();
  }
  entryOfFace_.reserve(faceCount);
  // `emplace` leaves an existing entry alone, which is what gives a shared face to the first
  // entry. The keys are views of ids stored in `people_`, so changing those rows later would leave
  // them dangling.
  for (size_t i = 0; i < people_.size(); ++i)
    for (const auto& face : people_[i].faces)
      entryOfFace_.emplace(face.id, i);
}

PeopleIndex& PeopleIndex::operator=(const PeopleIndex& other) {
  // The copy is built aside with lookups of its own and then moved in. Moving a vector hands over
  // its storage, so the views into the rows stay valid.
  if (this != &other) *this = PeopleIndex(other.people_);
  return *this;
}

const PeopleIndex& PeopleIndex::empty() {
  static const PeopleIndex none;
  return none;
}

// The pointer leads into this index's own entries and must not be used after the index is
// destroyed or assigned to.
const PersonEntry* PeopleIndex::byKey(const std::string& key) const {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : &people_[found->second];
}

std::optional<std::string> PeopleIndex::keyOfFace(const std::string& faceId) const {
  auto found = entryOfFace_.find(faceId);
  if (found == entryOfFace_.end()) return std::nullopt;
  return people_[found->second].key;
}

namespace {

// `Rows` is const for rows to copy, otherwise each row moves into its entry.
template <class Rows>
PeopleIndex buildIndex(Rows& faces, const FaceAssignments& assignments,
                       const std::vector<PersonInput>& persons) {
  PersonsById byId;
  byId.reserve(persons.size());
  for (const auto& person : persons)
    byId[person.id] = person;
  std::unordered_map<std::string, std::string> rootCache;
  // A reference into the cache may be returned because an unordered_map keeps its elements in
  // place when it grows.
  auto root = [&](const std::string& id) -> const std::string& {
    auto cached = rootCache.find(id);
    if (cached != rootCache.end()) return cached->second;
    return rootCache[id] = rootPersonId(id, byId);
  };
  const AssignedOf assigned = assignedOf(faces, assignments);
  auto tied = vote(faces, assigned, root);

  // Groups in the order of their first faces. A cluster's group is found once and remembered, so the
  // per-face work is one lookup by id rather than a key text built and hashed.
  struct Group {
    std::string key;
    std::vector<size_t> faces;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> personGroup;
  std::unordered_map<int64_t, size_t> clusterGroup;
  auto groupOfPerson = [&](const std::string& personId) {
    // The place is taken before the push, so `groups.size()` is exactly where a new group will
    // land.
    auto [found, added] = personGroup.try_emplace(personId, groups.size());
    if (added) groups.push_back({"p:" + personId, {}});
    return found->second;
  };
  for (size_t at = 0; at < faces.size(); ++at) {
    const FaceListRow& face = faces[at];
    size_t group;
    // A face's own assignment goes before its cluster: a named face joins that person even if the
    // vote tied its cluster to another, and an empty one drops the face.
    if (assigned[at]) {
      if (!*assigned[at]) continue;
      group = groupOfPerson(root(**assigned[at]));
    } else if (face.clusterId) {
      auto known = clusterGroup.find(*face.clusterId);
      if (known != clusterGroup.end()) {
        group = known->second;
      } else {
        auto person = tied.find(*face.clusterId);
        if (person != tied.end()) {
          // A tied cluster shares the group of the faces named directly for that person, so both
          // end up in one entry, in row order.
          group = groupOfPerson(person->second);
        } else {
          group = groups.size();
          groups.push_back({"c:" + std::to_string(*face.clusterId), {}});
        }
        clusterGroup.emplace(*face.clusterId, group);
      }
    } else {
      continue;
    }
    groups[group].faces.push_back(at);
  }

  std::vector<PersonEntry> people;
  for (auto& [key, group] : groups) {
    PersonEntry entry;
    std::unordered_set<std::string_view> files;
    files.reserve(group.size());
    // A group is only created for a face that is then added to it, so `front` has something to
    // read.
    size_t best = group.front();
    for (size_t at : group) {
      if (files.insert(faces[at].fileId).second) entry.fileIds.push_back(faces[at].fileId);
      // Strictly greater, so the earliest of equally good faces stays the cover.
      if (faces[at].quality > faces[best].quality) best = at;
    }
    bool isPerson = key.compare(0, 2, "p:") == 0;
    // Files count here, not faces: three faces in two files are not enough. Persons are kept
    // whatever their size.
    if (!isPerson && entry.fileIds.size() < 3) continue;
    entry.cover = faces[best];
    if (isPerson) {
      entry.personId = key.substr(2);
      // A person without a record still gets an entry, with no name and not hidden.
      auto record = byId.find(*entry.personId);
      if (record != byId.end()) {
        entry.name = record->second.name;
        entry.hidden = record->second.hidden;
        if (record->second.coverFaceId) {
          // A chosen cover counts only while its face is in this group; otherwise the best face
          // stays and `coverChosen` remains false.
          for (size_t at : group)
            if (faces[at].id == *record->second.coverFaceId) {
              entry.cover = faces[at];
              entry.coverChosen = true;
              break;
            }
        }
      }
    } else {
      entry.clusterId = std::stoll(key.substr(2));
    }
    entry.faces.reserve(group.size());
    // Rows may be moved only now, after files, quality and ids were read from them. Each row is in
    // at most one group, so none is moved twice.
    for (size_t at : group) {
      if constexpr (std::is_const_v<Rows>)
        entry.faces.push_back(faces[at]);
      else
        entry.faces.push_back(std::move(faces[at]));
    }
    entry.key = std::move(key);
    people.push_back(std::move(entry));
  }

  // An empty name ranks as unnamed. Keys compare as text, so "c:10" precedes "c:9" and clusters
  // precede persons at equal file counts; as keys are unique, the order is fully determined.
  std::sort(people.begin(), people.end(), [](const PersonEntry& a, const PersonEntry& b) {
    bool namedA = a.name && !a.name->empty();
    bool namedB = b.name && !b.name->empty();
    if (namedA != namedB) return namedA;
    if (a.fileIds.size() != b.fileIds.size()) return a.fileIds.size() > b.fileIds.size();
    return a.key < b.key;
  });
  return PeopleIndex(std::move(people));
}

}  // namespace

PeopleIndex PeopleIndex::build(const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
                               const std::vector<PersonInput>& persons) {
  return buildIndex(faces, assignments, persons);
}

// `faces` has a name here and is not const, so `Rows` is deduced as non-const and the rows are
// moved out.
PeopleIndex PeopleIndex::build(std::vector<FaceListRow>&& faces, const FaceAssignments& assignments,
                               const std::vector<PersonInput>& persons) {
  return buildIndex(faces, assignments, persons);
}

}  // namespace ombrel::people
