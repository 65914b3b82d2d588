/*
 * Takes the review controller from opening an export to importing or closing, on real zip files in
 * a temporary folder but with fake models, timers and importer. A Rig supplies the controller's
 * parts and records what it hands back. The steps are coroutines, so the tests wait with spinUntil
 * for a state, and can hold a step at a OnceValue gate to act while it is under way. The
 * controller's timers are fake too, so a deadline is reached by advancing them.
 */
#include "features/chats/review/chat_review_controller.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>

#include "core_chats/tests/zip_fixtures.h"
#include "core_media/src/jpeg_encoder.h"
#include "features/chats/review/tests/review_fakes.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::controller_test {

namespace fs = std::filesystem;
using review_fakes::FakeEmbedder;
using review_fakes::FakeFaces;
using review_fakes::FakeNamer;
using Phase = ChatReviewController::Phase;

// The pixels depend on nothing but the size, so two calls with the same size give the same
// picture. The library match below relies on that, and the fake embedder tells pictures apart by
// their width.
std::string jpegOf(int width, int height) {
  auto image = media::RasterImage::blank(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows follow each other with three bytes a pixel: at width 200, x = 5 and y = 2 start at
      // byte (2 × 200 + 5) × 3 = 1215.
      auto* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>((x * y) % 200);
    }
  const auto bytes = media::encodeJpeg(image, 90);
  return std::string(bytes.begin(), bytes.end());
}

