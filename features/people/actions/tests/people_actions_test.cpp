/*
 * Runs changes to people for real and reads back what they left: the kinds of ops written, the
 * rows of the index, the toasts and the undo entries. Entries are made by hand with group() and
 * person(), so an action knows only what such an entry holds. A test that writes builds its own
 * ActionsRig, which takes over the process-wide undo stack while it lives, so two rigs must not
 * overlap. The rename and text checks work on plain entries and need no rig.
 */
#include "features/people/actions/people_actions.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "features/people/providers/people_queries.h"
#include "features/people/providers/tests/people_rig.h"

namespace ombrel::people_actions_test {

using people::PersonEntry;
using people_test::PeopleRig;
using Kinds = std::vector<std::string>;

// An entry without a personId, which is what makes the actions create a person first: cluster 7
// gets the key "c:7".
PersonEntry group(int64_t cluster) {
  PersonEntry entry;
  entry.key = "c:" + std::to_string(cluster);
  entry.clusterId = cluster;
  return entry;
}

// An entry that already is a person: id "old" gets the key "p:old". It writes no row, so a test
// that needs one has to get it through an action.
PersonEntry person(const std::string& id, std::optional<std::string> name = std::nullopt) {
  PersonEntry entry;
  entry.key = "p:" + id;
  entry.personId = id;
  entry.name = std::move(name);
  return entry;
}

// The members depend on their order: the container takes its overrides from the finished base, and
// the actions are read from that container.
struct ActionsRig : PeopleRig {
  ProviderContainer container{overrides()};
  std::shared_ptr<PeopleActions> actions = container.read(peopleActionsProvider);
  std::vector<UndoToast> undoToasts;
  std::vector<std::string> toasts;
  ToastHostState host{[this] {
    if (host.current()) toasts.push_back(host.current()->message);
  }};

  ActionsRig() {
    Log::setConsole(false);
    // The stack is shared by the whole process, so entries of an earlier test go before this rig
    // listens.
    UndoStack::instance().clear();
    UndoStack::instance().setReporter([this](const UndoToast& toast) { undoToasts.push_back(toast); });
    addFile("a");
    // Cluster 7 gets three faces and cluster 9 one, all of the same photo; the op counts expected
    // below follow from this.
    for (const char* face : {"a/1", "a/2", "a/3"})
      addFace(face, "a", 7);
    addFace("a/9", "a", 9);
  }
  ~ActionsRig() {
    // The reporter holds this rig's address and the stack outlives the rig, so it must be taken
    // off before the members are destroyed.
    UndoStack::instance().setReporter(nullptr);
    UndoStack::instance().clear();
    Log::setConsole(true);
  }
  // Reads the name as it is stored, sealed, and opens it with the rig's keys. at(0) throws when
  // the person has no row, so a missing person cannot pass for one with an empty name.
  std::optional<std::string> openedName(const std::string& personId) {
    auto sealed = index->call([&](sync::db::DbContext& context) {
      return sync::db::convertText(
          context.select("SELECT name_sealed FROM persons WHERE id = ?", {sync::db::DbValue(personId)})
              .at(0)["name_sealed"]);
    });
    return people::openPersonName(*crypto, personId, sealed);
  }
  template <class T>
  T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
  }
};

TEST(PeopleActions, NamingAGroupMakesAPersonOfItsUnclaimedFaces) {
  ActionsRig rig;
  // A row with a NULL person marks a face somebody took out, unlike a face with no row at all.
  // Only a/1 and a/2 are left to claim, hence two faceAssigned ops for a cluster of three.
  rig.index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('a/3', NULL)");
  const std::string key = rig.wait(rig.actions->saveName(group(7), "Ada"));
  // Stops the test here on a wrong prefix, because the id is cut out by dropping its two
  // characters.
  ASSERT_EQ(key.rfind("p:", 0), 0u);
  const std::string id = key.substr(2);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(rig.opKinds(), (Kinds{"personCreated", "faceAssigned", "faceAssigned"}));
  EXPECT_EQ(rig.personOfFace("a/1"), id);
  EXPECT_EQ(rig.personOfFace("a/2"), id);
  EXPECT_EQ(rig.personOfFace("a/3"), std::nullopt);  // taken out before: stays out
  EXPECT_EQ(rig.openedName(id), "Ada");
  // A person is renamed in place, to the empty name as well.
  EXPECT_EQ(rig.wait(rig.actions->saveName(person(id, "Ada"), "")), key);
  EXPECT_EQ(rig.opKinds().back(), "personRenamed");
  EXPECT_EQ(rig.openedName(id), "");
}

