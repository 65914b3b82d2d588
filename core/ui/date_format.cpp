/*
 * Turns a date-time's day into text through one locale built at the first call.
 */
#include "core/ui/date_format.h"

#include <QDateTime>
#include <QLocale>

namespace ombrel {

std::string formatDate(const QDateTime& when) {
  static const QLocale locale;
  return locale.toString(when.date(), QStringLiteral("d MMM yyyy")).toStdString();
}

}  // namespace ombrel
