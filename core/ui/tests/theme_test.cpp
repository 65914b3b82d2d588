/*
 * Checks the colour tokens, the store colours, the easing curves and the theme that offers such
 * values to the screens. The first groups work on plain values. The ThemeTest cases change the one
 * theme shared by the whole process, so their fixture resets it around each test. The last case
 * changes that theme and watches the separate dark one react.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/theme/motion.h"
#include "core/theme/palette.h"
#include "core/theme/theme.h"
#include "core/theme/tooltip_delay.h"

namespace ombrel {
namespace {

// Blending must give exact equality at both ends, not just close values. Halfway, alpha 0x0F to
// 0x14 is 17.5 and becomes 18, or 0x12; a channel from 0 to 255 gives 127.5 and becomes 0x80.
TEST(TokensTest, LerpReachesBothEndsAndKeepsItselfWithoutOther) {
  const auto& light = OmbrelTokens::light();
  const auto& dark = OmbrelTokens::dark();
  EXPECT_EQ(light.lerp(&dark, 0), light);
  EXPECT_EQ(light.lerp(&dark, 1), dark);
  EXPECT_EQ(light.lerp(nullptr, 0.5), light);
  // Halfway between #0F000000 and #14FFFFFF, channel by channel.
  EXPECT_EQ(light.lerp(&dark, 0.5).hoverTint, 0x12808080u);
}

TEST(TokensTest, LightAndDarkDifferOnlyWhereTheSetsDiffer) {
  const auto& light = OmbrelTokens::light();
  const auto& dark = OmbrelTokens::dark();
  EXPECT_NE(light.selectionTint, dark.selectionTint);
  EXPECT_NE(light.starColor, dark.starColor);
  EXPECT_EQ(light.floatingSurface, dark.floatingSurface);
  EXPECT_EQ(light.scrim, dark.scrim);
}

TEST(StoreColorsTest, TextColourIsTheOneWithMoreContrast) {
  constexpr Argb nearBlack = 0xFF0E0F10, white = 0xFFFFFFFF;
  // The expected text colour by index. The loop runs up to StoreColors::count, so this list needs
  // an entry for each store colour.
  const Argb lightOn[] = {nearBlack, nearBlack, white, nearBlack, nearBlack, white};
  for (int i = 0; i < StoreColors::count; ++i) {
    EXPECT_EQ(StoreColors::on(Brightness::light, i), lightOn[i]) << i;
    EXPECT_EQ(StoreColors::on(Brightness::dark, i), nearBlack) << i;
  }
  EXPECT_EQ(StoreColors::textOn(0xFF000000), white);
  EXPECT_EQ(StoreColors::textOn(0xFFFFFFFF), nearBlack);
}

// With six colours 7 becomes 1, -1 becomes 5 and -4 becomes 2. The remainder operator alone would
// leave the negative ones negative.
TEST(StoreColorsTest, IndexWrapsBothWays) {
  EXPECT_EQ(StoreColors::color(Brightness::light, 7), StoreColors::color(Brightness::light, 1));
  EXPECT_EQ(StoreColors::color(Brightness::dark, -1), StoreColors::color(Brightness::dark, 5));
  EXPECT_EQ(StoreColors::on(Brightness::light, -4), StoreColors::on(Brightness::light, 2));
}

TEST(CurveTest, EndsAreFixedAndIntervalsClamp) {
  for (const auto& curve : {curves::easeOut, curves::emphasizedDecelerate, curves::easeInOutCubic}) {
    EXPECT_DOUBLE_EQ(curve.at(0), 0);
    EXPECT_DOUBLE_EQ(curve.at(1), 1);
  }
  EXPECT_NEAR(curves::easeInOut.at(0.5), 0.5, 1e-6);
  // 0.7 is past the end of the span 0 to 0.6 and gives 1; below, 0.3 lies before the start at 0.5
  // and gives 0.
  EXPECT_DOUBLE_EQ(curves::emphasizedDecelerate.interval(0.7, 0.0, 0.6), 1);
  EXPECT_DOUBLE_EQ(curves::easeIn.interval(0.3, 0.5, 1.0), 0);
  EXPECT_GT(curves::easeOut.at(0.25), 0.25);  // decelerates: ahead early on
}

// The process-wide theme, put back to light and full motion around each test.
class ThemeTest : public ::testing::Test {
 protected:
  ThemeTest() { reset(); }
  ~ThemeTest() override { reset(); }
  // The text scale is not reset here, so a test that changes it has to put it back itself.
  static void reset() {
    Theme::instance().setDark(false);
    Theme::instance().setReducedMotion(false);
    Theme::instance().setVerticalDensity(-2);
    setTooltipDelayMs(durations::tooltipDelay);
  }
  Theme& theme = Theme::instance();
};

TEST_F(ThemeTest, ReducedMotionZeroesEveryDuration) {
  EXPECT_EQ(theme.stateMs(), 120);
  EXPECT_EQ(theme.fadeMs(), 180);
  theme.setReducedMotion(true);
  EXPECT_EQ(theme.stateMs(), 0);
  // A duration passed in by the caller is zeroed as well, not just the named ones.
  EXPECT_EQ(theme.motion(250), 0);
}

TEST_F(ThemeTest, DarkSwitchesSchemeAndTokens) {
  EXPECT_EQ(theme.primary(), QColor::fromRgba(0xFF3A4BCB));
  EXPECT_EQ(theme.surface(), QColor(Qt::white));
  theme.setDark(true);
  EXPECT_EQ(theme.primary(), QColor::fromRgba(0xFFAEB8F5));
  // The selection tint is the dark primary colour with an alpha of 0x3D.
  EXPECT_EQ(theme.selectionTint(), QColor::fromRgba(0x3DAEB8F5));
  EXPECT_EQ(theme.titleMedium().pixelSize(), 16);
  EXPECT_EQ(theme.titleMedium().weight(), QFont::DemiBold);
}

TEST_F(ThemeTest, CompactOnlyBelowZeroDensity) {
  EXPECT_TRUE(theme.compact());  // the application's own theme
  // Zero itself is not compact. NaN compares false with every number, so it must come out as not
  // compact too.
  const struct {
    double density;
    bool compact;
  } cases[] = {{0, false}, {-0.5, true}, {1, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    theme.setVerticalDensity(c.density);
    EXPECT_EQ(theme.compact(), c.compact) << c.density;
  }
}

TEST_F(ThemeTest, ComponentValuesFollowTheBrightness) {
  EXPECT_EQ(theme.chipIcon(), QColor::fromRgba(0xFF6B6F72));
  EXPECT_EQ(theme.tooltipSurface(), QColor::fromRgba(0xFF2C2E31));
  EXPECT_EQ(theme.onTooltip(), QColor::fromRgba(0xFFF0F1F2));
  EXPECT_EQ(theme.popupShadow(), QColor::fromRgba(0x8A000000));
  EXPECT_EQ(theme.tooltipDelayMs(), 600);
  // The overlay is the primary colour with an alpha of 0x66, and it follows the brightness further
  // down. Without focus an invalid value is returned, not a transparent colour.
  EXPECT_EQ(theme.focusOverlay(true).value<QColor>(), QColor::fromRgba(0x663A4BCB));
  EXPECT_FALSE(theme.focusOverlay(false).isValid()) << "the control's own overlay applies";
  theme.setDark(true);
  EXPECT_EQ(theme.chipIcon(), QColor::fromRgba(0xFF808387));
  EXPECT_EQ(theme.tooltipSurface(), QColor::fromRgba(0xFFE6E7E8));
  EXPECT_EQ(theme.focusOverlay(true).value<QColor>(), QColor::fromRgba(0x66AEB8F5));
  theme.setReducedMotion(true);
  EXPECT_EQ(theme.tooltipDelayMs(), 600) << "a delay, not a motion";
}

TEST_F(ThemeTest, TheDarkThemeStaysDarkAndFollowsTheAppsOtherSettings) {
  auto& dark = DarkTheme::instance();
  int changes = 0;
  // Serves as the connection's context. It is destroyed before `changes`, which ends the
  // connection, so the lambda cannot write to a counter that is gone.
  QObject counting;
  QObject::connect(&dark, &Theme::changed, &counting, [&] { ++changes; });
  EXPECT_TRUE(dark.dark());
  EXPECT_EQ(dark.surface(), QColor::fromRgba(0xFF0E0F10));
  EXPECT_EQ(dark.shimmerBase(), QColor::fromRgba(0xFF1A1B1D));
  EXPECT_EQ(theme.surface(), QColor(Qt::white));

  // The dark theme ignores a request to become light.
  dark.setDark(false);
  EXPECT_TRUE(dark.dark());
  // The fixture starts light, so the app's theme is switched to dark first; that makes the step
  // back to light a real change, which the dark theme must not copy.
  theme.setDark(true);
  theme.setDark(false);
  EXPECT_EQ(dark.surface(), QColor::fromRgba(0xFF0E0F10));

  theme.setReducedMotion(true);
  EXPECT_EQ(dark.stateMs(), 0);
  theme.setTextScale(1.5);
  // Compared with the app's theme and not with a fixed size, since the point is that both use the
  // same scale.
  EXPECT_EQ(dark.titleMedium().pixelSize(), theme.titleMedium().pixelSize());
  // Restores the shared scale and is also one of the changes counted below.
  theme.setTextScale(1.0);
  // Reduced motion and the two scale changes make three. More are allowed, so signals caused by
  // the brightness switches do no harm.
  EXPECT_GE(changes, 3);
}

}  // namespace
}  // namespace ombrel
