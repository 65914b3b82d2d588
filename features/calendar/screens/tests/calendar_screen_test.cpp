/*
 * Tests the calendar's year list twice over: as a bare model, and as the real QML page inside a
 * page stack. Both replace the index provider with a fixed index built from generated capture
 * stamps, so no photo library is needed. The page test is one long scenario whose steps depend on
 * each other: open a month, leave and return, close it, then check focus rings and scrolling. What
 * should outlast a page is checked in CalendarPlace, read from the same container the models use.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <ctime>

#include "core/theme/theme.h"
#include "core/ui/focus_highlight.h"
#include "core/ui/tests/ui_harness.h"
#include "features/calendar/screens/calendar_screen_model.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::calendar_screen_test {

// Noon UTC on the 15th of each (year, month, photos).
CaptureStamps stampsFor(const std::vector<std::tuple<int, int, int>>& months) {
  std::vector<CaptureStamp> list;
  for (const auto& [y, m, n] : months) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    // Noon in the middle of the month keeps a stamp in its month in any time zone.
    t.tm_mday = 15;
    t.tm_hour = 12;
    // timegm reads the fields as UTC, where mktime would apply the local zone; the result is
    // scaled from seconds to milliseconds.
    const int64_t ms = static_cast<int64_t>(timegm(&t)) * 1000;
    // Photos of a month lie one millisecond apart, going back from noon. Even 1234 of them span
    // little more than a second, so they share a day. Ids look like "2024-3-0".
    for (int i = 0; i < n; ++i)
      list.push_back({std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(i), ms - i, 0});
  }
  return std::make_shared<const std::vector<CaptureStamp>>(std::move(list));
}

// Stands in for the real notifier and hands its sink the prepared index.
class FixedCalendar final : public CalendarIndexNotifier {
 public:
  explicit FixedCalendar(SharedCalendarIndex index) : index_(std::move(index)) {}

 protected:
  StreamHandle open(Ref&, StreamSink<SharedCalendarIndex> sink) override { return justValue(index_, sink); }

 private:
  SharedCalendarIndex index_;
};

ProviderOverride calendarOf(const CaptureStamps& stamps) {
  auto index = std::make_shared<const CalendarIndex>(CalendarIndex::fromStamps(stamps));
  // The lambda holds the shared pointer by value, so the index outlives calendarOf and every
  // notifier it creates gets the same one.
  return calendarIndexProvider.overrideWith([index] { return std::make_unique<FixedCalendar>(index); });
}

TEST(CalendarScreenModel, YearsMonthsEmptyMonthsAndPlace) {
  testing::ScopedTimeZone zone("UTC");
  // photoCountLabel groups digits by the default locale, so the "1,235" below depends on this
  // line.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  ProviderContainer container({calendarOf(stampsFor({{2024, 3, 1234}, {2024, 1, 1}, {2021, 7, 2}}))});
  CalendarScreenModel model(container);
  // Read with no event loop turn in between, so the model must have received the index while it
  // was being constructed.
  EXPECT_EQ(model.phase(), QStringLiteral("list"));
  model.setViewport(1200, 1, 1);
  ASSERT_EQ(model.years().size(), 2);
  const QVariantMap newest = model.years()[0].toMap();
  EXPECT_EQ(newest["year"].toInt(), 2024);
  // March's 1234 and January's 1 added up.
  EXPECT_EQ(newest["countLabel"].toString(), QStringLiteral("1,235 photos"));
  const QVariantList months = newest["months"].toList();
  ASSERT_EQ(months.size(), 2);
  // Months come in calendar order although March was given first.
  EXPECT_EQ(months[0].toMap()["month"].toInt(), 1);
  EXPECT_TRUE(months[0].toMap()["autofocus"].toBool());
  EXPECT_EQ(months[1].toMap()["label"].toString(), QStringLiteral("March 2024, 1,234 photos"));
  // Twelve months less the two with photos; January is filled, so February leads the list.
  EXPECT_EQ(newest["emptyMonths"].toList().size(), 10);
  EXPECT_EQ(newest["emptyMonths"].toList()[0].toMap()["label"].toString(),
            QStringLiteral("February 2024, no photos"));
  EXPECT_FALSE(model.showBar());
  // The second year starts after the first one's header and body. Index 2 is past the last of the
  // two years and gives -1.
  EXPECT_EQ(model.yearOffset(1), model.headerHeight() + newest["bodyHeight"].toDouble());
  EXPECT_EQ(model.yearOffset(2), -1);

  model.rememberOffset(120);
  // A second model on the same container finds the offset, which shows that it is kept in
  // CalendarPlace and not in the first model.
  CalendarScreenModel again(container);
  EXPECT_EQ(again.savedOffset(), 120);
  EXPECT_EQ(photoCountLabel(1), QStringLiteral("1 photo"));
  EXPECT_EQ(photoCountLabel(0), QStringLiteral("0 photos"));
}

TEST(CalendarScreenModel, EmptyLibrary) {
  ProviderContainer container({calendarOf(stampsFor({}))});
  CalendarScreenModel model(container);
  // An index that loaded but holds nothing must be told apart from one still loading.
  EXPECT_EQ(model.phase(), QStringLiteral("empty"));
}

TEST(CalendarScreen, YearListWithJumpBarInBothPalettes) {
  testing::ScopedTimeZone zone("UTC");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  ProviderContainer container({calendarOf(stampsFor({{2024, 5, 3},
                                                     {2024, 3, 12},
                                                     {2023, 12, 4},
                                                     {2023, 6, 2},
                                                     {2022, 8, 7},
                                                     {2021, 1, 1},
                                                     {2019, 4, 5}}))});
  // Declaration order matters: the harness with its QML engine is destroyed first, then the model
  // its bindings use, then the container the model refers to.
  CalendarScreenModel model(container);
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("calendarModel"), &model);
  {
    // Compiling the page on its own first puts QML errors into the assertion message; inside the
    // Loader a broken page would only show up as a wait that fails.
    QQmlComponent probe(&ui.engine(),
                        QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Calendar/qml/CalendarScreen.qml")));
    ASSERT_TRUE(probe.isReady()) << probe.errorString().toStdString();
  }
  // One navigator whose router page is the calendar or, after leaving it, another page.
  auto* window = ui.load(QStringLiteral(R"(
    PageStack {
      id: stack
      objectName: "stack"
      anchors.fill: parent
      function show(key) { pages = [{key: key, screen: key, tag: "", kind: "app", title: key}] }
      pageComponent: Component {
        Rectangle {
          property var page
          color: Theme.surface
          Loader {
            anchors.fill: parent
            active: parent.page !== undefined && parent.page.key.indexOf("calendar") === 0
            source: "qrc:/qt/qml/Ombrel/Calendar/qml/CalendarScreen.qml"
            onLoaded: item.model = calendarModel
          }
        }
      }
    })"),
                         900, 640);
  ASSERT_NE(window, nullptr);
  QObject* stack = ui.find(QStringLiteral("stack"));
  // Replaces the whole stack with a single page. Keys beginning with "calendar" load the calendar
  // screen and others leave the Loader inactive; each visit uses a fresh number, so it counts as a
  // new page.
  const auto show = [&](const char* key) {
    QMetaObject::invokeMethod(stack, "show", Q_ARG(QVariant, QString::fromLatin1(key)));
  };
  const auto settled = [&] { return !stack->property("moving").toBool(); };
  const auto topWay = [&] {
    QObject* top = stack->property("topHost").value<QObject*>();
    return top ? top->property("way").toString() : QString();
  };
  // Looks only at shown items, so an empty result doubles as "no month page is visible".
  const auto monthTitle = [&]() -> QString {
    QQuickItem* title = testing::findShownItem(window, QStringLiteral("monthTitle"));
    return title ? title->property("text").toString() : QString();
  };
  show("calendar1");
  ASSERT_TRUE(ui.settleUntil([&] {
    return settled() && testing::findShownItem(window, QStringLiteral("monthTile2024-3")) != nullptr;
  }));
  // Five years are enough for the jump bar, while the two in the model test are not.
  EXPECT_TRUE(model.showBar());
  EXPECT_NE(testing::findItem(window, QStringLiteral("jumpLabel0")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("calendar-years")), QString());

  // A tile opens its month as a page of its own.
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("monthView")), nullptr);
  // With motion on, so that the tile can take the page.
  Theme::instance().setReducedMotion(false);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("monthTile2024-3")));
  ASSERT_TRUE(ui.settleUntil([&] { return settled() && monthTitle() == QStringLiteral("March 2024"); }));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(container.read(calendarPlaceProvider)->month, (std::pair{2024, 3}));
  EXPECT_EQ(topWay(), QStringLiteral("container")) << "the page grows out of its tile";
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("calendar-month")), QString());

  // Leaving the calendar with the month open, and coming back, opens that month again.
  show("elsewhere");
  ASSERT_TRUE(ui.settleUntil([&] { return settled() && monthTitle().isEmpty(); }));
  // The page is gone but its month is still remembered, because nothing called monthClosed.
  EXPECT_EQ(container.read(calendarPlaceProvider)->month, (std::pair{2024, 3}));
  show("calendar2");
  ASSERT_TRUE(ui.settleUntil([&] { return settled() && monthTitle() == QStringLiteral("March 2024"); }));
  EXPECT_EQ(topWay(), QStringLiteral("axis")) << "a reopened month comes in as a plain page";
  Theme::instance().setReducedMotion(true);

  // Back closes it and the calendar forgets it: leaving and coming back opens no month.
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("monthBack")));
  ASSERT_TRUE(ui.settleUntil([&] { return settled() && monthTitle().isEmpty(); }));
  EXPECT_FALSE(container.read(calendarPlaceProvider)->month);
  show("elsewhere");
  ASSERT_TRUE(ui.settleUntil(settled));
  show("calendar3");
  ASSERT_TRUE(ui.settleUntil([&] {
    return settled() && testing::findShownItem(window, QStringLiteral("monthTile2024-3")) != nullptr;
  }));
  // The wait above can succeed before a wrongly reopened month has appeared; settling once more
  // gives it time to show and fail the next check.
  ui.settle();
  EXPECT_EQ(monthTitle(), QString());

  // After a click no tile shows a ring; Tab then rings the tile it focuses.
  FocusHighlight::install();
  // -1 means that the tile or its ring was not found, so a missing item can't pass for a ring with
  // opacity 0.
  const auto ringOf = [&](const QString& name) {
    QQuickItem* tile = testing::findShownItem(window, name);
    if (!tile) return -1.0;
    for (QQuickItem* child : tile->childItems())
      if (child->objectName() == QStringLiteral("coverRing")) return child->opacity();
    return -1.0;
  };
  EXPECT_EQ(ringOf(QStringLiteral("monthTile2024-3")), 0.0);
  EXPECT_EQ(ringOf(QStringLiteral("monthTile2024-5")), 0.0);
  Theme::instance().setReducedMotion(true);
  QTest::keyClick(window, Qt::Key_Tab);
  ui.settle();
  // Either tile may take the focus, so the two are added: one ring gives 1 + 0. Two rings would
  // give 2, and a missing tile beside a lit one 0.
  const double rings = ringOf(QStringLiteral("monthTile2024-3")) + ringOf(QStringLiteral("monthTile2024-5"));
  EXPECT_EQ(rings, 1.0) << "one tile has the keyboard focus and shows its ring";
  Theme::instance().setReducedMotion(false);

  // End jumps to the oldest year; the pinned header then names it.
  auto* list = testing::findShownItem(window, QStringLiteral("calendarYears"));
  ASSERT_NE(list, nullptr);
  // Key events go to the item with active focus, so the list needs it before End is sent.
  list->forceActiveFocus();
  Theme::instance().setReducedMotion(true);
  QTest::keyClick(window, Qt::Key_End);
  ui.settle();
  EXPECT_GT(list->property("contentY").toDouble(), 0);
  // The scroll position must also have reached CalendarPlace, where the next calendar model reads
  // its savedOffset.
  EXPECT_EQ(container.read(calendarPlaceProvider)->offset, list->property("contentY").toDouble());
  Theme::instance().setReducedMotion(false);
}

}  // namespace ombrel::calendar_screen_test