TEST(PeopleActions, MergingGroupsAssignsTheirFacesAndMergesPersonsIntoTheTarget) {
  ActionsRig rig;
  // The four faceAssigned ops are the target's three faces and then a/9. Group 7 in the list would
  // add three more if it were not recognised as the target. Only "old", already a person, gives a
  // personMerged.
  const std::string key = rig.wait(rig.actions->mergePeople({group(9), person("old"), group(7)}, group(7)));
  const std::string target = key.substr(2);
  // The target group became a person with an empty name; the list's own copy of it is skipped.
  EXPECT_EQ(rig.opKinds(), (Kinds{"personCreated", "faceAssigned", "faceAssigned", "faceAssigned",
                                  "faceAssigned", "personMerged"}));
  EXPECT_EQ(rig.openedName(target), "");
  EXPECT_EQ(rig.personOfFace("a/9"), target);
  auto merged = rig.index->call([](sync::db::DbContext& context) {
    return sync::db::convertText(
        context.select("SELECT merged_into FROM persons WHERE id = 'old'").at(0)["merged_into"]);
  });
  EXPECT_EQ(merged, target);
}

TEST(PeopleActions, HidingOrChoosingATopFaceOfAGroupMakesItAPersonFirst) {
  ActionsRig rig;
  const std::string key = rig.wait(rig.actions->setHidden(group(7), true));
  EXPECT_EQ(rig.opKinds(),
            (Kinds{"personCreated", "faceAssigned", "faceAssigned", "faceAssigned", "personHidden"}));
  EXPECT_EQ(rig.personOfFace("a/1"), key.substr(2));
  // Group 9 is another cluster, so it becomes a second person with a key of its own.
  const std::string cover = rig.wait(rig.actions->setTopFace(group(9), "a/9"));
  EXPECT_EQ(rig.opKinds().back(), "personCoverSet");
  EXPECT_NE(cover, key);
}

TEST(PeopleActions, RemovedFacesComeBackByUndoUnlessTheirPhotosWent) {
  ActionsRig rig;
  // Starting from a group, the removal makes a person first, and the change's key names that
  // person.
  auto change = rig.wait(rig.actions->removeFaces(group(7), {"a/1", "a/2", "a/3"}));
  const std::string id = change.key.substr(2);
  for (const char* face : {"a/1", "a/2", "a/3"}) {
    // The row has to stay, with no person in it: without it the face would count as unclaimed and
    // come back when the group is next named.
    EXPECT_TRUE(rig.hasAssignmentRow(face));
    EXPECT_EQ(rig.personOfFace(face), std::nullopt);
  }
  EXPECT_EQ(rig.wait(change.check()), std::nullopt);
  rig.index.exec("DELETE FROM faces WHERE id = 'a/2'");
  EXPECT_EQ(rig.wait(change.check()), "1 of 3 faces went with their photos.");
  // The face returns under its old id, so the undo has all three to give back.
  rig.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec) VALUES ('a/2', 'a', 1, 0, 0, 1, 1, "
      "1, "
      "x'00000000')");
  rig.wait(change.undo());
  for (const char* face : {"a/1", "a/2", "a/3"})
    EXPECT_EQ(rig.personOfFace(face), id);
}

TEST(PeopleActions, MovedFacesGoToANewPersonAndTheKeyNamesTheOldOne) {
  ActionsRig rig;
  // ensurePerson returns the bare id, while the other actions return a key with "p:" in front.
  const std::string old = rig.wait(rig.actions->ensurePerson(group(7)));
  auto change = rig.wait(rig.actions->moveFacesToNewPerson(person(old), {"a/1"}));
  EXPECT_EQ(change.key, "p:" + old);
  auto moved = rig.personOfFace("a/1");
  ASSERT_TRUE(moved);
  EXPECT_NE(*moved, old);
  EXPECT_EQ(rig.openedName(*moved), "");
  // The undo gives the face back to the person it left, not to the group it once came from.
  rig.wait(change.undo());
  EXPECT_EQ(rig.personOfFace("a/1"), old);
}

