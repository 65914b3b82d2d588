/*
 * Converts field text to standard strings and blanks a field's characters before release.
 */
#include "features/onboarding/flow/field_text.h"

namespace ombrel {

std::string trimmedText(const QString& text) {
  return text.trimmed().toStdString();
}

void wipeQString(QString& text) {
  text.detach();
  text.fill(QChar(0));
  text.clear();
}

}  // namespace ombrel
