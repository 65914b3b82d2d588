/*
 * Runs ChatGridRows against a real ChatReviewController that has read a small zipped chat, with
 * fakes in place of the models. Rig builds the controller and waits until its background steps are
 * done; a test then attaches the rows, acts through the controller and turns the event loop so
 * that the rows catch up. shape() renders the rows as a short string and Told collects the model's
 * signals, so the tests check both the final rows and how little was announced on the way. A model
 * tester set to fatal watches the model in each test.
 */
#include "features/chats/review/chat_grid_rows.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <set>

#include "core_chats/tests/zip_fixtures.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/chats/review/tests/review_fakes.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::grid_rows_test {

using Kind = ChatGridRows::Kind;

// Seven photos in May and five in June of one WhatsApp chat; none of them a real picture.
std::string twoMonths(const testing::TempDir& dir) {
  std::string chat;
  std::vector<zip_test::Piece> pieces;
  for (int i = 0; i < 12; ++i) {
    const bool may = i < 7;
    // Number 0 becomes IMG-20210510-WA0000.jpg and number 11 IMG-20210602-WA0011.jpg; the extra
    // zero keeps the counter at four digits.
    const std::string name = std::string("IMG-2021") + (may ? "0510" : "0602") + "-WA00" +
                             (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    // The line for number 7 reads "02.06.21, 10:17 - Sam: IMG-20210602-WA0007.jpg (file
    // attached)". It must name the zip entry exactly, and the rising minutes fix the order within
    // a month, on which the media indexes used in the tests rest.
    chat += std::string(may ? "10.05.21" : "02.06.21") + ", 10:" + std::to_string(10 + i) +
            " - Sam: " + name + " (file attached)\n";
    pieces.push_back({.name = name, .data = "jpeg"});
  }
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Garden.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// A controller whose only chat has been looked at and compared with the library. The directory and
// timers are declared before review because it works with both, and members are destroyed in
// reverse order.
struct Rig {
  testing::TempDir dir;
  testing::FakeUiTimers timers;
  std::shared_ptr<review_fakes::FakeEmbedder> embedder = std::make_shared<review_fakes::FakeEmbedder>();
  std::shared_ptr<review_fakes::FakeFaces> faces = std::make_shared<review_fakes::FakeFaces>();
  std::unique_ptr<ChatReviewController> review;

  Rig() {
    ChatReviewParts p;
    p.timers = &timers;
    const std::string inbox = (dir / "chat_inbox").string();
    p.read = [inbox](std::string path, std::function<void(int64_t, int64_t)> progress) {
      return loadChatExportPreview(path, inbox, std::move(progress), {});
    };
    p.libraryIndex = []() -> QCoro::Task<SharedLibraryIndex> {
      co_return std::make_shared<ChatLibraryIndex>();
    };
    p.loadPeople = [](SharedPeopleIndex) -> QCoro::Task<ChatPeople> { co_return ChatPeople({}, {}, {}); };
    p.makeLooker = [this](ChatPeople people) -> QCoro::Task<std::shared_ptr<ChatLooker>> {
      // The prompts come from the same fake embedder that later embeds the pictures, as the looker
      // needs both to sort.
      auto prompts = co_await loadSortVectors(*embedder);
      co_return std::make_shared<ChatLooker>(embedder, prompts, faces, people, ChatFrameSource{});
    };
    p.namer = std::make_shared<review_fakes::FakeNamer>();
    p.readNamesSetting = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    p.writeNamesSetting = [](bool) -> QCoro::Task<void> { co_return; };
    p.toast = [](const std::string&, bool) {};
    p.finished = [](std::optional<std::string>) {};
    review = std::make_unique<ChatReviewController>(std::move(p), twoMonths(dir), "");
    review->start();
    review->providePeople(nullptr);
    review->provideMoments(std::make_shared<std::vector<MomentView>>());
    // Waits for both per-chat steps as well as the phase: work still running could change rows
    // while a test is counting signals.
    EXPECT_TRUE(testing::spinUntil([&] {
      return review->phase() == ChatReviewController::Phase::ready && review->chatCount() == 1 &&
             review->chats()[0].lookStep == ChatStep::done &&
             review->chats()[0].libraryStep == ChatStep::done;
    }));
  }
  ~Rig() {
    // Background work may outlive the controller. The token is taken first, and once this copy is
    // its only holder that work has ended, so the fakes, timers and directory can go.
    auto busy = review->busyToken();
    review.reset();
    EXPECT_TRUE(testing::spinUntil([&] { return busy.use_count() == 1; }));
  }
};

// The rows as "s" for a section header, the number of tiles for a tiles row, "." after a section's last.
std::string shape(const ChatGridRows& rows) {
  // With three columns the fixture reads "s 3 3 1. s 3 2.": row 0 is May's header, rows 1 to 3 its
  // tiles, row 4 June's header, rows 5 and 6 its tiles. The tests address rows by these numbers.
  std::string out;
  for (int i = 0; i < rows.rowCount(); ++i) {
    if (!out.empty()) out += ' ';
    switch (rows.kindAt(i)) {
      case Kind::empty:
        out += "e";
        break;
      case Kind::section:
        out += "s";
        break;
      case Kind::tiles:
        out += std::to_string(rows.tilesAt(i).size());
        if (rows.data(rows.index(i), ChatGridRows::LastRowRole).toBool()) out += '.';
        break;
    }
  }
  return out;
}

// What a change told the view: rows in and out, resets, and the rows said to have changed.
struct Told {
  // The spies record from here on, so a test creates this after its set-up, and a second one to
  // count a later step from zero.
  explicit Told(ChatGridRows& rows)
      : inserted(&rows, &QAbstractItemModel::rowsInserted),
        removed(&rows, &QAbstractItemModel::rowsRemoved),
        reset(&rows, &QAbstractItemModel::modelReset),
        changed(&rows, &QAbstractItemModel::dataChanged) {}
  std::set<int> changedRows() const {
    std::set<int> out;
    for (const auto& args : changed)
      for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r)
        out.insert(r);
    return out;
  }
  QSignalSpy inserted, removed, reset, changed;
};

TEST(ChatGridRows, eachSectionIsAHeaderThenItsTilesAsManyToARowAsTheGridHasColumns) {
  Rig rig;
  ChatGridRows rows;
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(shape(rows), "") << "no review, no rows";
  rows.setReview(rig.review.get());
  rows.setChat(0);
  // Seven and five tiles are split section by section: two columns give 2+2+2+1 and 2+2+1. Twelve
  // columns would hold all the photos in one row, yet the months stay apart.
  const struct {
    int columns;
    std::string shape;
  } cases[] = {
      {3, "s 3 3 1. s 3 2."}, {7, "s 7. s 5."},           {5, "s 5 2. s 5."},
      {12, "s 7. s 5."},      {2, "s 2 2 2 1. s 2 2 1."},
  };
  for (const auto& c : cases) {
    rows.setColumns(c.columns);
    EXPECT_EQ(shape(rows), c.shape) << c.columns;
  }
  // The last case leaves the grid at two columns: May has header row 0 and tiles in rows 1 to 4,
  // June has header row 5 and tiles from row 6. Row 6 therefore holds media 7 and 8.
  const auto at = [&](int row, ChatGridRows::Role role) { return rows.data(rows.index(row), role); };
  EXPECT_EQ(at(0, ChatGridRows::TitleRole).toString(), "May 2021");
  EXPECT_EQ(at(0, ChatGridRows::CountRole).toString(), "7");
  EXPECT_EQ(at(5, ChatGridRows::TitleRole).toString(), "June 2021");
  EXPECT_EQ(at(5, ChatGridRows::SectionRole).toInt(), 1);
  EXPECT_EQ(at(6, ChatGridRows::SectionRole).toInt(), 1);
  EXPECT_EQ(at(0, ChatGridRows::TickLabelRole).toString(), "Untick");
  // The tiles carry what a tile shows, in the chat's order.
  const auto tiles = at(6, ChatGridRows::TilesRole).toList();
  ASSERT_EQ(tiles.size(), 2);
  const auto& media = rig.review->chats()[0].thread.media;
  EXPECT_EQ(tiles[0].toMap().value("path").toString().toStdString(), media[7].path);
  EXPECT_EQ(tiles[1].toMap().value("path").toString().toStdString(), media[8].path);
  EXPECT_EQ(tiles[0].toMap().value("accessibleName").toString(), "Photo");
  EXPECT_TRUE(tiles[0].toMap().value("selected").toBool());
  // A header row has no tiles, a tiles row no title.
  EXPECT_TRUE(at(0, ChatGridRows::TilesRole).toList().isEmpty());
  EXPECT_EQ(at(6, ChatGridRows::TitleRole).toString(), "");

  // The export holds one chat, so index 1 is just past the end and must empty the rows rather than
  // keep the previous chat's.
  rows.setChat(1);
  EXPECT_EQ(shape(rows), "") << "a chat the export does not have";
}

TEST(ChatGridRows, aTapChangesItsTileRowAndItsSectionsHeaderOnly) {
  Rig rig;
  ChatGridRows rows;
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  rows.setReview(rig.review.get());
  rows.setChat(0);
  rows.setColumns(3);
  ASSERT_EQ(shape(rows), "s 3 3 1. s 3 2.");
  // June's photos are media 7 to 11, so row 5 holds 7 to 9 and row 6 holds 10 and 11; this is the
  // path of number 11. It is copied, as the rows are about to change.
  const auto path = rows.tilesAt(6)[1].path;

  Told told(rows);
  rig.review->tapTile(0, 1, path);
  // The controller tells twice; the rows follow once, on the next turn of the loop.
  EXPECT_EQ(told.changed.size(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(told.inserted.size() + told.removed.size() + told.reset.size(), 0);
  // Row 6 holds the tapped tile, and header row 4 turns from "Untick" to "Tick all"; row 5, of the
  // same section, is not told.
  EXPECT_EQ(told.changedRows(), (std::set<int>{4, 6}));
  EXPECT_FALSE(rows.tilesAt(6)[1].selected);
  EXPECT_EQ(rows.data(rows.index(4), ChatGridRows::TickLabelRole).toString(), "Tick all");
  EXPECT_EQ(rows.data(rows.index(0), ChatGridRows::TickLabelRole).toString(), "Untick");

  // Ticking the section's others changes nothing of the first section.
  Told again(rows);
  rig.review->tickSection(0, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(again.inserted.size() + again.removed.size() + again.reset.size(), 0);
  // The tiles in row 5 were ticked already, so again only the header and the row with the one
  // unticked tile change.
  EXPECT_EQ(again.changedRows(), (std::set<int>{4, 6}));
  EXPECT_TRUE(rows.tilesAt(6)[1].selected);
}

TEST(ChatGridRows, theLeftOutFilterKeepsTheRowsItSharesAndFallsBackToAllWhenNothingIsLeftOut) {
  Rig rig;
  ChatGridRows rows;
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  rows.setReview(rig.review.get());
  rows.setChat(0);
  rows.setColumns(3);
  const auto& media = rig.review->chats()[0].thread.media;
  // Media 9 and 11 are both from June, so the filtered grid below has no May section at all.
  rig.review->tapTile(0, 1, QString::fromStdString(media[9].path));
  rig.review->tapTile(0, 1, QString::fromStdString(media[11].path));
  rig.review->setShow(0, static_cast<int>(ChatShow::leftOut));
  QCoreApplication::processEvents();
  EXPECT_EQ(shape(rows), "s 2.");
  EXPECT_EQ(rows.data(rows.index(0), ChatGridRows::TitleRole).toString(), "June 2021");
  // Sections are numbered among those shown: June was 1 in the full grid and is 0 under the
  // filter, which is why the taps further down pass section 0.
  EXPECT_EQ(rows.data(rows.index(0), ChatGridRows::SectionRole).toInt(), 0);
  EXPECT_EQ(rows.tilesAt(1)[0].path.toStdString(), media[9].path);

  // Ticked again, nothing is left out: the filter is no longer offered and the grid shows all.
  Told told(rows);
  rig.review->tapTile(0, 0, QString::fromStdString(media[9].path));
  rig.review->tapTile(0, 0, QString::fromStdString(media[11].path));
  QCoreApplication::processEvents();
  EXPECT_EQ(shape(rows), "s 3 3 1. s 3 2.");
  EXPECT_EQ(rig.review->chats()[0].show, ChatShow::all);
  // May's rows have to come back as insertions; a reset would also give the right shape but make
  // the view drop the rows it could keep.
  EXPECT_EQ(told.reset.size(), 0);
}

}  // namespace ombrel::chats::grid_rows_test
