// The album name dialog and the album picker offscreen over a real index: what they return, what they
// offer, and how they look in both palettes.
#include "features/albums/screens/tests/album_screens_rig.h"

#include "core/log/log.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/screens/album_picker.h"

namespace ombrel {
namespace {

using ::ombrel::testing::clickItem;
using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;
using AlbumLibrary = ::ombrel::testing::AlbumLibrary;

using AlbumDialogs = ::ombrel::testing::AlbumScreensTest;

// Three dialogs run one after the other, each started as a task that stays open while the test
// types. finish then hands back the answer inside an optional of its own, so the outer level says
// that the dialog ended and the inner one whether it gave a name.
TEST_F(AlbumDialogs, TheNameDialogTrimsRefusesBlanksAndReturnsNothingWhenCancelled) {
  ASSERT_TRUE(load());
  // Three spaces as the starting text put the dialog in its refusing state before anything is
  // typed.
  auto asking = askAlbumName(host(), "Rename album", "Rename", "   ");
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "albumNameField"); }));
  ui_.settle(20);
  auto* confirm = findShownItem(window_, "albumNameConfirm");
  ASSERT_TRUE(confirm);
  EXPECT_FALSE(confirm->isEnabled()) << "blanks only";
  // Return is tried besides the disabled button, since the key could reach the confirm step by
  // another way.
  QTest::keyClick(window_, Qt::Key_Return);
  ui_.settle();
  EXPECT_TRUE(findShownItem(window_, "albumNameField")) << "Return does nothing with blanks";

  auto* field = findShownItem(window_, "albumNameField");
  // One space before and two after the name must be gone from the answer, while the space inside
  // it stays.
  field->setProperty("text", QString(" Summer 2024  "));
  ui_.settle();
  EXPECT_TRUE(confirm->isEnabled());
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-name-dialog");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window_, Qt::Key_Return);
  auto name = finish(asking);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, std::optional<std::string>("Summer 2024"));

  // At most 80 characters; Cancel gives nothing.
  auto second = askAlbumName(host(), "New album");
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "albumNameField"); }));
  ui_.settle(20);
  // One character over the limit: the field itself cuts the text to 80, before any confirming.
  type(QString(81, 'a'));
  EXPECT_EQ(findShownItem(window_, "albumNameField")->property("text").toString().size(), 80);
  // No button text was passed this time, so this is the default one; the first dialog passed
  // "Rename".
  EXPECT_EQ(findShownItem(window_, "albumNameConfirm")->property("text").toString(), "Create");
  ASSERT_TRUE(clickItem(ui_, window_, "albumNameCancel"));
  auto cancelled = finish(second);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, std::nullopt);

  // Escape too; and a window that closes while asking answers nothing.
  auto third = askAlbumName(host(), "New album");
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "albumNameField"); }));
  ui_.settle(20);
  QTest::keyClick(window_, Qt::Key_Escape);
  auto escaped = finish(third);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, std::nullopt);
}

// Reads the row keys from the list's model in their order, dividers and section headings included.
// While no list is shown the result is empty, which lets the tests poll it until the picker is
// open and filled.
QStringList pickerKeys(QQuickWindow* window) {
  QStringList keys;
  auto* list = ::ombrel::testing::findShownItem(window, "albumPickerList");
  if (!list) return keys;
  for (const auto& row : list->property("model").toList())
    keys << row.toMap().value("key").toString();
  return keys;
}

