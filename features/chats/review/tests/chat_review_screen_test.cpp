// The review's screens offscreen: reading, failed, the list of chats and one chat's grid; and how they look.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThreadPool>

#include "core/ui/tests/ui_harness.h"
#include "core_chats/tests/zip_fixtures.h"
#include "core_media/src/jpeg_encoder.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/chats/review/chat_tile_picture.h"
#include "features/chats/review/tests/review_fakes.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::screen_view_test {

using review_fakes::FakeEmbedder;
using review_fakes::FakeFaces;
using review_fakes::FakeNamer;

// Red rises from half of r at the left edge to nearly r at the right, green does the same from top
// to bottom, and blue stays flat. With r = 40 and a width of 240, x = 0 gives 40 * 240 / 480 = 20
// and x = 239 gives 39. The result is a real JPEG, so the tiles have something to decode.
std::string colouredJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  auto image = media::RasterImage::blank(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Pixels lie row after row at three bytes each; y is widened before the multiplication, so
      // the index is worked out in size_t.
      auto* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(r * (x + width) / (2 * width));
      p[1] = static_cast<uint8_t>(g * (y + height) / (2 * height));
      p[2] = b;
    }
  const auto bytes = media::encodeJpeg(image, 90);
  return std::string(bytes.begin(), bytes.end());
}

