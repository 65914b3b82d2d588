// The "Keep in" dialog: its rows follow the ticks, the last tick stays, a save through a real index
// writes the rules and closes it, and the dialog for files and for an album drawn in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "core_base/src/json.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/op.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/stores/screens/keep_in_dialog.h"

namespace ombrel::stores::keep_dialog_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;

// Checks the "Keep in" dialog from its model to its pictures. The helpers build stores and files
// by hand, and most models get no container, so ticks, spaces and errors are set by direct calls.
// One test instead loads its inputs from a real index, saves through the session's container and
// reads the written operations back from the outbox. drawn() shows a prepared model in a window,
// waits until the dialog has fully opened, and returns an empty string on success.
StoreEntry entryOf(std::string id, std::string name, StoreKind kind, StoreRole role, int colour,
                   bool home = false) {
  StoreEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = kind;
  entry.role = role;
  entry.colour = colour;
  entry.home = home;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

// One home store that is also the library, two photo stores, and one store that is leaving, which
// must not show up as a row. The tests rely on this order: rows[0] is "h" and rows[2] is "d".
LibraryStores stores() {
  LibraryStores out;
  out.libraryId = out.homeId = "h";
  out.entries = {entryOf("h", "Family bucket", StoreKind::s3, StoreRole::library, 0, true),
                 entryOf("p", "Photos on the NAS", StoreKind::webdav, StoreRole::photos, 1),
                 entryOf("d", "Dropbox", StoreKind::dropbox, StoreRole::photos, 2)};
  auto leaving = entryOf("x", "Old disk", StoreKind::webdav, StoreRole::photos, 3);
  leaving.leaving = true;
  out.entries.push_back(leaving);
  return out;
}

// Without a rule argument the file has none of its own, and an empty present map names no store
// that holds it.
sync::PlacedFile placed(std::string id, int64_t bytes, std::map<std::string, bool> present = {},
                        std::optional<storage::StoreIds> rule = std::nullopt) {
  sync::PlacedFile file;
  file.id = std::move(id);
  file.originalBytes = bytes;
  file.present = std::move(present);
  file.rule = std::move(rule);
  return file;
}

// Two photos and a companion, 4 + 3 + 2 = 9 MB. The companion adds to the bytes but not to the
// number shown, so the title says 2 while the change says 9.0 MB. Only "a" has its own rule.
KeepInInputs filesInputs() {
  return {
      KeepFiles{{"a", "b", "bv"}},
      stores(),
      {placed("a", 4'000'000, {}, storage::StoreIds{"p"}), placed("b", 3'000'000), placed("bv", 2'000'000)},
      {{"a", KeepKind::photo}, {"b", KeepKind::photo}, {"bv", KeepKind::companion}},
      std::nullopt,
      std::nullopt,
      {}};
}

// 40 files of 5 MB, 200 MB in all. The first ten are present in "p", so 30 files or 150 MB are not
// there yet. Every eighth file is a video, from f0 to f32, which makes 5 videos and 35 photos.
KeepInInputs albumInputs() {
  std::vector<sync::PlacedFile> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(placed("f" + std::to_string(i), 5'000'000, {{"p", i < 10}}));
  decltype(KeepInInputs::kinds) kinds;
  for (int i = 0; i < 40; ++i)
    kinds["f" + std::to_string(i)] = i % 8 == 0 ? KeepKind::video : KeepKind::photo;
  return {KeepCollection{"al", "Summer in Lisbon"},
          stores(),
          files,
          kinds,
          storage::StoreIds{"p"},
          std::nullopt,
          {"al", "inside"}};
}

TEST(KeepInDialogModel, RowsFollowTheTicksAndTheLastTickStays) {
  KeepInDialogModel model(nullptr, filesInputs());
  EXPECT_EQ(model.title(), QStringLiteral("Keep these 2 in"));
  EXPECT_TRUE(model.followShown());
  auto rows = model.rows();
  // The store being removed is no row.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(model.ticks(), (storage::StoreIds{"h"}));
  // "h" is the only tick, so its row is locked, and the toggle below must leave it ticked.
  EXPECT_TRUE(rows[0].toMap()["locked"].toBool());
  EXPECT_EQ(rows[0].toMap()["tip"].toString(), QStringLiteral("One store at least keeps them"));
  model.toggle(QStringLiteral("h"));
  EXPECT_EQ(model.ticks(), (storage::StoreIds{"h"}));
  model.toggle(QStringLiteral("d"));
  EXPECT_EQ(model.ticks(), (storage::StoreIds{"d", "h"}));
  rows = model.rows();
  EXPECT_EQ(rows[2].toMap()["change"].toString(), QStringLiteral("2 photos go here, 9.0 MB"));
  // The second number is the free space: 1 MB is less than the 9 MB that would go to "d", so the
  // row warns.
  model.setSpace("d", {SpaceAnswer::State::answered, storage::StoreSpace{0, 1'000'000}});
  rows = model.rows();
  EXPECT_TRUE(rows[2].toMap()["warns"].toBool());
  EXPECT_EQ(rows[2].toMap()["space"].toString(), QStringLiteral("1.0 MB free"));
  // While saving the ticks stay as they are.
  model.save();
  // With no container behind the model the save stays under way here, until showError() ends it.
  EXPECT_TRUE(model.saving());
  model.toggle(QStringLiteral("p"));
  EXPECT_EQ(model.ticks(), (storage::StoreIds{"d", "h"}));
  model.showError(std::string(kKeepInNotSaved));
  EXPECT_FALSE(model.saving());
  EXPECT_EQ(model.errorText(), QString::fromUtf8(kKeepInNotSaved));
}

TEST(KeepInDialogModel, SavingThroughTheIndexWritesTheRulesAndCloses) {
  // Declared before the model, which is handed a pointer to the session's container.
  testing::Session session;
  sync::db::fixtures::addFile(session.index, "a", "original_bytes = 5");
  auto inputs = loadKeepIn(*session.index.db, stores(), KeepFiles{{"a"}});
  KeepInDialogModel model(&session.container, inputs);
  bool saved = false;
  QObject::connect(&model, &KeepInDialogModel::saved, [&] { saved = true; });
  model.toggle(QStringLiteral("p"));
  model.save();
  // The save finishes later, so the event loop has to run until the signal arrives; reading the
  // outbox at once could find it still empty.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return saved; }));
  std::vector<std::string> written;
  // Reads in rowid order, the order of writing, and passes over operations of other kinds. A
  // placement without stores would show as "none", apart from an empty list.
  session.index.db->call([&](sync::db::DbContext& context) {
    for (auto& row : context.select("SELECT op_json FROM outbox ORDER BY rowid")) {
      auto op = sync::OpCodec::decode(*parseJson(sync::db::convertText(row["op_json"])));
      if (auto file = std::dynamic_pointer_cast<const sync::FilePlacementSet>(op))
        written.push_back(file->fileId + ":" + (file->stores ? Json(*file->stores).dump() : "none"));
    }
  });
  // Exactly one operation, and it carries the whole set: "h", ticked from the start, as well as
  // the added "p".
  EXPECT_EQ(written, std::vector<std::string>{R"(a:["h","p"])"});
}

QString drawn(KeepInDialogModel& model, const QString& name, int height) {
  ombrel::testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), &model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Component.onCompleted: Dialogs.showAppDialog(this,
          Qt.createComponent("qrc:/qt/qml/Ombrel/Stores/qml/KeepInDialog.qml"), {model: shownModel}, null)
    })"),
                         640, height);
  if (!window) return QStringLiteral("the window did not load");
  // A missing row counts as opacity 0, which also ends the condition before item is dereferenced.
  if (!ui.settleUntil([&] {
        // Open once the row and everything around it stand fully shown.
        auto* item = ombrel::testing::findShownItem(window, QStringLiteral("keepInRow"));
        double opacity = item ? 1.0 : 0.0;
        // opacity() gives an item's own value, not what its parents leave of it. A row at 1.0
        // inside a popup at 0.5 yields 0.5 here, so the wait goes on until every ancestor has
        // reached 1.0.
        for (auto* at = item; at; at = at->parentItem())
          opacity *= at->opacity();
        return opacity == 1.0 && item->scale() == 1.0 && item->parentItem()->scale() == 1.0;
      }))
    return QStringLiteral("the dialog did not open");
  ui.settle();
  return ombrel::testing::screenshotsInBothPalettes(ui, name);
}

