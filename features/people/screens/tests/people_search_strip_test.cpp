// The search screen's people strip: whom it offers, when it follows the index, what a tap opens, and how
// it draws.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/people/screens/people_search_strip_view.h"

namespace ombrel::people_search_strip_test {

using people::PersonEntry;

// The person id is the key without its first two characters, so "p:ada" gives "ada". A key shorter
// than two characters would make substr throw. Only the number of file ids matters here: it
// becomes the count on the chip.
PersonEntry named(const std::string& key, const std::string& name, size_t files, bool hidden = false) {
  PersonEntry person;
  person.key = key;
  person.personId = key.substr(2);
  person.name = name;
  person.hidden = hidden;
  person.cover.id = key + "/face";
  for (size_t i = 0; i < files; ++i)
    person.fileIds.push_back(std::to_string(i));
  return person;
}

// Stands in for the real index and hands over one fixed list as soon as it is opened. Adam is
// hidden, so a search for "ad" has a matching name that must still be left out.
class FixedIndex : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    ++opens;
    auto index = std::make_shared<const people::PeopleIndex>(
        std::vector<PersonEntry>{named("p:ada", "Ada Lovelace", 1234), named("p:mad", "Madeleine", 3),
                                 named("p:adam", "Adam", 2, true), named("p:gr", "Grace Hopper", 12)});
    return justValue(PeopleIndexPtr(index), sink);
  }

 public:
  // Static because the provider's override builds the notifier itself and the test holds no
  // instance to ask. The count outlives a rig, so a test that reads it sets it to zero first.
  static inline int opens = 0;
};

// The view comes last because it takes the container and its callback writes to pushed; both are
// built before it and destroyed after it.
struct StripRig {
  ProviderContainer container{
      {peopleIndexProvider.overrideWith([] { return std::make_unique<FixedIndex>(); })}};
  std::vector<std::string> pushed;
  PeopleSearchStripView view{container, [this](const std::string& location) { pushed.push_back(location); }};
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& chip : view.chips())
      out.push_back(chip.toMap().value("key").toString().toStdString());
    return out;
  }
};

TEST(PeopleSearchStrip, FollowsTheIndexOnlyWhileThereIsText) {
  StripRig rig;
  FixedIndex::opens = 0;
  // Text of spaces alone counts as no text, so the index is not followed.
  rig.view.setText("   ");
  EXPECT_FALSE(rig.view.following());
  EXPECT_TRUE(rig.view.chips().isEmpty());
  rig.view.setText("ad");
  EXPECT_TRUE(rig.view.following());
  // "ad" starts "Ada Lovelace" and sits inside "Madeleine".
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"p:ada", "p:mad"}));
  EXPECT_EQ(rig.view.chips()[0].toMap().value("label").toString(), QStringLiteral("Ada Lovelace  1,234"));
  EXPECT_EQ(rig.view.chips()[0].toMap().value("faceId").toString(), QStringLiteral("p:ada/face"));
  // Case and outer spaces are ignored. The longer text reuses the index already followed, so the
  // open count stays at 1.
  rig.view.setText("ADA ");
  EXPECT_EQ(rig.keys(), std::vector<std::string>{"p:ada"});
  EXPECT_EQ(FixedIndex::opens, 1);
  rig.view.setText("");
  EXPECT_FALSE(rig.view.following());
  EXPECT_TRUE(rig.view.chips().isEmpty());
  // The whole key must stay one path segment, so the colon, space and slash become %3A, %20 and
  // %2F.
  rig.view.openPerson(QStringLiteral("p:a b/c"));
  EXPECT_EQ(rig.pushed, std::vector<std::string>{"/people/p%3Aa%20b%2Fc"});
}

TEST(PeopleSearchStrip, DrawsTheChipsInBothPalettes) {
  StripRig rig;
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("stripView"), &rig.view);
  rig.view.setText("a");
  Theme::instance().setReducedMotion(true);
  auto* window = ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      objectName: "strip"
      width: parent.width
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/PeopleSearchStrip.qml", {model: stripView})
    }
  })"),
                         560, 64);
  ASSERT_NE(window, nullptr);
  ui.settle();
  ASSERT_NE(testing::findItem(window, QStringLiteral("peopleChip:p:gr")), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("people-search-strip"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // No one fits: the strip takes no room.
  rig.view.setText("zz");
  ui.settle();
  auto* strip = testing::findItem(window, QStringLiteral("strip"));
  ASSERT_NE(strip, nullptr);
  // The height is read from the item the Loader made, not from the Loader itself.
  EXPECT_EQ(strip->property("item").value<QQuickItem*>()->implicitHeight(), 0);
  // The theme is one instance shared by the tests in this process, so motion and palette are put
  // back.
  Theme::instance().setReducedMotion(false);
  Theme::instance().setDark(false);
}

}  // namespace ombrel::people_search_strip_test
