#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariant>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// The one theme of the application, shown to QML as the `Theme` singleton. Light or dark and reduced
// motion are set from outside (the desktop's appearance and animation settings).
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
  Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY changed)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)
  // The application's theme is compact (desktop) by default: rows, menus and pills use their dense sizes.
  Q_PROPERTY(double verticalDensity READ verticalDensity WRITE setVerticalDensity NOTIFY changed)
  Q_PROPERTY(bool compact READ compact NOTIFY changed)

  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
  Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
  Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
  Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
  Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
  Q_PROPERTY(QColor error READ error NOTIFY changed)
  Q_PROPERTY(QColor onError READ onError NOTIFY changed)
  Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
  Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
  Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
  Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
  Q_PROPERTY(QColor outline READ outline NOTIFY changed)
  Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
  Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
  Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
  Q_PROPERTY(QColor failureBadge READ failureBadge NOTIFY changed)
  Q_PROPERTY(QColor selectionTint READ selectionTint NOTIFY changed)
  Q_PROPERTY(QColor shimmerBase READ shimmerBase NOTIFY changed)
  Q_PROPERTY(QColor shimmerHighlight READ shimmerHighlight NOTIFY changed)
  Q_PROPERTY(QColor hoverTint READ hoverTint NOTIFY changed)
  Q_PROPERTY(QColor starColor READ starColor NOTIFY changed)
  Q_PROPERTY(QColor floatingSurface READ floatingSurface NOTIFY changed)
  Q_PROPERTY(QColor onFloating READ onFloating NOTIFY changed)
  Q_PROPERTY(QColor floatingAction READ floatingAction NOTIFY changed)
  Q_PROPERTY(QColor barrier READ barrier NOTIFY changed)
  // The full-window viewer is dark in both palettes: a black backdrop, white overlays.
  Q_PROPERTY(QColor viewerBackdrop READ viewerBackdrop CONSTANT)
  Q_PROPERTY(QColor onViewer READ onViewer CONSTANT)
  Q_PROPERTY(QColor sideSheetBarrier READ sideSheetBarrier NOTIFY changed)
  Q_PROPERTY(QColor chipIcon READ chipIcon NOTIFY changed)
  Q_PROPERTY(QColor popupShadow READ popupShadow NOTIFY changed)
  Q_PROPERTY(QColor tooltipSurface READ tooltipSurface NOTIFY changed)
  Q_PROPERTY(QColor onTooltip READ onTooltip NOTIFY changed)
  Q_PROPERTY(QFont headlineSmall READ headlineSmall NOTIFY changed)
  Q_PROPERTY(QFont titleLarge READ titleLarge NOTIFY changed)
  Q_PROPERTY(QFont titleMedium READ titleMedium NOTIFY changed)
  Q_PROPERTY(QFont titleSmall READ titleSmall NOTIFY changed)
  Q_PROPERTY(QFont bodyLarge READ bodyLarge NOTIFY changed)
  Q_PROPERTY(QFont bodyMedium READ bodyMedium NOTIFY changed)
  Q_PROPERTY(QFont bodySmall READ bodySmall NOTIFY changed)
  Q_PROPERTY(QFont labelLarge READ labelLarge NOTIFY changed)
  Q_PROPERTY(QFont labelMedium READ labelMedium NOTIFY changed)
  Q_PROPERTY(QFont labelSmall READ labelSmall NOTIFY changed)

  // Durations that already follow reduced motion.
  Q_PROPERTY(int stateMs READ stateMs NOTIFY changed)
  Q_PROPERTY(int fadeMs READ fadeMs NOTIFY changed)
  Q_PROPERTY(int menuMs READ menuMs NOTIFY changed)
  // Looping indicators keep turning under reduced motion: their periods are not shortened.
  Q_PROPERTY(int progressSweepMs READ progressSweepMs CONSTANT)
  Q_PROPERTY(int spinnerTurnMs READ spinnerTurnMs CONSTANT)
  Q_PROPERTY(int spinnerDelayMs READ spinnerDelayMs CONSTANT)
  Q_PROPERTY(int showAfterMs READ showAfterMs CONSTANT)
  Q_PROPERTY(int tooltipDelayMs READ tooltipDelayMs CONSTANT)

 public:
  // The process-wide theme; QML's singleton is this object.
  static Theme& instance();
  static Theme* create(QQmlEngine*, QJSEngine*);

  bool dark() const { return leader_ ? true : dark_; }
  void setDark(bool dark);
  bool reducedMotion() const { return leader_ ? leader_->reducedMotion() : reducedMotion_; }
  void setReducedMotion(bool reduced);
  QString fontFamily() const { return leader_ ? leader_->fontFamily() : fontFamily_; }
  void setFontFamily(const QString& family);
  double textScale() const { return leader_ ? leader_->textScale() : textScale_; }
  void setTextScale(double scale);
  double verticalDensity() const { return leader_ ? leader_->verticalDensity() : verticalDensity_; }
  void setVerticalDensity(double density);
  bool compact() const;
  Brightness brightness() const { return dark() ? Brightness::dark : Brightness::light; }

  QFont font(TextRole role) const;
  QColor primary() const;
  QColor onPrimary() const;
  QColor primaryContainer() const;
  QColor onPrimaryContainer() const;
  QColor secondary() const;
  QColor onSecondary() const;
  QColor secondaryContainer() const;
  QColor onSecondaryContainer() const;
  QColor error() const;
  QColor onError() const;
  QColor errorContainer() const;
  QColor onErrorContainer() const;
  QColor surface() const;
  QColor onSurface() const;
  QColor surfaceContainerLow() const;
  QColor surfaceContainer() const;
  QColor surfaceContainerHigh() const;
  QColor surfaceContainerHighest() const;
  QColor onSurfaceVariant() const;
  QColor outline() const;
  QColor outlineVariant() const;
  QColor inverseSurface() const;
  QColor onInverseSurface() const;
  QColor scrim() const;
  QColor failureBadge() const;
  QColor selectionTint() const;
  QColor shimmerBase() const;
  QColor shimmerHighlight() const;
  QColor hoverTint() const;
  QColor starColor() const;
  QColor floatingSurface() const;
  QColor onFloating() const;
  QColor floatingAction() const;
  QColor barrier() const;
  QColor viewerBackdrop() const { return QColor(0, 0, 0); }
  QColor onViewer() const { return QColor(255, 255, 255); }
  QColor sideSheetBarrier() const;
  // The icons of chips (and their delete icon).
  QColor chipIcon() const;
  // Behind dialogs and menus.
  QColor popupShadow() const;
  QColor tooltipSurface() const;
  QColor onTooltip() const;
  int tooltipDelayMs() const;
  QFont headlineSmall() const { return font(TextRole::headlineSmall); }
  QFont titleLarge() const { return font(TextRole::titleLarge); }
  QFont titleMedium() const { return font(TextRole::titleMedium); }
  QFont titleSmall() const { return font(TextRole::titleSmall); }
  QFont bodyLarge() const { return font(TextRole::bodyLarge); }
  QFont bodyMedium() const { return font(TextRole::bodyMedium); }
  QFont bodySmall() const { return font(TextRole::bodySmall); }
  QFont labelLarge() const { return font(TextRole::labelLarge); }
  QFont labelMedium() const { return font(TextRole::labelMedium); }
  QFont labelSmall() const { return font(TextRole::labelSmall); }
  int stateMs() const;
  int fadeMs() const;
  int menuMs() const;
  int progressSweepMs() const;
  int spinnerTurnMs() const;
  int spinnerDelayMs() const;
  int showAfterMs() const;

  Q_INVOKABLE int motion(int ms) const;
  Q_INVOKABLE double lineHeight(const QString& role) const;
  Q_INVOKABLE QColor storeColor(int index) const;
  Q_INVOKABLE QColor onStoreColor(int index) const;
  Q_INVOKABLE QColor withOpacity(const QColor& color, double opacity) const;
  // A window this wide or more shows sheets as dialogs.
  Q_INVOKABLE bool isWide(double windowWidth) const;
  // The overlay of a focused checkbox or switch (the primary colour at 0.4); undefined otherwise, so the
  // control's own overlay applies.
  Q_INVOKABLE QVariant focusOverlay(bool focused) const;

 Q_SIGNALS:
  void changed();

 private:
  // One per process: QML's singleton is the same object as instance().
  Theme() = default;

 protected:
  // A theme that is always dark and takes every other setting from `leader`.
  explicit Theme(const Theme* leader);

 private:
  const ColorScheme& scheme() const { return colorSchemeFor(brightness()); }
  const OmbrelTokens& tokens() const { return OmbrelTokens::of(brightness()); }

  bool dark_ = false;
  bool reducedMotion_ = false;
  QString fontFamily_ = QStringLiteral("DejaVu Sans");
  double textScale_ = 1.0;
  double verticalDensity_ = -2.0;
  const Theme* leader_ = nullptr;
};

// The dark theme for the screens that are dark whatever the appearance (the trim screen, the editor,
// the viewer's inspector), shown to QML as the `DarkTheme` singleton: the same roles, tokens and sizes
// as `Theme`, always in the dark scheme, with the app's text, density and motion settings.
class DarkTheme : public Theme {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static DarkTheme& instance();
  static DarkTheme* create(QQmlEngine*, QJSEngine*);

 private:
  DarkTheme();
};

QColor toQColor(Argb argb);

}  // namespace ombrel
