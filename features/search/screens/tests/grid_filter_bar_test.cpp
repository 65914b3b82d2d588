// The grid filter bar: its model on a real index without a window, then the bar, its sheets, the range
// picker, the button and the filtered line offscreen, with screenshots in both palettes.
#include <gtest/gtest.h>

#include "features/stores/records/tests/stores_session.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/tests/ui_harness.h"
#include "features/search/filters/tests/seeded_library.h"
#include "features/search/screens/date_filters.h"
#include "features/search/screens/grid_filter_bar_model.h"
#include "features/search/screens/library_filter_stores.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using ::ombrel::testing::SeededLibrary;
using ::ombrel::testing::spinUntil;

// The deleter does nothing because the test index keeps ownership of the database, so the index
// must outlive everything built on the returned pointer.
std::shared_ptr<sync::db::LibraryDb> shared(sync::db::fixtures::TestIndex& index) {
  return {index.db.get(), [](auto*) {}};
}

// Reads the chips as QML gets them, from a list of maps, and keeps their order, so a label's
// position is also the index that press and clear take. A chip without a label would show up as an
// empty string.
QStringList chipLabels(const GridFilterBarModel& model) {
  QStringList labels;
  for (const auto& chip : model.chips())
    labels << chip.toMap().value("label").toString();
  return labels;
}

// Holds a model and plays its owner: each reported set of filters lands in changes, and nothing is
// handed back unless a test calls setFilters itself. The callback captures this, so a Bar has to
// stay where it was built.
struct Bar {
  explicit Bar(sync::db::fixtures::TestIndex& index, GridBase base = {}, FilterStores stores = {},
               SearchFilters filters = {})
      : model({shared(index),
               std::move(base),
               [stores] { return stores; },
               [this](const SearchFilters& next) { changes.push_back(next); },
               {}},
              std::move(filters)) {}
  // Any end of the reading counts, so "failed" and "nothing" return true as well, and a test that
  // cares has to look at the phase afterwards.
  bool read() {
    return spinUntil([&] { return model.phase() != "reading"; });
  }
  // Declared before the model so that it exists before the callback can run and is still there
  // while the model is destroyed.
  std::vector<SearchFilters> changes;
  GridFilterBarModel model;
};

TEST(GridFilterBarModel, OffersTheGridsChipsAndReportsEachChange) {
  ::ombrel::testing::ScopedTimeZone zone("UTC");
  SeededLibrary library;
  Bar bar(library.index);
  // The reading starts with the model but finishes in the event loop, so the phase is still
  // "reading" until something spins it.
  EXPECT_EQ(bar.model.phase(), "reading");
  ASSERT_TRUE(bar.read());
  EXPECT_EQ(bar.model.phase(), "chips");
  EXPECT_EQ(chipLabels(bar.model),
            (QStringList{"Camera", "Added from", "Photos", "Videos", "Screenshots", "Live and Motion Photos",
                         "RAW", "Favorites", "Has location", "No location"}))
      << "every item dated on one day: no date chip";

  // The argument is a position in the chip list: Camera 0, Added from 1, Photos 2, Videos 3. A
  // plain chip like this one reports its filter at once, while Camera and Added from ask for a
  // sheet.
  bar.model.press(3);  // Videos
  ASSERT_EQ(bar.changes.size(), 1u);
  EXPECT_EQ(bar.changes.back(), (SearchFilters{.kind = SearchKind::video}));
  // Handing the report back is what puts the video filter into the model, and the camera choice
  // below builds on it.
  bar.model.setFilters(bar.changes.back());
  EXPECT_EQ(chipLabels(bar.model).size(), 10) << "the other chips stay";

  // The recorded arguments are read by position: 1 is the title, 2 the label of the row that
  // clears the filter, 4 the rows to choose from.
  QSignalSpy sheets(&bar.model, &GridFilterBarModel::choiceSheetRequested);
  bar.model.press(0);
  ASSERT_EQ(sheets.size(), 1);
  EXPECT_EQ(sheets[0][1].toString(), "Camera");
  EXPECT_EQ(sheets[0][2].toString(), "Any camera");
  // The any-row is not part of this list, so an index here is the very number choose takes: row 1
  // is the iPhone 15, and -1 stands for the any-row.
  const auto rows = sheets[0][4].toList();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1].toMap().value("label").toString(), "Apple iPhone 15");
  EXPECT_EQ(rows[1].toMap().value("count").toString(), "1");
  bar.model.choose("camera", 1);
  EXPECT_EQ(bar.changes.back().camera, (CameraOption{"Apple", "iPhone 15"}));
  EXPECT_EQ(bar.changes.back().kind, SearchKind::video) << "one field replaced";
  bar.model.choose("camera", -1);
  EXPECT_EQ(bar.changes.back().camera, std::nullopt) << "the any-row clears";
  // The list has three rows, so index 7 is past its end. Comparing the number of reports shows
  // that the bar stays silent instead of reporting unchanged filters.
  const auto before = bar.changes.size();
  bar.model.choose("camera", 7);
  EXPECT_EQ(bar.changes.size(), before) << "a row that is not there changes nothing";

  // The spy goes on collecting, so back() is the sheet for this press and the camera sheet is
  // still entry 0.
  bar.model.press(1);
  EXPECT_EQ(sheets.back()[1].toString(), "Added from");
  EXPECT_EQ(sheets.back()[4].toList()[1].toMap().value("detail").toString(), "This device");
  bar.model.choose("origin", 3);
  EXPECT_EQ(bar.changes.back().origin, (OriginOption{.kind = OriginKind::shared}));
}

