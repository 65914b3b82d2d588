#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ombrel {

// The user-perceived characters of a text; never splits an emoji or an accented letter.
QStringList graphemes(const QString& text);

// The text cut in its middle with "…" so that it fits `available`, keeping at most `tail` characters at
// the end (fewer when those take more than half the width). `width` measures a string on one line.
QString middleCut(const QString& text, double available, int tail,
                  const std::function<double(const QString&)>& width);

}  // namespace ombrel
