/*
 * Turns the stored switch, the scanner's status and its counts into the values a row binds to, and
 * passes the row's clicks out through two callbacks. show() is where the state changes, and it
 * emits changed() when something differs. switchTo() and retry() leave that state alone, so the
 * switch moves with the next show(), not with the click.
 */
#include "features/search/text_scan/find_text_view.h"

#include <QLocale>

#include "features/search/text_scan/text_scan_providers.h"

namespace ombrel::search {

FindTextView::FindTextView(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void FindTextView::show(std::optional<bool> enabled, bool hasScanner, const ScanStatus& status,
                        std::optional<TextScanCounts> counts) {
  bool on = enabled.value_or(true);
  std::optional<TextScanLine> line;
  // Before the counts have loaded there is no line, and none without a scanner.
  if (hasScanner && counts) line = textScanLine(status, *counts, &FindTextView::grouped);
  // Equal input stays silent, so a repeated status does not make the bindings read everything
  // again.
  if (on == switchOn_ && line == line_) return;
  switchOn_ = on;
  line_ = std::move(line);
  Q_EMIT changed();
}

QString FindTextView::confirmTitle() const {
  return QString::fromLatin1(kFindTextConfirmTitle);
}
QString FindTextView::confirmText() const {
  return QString::fromLatin1(kFindTextConfirmText);
}
QString FindTextView::confirmLabel() const {
  return QString::fromLatin1(kFindTextConfirmLabel);
}

void FindTextView::switchTo(bool on) {
  if (actions_.setOn) actions_.setOn(on);
}

void FindTextView::retry() {
  if (actions_.retry) actions_.retry();
}

std::string FindTextView::grouped(int64_t value) {
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  // Clears the flag a locale may carry for leaving separators out, so 12345 becomes 12,345 in
  // English.
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(static_cast<qlonglong>(value)).toStdString();
}

}  // namespace ombrel::search