// A WhatsApp chat of 16 photos on two days nine days apart: two events. The first two are real pictures
// (200 and 300 wide), the others are not pictures at all.
std::string familyExport(const testing::TempDir& dir) {
  std::string chat = "01.06.21, 09:00 - Sam: Off to Lisbon!\n";
  std::vector<zip_test::Piece> pieces;
  for (int i = 0; i < 16; ++i) {
    const std::string day = i < 8 ? "01.06.21" : "10.06.21";
    // Pads the number to four digits: 7 gives IMG-20210601-WA0007.jpg and 12 gives
    // IMG-20210609-WA0012.jpg. The same name goes into the message line and the zip entry, which
    // ties the two together.
    const std::string name = "IMG-2021060" + std::string(i < 8 ? "1" : "9") + "-WA00" + (i < 10 ? "0" : "") +
                             std::to_string(i) + ".jpg";
    // The minute starts again at 0 for the ninth photo, so each day runs from 10:00 to 10:07.
    chat += day + ", 10:0" + std::to_string(i % 8) + " - Sam: " + name + " (file attached)\n";
    pieces.push_back({.name = name, .data = i == 0 ? jpegOf(200, 150) : i == 1 ? jpegOf(300, 200) : "jpeg"});
  }
  pieces.push_back({.name = "_chat.txt", .data = chat});
  const auto path = (dir / "WhatsApp Chat - Family.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// A Telegram export of three chats with one photo each.
std::string threeChats(const testing::TempDir& dir) {
  std::string list;
  std::vector<zip_test::Piece> pieces;
  for (int i = 0; i < 3; ++i) {
    const std::string photo = "photos/p" + std::to_string(i) + ".jpg";
    pieces.push_back({.name = photo, .data = "jpeg"});
    if (i) list += ",";
    // The ids are 10, 11 and 12, and all three photos carry the same time, so the chats differ
    // only in name, id and photo path.
    list += "{\"name\":\"Chat " + std::to_string(i) + "\",\"id\":" + std::to_string(10 + i) +
            ",\"messages\":[{\"type\":\"message\",\"date_unixtime\":1622541600,\"photo\":\"" + photo +
            "\"}]}";
  }
  pieces.push_back({.name = "result.json", .data = "{\"chats\":{\"list\":[" + list + "]}}"});
  const auto path = (dir / "Telegram.zip").string();
  zip_test::writeBytes(path, zip_test::buildZip(pieces));
  return path;
}

// Holds everything a controller needs and everything it reports. The callbacks made in parts()
// capture this Rig, so it must stay where it is and outlive every step the controller has started.
struct Rig {
  testing::TempDir dir;
  testing::FakeUiTimers timers;
  std::shared_ptr<FakeEmbedder> embedder = std::make_shared<FakeEmbedder>();
  std::shared_ptr<FakeFaces> faces = std::make_shared<FakeFaces>();
  std::shared_ptr<FakeNamer> namer = std::make_shared<FakeNamer>();
  // Both gates are empty unless a test sets them, and an empty gate lets its step run straight
  // through.
  std::shared_ptr<OnceValue<int>> lookerGate;
  std::shared_ptr<OnceValue<int>> importGate;
  // Empty until the looker is asked for, which tells "not asked yet" from "asked with no people".
  std::optional<ChatPeople> peopleGiven;
  bool peopleLoaded = false;
  std::vector<ChatImportChoice> imported;
  // Left empty, the import returns a default result. It may also throw, to play a failing import.
  std::function<folder_import::SourcedImport()> importAnswer;
  std::vector<std::pair<std::string, bool>> toasts;
  // The outer optional says whether the callback ran at all, the inner one is the album it was
  // given, which may be none.
  std::optional<std::optional<std::string>> finished;
  std::shared_ptr<const ChatLibraryIndex> index = std::make_shared<ChatLibraryIndex>();
  std::unique_ptr<ChatReviewController> review;

  // The callbacks read the Rig's members when they are called, not here. A test may therefore
  // still set a gate or an answer after opening, as long as the step in question has not begun.
  ChatReviewParts parts() {
    ChatReviewParts p;
    p.timers = &timers;
    const std::string inbox = (dir / "chat_inbox").string();
    // The real reader unpacks into an inbox inside the temporary folder, so the tests can check on
    // disk when the staged files go.
    p.read = [inbox](std::string path, std::function<void(int64_t, int64_t)> progress) {
      return loadChatExportPreview(path, inbox, std::move(progress), {});
    };
    p.libraryIndex = [this]() -> QCoro::Task<SharedLibraryIndex> { co_return index; };
    p.loadPeople = [this](SharedPeopleIndex) -> QCoro::Task<ChatPeople> {
      peopleLoaded = true;
      co_return ChatPeople({1}, {{1.f}}, {"p:anna"});
    };
    p.makeLooker = [this](ChatPeople people) -> QCoro::Task<std::shared_ptr<ChatLooker>> {
      // Recorded before the gate, so a test can see that the looker is being started while it is
      // still held back.
      peopleGiven = people;
      // The local copy keeps the gate alive while the coroutine is suspended on it.
      auto gate = lookerGate;
      if (gate) co_await gate->waitFor(std::chrono::hours(1));
      auto prompts = co_await loadSortVectors(*embedder);
      // The looker shares the Rig's embedder and faces, so their counters can still be read after
      // the controller is gone.
      co_return std::make_shared<ChatLooker>(embedder, prompts, faces, people, ChatFrameSource{});
    };
    p.namer = namer;
    p.readNamesSetting = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    p.writeNamesSetting = [](bool) -> QCoro::Task<void> { co_return; };
    p.import = [this](ChatApp, bool, std::vector<ChatImportChoice> choices,
                      std::function<void(double)> progress,
                      std::function<void(int64_t)> joined) -> QCoro::Task<folder_import::SourcedImport> {
      imported = choices;
      // Reported before the gate, so an import that is held back already stands at one half.
      progress(0.5);
      auto gate = importGate;
      if (gate) co_await gate->waitFor(std::chrono::hours(1));
      joined(1);
      co_return importAnswer ? importAnswer() : folder_import::SourcedImport{};
    };
    p.toast = [this](const std::string& text, bool error) { toasts.emplace_back(text, error); };
    p.finished = [this](std::optional<std::string> album) { finished = album; };
    return p;
  }

  // The returned reference is valid only until the review is closed or reset.
  ChatReviewController& open(const std::string& path) {
    review = std::make_unique<ChatReviewController>(parts(), path, "");
    review->start();
    return *review;
  }
  // Closes the review and waits until every step it started has ended.
  void close() {
    // Running steps hold copies of this token. Once the controller is gone and the count is down
    // to 1, only this local copy is left and no step can reach the Rig any more.
    auto busy = review->busyToken();
    review.reset();
    EXPECT_TRUE(testing::spinUntil([&] { return busy.use_count() == 1; }));
  }
  // Tests that end with the review open are closed here, before the members its steps use are
  // destroyed. A test that has reset the review itself must have waited for its steps.
  ~Rig() {
    if (review) close();
  }
};

// A trip from 00:00 to 12:00 on 1 June. The first event of the family chat, from 10:00 that day,
// falls inside it; the second, on 10 June, does not.
MomentView lisbonTrip() {
  MomentView view;
  view.moment.startMs = 1'622'505'600'000;  // 1 Jun 2021 00:00 UTC
  view.moment.endMs = view.moment.startMs + 12 * 3'600'000;
  view.moment.isTrip = true;
  view.moment.fileIds = {"a", "b", "c"};
  view.place = Place{"Lisbon", "PT", 38.7, -9.1, 0};
  view.title = "Lisbon, PT";
  return view;
}

// The key equals the id that loadPeople gives its one person, so a person found on a photo can be
// given a name.
people::PeopleIndex annaIndex() {
  people::PersonEntry anna;
  anna.key = "p:anna";
  anna.name = "Anna";
  return people::PeopleIndex({anna});
}

TEST(ChatReviewController, aOneChatExportOpensSearchedLookedAtAndPlaced) {
  Rig rig;
  // The library holds the first picture.
  const auto copy = (rig.dir / "library.jpg").string();
  // The same picture as the first photo of the export, so the two prints match.
  zip_test::writeBytes(copy, jpegOf(200, 150));
  auto print = chatPrint(ChatMedia{.path = copy, .kind = ChatMediaKind::photo});
  ASSERT_TRUE(print.has_value());
  print->id = "lib-1";
  print->captureSource = "exif";
  rig.index = std::make_shared<ChatLibraryIndex>(std::vector<duplicates::NearInput>{*print});
  // The vector the embedder gives for the picture 300 wide, the second photo, which is what makes
  // it sort as a screenshot.
  rig.embedder->imageByWidth[300] = {1, 0};

  auto& review = rig.open(familyExport(rig.dir));
  EXPECT_EQ(review.phase(), Phase::reading);
  EXPECT_EQ(review.title(), "Chat export");
  review.providePeople(std::make_shared<people::PeopleIndex>(annaIndex()));
  review.provideMoments(std::make_shared<std::vector<MomentView>>(std::vector<MomentView>{lisbonTrip()}));
  // The library search and the looks finish independently, so both are waited for.
  ASSERT_TRUE(testing::spinUntil([&] {
    return review.phase() == Phase::ready && review.chats()[0].libraryStep == ChatStep::done &&
           review.chats()[0].lookStep == ChatStep::done;
  }));
  const auto& chat = review.chats()[0];
  EXPECT_TRUE(chat.opened);
  EXPECT_EQ(review.title(), "Family");
  ASSERT_EQ(chat.thread.media.size(), 16u);
  EXPECT_EQ(chat.matches, (std::map<std::string, std::string>{{chat.thread.media[0].path, "lib-1"}}));
  EXPECT_TRUE(chat.isChosen(chat.thread.media[0].path));
  EXPECT_EQ(chat.looks.at(chat.thread.media[1].path).sort, ChatPhotoSort::screenshot);
  EXPECT_FALSE(chat.isChosen(chat.thread.media[1].path));
  // The fourteen files that are no pictures count as looked at too; otherwise the progress would
  // never reach the end.
  EXPECT_EQ(chat.looked, 16);
  EXPECT_TRUE(chat.canSort);
  EXPECT_EQ(review.personNames(), (std::map<std::string, std::string>{{"p:anna", "Anna"}}));
  ASSERT_NE(eventsSplit(chat), nullptr);
  EXPECT_EQ(chat.places.size(), 1u);
  EXPECT_EQ(chat.places.begin()->second, "Lisbon, PT");
  // Of 16 photos only the screenshot is left out. The matched one still counts, through the
  // library's file.
  EXPECT_EQ(review.barAdds(), "15 photos");
  EXPECT_EQ(review.barInto(), "Family");
  EXPECT_EQ(review.namesState(), ChatNamesState::os);

  // Closing deletes the staging folder.
  const auto staging = fs::path(chat.thread.media[0].path).parent_path();
  ASSERT_TRUE(fs::exists(staging));
  // The chat reference points into the controller and must not be used after this, which is why
  // the staging path was copied first.
  rig.close();
  EXPECT_FALSE(fs::exists(staging));
}

// With several chats in an export none starts opened, so there is nothing to add until one is.
TEST(ChatReviewController, ofThreeChatsOnlyTheTickedOneImports) {
  Rig rig;
  auto& review = rig.open(threeChats(rig.dir));
  ASSERT_TRUE(testing::spinUntil([&] { return review.phase() == Phase::ready; }));
  ASSERT_EQ(review.chatCount(), 3);
  EXPECT_EQ(review.title(), "Telegram export");
  EXPECT_FALSE(review.canAdd());
  review.setOpened(1, true);
  EXPECT_EQ(review.barInto(), "Chat 1");
  EXPECT_EQ(review.barAdds(), "1 photo");
  const std::string key = "chat:" + review.chats()[1].thread.id;
  rig.importAnswer = [key] {
    folder_import::SourcedImport result;
    result.queued = 1;
    // The source's own collection is listed as well. The album handed to finished has to be looked
    // up by the chat's key, giving col-9 and not col-source.
    result.collections = {{"chat:telegram", "col-source"}, {key, "col-9"}};
    return result;
  };
  review.startImport();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.finished.has_value(); }));
  ASSERT_EQ(rig.imported.size(), 1u);
  EXPECT_EQ(rig.imported[0].thread.title, "Chat 1");
  EXPECT_EQ(rig.imported[0].name, "Chat 1");
  EXPECT_EQ(*rig.finished, "col-9");
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0], std::make_pair(chatImportResultText(1, 1), false));
  EXPECT_DOUBLE_EQ(review.importProgress(), 0.5);
  EXPECT_FALSE(review.canLeave());
}

