/*
 * Tests the suggestions page in two layers: first the values the model hands out, then the real
 * QML page drawn with that model. Both get their container from containerWith, which replaces the
 * suggestions and the on-this-day years with fixed data, so no index or clustering is involved.
 * The page test goes through three combinations of cards and years, compares screenshots in both
 * palettes and measures one collage.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QRectF>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "features/calendar/today/on_this_day_provider.h"
#include "features/moments/screens/moments_screen_model.h"

namespace ombrel::moments_screen_test {

// The two years differ where the wording does: one year ago with 4 items, and four years ago with
// a single item, giving both singular forms.
class TwoYears final : public OnThisDayNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<std::vector<OnThisDayYear>> sink) override {
    return justValue(
        std::vector<OnThisDayYear>{{2023, 1, 4, "a", 0, 86'400'000}, {2020, 4, 1, "b", 0, 86'400'000}}, sink);
  }
};

class NoYears final : public OnThisDayNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<std::vector<OnThisDayYear>> sink) override {
    return justValue(std::vector<OnThisDayYear>{}, sink);
  }
};

// The start time goes into each file id, so cards with different starts share no ids; it also
// leads the card's key, as in "5000-12". A trip gets endDay 2, which makes three days. The collage
// takes the first ids, so its size must not exceed the number of files.
MomentView cardOf(int64_t startMs, size_t files, bool placed, bool trip, size_t collage = 2) {
  MomentView view;
  view.moment.startMs = startMs;
  for (size_t i = 0; i < files; ++i)
    view.moment.fileIds.push_back("f" + std::to_string(startMs) + "-" + std::to_string(i));
  view.moment.isTrip = trip;
  view.moment.endDay = trip ? 2 : 0;
  if (placed) view.place = Place{"Lyon", "FR", 45.76, 4.84, 0};
  view.title = placed ? "Lyon, FR" : "Photos";
  view.dates = trip ? "14 to 16 Jun 2025" : "Sat, 14 Jun 2025";
  view.collageIds.assign(view.moment.fileIds.begin(), view.moment.fileIds.begin() + collage);
  return view;
}

// The caller owns the returned container; both tests put it straight into a unique_ptr.
ProviderContainer* containerWith(std::vector<MomentView> views, bool years) {
  auto shared = std::make_shared<const std::vector<MomentView>>(std::move(views));
  std::vector<ProviderOverride> overrides{
      suggestedMomentsProvider.overrideWithValue(AsyncValue<MomentViews>::data(shared))};
  if (years)
    overrides.push_back(onThisDayProvider.overrideWith([] { return std::make_unique<TwoYears>(); }));
  else
    overrides.push_back(onThisDayProvider.overrideWith([] { return std::make_unique<NoYears>(); }));
  return new ProviderContainer(std::move(overrides));
}

// The first card has a place and is a trip, the second has neither. That covers both layouts:
// place as title with dates below, and dates as title with the count alone below.
TEST(MomentsScreenModel, CardsAndYears) {
  std::unique_ptr<ProviderContainer> container(
      containerWith({cardOf(5000, 12, true, true), cardOf(9000, 23, false, false)}, true));
  MomentsScreenModel model(*container);
  EXPECT_EQ(model.phase(), QStringLiteral("list"));
  const QVariantList cards = model.cards();
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0].toMap()["key"].toString(), QStringLiteral("5000-12"));
  EXPECT_EQ(cards[0].toMap()["subtitle"].toString(), QString::fromUtf8("14 to 16 Jun 2025 · 12 items"));
  EXPECT_EQ(cards[0].toMap()["tripDays"].toInt(), 3);
  EXPECT_EQ(cards[1].toMap()["title"].toString(), QStringLiteral("Sat, 14 Jun 2025"));
  EXPECT_EQ(cards[1].toMap()["subtitle"].toString(), QStringLiteral("23 items"));
  const QVariantList years = model.onThisDay();
  ASSERT_EQ(years.size(), 2);
  EXPECT_EQ(years[0].toMap()["ago"].toString(), QStringLiteral("1 year ago"));
  EXPECT_EQ(years[1].toMap()["subtitle"].toString(), QString::fromUtf8("2020 · 1 item"));
  EXPECT_EQ(yearsAgoText(4), QStringLiteral("4 years ago"));
}

struct ScreenCase {
  const char* name;
  bool cards;
  bool years;
};

// Between them the cards show collages of four, three and one picture, while the other two cases
// draw the page without cards, with and without years.
TEST(MomentsScreen, LoadsInBothPalettes) {
  for (const ScreenCase& c :
       {ScreenCase{"moments-cards", true, true}, ScreenCase{"moments-empty", false, false},
        ScreenCase{"moments-years-only", false, true}}) {
    std::unique_ptr<ProviderContainer> container(containerWith(
        c.cards ? std::vector<MomentView>{cardOf(5000, 12, true, true, 4), cardOf(9000, 23, false, false, 3),
                                          cardOf(7000, 9, true, false, 1)}
                : std::vector<MomentView>{},
        c.years));
    // Declared after the container and before the harness, so on leaving the loop body the
    // interface goes first, then the model it displays, then the container.
    MomentsScreenModel model(*container);
    testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("momentsModel"), &model);
    {
      // The page is compiled on its own first, so a QML error appears in the test's failure
      // message.
      QQmlComponent probe(&ui.engine(),
                          QUrl(QStringLiteral("qrc:/qt/qml/Ombrel/Moments/qml/MomentsScreen.qml")));
      ASSERT_TRUE(probe.isReady()) << probe.errorString().toStdString();
    }
    auto* window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        source: "qrc:/qt/qml/Ombrel/Moments/qml/MomentsScreen.qml"
        onLoaded: item.model = momentsModel
      })"),
                           820, 640);
    ASSERT_NE(window, nullptr);
    QTest::qWait(200);
    ui.settle();
    // An empty string means both palettes matched; anything else is reported along with the case
    // name.
    EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QString::fromLatin1(c.name)), QString()) << c.name;
    if (!c.cards) continue;
    // The three-picture collage: a large picture on the left, two stacked on the right.
    QQuickItem* collage = testing::findItem(window, QStringLiteral("collage9000-23"));
    ASSERT_NE(collage, nullptr);
    std::vector<QRectF> pictures;
    // The collage may have other children, so only those with a fileId property are measured.
    for (QQuickItem* child : collage->childItems())
      if (child->property("fileId").isValid())
        pictures.push_back({child->x(), child->y(), child->width(), child->height()});
    ASSERT_EQ(pictures.size(), 3u);
    // The left picture is about twice as wide as the right ones. The tolerance of 2 leaves room
    // for the gap between the columns.
    EXPECT_NEAR(pictures[0].width(), 2 * pictures[1].width(), 2);
    EXPECT_EQ(pictures[1].x(), pictures[2].x());
    // The lower picture starts one 2-pixel gap below the upper one, which itself begins at the
    // top.
    EXPECT_EQ(pictures[2].y(), pictures[1].height() + 2);
  }
}

}  // namespace ombrel::moments_screen_test