// Twelve photos over two days of one chat.
std::string tripExport(const testing::TempDir& dir) {
  std::string chat;
  std::vector<zip_test::Piece> pieces;
  // Photos 0 to 5 fall on the first day and 6 to 11 on the second, with the minutes starting
  // again: photo 7 is IMG-20210602-WA0007.jpg, sent 02.06.21 at 10:01.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "IMG-2021060" + std::to_string(i < 6 ? 1 : 2) + "-WA00" + (i < 10 ? "0" : "") +
                             std::to_string(i) + ".jpg";
    // The message names the same file as the zip entry pushed below; the two have to agree for the
    // photo to belong to the message.
    chat += std::string(i < 6 ? "01.06.21" : "02.06.21") + ", 10:0" + std::to_string(i % 6) +
            " - Sam: " + name + " (file attached)\n";
    // Photo 1 is 300 wide and the others 240, because the fakes choose their answers by width and
    // a test can so single it out. The colours stay within a byte up to the last photo: i = 11
    // gives 238, 68 and 200.
    pieces.push_back(
        {.name = name,
         .data = colouredJpeg(i == 1 ? 300 : 240, 180, static_cast<uint8_t>(40 + 18 * i),
                              static_cast<uint8_t>(200 - 12 * i), static_cast<uint8_t>(90 + 10 * i))});
  }
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Trip.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// A Telegram export with three chats of one photo message each, 40 days apart. The photos hold the
// text "jpeg" and cannot be decoded, so a test using this export must not wait for pictures.
std::string threeChats(const testing::TempDir& dir) {
  std::string list;
  std::vector<zip_test::Piece> pieces;
  const char* names[] = {"Family", "Book club", "Climbing"};
  for (int i = 0; i < 3; ++i) {
    const std::string photo = "photos/p" + std::to_string(i) + ".jpg";
    pieces.push_back({.name = photo, .data = "jpeg"});
    if (i) list += ",";
    list += "{\"name\":\"" + std::string(names[i]) + "\",\"id\":" + std::to_string(10 + i) +
            ",\"messages\":[{\"type\":\"message\",\"date_unixtime\":" +
            std::to_string(1622541600 + 86400 * 40 * i) + ",\"photo\":\"" + photo + "\"}]}";
  }
  pieces.push_back({.name = "result.json", .data = "{\"chats\":{\"list\":[" + list + "]}}"});
  const auto path = (dir / "Telegram.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// Owns everything the review borrows. The parts point back into the rig, so the rig must outlive
// the review. Tests declare it before their UiHarness, so that the screen showing the review is
// destroyed first.
struct ScreenRig {
  testing::TempDir dir;
  testing::FakeUiTimers timers;
  std::shared_ptr<FakeEmbedder> embedder = std::make_shared<FakeEmbedder>();
  std::shared_ptr<FakeFaces> faces = std::make_shared<FakeFaces>();
  std::shared_ptr<FakeNamer> namer = std::make_shared<FakeNamer>();
  std::shared_ptr<const ChatLibraryIndex> index = std::make_shared<ChatLibraryIndex>();
  std::unique_ptr<ChatReviewController> review;

  // Reading is real, through loadChatExportPreview on a zip in the temp directory. The looker is
  // real too but fed by the fakes, while settings, import, toast and the finished callback do
  // nothing.
  ChatReviewParts parts() {
    ChatReviewParts p;
    p.timers = &timers;
    // Captured by value below, so the reader does not depend on this local once parts() has
    // returned.
    const std::string inbox = (dir / "chat_inbox").string();
    p.read = [inbox](std::string path, std::function<void(int64_t, int64_t)> progress) {
      return loadChatExportPreview(path, inbox, std::move(progress), {});
    };
    p.libraryIndex = [this]() -> QCoro::Task<SharedLibraryIndex> { co_return index; };
    // One known person: label 1 with the vector {1} stands for "p:anna". A test that wants her
    // recognised has the fake faces give that vector and label, and provides a person with the
    // same key.
    p.loadPeople = [](SharedPeopleIndex) -> QCoro::Task<ChatPeople> {
      co_return ChatPeople({1}, {{1.f}}, {"p:anna"});
    };
    p.makeLooker = [this](ChatPeople people) -> QCoro::Task<std::shared_ptr<ChatLooker>> {
      auto prompts = co_await loadSortVectors(*embedder);
      co_return std::make_shared<ChatLooker>(embedder, prompts, faces, people, ChatFrameSource{});
    };
    p.namer = namer;
    // No stored answer, as for a user who has never been asked about names.
    p.readNamesSetting = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    p.writeNamesSetting = [](bool) -> QCoro::Task<void> { co_return; };
    p.import = [](ChatApp, bool, std::vector<ChatImportChoice>, std::function<void(double)>,
                  std::function<void(int64_t)>) -> QCoro::Task<folder_import::SourcedImport> {
      co_return folder_import::SourcedImport{};
    };
    p.toast = [](const std::string&, bool) {};
    p.finished = [](std::optional<std::string>) {};
    return p;
  }
  // The review of `exportPath` started, with nobody known and no moments.
  void open(const std::string& exportPath) {
    review = std::make_unique<ChatReviewController>(parts(), exportPath, "");
    review->start();
    review->providePeople(nullptr);
    review->provideMoments(std::make_shared<std::vector<MomentView>>());
  }
  // Its one chat read, looked at and matched against the library.
  bool settled() const {
    // The order matters: the phase and the count are checked before chats()[0] is read, so polling
    // this while the export is still loading never indexes an empty list.
    return review->phase() == ChatReviewController::Phase::ready && review->chatCount() == 1 &&
           review->chats()[0].lookStep == ChatStep::done && review->chats()[0].libraryStep == ChatStep::done;
  }
  // Lets background work finish before the members go, since that work may still use the fakes and
  // the temp directory.
  ~ScreenRig() {
    if (!review) return;
    // Taken before the reset, as the review cannot be asked for it afterwards. Once this copy is
    // the last one, a use count of 1, nothing else holds the token.
    auto busy = review->busyToken();
    review.reset();
    QCoreApplication::processEvents();
    testing::UiHarness().settleUntil([&] { return busy.use_count() == 1; });
  }
};

// How many shown tile pictures of the window have arrived: they decode on threads of their own.
int picturesLoaded(QQuickItem* item) {
  // Lets a caller pass a missing item and get 0.
  if (!item) return 0;
  // The class name is matched by containment because QML may add a suffix of its own to the name
  // of a type it extends. isVisible() is false under a hidden parent too, so pictures in hidden
  // parts of the screen do not count.
  int n = QString(item->metaObject()->className()).contains(QStringLiteral("ChatTilePicture")) &&
                  item->isVisible() && item->property("loaded").toBool()
              ? 1
              : 0;
  for (auto* child : item->childItems())
    n += picturesLoaded(child);
  return n;
}

// How many shown tile pictures of the window are still on their way.
int picturesWaiting(QQuickItem* item) {
  // A tile without a path has nothing to load and does not count as waiting. Zero is also the
  // answer when no tile exists yet, so a caller needs a minimum from picturesLoaded beside it.
  // Unlike that function, this one needs an item that is not null.
  int n = QString(item->metaObject()->className()).contains(QStringLiteral("ChatTilePicture")) &&
                  item->isVisible() && !item->property("path").toString().isEmpty() &&
                  !item->property("loaded").toBool()
              ? 1
              : 0;
  for (auto* child : item->childItems())
    n += picturesWaiting(child);
  return n;
}

// Loads the screen and waits until it shows what it should with its pictures; empty when it does.
QString showScreen(testing::UiHarness& ui, ChatReviewController& review, const std::function<bool()>& shown,
                   int width, int height, int pictures) {
  // Must come before the load: the Loader reads reviewModel as soon as it completes, and hands it
  // to the screen as an initial property.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("reviewModel"), &review);
  if (!ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/ChatReview/qml/ChatReviewScreen.qml", {"model": reviewModel})
    })"),
               width, height))
    return QStringLiteral("the screen did not load");
  // Stays null when the screen's root is not found; the wait for pictures then cannot succeed,
  // even when zero pictures are asked for.
  auto* window = qobject_cast<QQuickWindow*>(
      ui.find(QStringLiteral("chatReviewScreen"))
          ? qobject_cast<QQuickItem*>(ui.find(QStringLiteral("chatReviewScreen")))->window()
          : nullptr);
  // The state comes first and the pictures second, because tiles exist only after the review has
  // something to list. Each wait has its own message, so a failure tells which stage was stuck.
  if (!ui.settleUntil(shown)) return QStringLiteral("the screen never showed what it should");
  ui.settle();
  if (!ui.settleUntil([&] { return window && picturesLoaded(window->contentItem()) >= pictures; }))
    return QStringLiteral("the pictures never loaded");
  ui.settle();
  return QString();
}

