#pragma once

#include <QString>
#include <string>

namespace ombrel {

// A text field's value without the white space around it.
std::string trimmedText(const QString& text);

// Overwrites a text field's own buffer before it goes; copies held elsewhere are theirs to drop.
void wipeQString(QString& text);

}  // namespace ombrel
