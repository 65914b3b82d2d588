#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/database.h"
#include "core_sync/src/sync_crypto.h"
#include "features/people/index/people_index.h"

// The steps from the local index to the people index: the face list as one JSON text, its parsing, the
// person rows with their opened names, and the small queries the people actions need. Plain C++.
namespace ombrel::people {

// The tables the face list reads; the people index follows them and persons.
inline const sync::db::TableSet kFaceListTables{"faces", "files", "face_assignments"};
inline const sync::db::TableSet kPeopleIndexTables{"faces", "files", "face_assignments", "persons"};

// A JSON array with one element per face of a live, visible file, as SQLite's json_array would write it
// but for the reals, each in the shortest text that reads back as the stored double.
std::string faceListJson(sync::db::DbContext& context);

struct ParsedFaceList {
  std::vector<FaceListRow> faces;  // newest capture first, then by face id; no capture time last
  FaceAssignments assignments;
};
// Elements of the wrong shape are skipped; text that is no JSON list gives nothing at all.
ParsedFaceList parseFaceList(std::string_view text);

// Person id -> (sealed text, opened name). Shared between the query runs of one index; the throttle never
// runs two at once, the lock keeps it safe regardless.
class PersonNameCache {
 public:
  // The opened name of a sealed text, opening it only when the text differs from the one seen last.
  std::optional<std::string> nameOf(const sync::SyncCrypto& crypto, const std::string& personId,
                                    const std::string& sealed);
  size_t opens() const { return opens_; }

 private:
  struct Seen {
    std::string sealed;
    std::optional<std::string> name;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Seen> seen_;
  size_t opens_ = 0;
};

std::string personNameContext(const std::string& personId);
// Standard padded Base64 of the name sealed under the person's context; an empty name is sealed too.
std::string sealPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                           const std::string& name);
// Nothing for bad Base64, a failed opening or bad UTF-8; other failures propagate.
std::optional<std::string> openPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                                          const std::string& sealed);

struct PeopleInputs {
  std::string faceList;
  std::vector<PersonInput> persons;
};
PeopleInputs loadPeopleInputs(sync::db::DbContext& context, const sync::SyncCrypto& crypto,
                              PersonNameCache& names);
// The conversion the "people index" worker runs.
PeopleIndex buildPeopleIndex(const PeopleInputs& inputs);

// The visible entries, in index order.
std::vector<PersonEntry> peopleEntries(const PeopleIndex& index);

// The faces of a cluster that no assignment row names (rows without a person included).
std::vector<std::string> unassignedFacesOfCluster(sync::db::DbContext& context, int64_t clusterId);

// Nothing when every face is still stored; otherwise "1 of 3 faces went with their photos.".
std::optional<std::string> missingFacesReason(sync::db::DbContext& context,
                                              const std::vector<std::string>& faceIds);

}  // namespace ombrel::people
