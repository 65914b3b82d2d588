/*
 * Checks that the notifier applies record updates strictly in turn, keeps the result in memory and
 * writes it to disk. The tests start updates as coroutines, let the event loop run until they end,
 * then compare the kept value with the file. A damaged file or a failed write must not block later
 * updates.
 */
#include "features/camera/cable/card_records_notifier.h"

#include <qcoro/qcorotask.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_records_notifier_test {

// Raises the count of one card by 1, starting from 0 when there is none. The notifier and the
// counter are held by reference, so both must outlive the coroutine.
QCoro::Task<> updateCounting(CardRecordsNotifier& notifier, std::string uuid, int& ended) {
  co_await notifier.update(uuid, "Card", [](const CardRecord& record) {
    return record.copyWith(std::nullopt, std::nullopt, false, std::nullopt, record.lastCount.value_or(0) + 1);
  });
  ++ended;
}

// True when the update failed with a system error; QCoro's waitFor does not hand exceptions on.
QCoro::Task<bool> failsWithSystemError(QCoro::Task<> work) {
  try {
    co_await std::move(work);
  } catch (const std::system_error&) {
    co_return true;
  }
  co_return false;
}

TEST(CardRecordsNotifier, UpdatesRunOneAfterAnotherOnTheResultOfTheOneBefore) {
  testing::TempDir dir;
  const auto file = dir / "support" / kCardRecordsFile;
  CardRecordsNotifier notifier(file);
  EXPECT_EQ(notifier.value(), std::nullopt);
  int ended = 0;
  std::vector<QCoro::Task<>> running;
  // All eight are started before any is waited for. If two of them read the same old count, one
  // increment would be lost and the final count would stay below 8.
  for (int i = 0; i < 8; ++i)
    running.push_back(updateCounting(notifier, "u", ended));
  ASSERT_TRUE(testing::spinUntil([&] { return ended == 8; }));
  EXPECT_EQ(notifier.value()->at("u").lastCount, 8);
  EXPECT_EQ(notifier.value()->at("u").name, "Card");
  EXPECT_EQ(readCardRecordsFile(file).records, *notifier.value());
  // The kept records answer every caller, not only the first.
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(QCoro::waitFor(notifier.records()).at("u").lastCount, 8) << call;
  EXPECT_EQ(notifier.value()->size(), 1u);
}

TEST(CardRecordsNotifier, ADamagedFileReadsAsNoneAndAFailedWriteKeepsTheRecords) {
  testing::TempDir dir;
  const auto file = dir / kCardRecordsFile;
  // The text in lastMs makes the entire file count as damaged, so card "u" is not read either.
  std::ofstream(file) << R"({"v":1,"cards":{"u":{"name":"A","lastMs":"soon"}}})";
  CardRecordsNotifier notifier(file);
  EXPECT_TRUE(QCoro::waitFor(notifier.records()).empty());

  QCoro::waitFor(notifier.update("u", "A", [](const CardRecord& r) { return r.copyWith("B"); }));
  EXPECT_EQ(readCardRecordsFile(file).records.at("u").name, "B") << "the next update overwrites the file";

  // A folder under the temporary file's name makes the write fail. The value in memory must then
  // stay at "B", in step with the file.
  std::filesystem::create_directory(file.string() + ".tmp");
  EXPECT_TRUE(QCoro::waitFor(
      failsWithSystemError(notifier.update("u", "A", [](const CardRecord& r) { return r.copyWith("C"); }))));
  EXPECT_EQ(notifier.value()->at("u").name, "B");
  std::filesystem::remove(file.string() + ".tmp");
  // The change returns its input untouched, yet a card without a record still gets one, hence two
  // records.
  QCoro::waitFor(notifier.update("v", "V", [](const CardRecord& r) { return r; }));
  EXPECT_EQ(notifier.value()->size(), 2u) << "a failed update holds up none after it";
  EXPECT_EQ(notifier.value()->at("u").name, "B");
}

}  // namespace ombrel::camera::card_records_notifier_test