// Returns the first problem as text, or an empty string when the screen came up and both palettes
// passed. No screenshot is taken of a screen that did not get that far.
QString shoot(testing::UiHarness& ui, ChatReviewController& review, const QString& name,
              const std::function<bool()>& shown, int width = 760, int height = 900, int pictures = 0) {
  const auto problem = showScreen(ui, review, shown, width, height, pictures);
  return problem.isEmpty() ? testing::screenshotsInBothPalettes(ui, name) : problem;
}

TEST(ChatReviewScreenView, readingPanel) {
  ScreenRig rig;
  // start() is not called here, so the screen is taken as it stands before any reading, and it
  // does not matter that the zip does not exist.
  rig.review = std::make_unique<ChatReviewController>(rig.parts(), (rig.dir / "none.zip").string(), "");
  testing::UiHarness ui;
  const auto problems = shoot(ui, *rig.review, "chat-review-reading", [] { return true; });
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ChatReviewScreenView, anExportThatCannotBeRead) {
  ScreenRig rig;
  // Nothing creates none.zip in the fresh temp directory, so reading it has to end in the failed
  // phase.
  rig.review = std::make_unique<ChatReviewController>(rig.parts(), (rig.dir / "none.zip").string(), "");
  rig.review->start();
  testing::UiHarness ui;
  const auto problems = shoot(ui, *rig.review, "chat-review-failed",
                              [&] { return rig.review->phase() == ChatReviewController::Phase::failed; });
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ChatReviewScreenView, theListOfChats) {
  ScreenRig rig;
  rig.review = std::make_unique<ChatReviewController>(rig.parts(), threeChats(rig.dir), "");
  rig.review->start();
  testing::UiHarness ui;
  // Waits for the ready phase alone and asks for no pictures, as the photos of this export do not
  // decode.
  const auto problems = shoot(ui, *rig.review, "chat-review-list",
                              [&] { return rig.review->phase() == ChatReviewController::Phase::ready; });
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ChatReviewScreenView, oneChatsGridWithBadgesVeilsAndNotes) {
  ScreenRig rig;
  // The vector of the screenshot prompts, so the 300 wide photo matches those and not the ordinary
  // photo prompts, which the 240 wide ones match by default.
  rig.embedder->imageByWidth[300] = {1, 0};
  // Pictures 240 wide get one face with the vector loadPeople knows; at 300 wide the fake finds
  // none.
  rig.faces->facesByWidth[240] = {people::FaceResult{0, 0, 1, 1, 0.9, {1.f}}};
  // Only the first clustered face gets label 1. The fake fills the rest with no label.
  rig.faces->labels = {1};
  rig.review = std::make_unique<ChatReviewController>(rig.parts(), tripExport(rig.dir), "");
  rig.review->start();
  people::PersonEntry anna;
  // The key has to equal the one loadPeople gives for label 1, otherwise the face leads to no
  // name.
  anna.key = "p:anna";
  anna.name = "Anna";
  rig.review->providePeople(std::make_shared<people::PeopleIndex>(std::vector<people::PersonEntry>{anna}));
  rig.review->provideMoments(std::make_shared<std::vector<MomentView>>());
  testing::UiHarness ui;
  const auto problems = shoot(
      ui, *rig.review, "chat-review-grid",
      [&] {
        return rig.review->phase() == ChatReviewController::Phase::ready && rig.review->chatCount() == 1 &&
               rig.review->chats()[0].lookStep == ChatStep::done &&
               rig.review->chats()[0].libraryStep == ChatStep::done;
      },
      760, 1100, 12);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ChatReviewScreenView, thePhotoDetailsAndTheRenameDialog) {
  ScreenRig rig;
  // open() provides no people and no moments, so nothing but the chat itself shapes the sections
  // used below.
  rig.open(tripExport(rig.dir));
  testing::UiHarness ui;
  ASSERT_EQ(showScreen(
                ui, *rig.review, [&] { return rig.settled(); }, 760, 1100, 12),
            QString());
  // The grid's QML functions are called by name and the result of the call is not looked at, so a
  // renamed function shows up as a failed wait further down.
  auto* grid = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("chatGrid")));
  ASSERT_TRUE(grid);
  const auto sections = rig.review->gridSections(0);
  ASSERT_FALSE(sections.empty());
  // The details are opened for tiles[1], so the first section needs two tiles at least.
  ASSERT_GE(sections[0].tiles.size(), 2u);
  const QString path = sections[0].tiles[1].path;

  // The second photo whole, with who sent it and when.
  QMetaObject::invokeMethod(grid, "showDetails", Q_ARG(QVariant, path));
  // The twelve pictures of the grid stay loaded behind the details, so the thirteenth is the large
  // one.
  ASSERT_TRUE(ui.settleUntil([&] { return picturesLoaded(grid->window()->contentItem()) >= 13; }));
  ui.settle();
  auto problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("chat-review-details"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Closes the details before the rename dialog is asked for, so the second screenshot shows one
  // of them and not both.
  QTest::keyClick(grid->window(), Qt::Key_Escape);
  ui.settle();

  // The album name asked for a section, starting from its title.
  QMetaObject::invokeMethod(grid, "askName", Q_ARG(QVariant, 0));
  // The field is looked up by name on each poll, because it need not exist at the moment askName
  // returns.
  ASSERT_TRUE(ui.settleUntil([&] { return ui.find(QStringLiteral("albumNameField")) != nullptr; }));
  ui.settle();
  problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("chat-review-rename"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// The tile picture that shows `path`, or null.
QQuickItem* pictureOf(QQuickItem* item, const QString& path) {
  // Searches depth first and returns the first visible match. The item must not be null, since its
  // class is read straight away.
  if (QString(item->metaObject()->className()).contains(QStringLiteral("ChatTilePicture")) &&
      item->property("path").toString() == path && item->isVisible())
    return item;
  for (auto* child : item->childItems())
    if (auto* found = pictureOf(child, path)) return found;
  return nullptr;
}

TEST(ChatReviewScreenView, aTileTappedInTheGridTicksAndUnticksItsPhoto) {
  ScreenRig rig;
  rig.open(tripExport(rig.dir));
  testing::UiHarness ui;
  ASSERT_EQ(showScreen(
                ui, *rig.review, [&] { return rig.settled(); }, 760, 1100, 12),
            QString());
  // A reference into the review's own list, so isChosen below sees what each tap changed.
  const auto& chat = rig.review->chats()[0];
  const std::string path = chat.thread.media[7].path;
  // Photos start out ticked here; without that the first tap would tick instead of untick.
  ASSERT_TRUE(chat.isChosen(path));
  auto* window = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("chatReviewScreen")))->window();
  auto* picture = pictureOf(window->contentItem(), QString::fromStdString(path));
  ASSERT_TRUE(picture);
  // The click is given in window coordinates, which are the scene coordinates of the picture,
  // wherever the list has placed it.
  const QPoint centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint();

  QTest::mouseClick(window, Qt::LeftButton, {}, centre);
  // The review changes first and the row follows through its bindings, so the two are awaited one
  // after the other.
  ASSERT_TRUE(ui.settleUntil([&] { return !chat.isChosen(path); }));
  // The row that holds it shows it unticked.
  ASSERT_TRUE(ui.settleUntil([&] {
    // Looked up anew on each poll, as the list may have replaced the row since the tap. The ticked
    // state is a property of the picture's parent, not of the picture.
    auto* shown = pictureOf(window->contentItem(), QString::fromStdString(path));
    return shown && shown->parentItem()->property("selected") == QVariant(false);
  }));
  // The same point is used again, which relies on unticking not moving the tile.
  QTest::mouseClick(window, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(ui.settleUntil([&] { return chat.isChosen(path); }));
}

// A chat of 300 media, ten a day over a month; none of them a picture.
std::string longChat(const testing::TempDir& dir) {
  std::string chat;
  std::vector<zip_test::Piece> pieces;
  char name[64], line[160];
  for (int i = 0; i < 300; ++i) {
    // Ten consecutive numbers share a day and lie five minutes apart: i = 299 gives
    // IMG-20210630-WA0299.jpg, sent 30.06.21 at 10:45. Both lines fit their buffers with room to
    // spare.
    std::snprintf(name, sizeof name, "IMG-202106%02d-WA%04d.jpg", 1 + i / 10, i);
    std::snprintf(line, sizeof line, "%02d.06.21, 10:%02d - Sam: %s (file attached)\n", 1 + i / 10,
                  i % 10 * 5, name);
    chat += line;
    pieces.push_back({.name = name, .data = "jpeg"});
  }
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Long.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// The paths of the tiles shown in the grid's view, and how many tile pictures exist.
void shownTiles(QQuickItem* item, QQuickItem* view, QStringList& shown, int& made) {
  if (QString(item->metaObject()->className()).contains(QStringLiteral("ChatTilePicture"))) {
    // Counts tiles outside the view and hidden ones as well, since the test wants to know how many
    // the list created.
    ++made;
    // Mapped into the view's coordinates, so the scroll position is already taken into account and
    // the view is simply the rectangle from 0, 0.
    const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    if (item->isVisible() && box.intersects(QRectF(0, 0, view->width(), view->height())))
      shown.append(item->property("path").toString());
  }
  for (auto* child : item->childItems())
    shownTiles(child, view, shown, made);
}

TEST(ChatReviewScreenView, aLongGridMakesTheRowsInViewAndShowsTheRightPhotosWhereverItScrolls) {
  ScreenRig rig;
  rig.open(longChat(rig.dir));
  testing::UiHarness ui;
  ASSERT_EQ(showScreen(
                ui, *rig.review, [&] { return rig.settled(); }, 760, 900, 0),
            QString());
  auto* grid = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("chatGrid")));
  ASSERT_TRUE(grid);
  const auto& media = rig.review->chats()[0].thread.media;
  ASSERT_EQ(media.size(), 300u);
  // Checks that photos first to last are all in view, at the current scroll position. Others may
  // be in view too, so the range needs no exact row count.
  const auto look = [&](const char* where, size_t first, size_t last) {
    QStringList shown;
    int made = 0;
    shownTiles(grid, grid, shown, made);
    EXPECT_LT(made, 120) << where << ": only the rows near the view are made";
    // A set drops repeats, so the sizes differ as soon as two shown tiles carry the same path, as
    // a reused row with old contents would.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << where << ": a photo twice";
    for (size_t i = first; i <= last; ++i)
      EXPECT_TRUE(shown.contains(QString::fromStdString(media[i].path))) << where << ": photo " << i;
  };
  // Indexes are those of the chat's media, so this also checks that the grid begins with the first
  // photos.
  look("top", 0, 11);
  QMetaObject::invokeMethod(grid, "positionViewAtEnd");
  ui.settle();
  look("end", 288, 299);
  // A list may move its origin away from 0 as it revises its guess of the row heights, so the jump
  // is made relative to originY. It makes the list build rows in the middle before it returns to
  // the top.
  grid->setProperty("contentY", grid->property("originY").toDouble() + 8000);
  ui.settle();
  QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
  ui.settle();
  look("back at the top", 0, 11);
}

