/*
 * Turns changes to people into ops and hands them to an OpWriter on a worker. An entry is either a
 * stored person with a personId or just a cluster of faces, so most actions go through
 * ensurePerson() first, which makes a person of the cluster. Results carry the key "p:" plus the
 * person's id, under which the entry is found afterwards. Removing or moving faces returns a
 * FaceChange, whose undo and check go into an undo entry. The free functions decide what a rename
 * leads to and word the messages.
 */
#include "features/people/actions/people_actions.h"

#include <QUuid>
#include <algorithm>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_storage/src/common/store_errors.h"
#include "features/people/providers/people_providers.h"
#include "features/people/providers/people_queries.h"

namespace ombrel {
namespace {

const ScopedLog& peopleLog() {
  static const ScopedLog log("people");
  return log;
}

sync::OpPtr assigned(const std::string& faceId, const std::string& personId) {
  auto op = std::make_shared<sync::FaceAssigned>();
  op->faceId = faceId;
  op->personId = personId;
  return op;
}

// Goes through QString because letters outside ASCII take several bytes in UTF-8: "Émile" and
// "émile" come out equal.
std::string lowered(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

std::string newPersonId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

std::string shownPersonName(const std::optional<std::string>& name) {
  return name && !name->empty() ? *name : std::string("Unnamed person");
}

PeopleActions::PeopleActions(std::shared_ptr<sync::db::LibraryDb> db,
                             std::shared_ptr<const sync::SyncCrypto> crypto, WriterSource writer)
    : db_(std::move(db)), crypto_(std::move(crypto)), writer_(std::move(writer)) {}

QCoro::Task<std::vector<std::string>> PeopleActions::unclaimedFaces(int64_t clusterId) {
  auto db = db_;
  co_return co_await onWorker([db, clusterId] {
    return db->call(
        [&](sync::db::DbContext& context) { return people::unassignedFacesOfCluster(context, clusterId); });
  });
}

// Returns the id of a stored person without writing, in which case name is ignored. Otherwise it
// creates the person and claims the cluster's unassigned faces. The entry is a reference that is
// read again after an await, so the caller has to keep it alive until the task ends.
QCoro::Task<std::string> PeopleActions::ensurePerson(const people::PersonEntry& entry, std::string name) {
  if (entry.personId) co_return *entry.personId;
  const std::string personId = newPersonId();
  auto writer = co_await writer_();
  // Read before the transaction: faces claimed meanwhile stay with whoever claimed them.
  std::vector<std::string> faces;
  if (entry.clusterId) faces = co_await unclaimedFaces(*entry.clusterId);
  auto created = std::make_shared<sync::PersonCreated>();
  created->personId = personId;
  // The sealing takes the person's id as well as the name, so the id is made first and the same
  // one goes into the op.
  created->name = people::sealPersonName(*crypto_, personId, name);
  // The creation leads the batch, so the assignments after it refer to a person that already
  // exists.
  std::vector<sync::OpPtr> ops{created};
  for (const auto& face : faces)
    ops.push_back(assigned(face, personId));
  // The lambda is mutable so that it can move its ops on; in a const one std::move would only copy
  // them.
  co_await onWorker([writer, ops = std::move(ops)]() mutable { writer->writeAll(std::move(ops)); });
  co_return personId;
}

QCoro::Task<std::string> PeopleActions::saveName(const people::PersonEntry& entry, std::string name) {
  // A cluster gets its person and name in one batch, with no separate rename. Its key changes by
  // this, so callers must go on with the returned one: id "ab12" gives "p:ab12".
  if (!entry.personId) co_return "p:" + co_await ensurePerson(entry, name);
  auto writer = co_await writer_();
  const std::string personId = *entry.personId;
  const std::string sealed = people::sealPersonName(*crypto_, personId, name);
  co_await onWorker([writer, personId, sealed] { writer->renamePerson(personId, sealed); });
  co_return entry.key;
}

// The target is made a person first, as every op below needs its id. The entries may contain the
// target, which is skipped by key. Each entry is written and awaited by itself, so an exception
// ends the loop with the earlier entries already merged.
QCoro::Task<std::string> PeopleActions::mergePeople(const std::vector<people::PersonEntry>& entries,
                                                    const people::PersonEntry& target) {
  const std::string into = co_await ensurePerson(target);
  for (const auto& entry : entries) {
    if (entry.key == target.key) continue;
    auto writer = co_await writer_();
    // A bare cluster has no person to merge from, so its free faces are assigned to the target
    // directly.
    if (!entry.personId) {
      std::vector<std::string> faces;
      if (entry.clusterId) faces = co_await unclaimedFaces(*entry.clusterId);
      std::vector<sync::OpPtr> ops;
      for (const auto& face : faces)
        ops.push_back(assigned(face, into));
      co_await onWorker([writer, ops = std::move(ops)]() mutable { writer->writeAll(std::move(ops)); });
      continue;
    }
    auto merged = std::make_shared<sync::PersonMerged>();
    merged->fromPersonId = *entry.personId;
    merged->intoPersonId = into;
    co_await onWorker([writer, merged] { writer->write(merged); });
  }
  co_return "p:" + into;
}

QCoro::Task<std::string> PeopleActions::setHidden(const people::PersonEntry& entry, bool hidden) {
  const std::string personId = co_await ensurePerson(entry);
  auto writer = co_await writer_();
  co_await onWorker([writer, personId, hidden] { writer->setPersonHidden(personId, hidden); });
  co_return "p:" + personId;
}

QCoro::Task<std::string> PeopleActions::setTopFace(const people::PersonEntry& entry, std::string faceId) {
  const std::string personId = co_await ensurePerson(entry);
  auto writer = co_await writer_();
  co_await onWorker([writer, personId, faceId] { writer->setPersonCover(personId, faceId); });
  co_return "p:" + personId;
}

// Builds the way back for faces taken from personId: undo assigns them to that person again,
// wherever they went. The closures hold copies and shared pointers instead of this, so they work
// without the PeopleActions object. Undo reads its captures after an await, so the stored function
// has to stay alive until its task ends.
FaceChange PeopleActions::faceChange(const std::string& personId, std::vector<std::string> faceIds) {
  FaceChange change;
  change.key = "p:" + personId;
  auto db = db_;
  auto faces = std::make_shared<const std::vector<std::string>>(std::move(faceIds));
  change.check = [db, faces]() -> QCoro::Task<std::optional<std::string>> {
    co_return co_await onWorker([db, faces] {
      return db->call(
          [&](sync::db::DbContext& context) { return people::missingFacesReason(context, *faces); });
    });
  };
  change.undo = [source = writer_, faces, personId]() -> QCoro::Task<> {
    auto writer = co_await source();
    std::vector<sync::OpPtr> ops;
    for (const auto& face : *faces)
      ops.push_back(assigned(face, personId));
    co_await onWorker([writer, ops = std::move(ops)]() mutable { writer->writeAll(std::move(ops)); });
  };
  return change;
}

QCoro::Task<FaceChange> PeopleActions::removeFaces(const people::PersonEntry& entry,
                                                   std::vector<std::string> faceIds) {
  // Needed for a bare cluster too: undo has to have a person to give the faces back to.
  const std::string personId = co_await ensurePerson(entry);
  auto writer = co_await writer_();
  std::vector<sync::OpPtr> ops;
  for (const auto& face : faceIds) {
    auto op = std::make_shared<sync::FaceUnassigned>();
    op->faceId = face;
    ops.push_back(op);
  }
  co_await onWorker([writer, ops = std::move(ops)]() mutable { writer->writeAll(std::move(ops)); });
  co_return faceChange(personId, std::move(faceIds));
}

QCoro::Task<FaceChange> PeopleActions::moveFacesToNewPerson(const people::PersonEntry& entry,
                                                            std::vector<std::string> faceIds) {
  const std::string oldId = co_await ensurePerson(entry);
  const std::string newId = newPersonId();
  auto writer = co_await writer_();
  auto created = std::make_shared<sync::PersonCreated>();
  created->personId = newId;
  // The new person starts with a sealed empty name, which shownPersonName() would show as unnamed
  // once opened.
  created->name = people::sealPersonName(*crypto_, newId, "");
  std::vector<sync::OpPtr> ops{created};
  for (const auto& face : faceIds)
    ops.push_back(assigned(face, newId));
  co_await onWorker([writer, ops = std::move(ops)]() mutable { writer->writeAll(std::move(ops)); });
  // Undo goes to the old person. It writes assignments only and has no op that takes the new
  // person away.
  co_return faceChange(oldId, std::move(faceIds));
}

const Provider<std::shared_ptr<PeopleActions>> peopleActionsProvider(
    "peopleActionsProvider",
    [](Ref& ref) {
      auto db = ref.watch(databaseProvider);
      std::shared_ptr<const sync::SyncCrypto> crypto = ref.watch(cryptoBridgeProvider);
      // The closure below holds this plain pointer, so the container has to outlive the
      // PeopleActions.
      ProviderContainer* container = &ref.container();
      // The op writer is read each time: it comes and goes with the session.
      return std::make_shared<PeopleActions>(db, crypto,
                                             [container]() -> QCoro::Task<std::shared_ptr<sync::OpWriter>> {
                                               co_return co_await container->future(opWriterProvider);
                                             });
    },
    Lifetime::keep);

void reportPeopleChangeFailure(const std::string& label, std::exception_ptr error) {
  // Only the error's type name is logged; the user gets the message worded around the label.
  peopleLog().w("a change to people failed: " + LogError::of(error).typeName);
  showToast(storage::errorMessage(error, label), std::nullopt, ToastKind::error);
}

// The entry and the face id are taken by value, because the coroutine uses them after awaits.
// Returns nothing when the change did not go through, and then no undo is offered.
QCoro::Task<std::optional<std::string>> removeFaceFromPerson(ProviderContainer& container,
                                                             people::PersonEntry entry, std::string faceId) {
  auto actions = container.read(peopleActionsProvider);
  auto change = co_await runPeopleChange<FaceChange>(
      "remove the face", [actions, entry, faceId] { return actions->removeFaces(entry, {faceId}); });
  if (!change) co_return std::nullopt;
  auto undo = std::make_shared<UndoEntry>();
  undo->label = "Remove from person";
  undo->detail = "1 face";
  undo->undo = change->undo;
  undo->check = change->check;
  offerUndo("1 face removed from " + shownPersonName(entry.name), undo);
  co_return change->key;
}

// An unchanged text gives the default step, with a missing name counting as empty. Clearing a
// name, or having no index, goes straight to saving. Otherwise the first other person with the
// same name, ignoring case, leads to a merge offer. The entry itself is skipped, so "anna" can
// become "Anna". The returned pointer refers into the index's list and must not be used beyond it.
RenameStep renameStep(const people::PersonEntry& entry, const std::string& text,
                      const people::PeopleIndex* index) {
  const std::string current = entry.name.value_or("");
  if (text == current) return {};
  if (text.empty() && current.empty()) return {};
  if (index && !text.empty()) {
    const std::string wanted = lowered(text);
    for (const auto& other : index->people())
      if (other.key != entry.key && other.name && !other.name->empty() && lowered(*other.name) == wanted)
        return {RenameStep::offerMerge, &other};
  }
  return {RenameStep::save, nullptr};
}

SameNameTexts sameNameTexts(const people::PersonEntry& entry, const people::PersonEntry& other,
                            const std::string& text) {
  SameNameTexts texts;
  texts.title = "There is already a " + text;
  // With 3 files here and 12 there, this reads "3 photos join the 12 of Anna on all your devices".
  texts.mergeLines = {std::to_string(entry.fileIds.size()) + " photos join the " +
                          std::to_string(other.fileIds.size()) + " of " + text + " on all your devices",
                      "A merge cannot be undone"};
  return texts;
}

std::string hidePersonTitle(const people::PersonEntry& entry) {
  return "Hide " + shownPersonName(entry.name) + "?";
}

const char* const kHidePersonText =
    "They leave the People screen and search, on all your devices. Their photos stay in the timeline and in "
    "albums. You can show them again from the menu of the People screen.";

}  // namespace ombrel
