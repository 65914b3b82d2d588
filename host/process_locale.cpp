/*
 * Pins number formatting twice, because the C library and Qt keep separate locales.
 */
#include "host/process_locale.h"

#include <QLocale>
#include <clocale>

namespace ombrel {

void pinProcessLocale() {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace ombrel
