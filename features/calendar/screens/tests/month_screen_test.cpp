/*
 * Runs the month screen's model on a real provider container whose index, clock and app state are
 * replaced by fixed ones. Each test builds a MonthRig from capture stamps, then a model on the
 * rig's container, and compares its cells, titles and steps. The model also writes the month it
 * shows to calendarPlaceProvider, which the tests read back from the same container.
 */
#include <gtest/gtest.h>

#include "features/calendar/screens/calendar_screen_model.h"
#include "features/calendar/screens/month_screen_model.h"
#include "features/calendar/today/today_provider.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::month_screen_test {

// Stands in for the index notifier and hands its sink the one index it was built with, so no
// database is needed.
class OneIndex final : public CalendarIndexNotifier {
 public:
  explicit OneIndex(SharedCalendarIndex index) : index_(std::move(index)) {}

 protected:
  StreamHandle open(Ref&, StreamSink<SharedCalendarIndex> sink) override { return justValue(index_, sink); }

 private:
  SharedCalendarIndex index_;
};

// Reports the app as resumed throughout and never emits a change, so the date depends on the fake
// timers alone.
class StillInFront final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return AppLifecycleState::resumed; }
};

constexpr int64_t kHour = 3'600'000;
// 2024-06-04T00:00Z; 2024-05-10T12:00Z is "today".
constexpr int64_t kJune4 = 1'717'459'200'000;
constexpr int64_t kMay10 = 1'715'342'400'000;

// The container's overrides hold plain pointers to timers and lifecycle, so both are declared
// before it and outlive it.
struct MonthRig {
  testing::ScopedTimeZone zone{"Europe/Berlin"};
  testing::FakeUiTimers timers{kMay10};
  StillInFront lifecycle;
  std::shared_ptr<const CalendarIndex> index;
  std::unique_ptr<ProviderContainer> container;

  explicit MonthRig(std::vector<CaptureStamp> stamps) {
    index = std::make_shared<const CalendarIndex>(
        CalendarIndex::fromStamps(std::make_shared<const std::vector<CaptureStamp>>(std::move(stamps))));
    // The override captures its own shared pointer, not the rig, and gives each new notifier the
    // same index.
    auto shared = index;
    container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        calendarIndexProvider.overrideWith([shared] { return std::make_unique<OneIndex>(shared); }),
        todayTimersProvider.overrideWithValue(&timers),
        todayLifecycleProvider.overrideWithValue(&lifecycle)});
  }
};

TEST(MonthScreenModel, ATravellersDayCountsAndOpensItsOwnPhotos) {
  // 20:00-22:00 on 3 June in New York is 02:00-04:00 on the 4th in Berlin.
  MonthRig rig({{"ny3", kJune4 + 2 * kHour, -240},
                {"ny2", kJune4 + kHour, -240},
                {"ny1", kJune4, -240},
                {"jan", kJune4 - 150 * 24 * kHour, 0}});
  // The last argument is the first day of the week: 1 is Monday here, 7 is Sunday in the next
  // test.
  MonthScreenModel june(*rig.container, 2024, 6, 1);
  const QVariantList cells = june.cells();
  // June 2024 starts on a Saturday: five empty cells before it with a Monday start.
  EXPECT_EQ(cells[4].toMap()["day"].toInt(), 0);
  // With five empty cells in front, day n is at index 5 + n - 1, so the 3rd is at 7 and the 4th at
  // 8.
  const QVariantMap third = cells[5 + 2].toMap();
  EXPECT_EQ(third["day"].toInt(), 3);
  EXPECT_EQ(third["count"].toInt(), 3);
  EXPECT_EQ(third["label"].toString(), QStringLiteral("3 June 2024, 3 photos"));
  // On Berlin's clock all three photos belong to the 4th; that cell stays empty because each
  // stamp's own offset decides.
  EXPECT_FALSE(cells[5 + 3].toMap()["hasPhotos"].toBool());
  EXPECT_EQ(june.dayIds(3), (QStringList{"ny3", "ny2", "ny1"}));
  EXPECT_EQ(june.dayTitle(3), QStringLiteral("3 Jun 2024"));
  EXPECT_EQ(june.title(), QStringLiteral("June 2024"));
  EXPECT_EQ(june.summary(), QStringLiteral("3 photos"));
  EXPECT_EQ(rig.container->read(calendarPlaceProvider)->month, (std::pair{2024, 6}));
}

TEST(MonthScreenModel, StepsTodayAndClosing) {
  MonthRig rig({{"jun", kJune4, 0}, {"jan", kJune4 - 150 * 24 * kHour, 0}});
  MonthScreenModel model(*rig.container, 2024, 6, 7);
  EXPECT_EQ(model.weekdayLetters(), (QStringList{"S", "M", "T", "W", "T", "F", "S"}));
  EXPECT_FALSE(model.canNext());
  EXPECT_TRUE(model.canPrevious());
  // The months between hold no photos, so one step goes from June straight to January; 150 days
  // before 4 June is 6 January.
  model.step(-1);
  EXPECT_EQ(model.month(), 1);
  EXPECT_FALSE(model.canPrevious());
  model.step(-1);
  EXPECT_EQ(model.month(), 1);
  // Today is in May, which has no photos: T still goes there.
  EXPECT_FALSE(model.isCurrentMonth());
  model.goToday();
  EXPECT_EQ(model.month(), 5);
  EXPECT_TRUE(model.isCurrentMonth());
  EXPECT_EQ(model.summary(), QStringLiteral("No photos"));
  bool todayMarked = false;
  // Stays false when no cell is marked, and turns false when the last marked cell is not the 10th.
  for (const auto& cell : model.cells())
    if (cell.toMap()["isToday"].toBool()) todayMarked = cell.toMap()["day"].toInt() == 10;
  EXPECT_TRUE(todayMarked);
  EXPECT_EQ(rig.container->read(calendarPlaceProvider)->month, (std::pair{2024, 5}));
  model.close();
  // Closing clears the shared month, so the place no longer points into a month.
  EXPECT_FALSE(rig.container->read(calendarPlaceProvider)->month);
}

}  // namespace ombrel::month_screen_test
