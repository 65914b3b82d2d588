// The map's laid-out texts: counts that read the same share one layout, and a new palette or font lays
// every text out again.
#include <gtest/gtest.h>

#include <QFont>
#include <string>

#include "features/map/labels/map_labels.h"
#include "features/map/paint/map_scene.h"

namespace ombrel {
namespace {

MapColors someColors() {
  MapColors colors;
  colors.label = 0xff202020;
  colors.onMarker = 0xffffffff;
  return colors;
}

TEST(MapTextCacheTest, CountsThatReadTheSameShareOneLayout) {
  MapTextCache texts;
  texts.update(someColors(), QFont(QStringLiteral("Sans"), 9));
  struct Case {
    int32_t a, b;
    bool shared;
  };
  const Case cases[] = {
      {1234, 1249, true},    // both "1.2k"
      {12345, 12499, true},  // both "12k"
      {999, 1000, false},    // "999" and "1.0k"
      {1249, 1251, false},   // "1.2k" and "1.3k"
      {2, 3, false},
  };
  for (const Case& c : cases) {
    const QStaticText& a = texts.countText(c.a);
    const QStaticText& b = texts.countText(c.b);
    EXPECT_EQ(&a == &b, c.shared) << c.a << " and " << c.b;
    EXPECT_EQ(a.text().toStdString(), clusterCountText(c.a));
    EXPECT_EQ(b.text().toStdString(), clusterCountText(c.b));
    // Asked again, a count finds the same layout.
    EXPECT_EQ(&texts.countText(c.a), &a);
  }
}

TEST(MapTextCacheTest, AnotherFontLaysTheCountsOutAgain) {
  MapTextCache texts;
  texts.update(someColors(), QFont(QStringLiteral("Sans"), 9));
  const double before = texts.countText(1234).size().width();
  const uint64_t generation = texts.generation();
  texts.update(someColors(), QFont(QStringLiteral("Sans"), 27));
  EXPECT_GT(texts.generation(), generation);
  const QStaticText& again = texts.countText(1249);
  EXPECT_EQ(again.text(), QStringLiteral("1.2k"));
  EXPECT_GT(again.size().width(), before * 2);
  EXPECT_EQ(&texts.countText(1234), &again);
}

}  // namespace
}  // namespace ombrel
