/*
 * Checks the wording shown for a card: when it was last imported, what its row says in each import
 * step, and the title of the copy question. Dates and grouped numbers follow the default locale,
 * so those tests set one and put the C locale back for the tests that come after. The last part
 * covers reading a camera model from a photo on a worker thread, where a read that takes too long
 * is given up, and the copy question when no window exists.
 */
#include "features/camera/cable/card_texts.h"

#include <QDateTime>
#include <QLocale>

#include <fstream>

#include <gtest/gtest.h>

#include "core/async/worker.h"

namespace ombrel::camera::card_texts_test {

// Built in the local time zone, because "today" and "yesterday" depend on local midnight and the
// test must hold in any zone.
int64_t localMs(int y, int m, int d, int h) {
  return QDateTime(QDate(y, m, d), QTime(h, 0)).toMSecsSinceEpoch();
}

TEST(CardLastImportText, DayWordAndCountWord) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const int64_t now = localMs(2026, 3, 10, 9);
  const auto record = [](std::optional<int64_t> ms, std::optional<int64_t> count) {
    return std::optional<CardRecord>(CardRecord{.uuid = "u", .lastMs = ms, .lastCount = count});
  };
  // Calendar days count, not hours: 23:00 on the 9th is ten hours before now and already
  // "yesterday". A time after now, as on the 11th, reads as today. A missing count is worded like
  // 0, and 1234 has no separator here, unlike in the row texts.
  const struct {
    std::optional<CardRecord> record;
    std::string text;
  } cases[] = {
      {std::nullopt, "Nothing imported yet"},
      {record(std::nullopt, 4), "Nothing imported yet"},
      {record(localMs(2026, 3, 10, 1), 3), "Last time today, 3 new"},
      {record(localMs(2026, 3, 9, 23), 0), "Last time yesterday, nothing new"},
      {record(localMs(2026, 3, 2, 12), std::nullopt), "Last time 2 Mar, nothing new"},
      {record(localMs(2026, 3, 11, 12), 1234), "Last time today, 1234 new"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cardLastImportText(c.record, now), c.text);
  QLocale::setDefault(QLocale::c());
}

TEST(CardRowText, EachStepHasItsLine) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  CardImportState state{.cardUuid = "u"};
  EXPECT_EQ(cardRowText(state, "Nothing imported yet").text, "Nothing imported yet");
  EXPECT_TRUE(cardRowText(state, "").importButton);
  state.step = CardStep::looking;
  EXPECT_EQ(cardRowText(state, "").text, "Looking at what it holds");
  EXPECT_TRUE(cardRowText(state, "").bar);
  EXPECT_FALSE(cardRowText(state, "").progress);
  EXPECT_FALSE(cardRowText(state, "").importButton);
  // 1500 of 3000 gives the bar a value of 0.5.
  state = state.copyWith(CardStep::copying, 1500, 3000);
  EXPECT_EQ(cardRowText(state, "").text, "Copying 1,500 of 3,000");
  EXPECT_EQ(cardRowText(state, "").progress, 0.5);
  // An empty step keeps copying, so this is a copy whose total is 0. The bar then has no value, as
  // there is nothing to divide by.
  state = state.copyWith(std::nullopt, 0, 0);
  EXPECT_FALSE(cardRowText(state, "").progress) << "no total, no value";
  state = state.copyWith(CardStep::done, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(cardRowText(state, "").text, "Nothing new");
  state = state.copyWith(std::nullopt, std::nullopt, std::nullopt, 2);
  EXPECT_EQ(cardRowText(state, "").text, "2 new, the card can come out");
  // No message has been set yet, so the general sentence appears; the next step sets one and it
  // replaces that sentence.
  state = state.copyWith(CardStep::failed);
  EXPECT_EQ(cardRowText(state, "").text, "That did not work");
  EXPECT_TRUE(cardRowText(state, "").error);
  state = state.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "The card went away.");
  EXPECT_EQ(cardRowText(state, "").text, "The card went away.");
  EXPECT_EQ(cardCopyTitle(1234, "EOS"), "Copy 1,234 photos and videos from EOS?");
  QLocale::setDefault(QLocale::c());
}

}  // namespace ombrel::camera::card_texts_test

#include <future>

#include "features/camera/cable/card_wiring.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_wiring_test {

TEST(ReadCardPhotoModel, ARunawayReadIsDroppedAndAnUnreadablePhotoHasNoModel) {
  testing::TempDir dir;
  std::ofstream(dir / "broken.jpg") << "not a jpeg";
  EXPECT_EQ(QCoro::waitFor(readCardPhotoModel((dir / "broken.jpg").string())), std::nullopt);
  // A reader stuck in a card that stopped answering: its answer, once it comes, is no longer waited for.
  std::promise<void> release;
  // Shared, because a plain future can only be moved, while the reader below needs a copyable
  // capture it can wait on from a const call.
  auto released = release.get_future().share();
  const PhotoModelReader stuck = [released](const std::string&) -> std::optional<std::string> {
    released.wait();
    return "E-M1";
  };
  // The reader cannot finish before the release below, so an answer here proves that the 20 ms
  // limit ended the wait.
  EXPECT_EQ(QCoro::waitFor(readCardPhotoModel("/card/A.JPG", std::chrono::milliseconds(20), stuck)),
            std::nullopt);
  // Must come before waitForDone: the worker is still blocked in the reader, and waiting for the
  // pool first would never end.
  release.set_value();
  blockingPool().waitForDone();
  const PhotoModelReader quick = [](const std::string&) -> std::optional<std::string> { return "E-M1"; };
  // The path need not exist, since the injected reader ignores it.
  EXPECT_EQ(QCoro::waitFor(readCardPhotoModel("/card/A.JPG", std::chrono::seconds(15), quick)), "E-M1");
}

TEST(ConfirmCardCopyFromRoot, WithoutAWindowToAskInTheCopyIsRefused) {
  EXPECT_FALSE(QCoro::waitFor(confirmCardCopyFromRoot(201, 10, "EOS")));
}

}  // namespace ombrel::camera::card_wiring_test