TEST_F(AlbumDialogs, ThePickerOffersTheTreeSearchesRemembersAndMakesNewAlbums) {
  Log::setConsole(false);
  AlbumLibrary library;
  // Italy 2019 lies inside Trips, so excluding Trips below shows whether a child outlives its
  // excluded parent.
  const auto trips = library.albums.create("Trips");
  const auto italy = library.albums.create("Italy 2019", "album", trips);
  library.albums.create("Émile");
  // A name of 3000 wide letters followed by a right-to-left override puts overlong and
  // direction-changing text into the screenshots.
  library.albums.create(std::string(3000, 'W') + "\u202Eevil");
  ASSERT_TRUE(load(800, 600));

  auto picking = showAlbumPicker(host(), library.container, "Add to album", trips);
  // Waits for rows and not just for the list, as the checks below read the model's content.
  ASSERT_TRUE(spinUntil([&] { return pickerKeys(window_).size() >= 3; }));
  ui_.settle(20);
  EXPECT_EQ(pickerKeys(window_).first(), "new");
  EXPECT_FALSE(pickerKeys(window_).contains(QString::fromStdString(trips))) << "the excluded album";
  EXPECT_TRUE(pickerKeys(window_).contains(QString::fromStdString(italy))) << "its child in its place";
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-picker");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // A search without marks finds the name with them; Return picks the first match.
  type("emile");
  ui_.settle(5);
  EXPECT_EQ(pickerKeys(window_).size(), 3)
      << "New album, the divider, Émile: " << pickerKeys(window_).join(",").toStdString();
  QTest::keyClick(window_, Qt::Key_Return);
  auto picked = finish(picking);
  ASSERT_TRUE(picked && *picked);
  EXPECT_EQ(library.nameOf(**picked), "Émile");
  // The list of recent picks holds exactly this album, so the pick was remembered once and nothing
  // came before it.
  EXPECT_EQ(library.container.read(recentAlbumPicksProvider), std::vector<std::string>{**picked});

  // "New album" asks for a name and makes a top-level album.
  const size_t before = library.albumCount();
  auto making = pickAlbumParent(host(), library.container, {italy}, true, "Move to");
  ASSERT_TRUE(spinUntil([&] { return pickerKeys(window_).contains("top"); }));
  ui_.settle(20);
  // The recent section is there because the first picker remembered Émile; it depends on that
  // earlier step.
  EXPECT_TRUE(pickerKeys(window_).contains("section-recent"));
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-picker-recent");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The name dialog opens on top of the picker's task, so one finish below waits for both the name
  // and the new album.
  ASSERT_TRUE(clickItem(ui_, window_, "pickerRow-new"));
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "albumNameField"); }));
  ui_.settle(20);
  findShownItem(window_, "albumNameField")->setProperty("text", QString("Fresh"));
  ui_.settle();
  QTest::keyClick(window_, Qt::Key_Return);
  auto parent = finish(making);
  // Three levels are checked: the task ended, the user chose something, and the choice names a
  // parent. An empty parentId is a valid choice too, meaning the top level, as the next picker
  // shows.
  ASSERT_TRUE(parent && *parent && (*parent)->parentId);
  EXPECT_EQ(library.albumCount(), before + 1);
  // The album just made goes to the front of the recent picks, ahead of Émile.
  EXPECT_EQ(library.container.read(recentAlbumPicksProvider).front(), *(*parent)->parentId);

  // The top level; and pickAlbum offers neither row and remembers nothing.
  auto top = pickAlbumParent(host(), library.container, {}, true, "Move to");
  ASSERT_TRUE(spinUntil([&] { return pickerKeys(window_).contains("top"); }));
  ui_.settle(20);
  ASSERT_TRUE(clickItem(ui_, window_, "pickerRow-top"));
  auto topChoice = finish(top);
  ASSERT_TRUE(topChoice && *topChoice);
  EXPECT_EQ((*topChoice)->parentId, std::nullopt);

  const auto recentsBefore = library.container.read(recentAlbumPicksProvider);
  // The old list has to be gone first, or pickerKeys could read its rows and take them for the new
  // picker's.
  ASSERT_TRUE(spinUntil([&] { return !findShownItem(window_, "albumPickerList"); })) << "the last one closed";
  auto plain = pickAlbum(host(), library.container, "Choose an album");
  ASSERT_TRUE(spinUntil([&] { return pickerKeys(window_).size() >= 4; }));
  ui_.settle(20);
  EXPECT_FALSE(pickerKeys(window_).contains("new"));
  EXPECT_FALSE(pickerKeys(window_).contains("top"));
  type("italy");
  ui_.settle(5);
  ASSERT_TRUE(clickItem(ui_, window_, "pickerRow-" + QString::fromStdString(italy)));
  auto chosen = finish(plain);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, italy);
  // Compared with the copy taken before the picker opened, so neither a new entry nor a changed
  // order would pass.
  EXPECT_EQ(library.container.read(recentAlbumPicksProvider), recentsBefore);
  Log::setConsole(true);
}

}  // namespace
}  // namespace ombrel
