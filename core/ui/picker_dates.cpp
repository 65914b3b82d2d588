/*
 * Formats dates day first and reads them back through a strict pattern followed by a calendar
 * check.
 */
#include "core/ui/picker_dates.h"

#include <QRegularExpression>

namespace ombrel {

QString formatCompactDate(const QDate& date) {
  return date.toString(QStringLiteral("dd/MM/yyyy"));
}

std::optional<QDate> parseCompactDate(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
  const auto match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  // QDate takes year, month, day, hence the reversed captures; 31/02/2024 fits the pattern but is
  // no valid date.
  const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace ombrel
