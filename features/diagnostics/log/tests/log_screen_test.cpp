/*
 * Tests the log page at three depths: the model with recorded actions, the wiring against the real
 * log buffer, and the QML page rendered offscreen. Model tests push a LogBufferState in with
 * setState and read back rows, counts, toasts and jump signals. The wiring test writes real log
 * records and lets the event loop run before it looks. The view tests load the page around a model
 * they control and find items by name.
 */
#include "features/diagnostics/log/log_screen_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <cstdlib>
#include <ctime>

#include "core/ui/tests/ui_harness.h"
#include "features/diagnostics/log/log_screen_wiring.h"

namespace ombrel::diagnostics::log_screen_test {

// Records reach the buffer as in the app; the console stays quiet.
class LogScreenEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    configureLogging();
    Log::setConsole(false);
  }
};
// GoogleTest takes ownership of the environment and deletes it; the constant is there so that
// registration happens before RUN_ALL_TESTS.
const auto* const kLogScreenEnvironment = ::testing::AddGlobalTestEnvironment(new LogScreenEnvironment);

constexpr int64_t kNowMs = 1'714'558'272'345;

// The offset is in milliseconds and the entry's time in microseconds, hence the factor 1000: an
// offset of -9000 gives 10:11:03.345.
LogEntry line(int level, std::string logger, std::string message, std::optional<std::string> error = {},
              int64_t offsetMs = 0) {
  return {(kNowMs + offsetMs) * 1000, Level::byValue(level), std::move(logger), std::move(message),
          std::move(error)};
}

// Records what the page asks of the app; a save answers as the test says.
class PageActions final : public LogScreenActions {
 public:
  std::string text() override { return "the whole log"; }
  void clear() override { ++clears; }
  void keepDebugLines(bool on) override { debug.push_back(on); }
  void copy(const std::string& text) override { copied = text; }
  // Calls back before it returns, so a test can read the toasts straight after saveAsFile. The
  // error text carries a path, which the saving test then looks for in the log entry.
  void save(const std::string& name, const std::string& text, std::function<void(bool)> done,
            std::function<void(std::exception_ptr)> failed) override {
    saved = {name, text};
    if (saveFails)
      failed(std::make_exception_ptr(std::runtime_error("/home/ann/secret-folder is full")));
    else
      done(!cancel);
  }
  void toast(const std::string& text, bool error) override { toasts.push_back({text, error}); }
  int64_t nowMs() const override { return kNowMs; }

  int clears = 0;
  std::vector<bool> debug;
  std::string copied;
  std::pair<std::string, std::string> saved;
  bool cancel = false, saveFails = false;
  std::vector<std::pair<std::string, bool>> toasts;
};

// Three info lines, one warning and one error at distinct times, so each row id ends in ".0".
LogBufferState someLines() {
  LogBufferState state;
  state.entries = {line(800, "ombrel.startup", "started", {}, -9000),
                   line(900, "ombrel.sync", "round slow", {}, -7000),
                   line(1000, "ombrel.upload", "upload failed", "StoreException", -5000),
                   line(800, "ombrel.upload @service", "drained 12 files", {}, -3000),
                   line(800, "ombrel", "window <b>shown</b>", {}, -1000)};
  return state;
}

std::vector<std::string> messages(const LogScreenModel& model) {
  std::vector<std::string> out;
  for (const QVariantMap& row : model.lineList().rows())
    out.push_back(row.value("message").toString().toStdString());
  return out;
}

TEST(LogScreenModel, AnEmptyBufferOffersNothing) {
  PageActions actions;
  LogScreenModel model(actions);
  model.open();
  model.setState({});
  EXPECT_FALSE(model.hasEntries());
  EXPECT_FALSE(model.noneMatch());
  EXPECT_EQ(model.footerCount(), "0 of 0");
  // Three chips and not four: with no debug entry and a root level that drops debug lines, the
  // debug chip is left out.
  EXPECT_EQ(model.chips().size(), 3);
  // These three calls must stop at the hasEntries check, before they reach the actions.
  model.copyAll();
  model.saveAsFile();
  model.clear();
  EXPECT_EQ(actions.copied, "");
  EXPECT_EQ(actions.saved.first, "");
  EXPECT_EQ(actions.clears, 0);
  EXPECT_TRUE(actions.toasts.empty());
}

