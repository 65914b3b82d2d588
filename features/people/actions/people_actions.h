#pragma once

// The one writer of changes to people: names, merges, hiding, top faces and moving faces, always as ops
// through the op writer. A change to an unnamed group first makes it a person.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_crypto.h"
#include "features/people/index/people_index.h"

namespace ombrel {

// What taking faces out of a person gives the undo stack.
struct FaceChange {
  std::function<QCoro::Task<std::optional<std::string>>()> check;  // a reason the undo cannot run
  std::string key;                                                 // the person the faces left
  std::function<QCoro::Task<>()> undo;                             // gives them back
};

class PeopleActions {
 public:
  using WriterSource = std::function<QCoro::Task<std::shared_ptr<sync::OpWriter>>()>;
  PeopleActions(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<const sync::SyncCrypto> crypto,
                WriterSource writer);

  QCoro::Task<std::string> ensurePerson(const people::PersonEntry& entry, std::string name = "");
  QCoro::Task<std::string> saveName(const people::PersonEntry& entry, std::string name);
  QCoro::Task<std::string> mergePeople(const std::vector<people::PersonEntry>& entries,
                                       const people::PersonEntry& target);
  QCoro::Task<std::string> setHidden(const people::PersonEntry& entry, bool hidden);
  QCoro::Task<std::string> setTopFace(const people::PersonEntry& entry, std::string faceId);
  QCoro::Task<FaceChange> removeFaces(const people::PersonEntry& entry, std::vector<std::string> faceIds);
  QCoro::Task<FaceChange> moveFacesToNewPerson(const people::PersonEntry& entry,
                                               std::vector<std::string> faceIds);

 private:
  FaceChange faceChange(const std::string& personId, std::vector<std::string> faceIds);
  QCoro::Task<std::vector<std::string>> unclaimedFaces(int64_t clusterId);

  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<const sync::SyncCrypto> crypto_;
  WriterSource writer_;
};

std::string newPersonId();
// "Unnamed person" for an absent or empty name.
std::string shownPersonName(const std::optional<std::string>& name);

extern const Provider<std::shared_ptr<PeopleActions>> peopleActionsProvider;

// Runs one change: its result, or nothing after a warning that names only the error's type and an error
// toast ("Could not " + label + "." unless the error has a message of its own).
template <class T>
QCoro::Task<std::optional<T>> runPeopleChange(std::string label, std::function<QCoro::Task<T>()> change);
void reportPeopleChangeFailure(const std::string& label, std::exception_ptr error);

template <class T>
QCoro::Task<std::optional<T>> runPeopleChange(std::string label, std::function<QCoro::Task<T>()> change) {
  std::exception_ptr failure;
  try {
    co_return co_await change();
  } catch (...) {
    failure = std::current_exception();
  }
  reportPeopleChangeFailure(label, failure);
  co_return std::nullopt;
}

// Takes one face out of a person with an undo toast; the person's key, or nothing when it failed.
QCoro::Task<std::optional<std::string>> removeFaceFromPerson(ProviderContainer& container,
                                                             people::PersonEntry entry, std::string faceId);

// What a rename asks for once the dialog gave a text.
struct RenameStep {
  enum Kind { nothing, save, offerMerge } kind = nothing;
  const people::PersonEntry* other = nullptr;  // the person of the same name, for offerMerge
};
RenameStep renameStep(const people::PersonEntry& entry, const std::string& text,
                      const people::PeopleIndex* index);

// The texts of the same-name choice and of the hide confirmation.
struct SameNameTexts {
  std::string title;
  std::vector<std::string> mergeLines;
};
SameNameTexts sameNameTexts(const people::PersonEntry& entry, const people::PersonEntry& other,
                            const std::string& text);
std::string hidePersonTitle(const people::PersonEntry& entry);
extern const char* const kHidePersonText;

}  // namespace ombrel