// The chat is ready without the people; only the looks wait for them. 14,999 ms is still too
// early, and one more reaches the 15,000 at which the looker starts with nobody.
TEST(ChatReviewController, peopleLatePast15SecondsLeaveTheLooksWithoutPeople) {
  Rig rig;
  auto& review = rig.open(familyExport(rig.dir));
  ASSERT_TRUE(testing::spinUntil([&] { return review.phase() == Phase::ready; }));
  EXPECT_FALSE(rig.peopleGiven.has_value());
  rig.timers.advance(std::chrono::milliseconds(14'999));
  EXPECT_FALSE(rig.peopleGiven.has_value());
  rig.timers.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(testing::spinUntil([&] { return review.chats()[0].lookStep == ChatStep::done; }));
  ASSERT_TRUE(rig.peopleGiven.has_value());
  EXPECT_TRUE(rig.peopleGiven->isEmpty());
  EXPECT_FALSE(rig.peopleLoaded);
  // People arriving after the deadline are ignored, so no names appear that the looks could not
  // have used.
  review.providePeople(std::make_shared<people::PeopleIndex>(annaIndex()));
  EXPECT_TRUE(review.personNames().empty());
}

TEST(ChatReviewController, aFailedImportReturnsToReadyAndTheLooksResumeWhereTheyStopped) {
  Rig rig;
  auto lookGate = std::make_shared<OnceValue<int>>(rig.timers);
  // Holds the second picture inside the embedder, so the import can start in the middle of a look.
  rig.embedder->gates[2] = lookGate;
  rig.importGate = std::make_shared<OnceValue<int>>(rig.timers);
  rig.importAnswer = []() -> folder_import::SourcedImport { throw std::runtime_error("disk gone"); };
  auto& review = rig.open(familyExport(rig.dir));
  // A null index settles the question at once: the looks start without people and without the
  // timers being advanced.
  review.providePeople(nullptr);
  ASSERT_TRUE(
      testing::spinUntil([&] { return review.phase() == Phase::ready && rig.embedder->images == 2; }));
  // The second picture has reached the embedder but has not come back, so only the first counts.
  EXPECT_EQ(review.chats()[0].looked, 1);

  review.startImport();
  EXPECT_EQ(review.phase(), Phase::importing);
  // The look in flight comes back while importing: the chat goes back to the queue, unchanged.
  lookGate->fulfil(1);
  ASSERT_TRUE(testing::spinUntil([&] { return !review.looking(); }));
  EXPECT_EQ(rig.embedder->images, 2);
  EXPECT_EQ(review.chats()[0].looked, 1);
  // The step still reads running although nothing is being looked at, since the chat is waiting to
  // be taken up again.
  EXPECT_EQ(review.chats()[0].lookStep, ChatStep::running);

  rig.importGate->fulfil(1);
  ASSERT_TRUE(testing::spinUntil([&] { return review.chats()[0].lookStep == ChatStep::done; }));
  EXPECT_EQ(review.phase(), Phase::ready);
  EXPECT_EQ(rig.toasts, (std::vector<std::pair<std::string, bool>>{{"The import could not start.", true}}));
  // All 16 are done after three embeddings, because the files that are no pictures never reach the
  // embedder.
  EXPECT_EQ(review.chats()[0].looked, 16);
  // The first picture was looked at once; the second again after the import failed.
  EXPECT_EQ(rig.embedder->images, 3);
  EXPECT_FALSE(rig.finished.has_value());
}

TEST(ChatReviewController, closedWhileTheLookerStartsStopsItsModelsOnceStarted) {
  Rig rig;
  rig.lookerGate = std::make_shared<OnceValue<int>>(rig.timers);
  auto& review = rig.open(familyExport(rig.dir));
  review.providePeople(nullptr);
  ASSERT_TRUE(testing::spinUntil([&] { return rig.peopleGiven.has_value(); }));
  const auto staging = fs::path(review.chats()[0].thread.media[0].path).parent_path();
  auto busy = review.busyToken();
  // Resets directly instead of calling close(), which would wait for a step that cannot end while
  // the gate is shut.
  rig.review.reset();
  // The staged files go with the controller, without waiting for the looker.
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(rig.embedder->closed, 0);
  rig.lookerGate->fulfil(1);
  ASSERT_TRUE(testing::spinUntil([&] { return busy.use_count() == 1; }));
  // A looker that arrives after the close is not used but still has to be shut down, each model
  // exactly once.
  EXPECT_EQ(rig.embedder->closed, 1);
  EXPECT_EQ(rig.faces->closed, 1);
  EXPECT_EQ(rig.embedder->images, 0);
}

TEST(ChatReviewController, aStoppedNamingPassNeverWritesIntoANewerOne) {
  Rig rig;
  rig.namer->state = ChatNamesState::available;
  auto firstAnswer = std::make_shared<OnceValue<int>>(rig.timers);
  rig.namer->gates[1] = firstAnswer;
  int answers = 0;
  rig.namer->answer = [&](const std::string&) {
    return std::optional<std::string>(++answers == 1 ? "Old" : "New");
  };
  auto& review = rig.open(familyExport(rig.dir));
  review.provideMoments(std::make_shared<std::vector<MomentView>>());
  ASSERT_TRUE(testing::spinUntil([&] { return review.phase() == Phase::ready; }));
  ASSERT_TRUE(testing::spinUntil([&] { return review.namesState() == ChatNamesState::available; }));
  review.setSplit(0, ChatSplitKind::events);
  // The first question has been asked and is held at its gate, so the pass is stopped with an
  // answer outstanding.
  ASSERT_TRUE(testing::spinUntil([&] { return rig.namer->asked.size() == 1; }));
  review.setNamesFromMessages(false);
  review.setNamesFromMessages(true);
  // Splitting by events started the first pass and turning the names back on the second. Turning
  // them off only stopped the one under way.
  EXPECT_EQ(review.chats()[0].namingPass, 2);
  firstAnswer->fulfil(1);
  ASSERT_TRUE(testing::spinUntil([&] { return review.chats()[0].namingStep == ChatStep::done; }));
  const auto& chat = review.chats()[0];
  EXPECT_EQ(chat.named, 2);
  ASSERT_EQ(chat.messageNames.size(), 2u);
  for (const auto& [key, name] : chat.messageNames)
    EXPECT_EQ(name, "New") << key;
  // One question from the stopped pass and two from the new one, which starts again at the first
  // event.
  EXPECT_EQ(rig.namer->asked.size(), 3u);
}

}  // namespace ombrel::chats::controller_test