TEST(LogScreenModel, ChipsAndTextFilterTheLinesAndShowAllResetsBoth) {
  PageActions actions;
  LogScreenModel model(actions);
  model.open();
  model.setState(someLines());
  EXPECT_EQ(model.footerCount(), "5 of 5");
  // The query is trimmed and lowered before matching. "drained 12 files" has no "upload" in its
  // message and is found by its logger name.
  model.setQuery(" UPLOAD ");
  EXPECT_EQ(messages(model), (std::vector<std::string>{"upload failed", "drained 12 files"}));
  // Chip and text apply together: the second upload line is info, so it drops out.
  model.toggleChip("error");
  EXPECT_EQ(messages(model), (std::vector<std::string>{"upload failed"}));
  EXPECT_EQ(model.footerCount(), "1 of 5");
  model.setQuery("nothing like it");
  EXPECT_TRUE(model.noneMatch());

  // Copying takes the whole buffer whatever the filters show.
  model.copyAll();
  EXPECT_EQ(actions.copied, "the whole log");
  EXPECT_EQ(actions.toasts.back(), (std::pair<std::string, bool>{"Log copied", false}));

  model.showAll();
  EXPECT_EQ(model.query(), "");
  EXPECT_EQ(model.lineList().count(), 5);
  // The second toggle empties the choice again, and an empty choice shows all severities.
  model.toggleChip("warning");
  model.toggleChip("warning");
  EXPECT_EQ(model.lineList().count(), 5);
  model.toggleChip("nonsense");
  EXPECT_EQ(model.lineList().count(), 5);

  // A fresh opening starts without filters.
  model.toggleChip("error");
  model.close();
  model.open();
  // close keeps the buffer state, so reopening fills the five rows without another setState.
  EXPECT_EQ(model.lineList().count(), 5);
}

TEST(LogScreenModel, SavingNamesTheFileAndSaysHowItWent) {
  const struct {
    bool cancel, fails;
    std::vector<std::pair<std::string, bool>> toasts;
  } cases[] = {{false, false, {{"Log saved", false}}},
               {true, false, {}},
               {false, true, {{"Could not save the log.", true}}}};
  for (const auto& c : cases) {
    PageActions actions;
    actions.cancel = c.cancel;
    actions.saveFails = c.fails;
    LogScreenModel model(actions);
    model.open();
    model.setState(someLines());
    model.saveAsFile();
    EXPECT_EQ(actions.saved,
              (std::pair<std::string, std::string>{"ombrel-log-20240501-101112.txt", "the whole log"}));
    EXPECT_EQ(actions.toasts, c.toasts);
  }
  // The failure is kept as a warning with its type only, never its text.
  bool warned = false;
  // The model logs into the process's own buffer, so the entry is looked up by its message among
  // whatever else is there.
  for (const LogEntry& entry : Log::buffer().entries())
    if (entry.message == "saving the log failed") {
      warned = true;
      EXPECT_EQ(entry.level.name, "WARNING");
      EXPECT_EQ(entry.format().find("secret-folder"), std::string::npos);
    }
  EXPECT_TRUE(warned);
}

TEST(LogScreenModel, TheMenuSwitchesDebugLinesAndClears) {
  PageActions actions;
  LogScreenModel model(actions);
  model.open();
  LogBufferState state = someLines();
  model.setState(state);
  EXPECT_FALSE(model.debugOn());
  // This only asks the actions for the change; debugOn turns true when a state with the new level
  // arrives. Each call asks for the opposite of the current value, here true and later false.
  model.toggleDebugLines();
  state.level = Level::fine;
  model.setState(state);
  EXPECT_TRUE(model.debugOn());
  EXPECT_EQ(model.chips().size(), 4);
  model.toggleDebugLines();
  EXPECT_EQ(actions.debug, (std::vector<bool>{true, false}));
  model.clear();
  EXPECT_EQ(actions.clears, 1);
}

