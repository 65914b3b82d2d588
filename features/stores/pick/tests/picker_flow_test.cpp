// The step "What lives in" a store over a real index: it starts from the rules that name the store,
// saves only a real change, says when saving failed, and the list follows the index.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/stores/pick/picker_models.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores::picker_flow_test {
namespace {

using sync::db::DbValue;
using testing::Session;
using testing::sessionFolderConfig;

// Starts each test from store t-1 and three albums: trips holds f1, its child rome holds f2, and
// empty holds nothing. No placement rule names the store yet, so the picker opens with no ticks
// and offers two rows.
struct Picker {
  Session session;
  StoreEntry entry;

  Picker() {
    session.save(
        storage::StoreRecord("t-1", "webdav", "Attic", "photos", sessionFolderConfig("attic-pick"), 10));
    // The saved record reaches the provider only after a while, and the next step dereferences
    // what entryById returns, so the wait has to come first.
    EXPECT_TRUE(ombrel::testing::spinUntil(
        [&] { return session.container.read(libraryStoresProvider).entryById("t-1") != nullptr; }));
    entry = *session.container.read(libraryStoresProvider).entryById("t-1");
    album("trips", "Trips");
    album("rome", "Rome", "trips");
    album("empty", "Nothing inside");
    for (const char* file : {"f1", "f2"})
      sync::db::fixtures::addFile(session.index, file, "original_bytes = 10");
    member("f1", "trips");
    member("f2", "rome");
  }
  void album(const std::string& id, const std::string& name,
             std::optional<std::string> parent = std::nullopt) {
    session.index.exec(
        "INSERT INTO collections (id, kind, name, created_hlc, parent_id) VALUES (?, 'album', ?, 'h', ?)",
        {DbValue(id), DbValue(name), parent ? DbValue(*parent) : DbValue()});
  }
  void member(const std::string& file, const std::string& collection) {
    session.index.exec("INSERT INTO file_collections (file_id, collection_id, hlc) VALUES (?, ?, 'h')",
                       {DbValue(file), DbValue(collection)});
  }
  // Reads the rule straight from the index, past the picker's own state, so it proves what was
  // really written. It gives the raw text of the stores column, or nothing when the collection has
  // no row.
  std::optional<std::string> ruleOf(const std::string& id) {
    return session.index.db->call([id](sync::db::DbContext& context) -> std::optional<std::string> {
      auto rows = context.select(
          "SELECT stores FROM placement_rules WHERE scope = 'collection' AND target_id = ?", {DbValue(id)});
      if (rows.empty()) return std::nullopt;
      return std::get<std::string>(rows.front()["stores"]);
    });
  }
  std::set<std::string> initial() {
    std::optional<std::set<std::string>> ticks;
    // The pointers go in as parameters, which are copied into the coroutine's frame, so the body
    // does not lean on captures that live in a temporary lambda. The result is read only after
    // finish has run the task.
    testing::finish([](Picker* self, std::optional<std::set<std::string>>* out) -> QCoro::Task<> {
      *out = co_await pickerInitialTicks(self->session.container, "t-1");
    }(this, &ticks));
    EXPECT_TRUE(ticks.has_value());
    return ticks.value_or(std::set<std::string>{});
  }
};

// Rows arrive asynchronously from the index, so tests wait for an exact count before they touch a
// row by its position.
bool rowsShown(PlacementPickerModel& picker, size_t n) {
  return ombrel::testing::spinUntil([&] { return picker.view().rows.size() == n; });
}

TEST(PickerFlow, SavesATickAsTheStoresRuleAndCloses) {
  Picker p;
  PickerFlowModel flow(&p.session.container, p.entry, p.initial());
  QSignalSpy closed(&flow, &PickerFlowModel::closed);
  EXPECT_EQ(flow.title(), QStringLiteral("What lives in Attic"));
  ASSERT_TRUE(rowsShown(*flow.pickerModel(), 2));  // the empty album is not offered
  EXPECT_FALSE(flow.canSave());

  flow.pickerModel()->toggle(QStringLiteral("trips"));
  EXPECT_TRUE(flow.canSave());
  // The child comes with its parent at once, before anything is saved.
  // (once the rule tree has arrived).
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    const auto rows = flow.pickerModel()->view().rows;
    return rows.size() == 2 && rows[1].checked;
  }));
  // Trips sorts before its child, so Rome is row 1. It is checked through its parent and not by a
  // tick of its own, which is why it cannot be toggled here.
  const auto rome = flow.pickerModel()->view().rows[1];
  EXPECT_EQ(rome.name, "Rome");
  EXPECT_TRUE(rome.checked);
  EXPECT_FALSE(rome.enabled);

  flow.save();
  // The flag must be up as soon as save() returns, before the event loop gets a turn to finish the
  // work.
  EXPECT_TRUE(flow.saving());
  EXPECT_EQ(flow.saveLabel(), QStringLiteral("Saving"));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return closed.count() == 1; }));
  EXPECT_TRUE(p.ruleOf("trips").has_value());
  EXPECT_NE(p.ruleOf("trips")->find("t-1"), std::string::npos);
  // Coming with a parent writes nothing for the child: only the ticked album gets a rule.
  EXPECT_EQ(p.ruleOf("rome"), std::nullopt);

  // Opening it again starts from the saved rule.
  EXPECT_EQ(p.initial(), std::set<std::string>{"trips"});
}

TEST(PickerFlow, TickingAndUntickingLeavesNothingToSave) {
  Picker p;
  PickerFlowModel flow(&p.session.container, p.entry, p.initial());
  EXPECT_TRUE(flow.pickerModel()->ticked().empty());
  // Two toggles bring back the starting set. canSave compares the ticks with that set, so having
  // touched a row is not enough.
  flow.pickerModel()->toggle(QStringLiteral("rome"));
  flow.pickerModel()->toggle(QStringLiteral("rome"));
  EXPECT_FALSE(flow.canSave());
}

TEST(PickerFlow, AFailedSaveStaysOpenWithItsError) {
  Picker p;
  PickerFlowModel flow(&p.session.container, p.entry, {});
  QSignalSpy closed(&flow, &PickerFlowModel::closed);
  // The co_return is never reached, but it makes the lambda a coroutine: the exception is then
  // kept in the task and thrown where it is awaited, not out of the call itself.
  flow.setSaver([](std::set<std::string>, std::set<std::string>, std::string) -> QCoro::Task<int> {
    throw std::runtime_error("disk full");
    co_return 0;
  });
  flow.pickerModel()->toggle(QStringLiteral("rome"));
  flow.save();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !flow.saving(); }));
  EXPECT_EQ(flow.errorText(), QStringLiteral("That was not saved. Try again."));
  EXPECT_EQ(closed.count(), 0);
  // The tick survives the failure and still differs from the empty start, so the user can try
  // again.
  EXPECT_TRUE(flow.canSave());
}

TEST(PickerFlow, TheListFollowsTheIndex) {
  Picker p;
  PlacementPickerModel picker(&p.session.container, "t-1", {});
  ASSERT_TRUE(rowsShown(picker, 2));
  sync::db::fixtures::addFile(p.session.index, "f3", "original_bytes = 10");
  // The file alone changes no album. This membership gives "empty" its first item, and with no
  // ticks set that count is what brings in the third row.
  p.member("f3", "empty");
  ASSERT_TRUE(rowsShown(picker, 3));
}

}  // namespace
}  // namespace ombrel::stores::picker_flow_test
