#include "features/people/index/people_index.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace ombrel::people {

std::string rootPersonId(const std::string& personId, const PersonsById& persons) {
  std::vector<std::string> passed;
  std::unordered_set<std::string> seen;
  std::string current = personId;
  while (true) {
    auto record = persons.find(current);
    if (record == persons.end() || !record->second.mergedInto || *record->second.mergedInto == current)
      return current;
    const std::string& next = *record->second.mergedInto;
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

std::unordered_map<int64_t, std::string> clusterPersons(
    const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
    const std::function<std::string(const std::string&)>& root) {
  std::unordered_map<int64_t, int64_t> faceCount;
  std::unordered_map<int64_t, std::map<std::string, int64_t>> votes;
  for (const auto& face : faces) {
    if (!face.clusterId) continue;
    ++faceCount[*face.clusterId];
    auto assigned = assignments.find(face.id);
    if (assigned != assignments.end() && assigned->second) ++votes[*face.clusterId][root(*assigned->second)];
  }
  std::unordered_map<int64_t, std::string> tied;
  for (const auto& [cluster, tally] : votes) {
    // The map is in id order, so the first of equal counts is the smaller id.
    const std::pair<const std::string, int64_t>* winner = nullptr;
    for (const auto& entry : tally)
      if (!winner || entry.second > winner->second) winner = &entry;
    if (!winner) continue;
    if (cluster < 0 || winner->second * 3 >= faceCount[cluster]) tied[cluster] = winner->first;
  }
  return tied;
}

PeopleIndex::PeopleIndex(std::vector<PersonEntry> people,
                         std::unordered_map<std::string, std::string> keyOfFace)
    : people_(std::move(people)), keyOfFace_(std::move(keyOfFace)) {
  byKey_.reserve(people_.size());
  for (size_t i = 0; i < people_.size(); ++i)
    byKey_[people_[i].key] = i;
}

const PeopleIndex& PeopleIndex::empty() {
  static const PeopleIndex none;
  return none;
}

const PersonEntry* PeopleIndex::byKey(const std::string& key) const {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : &people_[found->second];
}

std::optional<std::string> PeopleIndex::keyOfFace(const std::string& faceId) const {
  auto found = keyOfFace_.find(faceId);
  if (found == keyOfFace_.end()) return std::nullopt;
  return found->second;
}

PeopleIndex PeopleIndex::build(const std::vector<FaceListRow>& faces, const FaceAssignments& assignments,
                               const std::vector<PersonInput>& persons) {
  PersonsById byId;
  byId.reserve(persons.size());
  for (const auto& person : persons)
    byId[person.id] = person;
  std::unordered_map<std::string, std::string> rootCache;
  auto root = [&](const std::string& id) -> const std::string& {
    auto cached = rootCache.find(id);
    if (cached != rootCache.end()) return cached->second;
    return rootCache[id] = rootPersonId(id, byId);
  };
  auto tied = clusterPersons(faces, assignments, root);

  // Groups in the order of their first faces. A cluster's group is found once and remembered, so the
  // per-face work is one lookup by id rather than a key text built and hashed.
  struct Group {
    std::string key;
    std::vector<const FaceListRow*> faces;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> personGroup;
  std::unordered_map<int64_t, size_t> clusterGroup;
  auto groupOfPerson = [&](const std::string& personId) {
    auto [found, added] = personGroup.try_emplace(personId, groups.size());
    if (added) groups.push_back({"p:" + personId, {}});
    return found->second;
  };
  for (const auto& face : faces) {
    size_t at;
    auto assigned = assignments.find(face.id);
    if (assigned != assignments.end()) {
      if (!assigned->second) continue;
      at = groupOfPerson(root(*assigned->second));
    } else if (face.clusterId) {
      auto known = clusterGroup.find(*face.clusterId);
      if (known != clusterGroup.end()) {
        at = known->second;
      } else {
        auto person = tied.find(*face.clusterId);
        if (person != tied.end()) {
          at = groupOfPerson(person->second);
        } else {
          at = groups.size();
          groups.push_back({"c:" + std::to_string(*face.clusterId), {}});
        }
        clusterGroup.emplace(*face.clusterId, at);
      }
    } else {
      continue;
    }
    groups[at].faces.push_back(&face);
  }

  std::vector<PersonEntry> people;
  std::unordered_map<std::string, std::string> keyOfFace;
  keyOfFace.reserve(faces.size());
  for (auto& [key, group] : groups) {
    PersonEntry entry;
    std::unordered_set<std::string_view> files;
    files.reserve(group.size());
    const FaceListRow* best = group.front();
    for (const FaceListRow* face : group) {
      if (files.insert(face->fileId).second) entry.fileIds.push_back(face->fileId);
      if (face->quality > best->quality) best = face;
    }
    bool isPerson = key.compare(0, 2, "p:") == 0;
    if (!isPerson && entry.fileIds.size() < 3) continue;
    entry.cover = *best;
    if (isPerson) {
      entry.personId = key.substr(2);
      auto record = byId.find(*entry.personId);
      if (record != byId.end()) {
        entry.name = record->second.name;
        entry.hidden = record->second.hidden;
        if (record->second.coverFaceId) {
          for (const FaceListRow* face : group)
            if (face->id == *record->second.coverFaceId) {
              entry.cover = *face;
              entry.coverChosen = true;
              break;
            }
        }
      }
    } else {
      entry.clusterId = std::stoll(key.substr(2));
    }
    entry.faces.reserve(group.size());
    for (const FaceListRow* face : group) {
      entry.faces.push_back(*face);
      keyOfFace.emplace(face->id, key);
    }
    entry.key = std::move(key);
    people.push_back(std::move(entry));
  }

  std::sort(people.begin(), people.end(), [](const PersonEntry& a, const PersonEntry& b) {
    bool namedA = a.name && !a.name->empty();
    bool namedB = b.name && !b.name->empty();
    if (namedA != namedB) return namedA;
    if (a.fileIds.size() != b.fileIds.size()) return a.fileIds.size() > b.fileIds.size();
    return a.key < b.key;
  });
  return PeopleIndex(std::move(people), std::move(keyOfFace));
}

}  // namespace ombrel::people