TEST(PeopleFlows, RemovingOneFaceOffersAnUndoThatTheStackRefusesOnceTheFaceIsGone) {
  ActionsRig rig;
  auto key = rig.wait(removeFaceFromPerson(rig.container, group(7), "a/1"));
  ASSERT_TRUE(key);
  ASSERT_EQ(rig.undoToasts.size(), 1u);
  EXPECT_EQ(rig.undoToasts[0].message, "1 face removed from Unnamed person");
  auto entry = UndoStack::instance().lastEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description(), "Remove from person, 1 face");
  // The face goes after the undo was offered, so only a check made at the moment of undoing can
  // notice.
  rig.index.exec("DELETE FROM faces WHERE id = 'a/1'");
  rig.wait(UndoStack::instance().undo(entry));
  EXPECT_EQ(rig.opKinds().back(), "faceUnassigned");  // nothing written by the refused undo
  ASSERT_EQ(rig.undoToasts.size(), 2u);
  EXPECT_NE(rig.undoToasts[1].message.find("1 of 1 faces went with their photos."), std::string::npos);
}

TEST(PeopleFlows, AFailedChangeLogsItsTypeAndToastsItsLabel) {
  ActionsRig rig;
  // Guarded by a mutex, as log lines may come from other threads.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  // The handler stays installed for the program's life: it writes into a record that does as well.
  static Seen* seen = [] {
    auto* record = new Seen;
    Log::addHandler([record](const LogRecord& line) {
      // Lines of other loggers are dropped, so the count below moves only with changes to people.
      if (line.loggerName != "ombrel.people") return;
      std::lock_guard lock(record->mutex);
      record->lines.push_back(line.message);
    });
    return record;
  }();
  // The record is static and keeps lines from earlier runs in this process, so the test compares
  // against the count so far.
  const size_t before = seen->lines.size();
  // This lambda has no co_await or co_return, so it is no coroutine and throws as soon as it is
  // called, before there is a task. runPeopleChange catches that too, since the call stands inside
  // its try.
  auto result = rig.wait(runPeopleChange<std::string>(
      "merge them", []() -> QCoro::Task<std::string> { throw std::runtime_error("secret Ada"); }));
  EXPECT_FALSE(result);
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0], "Could not merge them.");
  std::lock_guard lock(seen->mutex);
  ASSERT_EQ(seen->lines.size(), before + 1);
  const std::string& logged = seen->lines.back();
  // The error's message holds a name, which must not reach the log.
  EXPECT_EQ(logged.find("Ada"), std::string::npos);
  EXPECT_EQ(logged.rfind("a change to people failed: ", 0), 0u);
}

TEST(PeopleFlows, ARenameSavesOffersAMergeOrDoesNothing) {
  auto ada = person("1", "Ada");
  auto hidden = person("2", "Grace");
  // Hidden people still take part in the name search, as the "grace" case shows.
  hidden.hidden = true;
  auto unnamed = group(7);
  people::PeopleIndex index({ada, hidden, unnamed});
  // A null other means that no person is offered. "ADA" for Ada is a save and no merge, because
  // the only match is the entry itself.
  struct Case {
    const char* what;
    PersonEntry entry;
    std::string text;
    RenameStep::Kind kind;
    const char* other;
  } cases[] = {
      {"same name", ada, "Ada", RenameStep::nothing, nullptr},
      {"same name in other letters", ada, "ADA", RenameStep::save, nullptr},
      {"empty for the unnamed", unnamed, "", RenameStep::nothing, nullptr},
      {"empty for a named person", ada, "", RenameStep::save, nullptr},
      {"another's name in other letters", unnamed, "ada", RenameStep::offerMerge, "p:1"},
      {"a hidden person's name", ada, "grace", RenameStep::offerMerge, "p:2"},
      {"a new name", unnamed, "Linus", RenameStep::save, nullptr},
  };
  for (const auto& c : cases) {
    auto step = renameStep(c.entry, c.text, &index);
    EXPECT_EQ(step.kind, c.kind) << c.what;
    EXPECT_EQ(step.other ? step.other->key : "", c.other ? c.other : "") << c.what;
  }
  auto texts = sameNameTexts(unnamed, ada, "ada");
  // The title repeats the text as typed, "ada", not the stored "Ada".
  EXPECT_EQ(texts.title, "There is already a ada");
  // Both counts are 0 because the entries were made without photos.
  EXPECT_EQ(texts.mergeLines[0], "0 photos join the 0 of ada on all your devices");
  EXPECT_EQ(hidePersonTitle(unnamed), "Hide Unnamed person?");
}

}  // namespace ombrel::people_actions_test