TEST(LogScreenModel, TheListFollowsItsNewestLineUntilScrolledAway) {
  PageActions actions;
  LogScreenModel model(actions);
  QSignalSpy jumps(&model, &LogScreenModel::jumpRequested);
  model.open();
  LogBufferState state = someLines();
  model.setState(state);
  // Two jumps at this point: open() resets the last count to -1 and jumps on 0 rows, then setState
  // brings 5 rows.
  const int first = jumps.count();
  EXPECT_GE(first, 1);
  model.setState(state);  // nothing new: no jump
  EXPECT_EQ(jumps.count(), first);
  state.entries.push_back(line(800, "ombrel", "one more", {}, 1));
  model.setState(state);
  EXPECT_EQ(jumps.count(), first + 1);

  // Away from the end, rebuild still updates the rows but returns before the jump.
  model.setAtEnd(false);
  state.entries.push_back(line(800, "ombrel", "while reading", {}, 2));
  model.setState(state);
  EXPECT_EQ(jumps.count(), first + 1);
  EXPECT_FALSE(model.follow());
  model.jumpToLatest();
  EXPECT_TRUE(model.follow());
  EXPECT_EQ(jumps.count(), first + 2);
}

TEST(LogScreenWiring, ThePageFollowsTheAppsLogWhileOpen) {
  // Declared before the wiring, which keeps a reference to it and so must be destroyed first.
  ProviderContainer container;
  LogScreenWiring wiring(container, nullptr);
  LogScreenModel* model = wiring.model();
  ASSERT_NE(model, nullptr);
  // Drops the records of earlier tests, so that the page's first line is the only one.
  Log::buffer().clear();
  model->open();
  ScopedLog("screen").i("first line of the page");
  QCoreApplication::processEvents();
  EXPECT_EQ(messages(*model), (std::vector<std::string>{"first line of the page"}));
  model->close();
  ScopedLog("screen").i("after it closed");
  QCoreApplication::processEvents();
  // Closing dropped the subscription, so the row from before stays and the later record does not
  // arrive.
  EXPECT_EQ(model->lineList().count(), 1);
  Log::buffer().clear();
}

// The page offscreen: lines with an error, the narrow layout, no match and the empty log, in both palettes.
class LogScreenView : public ::testing::Test {
 protected:
  QQuickWindow* load(int width, int height) {
    // Set before loading, because the QML reads logModel as soon as the Loader completes.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("logModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Log/qml/LogScreen.qml", {model: logModel})
  })"),
                    width, height);
  }

  PageActions actions_;
  LogScreenModel model_{actions_};
  // Declared last and so destroyed first: the page goes before the model it is bound to.
  testing::UiHarness ui_;
};

TEST_F(LogScreenView, LinesWideAndNarrow) {
  // The model is filled without open(): rebuild sets the rows before it checks open_.
  model_.setState(someLines());
  QQuickWindow* window = load(820, 420);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("logList")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("logLatest")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("log-wide")), "");

  window = load(420, 560);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("log-narrow")), "");
}

TEST_F(LogScreenView, NoMatchOffersShowAll) {
  model_.setState(someLines());
  QQuickWindow* window = load(720, 420);
  ASSERT_TRUE(window);
  // Both filters are set, so the click on logShowAll has to clear the chip and the text to bring
  // back five rows.
  model_.toggleChip("error");
  model_.setQuery("zebra");
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("logNoMatch")), nullptr);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("clearFilter")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("log-no-match")), "");
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("logShowAll")));
  ui_.settle();
  EXPECT_EQ(model_.lineList().count(), 5);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("clearFilter")), nullptr);
}

TEST_F(LogScreenView, AnEmptyLog) {
  // The model gets no state here, so hasEntries is false and the copy button must be disabled.
  QQuickWindow* window = load(720, 420);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("logNothing")), nullptr);
  EXPECT_FALSE(testing::findShownItem(window, QStringLiteral("copyLog"))->isEnabled());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("log-empty")), "");
}

}  // namespace ombrel::diagnostics::log_screen_test