TEST(KeepInDialogScreens, ForFilesAndForAnAlbum) {
  // Each row shows another answer about space: "h" answers without numbers, "p" fails, and the
  // ticked "d" has 1 MB free for 9 MB.
  KeepInDialogModel files(nullptr, filesInputs());
  files.toggle(QStringLiteral("d"));
  files.setSpace("h", {SpaceAnswer::State::answered, storage::StoreSpace{std::nullopt, std::nullopt}});
  files.setSpace("p", {SpaceAnswer::State::failed, std::nullopt});
  files.setSpace("d", {SpaceAnswer::State::answered, storage::StoreSpace{0, 1'000'000}});
  EXPECT_EQ(drawn(files, QStringLiteral("keep-in-files"), 560), QString());

  KeepInDialogModel album(nullptr, albumInputs());
  // Here the used space is unknown and only the free space is given, with plenty for the 200 MB
  // album. The error is set as well, so the picture includes it.
  album.setSpace("h", {SpaceAnswer::State::answered, storage::StoreSpace{std::nullopt, 2'000'000'000'000}});
  album.setSpace("p", {SpaceAnswer::State::answered, storage::StoreSpace{std::nullopt, 500'000'000'000}});
  album.showError(std::string(kKeepInNotSaved));
  EXPECT_EQ(drawn(album, QStringLiteral("keep-in-album"), 600), QString());
}

}  // namespace
}  // namespace ombrel::stores::keep_dialog_test
