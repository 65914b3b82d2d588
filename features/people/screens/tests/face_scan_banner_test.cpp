// The face scan's banner: what it follows, what its control does, its time left on a fake clock, and how
// it draws, light and dark.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/face_scan_banner_view.h"
#include "testing/src/fake_clock.h"

namespace ombrel::face_scan_banner_test {

using people::ScanPhase;
using people::ScanState;

// A scanner that changes state only when told to and writes down what it was asked. It keeps a
// single listener, so a later onStatus replaces the earlier one.
class FakeScanner final : public FaceScanner {
 public:
  FaceScanStatus status() const override { return current; }
  int64_t skipped() const override { return skip; }
  std::shared_ptr<void> onStatus(std::function<void()> changed) override {
    listener = std::move(changed);
    // Just a non-null handle: releasing it does not remove the listener, so the listener must not
    // be called once the view is gone.
    return std::make_shared<int>(0);
  }
  void setEnabled(bool on) override {
    asked.push_back(on ? "on" : "off");
    // The status changes before the listener runs, so a view that reads it back from there sees
    // the new one.
    current = {on ? FaceScanPhase::scanning : FaceScanPhase::off, ""};
    if (listener) listener();
  }
  void retry() override { asked.push_back("retry"); }
  FaceScanStatus current{FaceScanPhase::scanning, ""};
  int64_t skip = 0;
  std::function<void()> listener;
  std::vector<std::string> asked;
};

class FixedCounts : public FaceScanCountsNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<sync::db::FaceScanCounts> sink) override {
    // 40 scanned of 100, with 7 faces found.
    return justValue(sync::db::FaceScanCounts{40, 100, 7}, sink);
  }
};

TEST(FaceScanBanner, FollowsTheScannerAndItsCountsAndRunsItsControl) {
  auto scanner = std::make_shared<FakeScanner>();
  ProviderContainer container{
      {faceScannerProvider.overrideWithValue(std::static_pointer_cast<FaceScanner>(scanner)),
       faceScanCountsProvider.overrideWith([] { return std::make_unique<FixedCounts>(); })}};
  testing::FakeClock clock;
  FaceScanBannerView view(container, clock);
  EXPECT_TRUE(view.shown());
  EXPECT_EQ(view.title(), QStringLiteral("Finding faces"));
  EXPECT_EQ(view.subtitle(), QStringLiteral("40 of 100 items · 7 faces"));
  EXPECT_EQ(view.lineText(), QStringLiteral("Finding faces, 40 of 100"));
  // Pausing turns the scanner off rather than using the paused phase, which is why the control
  // offered next is "resume".
  view.pause();
  EXPECT_EQ(view.title(), QStringLiteral("Paused"));
  EXPECT_EQ(view.control(), QStringLiteral("resume"));
  EXPECT_TRUE(view.muted());
  // 40 of 100 scanned; the bar keeps its place while the scan is off.
  EXPECT_DOUBLE_EQ(view.progress(), 0.4);
  view.resume();
  // The fake only records a retry, so the status stays at scanning for the checks below.
  view.retry();
  EXPECT_EQ(scanner->asked, (std::vector<std::string>{"off", "on", "retry"}));
  // 40 scanned and 60 skipped make up the 100, so the banner hides and the line reads as done
  // although the phase is still scanning.
  scanner->skip = 60;
  // Setting the field tells nobody, so the listener is called by hand.
  scanner->listener();
  EXPECT_FALSE(view.shown());
  EXPECT_EQ(view.lineText(), QStringLiteral("100 items, 7 faces"));
}

// The counts are still provided here, so it is the missing scanner alone that hides the banner and
// empties the line.
TEST(FaceScanBanner, WithoutAScannerItTakesNoRoom) {
  ProviderContainer container{
      {faceScannerProvider.overrideWithValue(nullptr),
       faceScanCountsProvider.overrideWith([] { return std::make_unique<FixedCounts>(); })}};
  testing::FakeClock clock;
  FaceScanBannerView view(container, clock);
  EXPECT_FALSE(view.shown());
  EXPECT_TRUE(view.lineText().isEmpty());
}

TEST(FaceScanBanner, TheTimeLeftFollowsTheFakeClock) {
  testing::FakeClock clock;
  FaceScanBannerView view(clock);
  auto scanning = [](int64_t scanned) {
    return ScanState{ScanPhase::scanning, std::nullopt, {scanned, 1000, 3}, 0};
  };
  // The first scanning state only sets the baseline: 100 items at the clock's current time.
  view.show(scanning(100));
  clock.advance(std::chrono::seconds(30));
  // Ten items in 30 seconds pass the minimum of five items and 20 seconds. The 890 left at 3
  // seconds each take 2,670 seconds, or 44.5 minutes, shown as 45.
  view.show(scanning(110));
  EXPECT_EQ(view.subtitle(), QStringLiteral("110 of 1,000 items · 3 faces · about 45 min left"));
}

TEST(FaceScanBanner, DrawsEachPhaseInBothPalettes) {
  // The counts in the regrouping case are complete, so only its message keeps that banner shown.
  // The waiting and failed cases carry the message that becomes their title.
  const struct {
    const char* name;
    ScanState state;
  } cases[] = {
      {"face-scan-banner-scanning", {ScanPhase::scanning, std::nullopt, {1234, 5678, 321}, 0}},
      {"face-scan-banner-waiting", {ScanPhase::paused, "Waiting for the charger", {12, 40, 3}, 0}},
      {"face-scan-banner-off", {ScanPhase::off, std::nullopt, {12, 40, 3}, 0}},
      {"face-scan-banner-failed", {ScanPhase::failed, "The face model could not be opened", {12, 40, 3}, 0}},
      {"face-scan-banner-regrouping", {ScanPhase::scanning, "Regrouping faces", {40, 40, 90}, 0}},
  };
  Theme::instance().setReducedMotion(true);
  for (const auto& c : cases) {
    testing::FakeClock clock;
    FaceScanBannerView view(clock);
    view.show(c.state);
    // Declared after the view, so the QML that refers to the view is destroyed first.
    testing::UiHarness ui;
    // The name has to exist before the load, because the Loader passes bannerView on as soon as it
    // completes.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("bannerView"), &view);
    auto* window = ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/FaceScanBanner.qml", {model: bannerView})
    }
  })"),
                           560, 120);
    ASSERT_NE(window, nullptr) << c.name;
    ui.settle();
    const QString problems = testing::screenshotsInBothPalettes(ui, QString::fromLatin1(c.name));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    // The next case starts from the light palette again.
    Theme::instance().setDark(false);
  }
  Theme::instance().setReducedMotion(false);
}

}  // namespace ombrel::face_scan_banner_test
