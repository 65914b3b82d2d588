/*
 * Carries calls from QML to the plain C++ text and layout rules: arguments are turned into the
 * types those rules take, and strings and lists come back as Qt types. The object keeps nothing
 * between calls, so they may come in any order. Where a method and a free function share a name,
 * the `ombrel::` prefix is needed, because inside the class the bare name finds the method itself.
 */
#include "core/ui/ui_text.h"

#include <QFontMetricsF>

#include "core/ui/key_chords.h"
#include "core/ui/middle_text.h"
#include "core/ui/relative_time.h"
#include "core/ui/shell_layout.h"
#include "core/ui/shortcut_help.h"

namespace ombrel {

QString Ui::middleText(const QString& text, const QFont& font, double width, int tail) const {
  const QFontMetricsF metrics(font);
  // The cut is measured with the very font the text is drawn in. The callback holds `metrics` by
  // reference, so it is valid only during this call.
  return middleCut(text, width, tail, [&](const QString& s) { return metrics.horizontalAdvance(s); });
}

QString Ui::relativeTime(double momentMs) const {
  // The cast drops any fraction of a millisecond: 1700.9 becomes 1700.
  return QString::fromStdString(
      ombrel::relativeTime(static_cast<int64_t>(momentMs), SystemClock::instance()));
}

QString Ui::percentText(double value) const {
  return QString::fromStdString(ombrel::percentText(value));
}

QString Ui::shortcutLabel(int command) const {
  // QML hands over a plain int, so the range is tested before the cast to the enum; an unknown
  // command gives an empty label.
  if (command < 0 || command >= photoCommandCount) return {};
  return QString::fromStdString(ombrel::shortcutLabel(static_cast<PhotoCommand>(command)));
}

QVariantList Ui::helpSections() const {
  QVariantList out;
  for (const auto& section : ombrel::helpSections()) {
    QVariantList rows;
    for (const auto& row : section.rows) {
      rows.push_back(QVariantMap{{"keys", QString::fromStdString(row.keys)},
                                 {"meaning", QString::fromStdString(row.meaning)}});
    }
    out.push_back(QVariantMap{{"title", QString::fromStdString(section.title)}, {"rows", rows}});
  }
  return out;
}

bool Ui::sheetOpensAsDialog(double windowWidth) const {
  return ombrel::sheetOpensAsDialog(windowWidth);
}

double Ui::sheetDialogMaxWidth(double constraintMaxWidth) const {
  // Zero or less stands for no limit: 0 is passed on as none, 560 as 560.
  return ombrel::sheetDialogMaxWidth(constraintMaxWidth > 0 ? std::optional(constraintMaxWidth)
                                                            : std::nullopt);
}

double Ui::sheetPaneHeight(double windowHeight) const {
  return ombrel::sheetPaneHeight(windowHeight);
}
double Ui::menuMinWidth() const {
  // Read at text scale 1, so the minimum takes no account of the scale given to menuMaxWidth.
  return sheetConstraints(1).min;
}
double Ui::menuMaxWidth(double textScale) const {
  return sheetConstraints(textScale).max;
}
double Ui::menuMaxHeight(double windowHeight) const {
  return ombrel::menuMaxHeight(windowHeight, 0, 0, 4, 4);
}

double Ui::choiceMenuLeft(double anchorRightX, double overlayWidth) const {
  return ombrel::choiceMenuLeft(anchorRightX, overlayWidth);
}

bool Ui::promptIsCompact(double windowWidth, double windowHeight) const {
  return ombrel::promptIsCompact(windowWidth, windowHeight, 0, 0, 0);
}

double Ui::pageFrameSideInset(double availableWidth, double maxContentWidth) const {
  return ombrel::pageFrameSideInset(availableWidth, maxContentWidth);
}

double Ui::appRowMinHeight(bool compact, bool twoLines) const {
  return ombrel::appRowMinHeight(compact, twoLines);
}
int Ui::appRowTitleLines(int titleLines, double textScale) const {
  return ombrel::appRowTitleLines(titleLines, textScale);
}
int Ui::menuLabelLines(double textScale) const {
  return ombrel::menuLabelLines(textScale);
}

}  // namespace ombrel