// Sixteen photos of one chat on two days nine days apart: two events to split into.
std::string twoEventsExport(const testing::TempDir& dir) {
  std::string chat;
  std::vector<zip_test::Piece> pieces;
  for (int i = 0; i < 16; ++i) {
    // Eight photos a day: photo 7 is 01.06.21 at 10:07 and photo 8 is 10.06.21 at 10:00. The gap
    // between them is what the split into events works from.
    const std::string day = i < 8 ? "01" : "10";
    const std::string name = "IMG-202106" + day + "-WA00" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    chat += day + ".06.21, 10:0" + std::to_string(i % 8) + " - Sam: " + name + " (file attached)\n";
    pieces.push_back({.name = name,
                      .data = colouredJpeg(240, 180, static_cast<uint8_t>(200 - 10 * i),
                                           static_cast<uint8_t>(60 + 9 * i), static_cast<uint8_t>(120))});
  }
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Holidays.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

TEST(ChatReviewScreenView, aChatSplitIntoEventsWithTheirNames) {
  ScreenRig rig;
  // Set before the review is opened, because the fake otherwise reports the os state.
  rig.namer->state = ChatNamesState::available;
  rig.namer->answer = [](const std::string& dates) {
    // rfind with position 0 tests for a prefix. "10 Jun" does not begin with "1 Jun", as its
    // second character is a digit and not a space, so the two events get different names.
    return std::optional<std::string>(dates.rfind("1 Jun", 0) == 0 ? "Lisbon weekend" : "Climbing in Sintra");
  };
  rig.open(twoEventsExport(rig.dir));
  testing::UiHarness ui;
  ASSERT_EQ(showScreen(
                ui, *rig.review, [&] { return rig.settled(); }, 760, 1200, 16),
            QString());
  rig.review->chooseSplit(0, static_cast<int>(ChatSplitKind::events));
  // The fake notes a request before it answers, so two requests alone do not mean that two names
  // have arrived; the naming step has to be done as well.
  ASSERT_TRUE(ui.settleUntil(
      [&] { return rig.namer->asked.size() == 2 && rig.review->chats()[0].namingStep == ChatStep::done; }));
  // The new sections' rows load their pictures anew, once the list has laid them out.
  auto* grid = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("chatGrid")));
  ASSERT_TRUE(grid);
  // Both counts are needed: sixteen loaded shows that the tiles exist, and none waiting shows that
  // no other visible tile is still blank.
  ASSERT_TRUE(ui.settleUntil([&] {
    QMetaObject::invokeMethod(grid, "forceLayout");
    return picturesLoaded(grid) >= 16 && picturesWaiting(grid) == 0;
  }));
  ui.settle();
  const auto problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("chat-review-events"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// A tile picture the review made once shows at once when a tile asks for it again (scrolling back), with
// no decode and no fade; another tile size is another cut and is made anew.
TEST(ChatReviewScreenView, aPictureMadeOnceShowsAtOnceWhenAskedAgain) {
  ScreenRig rig;
  rig.open(twoEventsExport(rig.dir));
  testing::UiHarness ui;
  // The paths are known once the chat is read, so there is no need to wait for the looking or the
  // library match.
  ASSERT_TRUE(ui.settleUntil([&] {
    return rig.review->phase() == ChatReviewController::Phase::ready && rig.review->chatCount() == 1;
  }));
  const QString path = QString::fromStdString(rig.review->chats()[0].thread.media[0].path);
  // Declared after the rig, so the window and the pictures in it are destroyed while the review
  // still exists.
  QQuickWindow window;
  const auto picture = [&](double side) {
    auto* made = new ChatTilePicture(window.contentItem());
    // The path is given last, when the size and the review that the request depends on are already
    // in place.
    made->setSize(QSizeF(side, side));
    made->setReview(rig.review.get());
    made->setPath(path);
    return made;
  };
  auto* first = picture(132);
  // Decoding runs on another thread and nothing has been waited for yet, so a first request cannot
  // be loaded here.
  EXPECT_FALSE(first->loaded());
  ASSERT_TRUE(ui.settleUntil([&] { return first->loaded(); }));
  auto* again = picture(132);
  // No event loop ran between the request and this check, so the picture can only have come from
  // what the review kept.
  EXPECT_TRUE(again->loaded());
  EXPECT_FALSE(again->late());
  EXPECT_EQ(again->aspect(), first->aspect());
  // The picture kept for a side of 132 must not be passed off as one of 100, which would show the
  // wrong cut.
  auto* smaller = picture(100);
  EXPECT_FALSE(smaller->loaded());
  ASSERT_TRUE(ui.settleUntil([&] { return smaller->loaded(); }));
}

TEST(ChatReviewScreenView, aTileGivenAnotherPhotoBeforeItsDecodeStartsNeverDecodesTheFirst) {
  ScreenRig rig;
  rig.open(twoEventsExport(rig.dir));
  testing::UiHarness ui;
  ASSERT_TRUE(ui.settleUntil([&] {
    return rig.review->phase() == ChatReviewController::Phase::ready && rig.review->chatCount() == 1;
  }));
  const auto& media = rig.review->chats()[0].thread.media;
  ASSERT_GE(media.size(), 2u);
  const QString first = QString::fromStdString(media[0].path), second = QString::fromStdString(media[1].path);
  // Every pool thread held, so that both decodes wait in its queue as a fast fling leaves them.
  auto* pool = QThreadPool::globalInstance();
  QSemaphore held, started;
  // With a pool of eight threads, eight tasks start and block, and acquiring eight from started
  // returns once all of them are running. From then on a decode can only queue.
  for (int i = 0; i < pool->maxThreadCount(); ++i)
    pool->start([&] {
      started.release();
      held.acquire();
    });
  started.acquire(pool->maxThreadCount());
  QQuickWindow window;
  auto* tile = new ChatTilePicture(window.contentItem());
  tile->setSize(QSizeF(132, 132));
  tile->setReview(rig.review.get());
  tile->setPath(first);
  // Follows at once, while the decode of the first photo is still queued and can be dropped.
  tile->setPath(second);
  held.release(pool->maxThreadCount());
  ASSERT_TRUE(ui.settleUntil([&] { return tile->loaded(); }));
  // Whatever the pool still does, and what it hands back, done before the cache is read.
  pool->waitForDone();
  ui.settle();
  // The cut is in device pixels: at a ratio of 2 it is 264 by 264, while the side in the key stays
  // 132.
  const auto cut = QSize(132, 132) * window.effectiveDevicePixelRatio();
  // Finding the second photo also proves that the key is built the right way, so the miss on the
  // next line means the first was not decoded.
  EXPECT_TRUE(rig.review->pictures()->find({second, false, 132, cut}).has_value());
  EXPECT_FALSE(rig.review->pictures()->find({first, false, 132, cut}).has_value());
}

}  // namespace ombrel::chats::screen_view_test
