// The capture date picker: its result rule, the kit's date and time dialogs it opens, and "Set date" end to
// end through the file actions on a real index.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/date_pick.h"
#include "core/ui/tests/ui_harness.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/wiring/desktop_action_pickers.h"
#include "features/timeline/pickers/capture_date_picker.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace capture_picker_test {

using testing::UiHarness;

// Each row after the first changes a single field of the initial value, so a failure points at the
// one comparison that missed it. The year row keeps the same month and day, which shows that the
// whole date is compared.
TEST(CapturePickResult, UntouchedKeepsSecondsAndMillisecondsAndAnyChangeZeroesThem) {
  const WallClock initial{2021, 6, 15, 10, 30, 45, 678};
  const struct {
    const char* name;
    QDate day;
    HourMinute time;
    WallClock expected;
  } cases[] = {
      {"untouched", QDate(2021, 6, 15), {10, 30}, initial},
      {"new minute", QDate(2021, 6, 15), {10, 31}, {2021, 6, 15, 10, 31, 0, 0}},
      {"new hour", QDate(2021, 6, 15), {23, 30}, {2021, 6, 15, 23, 30, 0, 0}},
      {"new day", QDate(2021, 6, 16), {10, 30}, {2021, 6, 16, 10, 30, 0, 0}},
      {"new year", QDate(1999, 6, 15), {10, 30}, {1999, 6, 15, 10, 30, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capturePickResult(initial, c.day, c.time), c.expected) << c.name;
}

// The chosen moment is the last minute of a year, so "tomorrow" has to cross into 2025. The rows
// cover a day before the range, one after it, one inside, one equal to the last bound, and 30
// February, which is no real date and therefore opens at the first bound.
TEST(CapturePickBounds, TheCalendarRunsFrom1900ToTomorrowAndOpensWithinIt) {
  const QDateTime now(QDate(2024, 12, 31), QTime(23, 59));
  const auto bounds = captureDateBounds(now);
  EXPECT_EQ(bounds.first, QDate(1900, 1, 1));
  EXPECT_EQ(bounds.last, QDate(2025, 1, 1));
  const struct {
    WallClock initial;
    QDate day;
  } cases[] = {
      {{1850, 3, 4, 12, 0, 0, 0}, QDate(1900, 1, 1)},    {{2025, 1, 7, 8, 0, 0, 0}, QDate(2025, 1, 1)},
      {{2024, 12, 31, 8, 0, 0, 0}, QDate(2024, 12, 31)}, {{2025, 1, 1, 0, 0, 0, 0}, QDate(2025, 1, 1)},
      {{2024, 2, 30, 0, 0, 0, 0}, QDate(1900, 1, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(captureInitialDay(c.initial, bounds), c.day) << c.initial.year << "-" << c.initial.month;
}

// The constructor takes the first day, the wanted day and the last day, so the wanted 2030 is past
// the end here. Months count from zero in this model: selectable(2025, 0, 1) asks about 1 January
// 2025.
TEST(DatePickModel, DaysOutsideTheBoundsCannotBeChosenTypedOrShown) {
  DatePickModel model(QDate(1900, 1, 1), QDate(2030, 1, 1), QDate(2025, 1, 1));
  // Held at the last day.
  EXPECT_EQ(model.selected(), QDate(2025, 1, 1));
  EXPECT_EQ(model.typed(), "01/01/2025");
  EXPECT_FALSE(model.canShowNext());
  EXPECT_TRUE(model.selectable(2025, 0, 1));
  EXPECT_FALSE(model.selectable(2025, 0, 2));
  // Choosing a day past the last bound is ignored rather than moved to the nearest allowed day.
  model.choose(2025, 0, 2);
  EXPECT_EQ(model.selected(), QDate(2025, 1, 1));

  // Typed days are read day first with two-digit day and month, so "1/1/2000" is refused although
  // the date exists and lies in range. The order of the rows matters: the checks after the loop
  // rely on 01/01/1900 being the last one typed.
  const struct {
    const char* typed;
    bool ok;
  } typedCases[] = {{"31/12/2024", true},  {"02/01/2025", false}, {"31/12/1899", false}, {"1/1/2000", false},
                    {"30/02/2000", false}, {"", false},           {"01/01/1900", true}};
  for (const auto& c : typedCases) {
    model.setTyped(c.typed);
    EXPECT_EQ(model.canConfirm(), c.ok) << c.typed;
  }
  // The last day that read stays chosen, and its month is the one shown.
  EXPECT_EQ(model.selected(), QDate(1900, 1, 1));
  EXPECT_EQ(model.shownYear(), 1900);
  EXPECT_FALSE(model.canShowPrevious());
  // January 1900 holds the first bound, so stepping back leaves the month at 0, and the step
  // forward then lands on February.
  model.showPrevious();
  EXPECT_EQ(model.shownMonth(), 0);
  model.showNext();
  EXPECT_EQ(model.monthTitle(), "February 1900");
}

// One digit is enough for a field, as "0" and "0" give midnight, but three digits, a sign, a
// letter or an empty field give no time at all. 24:00 is refused too, so the day's last minute is
// 23:59.
TEST(TimePickModel, FieldsReadOnlyTwentyFourHourValues) {
  TimePickModel model(QTime(7, 5));
  EXPECT_EQ(model.hourText(), "07");
  EXPECT_EQ(model.minuteText(), "05");
  const struct {
    const char* hour;
    const char* minute;
    std::optional<QTime> time;
  } cases[] = {{"23", "59", QTime(23, 59)}, {"0", "0", QTime(0, 0)},   {"24", "00", std::nullopt},
               {"12", "60", std::nullopt},  {"", "10", std::nullopt},  {"1a", "10", std::nullopt},
               {"-1", "10", std::nullopt},  {"123", "1", std::nullopt}};
  for (const auto& c : cases) {
    model.setHourText(c.hour);
    model.setMinuteText(c.minute);
    EXPECT_EQ(model.time(), c.time) << c.hour << ":" << c.minute;
  }
}

// Runs the picker against a window and keeps its answer.
struct PickerRun {
  // Tells a finished picker from a waiting one; an empty result alone could mean either cancelled
  // or not answered yet.
  bool done = false;
  std::optional<WallClock> result;
  // The coroutine writes into this object when the dialogs are answered, so the PickerRun has to
  // outlive the task. The tests declare it before the task for that reason.
  QCoro::Task<> run(QObject* context, WallClock initial) {
    result = co_await pickCaptureDate(context, initial);
    done = true;
  }
};

// Gives null when no shown item has the name, which the tests also use to find out whether a
// dialog is open.
QQuickItem* shown(QQuickWindow* window, const char* name) {
  return testing::findShownItem(window, QString::fromLatin1(name));
}

// Replaces a field's text through real key events. The keys go to the window, so the field needs
// the focus first, and Ctrl+A selects the old text so that the first character overwrites it. A
// missing field ends this helper but not the calling test, since ASSERT_NE only returns from the
// function it stands in.
void typeInto(UiHarness& ui, QQuickWindow* window, const char* field, const char* text) {
  auto* item = shown(window, field);
  ASSERT_NE(item, nullptr) << field;
  item->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  for (const char* c = text; *c; ++c)
    QTest::keyClick(window, *c);
  ui.settle();
}

TEST(CaptureDatePickerView, ConfirmingBothDialogsUntouchedGivesTheInitialValueBack) {
  UiHarness ui;
  auto* window = ui.load("", 640, 720);
  ASSERT_NE(window, nullptr);
  // The odd seconds and milliseconds are the point: neither dialog returns them, so they can only
  // come back through the untouched rule. The leap day also has to survive the trip through the
  // calendar.
  const WallClock initial{2020, 2, 29, 21, 15, 42, 317};
  PickerRun picker;
  auto task = picker.run(window->contentItem(), initial);
  ui.settle();
  auto* title = shown(window, "datePickSelected");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), "29 February 2020");
  EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
  ASSERT_NE(shown(window, "timePickHour"), nullptr);
  EXPECT_EQ(shown(window, "timePickHour")->property("text").toString(), "21");
  // Return confirms the time dialog through its keys.
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ui.settle();
  ASSERT_TRUE(picker.done);
  EXPECT_EQ(picker.result, initial);
}

TEST(CaptureDatePickerView, ATypedDayAndMinuteMakeANewTimeAndCancellingTheTimeGivesNothing) {
  UiHarness ui;
  auto* window = ui.load("", 640, 720);
  ASSERT_NE(window, nullptr);
  const WallClock initial{2020, 2, 29, 21, 15, 42, 317};
  {
    PickerRun picker;
    auto task = picker.run(window->contentItem(), initial);
    ui.settle();
    // Read day first, this is 3 January and not 1 March; the month title checked next proves it.
    typeInto(ui, window, "datePickTyped", "03/01/2019");
    EXPECT_EQ(shown(window, "datePickMonth")->property("text").toString(), "January 2019");
    EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
    typeInto(ui, window, "timePickMinute", "16");
    EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
    ASSERT_TRUE(picker.done);
    // The hour 21 comes from the initial value because only the minute was typed over, while 42 s
    // and 317 ms drop to zero.
    EXPECT_EQ(picker.result, (WallClock{2019, 1, 3, 21, 16, 0, 0}));
  }
  {
    PickerRun picker;
    auto task = picker.run(window->contentItem(), initial);
    ui.settle();
    // The day is accepted here and the time is then cancelled: the accepted day must not leak out
    // as a half-finished answer.
    EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
    ASSERT_NE(shown(window, "timePickHour"), nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    ui.settle();
    ASSERT_TRUE(picker.done);
    EXPECT_EQ(picker.result, std::nullopt);
  }
  {
    // A day that does not read keeps OK off.
    PickerRun picker;
    auto task = picker.run(window->contentItem(), initial);
    ui.settle();
    // February has no 31st, so the text fails as a date even though its form is right. Escape
    // still closes the dialog and ends the picker with no value.
    typeInto(ui, window, "datePickTyped", "31/02/2019");
    EXPECT_FALSE(shown(window, "okButton")->isEnabled());
    EXPECT_TRUE(shown(window, "datePickProblem")->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    ui.settle();
    ASSERT_TRUE(picker.done);
    EXPECT_EQ(picker.result, std::nullopt);
  }
}

TEST(CaptureDatePickerView, Screenshots) {
  // Each theme gets its own harness and window, and both dialogs are captured in one run: the day
  // first, then the time after OK.
  for (bool dark : {false, true}) {
    UiHarness ui;
    Theme::instance().setDark(dark);
    auto* window = ui.load("", 480, 640);
    ASSERT_NE(window, nullptr);
    PickerRun picker;
    auto task = picker.run(window->contentItem(), WallClock{2023, 5, 9, 8, 4, 0, 0});
    ui.settle();
    const QString suffix = dark ? "-dark" : "-light";
    // The comparison answers with a text describing the differences; empty means the picture
    // matches.
    QString problems = testing::compareWithReference(ui.grab(), "capture-date" + suffix);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
    problems = testing::compareWithReference(ui.grab(), "capture-time" + suffix);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    QTest::keyClick(window, Qt::Key_Escape);
    ui.settle();
    // The theme is one shared instance, so a dark setting left behind would reach the tests that
    // run afterwards.
    Theme::instance().setDark(false);
  }
}

TEST(SetDateEndToEnd, TheDialogsSetTheCaptureTimeOfTheFileOnTheIndex) {
  // The expected milliseconds below hold for UTC only: the dialogs work in wall-clock time, and
  // another zone would shift the stored instant.
  testing::ScopedTimeZone zone("UTC");
  testing::ActionsRig rig;
  rig.addAlbum("alb");
  rig.addFile("a", "alb", R"({"captureMs":1583010942317})");  // 2020-02-29 21:15:42.317 UTC
  rig.usePickers(std::make_shared<DesktopActionPickers>());
  UiHarness ui;
  auto* window = ui.load("", 640, 720);
  ASSERT_NE(window, nullptr);
  bool done = false;
  // The captures live in the lambda object and not in the coroutine's frame, so the lambda is kept
  // in a named variable that outlives the task.
  auto run = [&]() -> QCoro::Task<> {
    co_await rig.actions->setDate(window->contentItem(), {"a"});
    done = true;
  };
  auto task = run();
  // Waits for the day dialog to appear, since setDate may have work to finish before it asks.
  ASSERT_TRUE(testing::spinUntil([&] { return shown(window, "datePickTyped") != nullptr; }));
  ui.settle();
  typeInto(ui, window, "datePickTyped", "01/03/2020");
  EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
  // Only the hour is typed, so the minute 15 stays from the old time. With the new day that gives
  // 06:15 on 1 March, and the old 42.317 seconds are dropped.
  typeInto(ui, window, "timePickHour", "06");
  EXPECT_TRUE(testing::clickItem(ui, window, "okButton"));
  ASSERT_TRUE(testing::spinUntil([&] { return done; }));
  EXPECT_EQ(rig.meta("a")["captureMs"], 1583043300000);  // 2020-03-01 06:15 UTC
  EXPECT_EQ(rig.meta("a")["captureSource"], "manual");
  EXPECT_EQ(rig.notices->last().text, "1 date set.");
}

}  // namespace capture_picker_test
}  // namespace ombrel