TEST(GridFilterBarModel, DatesKeptInAndFailures) {
  ::ombrel::testing::ScopedTimeZone zone("UTC");
  SeededLibrary library;
  // Stretches the capture times over different days, without which no date chip is offered. A time
  // of 9000 ms becomes 900'000'000'000, which falls in July 1998.
  library.index.exec("UPDATE files SET capture_ms = capture_ms * 100000000");
  // The fields are whether there are several stores, the home's id, and for each store its id,
  // name and dot number. The dot of "S2" comes back on the chip below.
  const FilterStores stores{true, "home", {{"home", "Bucket", 0}, {"S2", "Nextcloud", 1}}};
  Bar bar(library.index, GridBase{}, stores, SearchFilters{.keptIn = KeptInOption{"S2", false}});
  ASSERT_TRUE(bar.read());
  const auto labels = chipLabels(bar.model);
  // Stops here if chips are missing, as the lines below index up to position 3.
  ASSERT_GE(labels.size(), 4);
  // With a store chosen the chip names it, where an unset chip reads just "Kept in".
  EXPECT_EQ(labels[2], "Kept in Nextcloud");
  EXPECT_EQ(labels[3], "Date");
  EXPECT_EQ(bar.model.chips()[2].toMap().value("dot").toInt(), 1);

  QSignalSpy dates(&bar.model, &GridFilterBarModel::dateSheetRequested);
  bar.model.press(3);
  ASSERT_EQ(dates.size(), 1);
  const auto years = dates[0][0].toList();
  ASSERT_FALSE(years.empty());
  // The years run from the newest, so the front one belongs to the latest capture time. localDayOf
  // turns it into a year in the same UTC zone the test has set.
  EXPECT_EQ(years.front().toMap().value("year").toInt(), localDayOf(900'000'000'000).year);
  EXPECT_FALSE(dates[0][1].toBool()) << "no date set: no Any date";
  // A range that covers exactly one calendar year is labelled with the year alone.
  bar.model.chooseYear(1990);
  EXPECT_EQ(dateFilterLabel(bar.changes.back().startMs, bar.changes.back().endMs), "1990");
  QSignalSpy picker(&bar.model, &GridFilterBarModel::rangePickerRequested);
  // The year 1990 was reported but not handed back through setFilters, so the model still has no
  // dates and the picker opens without a range.
  bar.model.pickRange();
  ASSERT_EQ(picker.size(), 1);
  EXPECT_FALSE(picker[0][2].toDate().isValid()) << "no current range";
  // The same day as start and end means that whole day: the stored end is the start of the next
  // day, 86'400'000 ms later. The UTC zone matters here, since 31 March 2024 has only 23 hours
  // where European summer time begins.
  bar.model.pickedRange(QDate(2024, 3, 31), QDate(2024, 3, 31));
  EXPECT_EQ(*bar.changes.back().endMs - *bar.changes.back().startMs, 86'400'000);
  // Takes a chip's position like press does; 2 is the kept-in chip, after Camera and Added from.
  bar.model.clear(2);
  EXPECT_EQ(bar.changes.back().keptIn, std::nullopt);

  // A store that was removed still reads and clears; a locked library shows no kept-in chip.
  Bar removed(library.index, GridBase{}, stores, SearchFilters{.keptIn = KeptInOption{"gone", false}});
  ASSERT_TRUE(removed.read());
  EXPECT_EQ(chipLabels(removed.model)[2], "Kept in a removed store");
  // The store callback throws instead of answering. The model has to get past reading all the
  // same, or the wait below would run out.
  GridFilterBarModel locked(
      {shared(library.index), GridBase{}, []() -> FilterStores { throw LibraryLocked(); }, {}, {}}, {});
  ASSERT_TRUE(spinUntil([&] { return locked.phase() != "reading"; }));
  EXPECT_FALSE(chipLabels(locked).contains("Kept in"));

  // Handlers stay for the process: this one keeps what it saw on its own.
  auto warnings = std::make_shared<std::vector<std::string>>();
  Log::addHandler([warnings](const LogRecord& record) {
    if (record.loggerName == "ombrel.grid.filters") warnings->push_back(record.message);
  });
  // Without a database there is nothing to wait for: the phase is "failed" as soon as the
  // constructor returns, with no spinning of the event loop.
  GridFilterBarModel closed({nullptr, GridBase{}, {}, {}, {}}, {});
  EXPECT_EQ(closed.phase(), "failed") << "no open library";

  // Makes the reading's own query fail. It comes last because the index is of no use to another
  // bar afterwards.
  library.index.exec("DROP TABLE upload_operations");
  Bar failing(library.index);
  ASSERT_TRUE(failing.read());
  EXPECT_EQ(failing.model.phase(), "failed");
  ASSERT_FALSE(warnings->empty());
  // rfind with position 0 can match at the very start only, so this is a starts-with test. The
  // text after the bracket has to be the exception's type with its namespace.
  EXPECT_EQ(warnings->back().rfind("reading the filters failed (ombrel::", 0), 0u) << warnings->back();
}

// The library's own store list on a real encrypted index: the home ("lib", the library's first home)
// holds every file without a row saying it is gone, another store only the files marked present there.
struct StoredFiles {
  // Owns the index, the database and the provider container that the model's callbacks reach into,
  // so a StoredFiles has to be declared before the model that uses it.
  stores::testing::Session session;
  StoredFiles() {
    // All four files share one capture time and one device, so they differ in nothing but the
    // stores that hold them. With a single store that leaves no chip to offer.
    for (const auto* id : {"a", "b", "c", "d"})
      sync::db::fixtures::addFile(
          session.index, id,
          std::string("capture_ms = 1000, created_hlc = '") + ::ombrel::testing::hlcOf("devA") + "'");
    // Traced through: the home lacks only "d", marked gone there, and so holds a, b and c. "st_1"
    // holds b and c, since the row for "a" says it is not present and "d" has no row there.
    session.index.exec(
        "INSERT INTO file_stores (file_id, store_id, present) VALUES ('b', 'st_1', 1), ('c', 'st_1', 1), "
        "('a', 'st_1', 0), ('d', 'lib', 0)");
  }
  // The callbacks refer to this object and to the caller's vector, so both must outlive the model.
  // The last one signals a change of the store list, which is how a bar already open learns of a
  // second store.
  GridFilterBarModel::Options options(std::vector<SearchFilters>& changes) {
    return {session.db, GridBase{}, [this] { return libraryFilterStores(session.container); },
            [&changes](const SearchFilters& next) { changes.push_back(next); },
            [this](std::function<void()> onChange) {
              return followLibraryFilterStores(session.container, std::move(onChange));
            }};
  }
};

TEST(GridFilterBarModel, TheKeptInChipFollowsTheLibrarysStoresAndFiltersWhatItCounted) {
  StoredFiles files;
  // The returned handle is kept to the end of the test so that the provider stays listened to
  // while the model reads the stores.
  auto several = files.session.container.listen(stores::severalStoresProvider, [](bool) {});
  files.session.save(storage::StoreRecord("st_1", "webdav", "Second", "library",
                                          stores::testing::sessionFolderConfig("second"), 10));
  // Waits until the library counts as having several stores, so the model's first reading already
  // finds both.
  ASSERT_TRUE(spinUntil([&] { return files.session.container.read(stores::severalStoresProvider); }));

  std::vector<SearchFilters> changes;
  GridFilterBarModel model(files.options(changes), {});
  ASSERT_TRUE(spinUntil([&] { return model.phase() != "reading"; }));
  const auto labels = chipLabels(model);
  // The chip's place depends on which other chips are offered, so it is looked up. A missing chip
  // gives -1, which the next line catches before it reaches press.
  const auto keptIn = labels.indexOf("Kept in");
  ASSERT_GE(keptIn, 0) << labels.join(", ").toStdString();

  QSignalSpy sheets(&model, &GridFilterBarModel::choiceSheetRequested);
  model.press(static_cast<int>(keptIn));
  ASSERT_EQ(sheets.size(), 1);
  EXPECT_EQ(sheets[0][1].toString(), "Kept in");
  const auto rows = sheets[0][4].toList();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("detail").toString(), "Home");
  EXPECT_EQ(rows[1].toMap().value("label").toString(), "Second");
  EXPECT_EQ(rows[1].toMap().value("dot").toInt(), 1);

  // Each row's filter shows exactly as many files as the row counted, and the right ones.
  const std::vector<::ombrel::testing::Ids> held{{"a", "b", "c"}, {"b", "c"}};
  for (int row = 0; row < 2; ++row) {
    model.choose("keptIn", row);
    // Each choice has to produce exactly one report, which also makes changes[0] and changes[1]
    // line up with the rows at the end.
    ASSERT_EQ(changes.size(), static_cast<size_t>(row + 1));
    ASSERT_TRUE(changes.back().keptIn);
    // Runs the reported filters against the same index, so the count on the sheet and the filter
    // behind it are held to the same answer.
    auto ids = ::ombrel::testing::idsFor(files.session.index, GridBase{}, changes.back());
    // The files share a capture time and their order is not under test, so the ids are sorted
    // before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, held[row]) << row;
    EXPECT_EQ(rows[row].toMap().value("count").toString(), QString::number(ids.size())) << row;
  }
  // The flag is true for the home and false for another store. It decides whether a file without a
  // row counts as held.
  EXPECT_EQ(changes[0].keptIn, (KeptInOption{"lib", true}));
  EXPECT_EQ(changes[1].keptIn, (KeptInOption{"st_1", false}));
}

TEST(GridFilterBarModel, ABarOpenedBeforeTheStoreListHasLoadedOffersKeptInOnceItHas) {
  // Right after unlock nothing has read the store list yet: at first the library reads as one store.
  StoredFiles files;
  // Unlike the test above, nothing waits for the list to load before the model is built.
  files.session.save(storage::StoreRecord("st_1", "webdav", "Second", "library",
                                          stores::testing::sessionFolderConfig("second"), 10));
  std::vector<SearchFilters> changes;
  GridFilterBarModel model(files.options(changes), {});
  // Waits for the chip and not for the phase, which may leave "reading" once before the second
  // store is known.
  ASSERT_TRUE(spinUntil([&] { return chipLabels(model).contains("Kept in"); }))
      << model.phase().toStdString() << ": " << chipLabels(model).join(", ").toStdString();
  EXPECT_EQ(model.phase(), "chips");
}

TEST(GridFilterBarModel, ALibraryOfOneStoreOffersNoKeptInChip) {
  StoredFiles files;
  EXPECT_FALSE(libraryFilterStores(files.session.container).several);
  std::vector<SearchFilters> changes;
  GridFilterBarModel model(files.options(changes), {});
  ASSERT_TRUE(spinUntil([&] { return model.phase() != "reading"; }));
  // The phase is "nothing" rather than "chips" when the reading went well but turned up no chip.
  EXPECT_EQ(model.phase(), "nothing") << chipLabels(model).join(", ").toStdString();
}

class GridFilterBarView : public ::testing::Test {
 protected:
  QQuickWindow* load(QObject* model, int width = 720, int height = 520) {
    // Set before loading, because the QML text binds to barModel as soon as it is created.
    ui_.engine().rootContext()->setContextProperty("barModel", model);
    // The controls are created from a string with imports of its own, as the outer text has none,
    // with host as their parent. The leaves property counts the bar's leave signals, so a test can
    // read them as a number.
    return ui_.load(QStringLiteral(R"(
  Item {
    id: host
    anchors.fill: parent
    Component.onCompleted: Qt.createQmlObject(`
      import QtQuick
      import QtQuick.Layouts
      import Ombrel.Search
      Column {
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        RowLayout {
          width: parent.width
          Item { Layout.fillWidth: true }
          GridFilterButton { objectName: "filterButton"; count: 2; open: true }
          GridFilterButton { count: 0; size: 40 }
        }
        GridFilterBar {
          objectName: "bar"
          width: parent.width
          model: barModel
          property int leaves: 0
          onLeave: leaves += 1
        }
        GridFilteredLine { width: parent.width; text: "Filtered: 3 of 10" }
      }`, host)
  })"),
                    width, height);
  }
  ::ombrel::testing::UiHarness ui_;
};

TEST_F(GridFilterBarView, ShowsChipsSheetsAndTheRangePicker) {
  ::ombrel::testing::ScopedTimeZone zone("UTC");
  SeededLibrary library;
  // Moves the items to 14 November 2023 and later, spread over different days: a file at 1000 ms
  // lands 1'000'000'000 ms, about eleven and a half days, after that base.
  library.index.exec("UPDATE files SET capture_ms = 1700000000000 + capture_ms * 1000000");
  Bar bar(library.index, GridBase{}, {}, SearchFilters{.kind = SearchKind::video, .favoritesOnly = true});
  ASSERT_TRUE(bar.read());
  auto* window = load(&bar.model);
  ASSERT_TRUE(window);
  EXPECT_EQ(ui_.find("filterPlaceholder")->property("visible").toBool(), false);
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "grid-filter-bar");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // Arrow Down on a chip leaves the bar.
  auto* first = ::ombrel::testing::findItem(window, "filterChip0");
  ASSERT_TRUE(first);
  // Key events go to the item with focus, so the chip needs it before Arrow Down is sent.
  first->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(ui_.find("bar")->property("leaves").toInt(), 1);

  // The camera sheet, chosen from.
  ASSERT_TRUE(::ombrel::testing::clickItem(ui_, window, "filterChip0"));
  // Lets the sheet finish opening; the pictures and the click on a row both need it in place.
  ui_.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "filter-choice-sheet");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The row numbers match the model's: optionRow1 is index 1 of the cameras, the iPhone 15, with
  // the any-row not counted.
  ASSERT_TRUE(::ombrel::testing::clickItem(ui_, window, "optionRow1"));
  ui_.settle(20);
  EXPECT_EQ(bar.changes.back().camera, (CameraOption{"Apple", "iPhone 15"}));

  // The date sheet, then the range picker with a range typed in.
  int dateChip = -1;
  const auto chips = bar.model.chips();
  // Finds the date chip by its icon, as its position depends on which other chips the index gives
  // rise to.
  for (int i = 0; i < chips.size(); ++i)
    if (chips[i].toMap().value("icon").toString() == "calendar_today") dateChip = i;
  ASSERT_GE(dateChip, 0);
  ASSERT_TRUE(::ombrel::testing::clickItem(ui_, window, "filterChip" + QString::number(dateChip)));
  ui_.settle(20);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "date-filter-sheet");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(::ombrel::testing::clickItem(ui_, window, "pickRange"));
  ui_.settle(20);
  auto* picker = ui_.find("dateRangePicker");
  ASSERT_TRUE(picker);
  auto* state = picker->property("state").value<QObject*>();
  ASSERT_TRUE(state);
  // The method is called by name through the meta-object, which returns false when no such method
  // fits. The days are typed day first, so "10/11/2023" is 10 November.
  ASSERT_TRUE(QMetaObject::invokeMethod(state, "setTyped", Q_ARG(QString, "10/11/2023"),
                                        Q_ARG(QString, "12/11/2023")));
  ui_.settle(5);
  problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "date-range-picker");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(::ombrel::testing::clickItem(ui_, window, "rangeSave"));
  ui_.settle(20);
  const auto& picked = bar.changes.back();
  // The label names the last day included, though the stored end is the start of the day after:
  // here 13 November is stored and 12 November is shown.
  EXPECT_EQ(dateFilterLabel(picked.startMs, picked.endMs), "10 Nov 2023 to 12 Nov 2023");
}

TEST_F(GridFilterBarView, ReadingFailedAndNothingToFilter) {
  sync::db::fixtures::TestIndex index;
  // A single file gives nothing to choose between, so the reading succeeds and no chip comes of
  // it.
  sync::db::fixtures::addFile(index, "only");
  Bar nothing(index);
  ASSERT_TRUE(nothing.read());
  EXPECT_EQ(nothing.model.phase(), "nothing");
  ASSERT_TRUE(load(&nothing.model, 480, 200));
  EXPECT_EQ(ui_.find("filterLine")->property("text").toString(), "Nothing here to filter by.");
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "grid-filter-bar-nothing");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  index.exec("DROP TABLE upload_queue");
  Bar failed(index);
  ASSERT_TRUE(failed.read());
  // Replacing the context property makes the loaded scene bind to the failed model, so the line
  // changes without loading the window again.
  ui_.engine().rootContext()->setContextProperty("barModel", &failed.model);
  ui_.settle();
  EXPECT_EQ(ui_.find("filterLine")->property("text").toString(), "The filters could not be read.");
}

}  // namespace
}  // namespace ombrel
