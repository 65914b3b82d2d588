/*
 * Offers the palette, text styles and durations to QML as Qt values, through two singletons. Theme
 * carries the settings, and its setters emit changed only when a value really changes. DarkTheme
 * is a Theme that follows the main one and repeats its changed signal. The getters work their
 * results out at each call from the scheme, the tokens and the settings, so a binding that reads
 * again after changed gets current values.
 */
#include "core/theme/theme.h"

#include <QQmlEngine>
#include <algorithm>
#include <cmath>

#include "core/motion/reduced_motion.h"
#include "core/theme/motion.h"
#include "core/theme/tooltip_delay.h"

namespace ombrel {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
QColor toQColor(Argb argb) {
  return QColor::fromRgba(argb);
}

Theme& Theme::instance() {
  // Never deleted, so it stays valid for DarkTheme and for any QML engine until the process ends.
  static Theme* theme = new Theme();
  return *theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine would take ownership of the singleton and delete an object that
  // C++ still uses.
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

Theme::Theme(const Theme* leader) : leader_(leader) {
  // Text, density and motion settings are the leader's: a change there is a change here.
  if (leader_) connect(leader_, &Theme::changed, this, &Theme::changed);
}

DarkTheme& DarkTheme::instance() {
  static DarkTheme* theme = new DarkTheme();
  return *theme;
}

DarkTheme* DarkTheme::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

// Creates the main theme first if nothing has used it yet.
DarkTheme::DarkTheme() : Theme(&Theme::instance()) {}

QColor Theme::chipIcon() const {
  return toQColor(dark() ? 0xFF808387 : 0xFF6B6F72);
}
QColor Theme::popupShadow() const {
  // The qualifier is needed because the member withOpacity hides the free function. Opaque black
  // at 0.54 gets alpha 138.
  return toQColor(ombrel::withOpacity(scheme().shadow, 0.54));
}
QColor Theme::tooltipSurface() const {
  return toQColor(scheme().inverseSurface);
}
QColor Theme::onTooltip() const {
  return toQColor(scheme().onInverseSurface);
}
int Theme::tooltipDelayMs() const {
  // Unqualified, this name would call the method itself without end.
  return ombrel::tooltipDelayMs();
}
QVariant Theme::focusOverlay(bool focused) const {
  // An invalid QVariant reaches QML as undefined, which is how "no overlay" differs from a
  // transparent colour.
  if (!focused) return {};
  return toQColor(ombrel::withOpacity(scheme().primary, 0.4));
}

void Theme::setDark(bool dark) {
  // A theme with a leader keeps the brightness it was made with.
  if (leader_ || dark == dark_) return;
  dark_ = dark;
  Q_EMIT changed();
}

void Theme::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  Q_EMIT changed();
}

void Theme::setFontFamily(const QString& family) {
  if (family == fontFamily_) return;
  fontFamily_ = family;
  Q_EMIT changed();
}

void Theme::setTextScale(double scale) {
  if (scale == textScale_) return;
  textScale_ = scale;
  Q_EMIT changed();
}

void Theme::setVerticalDensity(double density) {
  // NaN never equals itself, and counts as not compact.
  if (density == verticalDensity_ || (std::isnan(density) && std::isnan(verticalDensity_))) return;
  verticalDensity_ = density;
  Q_EMIT changed();
}

bool Theme::compact() const {
  return isCompactDensity(verticalDensity());
}

QColor Theme::primary() const {
  return toQColor(scheme().primary);
}
QColor Theme::onPrimary() const {
  return toQColor(scheme().onPrimary);
}
QColor Theme::primaryContainer() const {
  return toQColor(scheme().primaryContainer);
}
QColor Theme::onPrimaryContainer() const {
  return toQColor(scheme().onPrimaryContainer);
}
QColor Theme::secondary() const {
  return toQColor(scheme().secondary);
}
QColor Theme::onSecondary() const {
  return toQColor(scheme().onSecondary);
}
QColor Theme::secondaryContainer() const {
  return toQColor(scheme().secondaryContainer);
}
QColor Theme::onSecondaryContainer() const {
  return toQColor(scheme().onSecondaryContainer);
}
QColor Theme::error() const {
  return toQColor(scheme().error);
}
QColor Theme::onError() const {
  return toQColor(scheme().onError);
}
QColor Theme::errorContainer() const {
  return toQColor(scheme().errorContainer);
}
QColor Theme::onErrorContainer() const {
  return toQColor(scheme().onErrorContainer);
}
QColor Theme::surface() const {
  return toQColor(scheme().surface);
}
QColor Theme::onSurface() const {
  return toQColor(scheme().onSurface);
}
QColor Theme::surfaceContainerLow() const {
  return toQColor(scheme().surfaceContainerLow);
}
QColor Theme::surfaceContainer() const {
  return toQColor(scheme().surfaceContainer);
}
QColor Theme::surfaceContainerHigh() const {
  return toQColor(scheme().surfaceContainerHigh);
}
QColor Theme::surfaceContainerHighest() const {
  return toQColor(scheme().surfaceContainerHighest);
}
QColor Theme::onSurfaceVariant() const {
  return toQColor(scheme().onSurfaceVariant);
}
QColor Theme::outline() const {
  return toQColor(scheme().outline);
}
QColor Theme::outlineVariant() const {
  return toQColor(scheme().outlineVariant);
}
QColor Theme::inverseSurface() const {
  return toQColor(scheme().inverseSurface);
}
QColor Theme::onInverseSurface() const {
  return toQColor(scheme().onInverseSurface);
}
// Taken from the tokens, where it is partly transparent, and not from the scheme, whose scrim is
// opaque black.
QColor Theme::scrim() const {
  return toQColor(tokens().scrim);
}
QColor Theme::failureBadge() const {
  return toQColor(tokens().failureBadge);
}
QColor Theme::selectionTint() const {
  return toQColor(tokens().selectionTint);
}
QColor Theme::shimmerBase() const {
  return toQColor(tokens().shimmerBase);
}
QColor Theme::shimmerHighlight() const {
  return toQColor(tokens().shimmerHighlight);
}
QColor Theme::hoverTint() const {
  return toQColor(tokens().hoverTint);
}
QColor Theme::starColor() const {
  return toQColor(tokens().starColor);
}
QColor Theme::floatingSurface() const {
  return toQColor(tokens().floatingSurface);
}
QColor Theme::onFloating() const {
  return toQColor(tokens().onFloating);
}
QColor Theme::floatingAction() const {
  return toQColor(tokens().floatingAction);
}

// The two barriers are the same in light and dark.
QColor Theme::barrier() const {
  return QColor::fromRgba(0x8A000000);
}  // black at 54 %

QColor Theme::sideSheetBarrier() const {
  return QColor::fromRgba(0x52000000);
}  // black at 32 %

// Carries size, weight and letter spacing only. The line height is not part of a QFont and comes
// from lineHeight().
QFont Theme::font(TextRole role) const {
  const TextStyle& style = textStyle(role);
  QFont font(fontFamily());
  // Pixel sizes are whole numbers: 11 at a scale of 1.25 is 13.75 and becomes 14.
  font.setPixelSize(static_cast<int>(std::lround(style.size * textScale())));
  font.setWeight(static_cast<QFont::Weight>(style.weight));
  // In pixels and not multiplied by the text scale.
  font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

int Theme::stateMs() const {
  return motionDuration(durations::stateChange, reducedMotion());
}
int Theme::fadeMs() const {
  return motionDuration(durations::contentFade, reducedMotion());
}
// Not passed through motionDuration, so reduced motion leaves it as it is. The same holds for the
// spinner's turn and the two delays below.
int Theme::progressSweepMs() const {
  return durations::progressSweep;
}
int Theme::spinnerTurnMs() const {
  return durations::spinnerTurn;
}
int Theme::spinnerDelayMs() const {
  return durations::spinnerDelay;
}
int Theme::showAfterMs() const {
  return durations::showAfterDelay;
}
int Theme::menuMs() const {
  return motionDuration(durations::menu, reducedMotion());
}
// For a duration chosen by the caller: ms itself, or 0 under reduced motion.
int Theme::motion(int ms) const {
  return motionDuration(ms, reducedMotion());
}

// Finds the role by its exact, case-sensitive name, and gives 0 for an unknown one. Unlike the
// font size the result is not rounded: 22 at a scale of 1.25 is 27.5.
double Theme::lineHeight(const QString& role) const {
  static const std::pair<const char*, TextRole> names[] = {
      {"headlineSmall", TextRole::headlineSmall}, {"titleLarge", TextRole::titleLarge},
      {"titleMedium", TextRole::titleMedium},     {"titleSmall", TextRole::titleSmall},
      {"bodyLarge", TextRole::bodyLarge},         {"bodyMedium", TextRole::bodyMedium},
      {"bodySmall", TextRole::bodySmall},         {"labelLarge", TextRole::labelLarge},
      {"labelMedium", TextRole::labelMedium},     {"labelSmall", TextRole::labelSmall}};
  for (const auto& [name, value] : names) {
    if (role == QLatin1String(name)) return textStyle(value).lineHeight * textScale();
  }
  return 0;
}

// Any index is accepted, since StoreColors wraps it: 6 gives the same colour as 0.
QColor Theme::storeColor(int index) const {
  return toQColor(StoreColors::color(brightness(), index));
}
QColor Theme::onStoreColor(int index) const {
  return toQColor(StoreColors::on(brightness(), index));
}

// Multiplies the alpha the colour already has, so 0.5 applied to a half transparent colour leaves
// a quarter. The clamp keeps an opacity above 1 or below 0 within what setAlphaF accepts.
QColor Theme::withOpacity(const QColor& color, double opacity) const {
  QColor out = color;
  out.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
  return out;
}

bool Theme::isWide(double windowWidth) const {
  // A window of exactly 700 already counts as wide.
  return windowWidth >= 700;
}

}  // namespace ombrel
