/*
 * Shortens a text by keeping its head and tail around an ellipsis, counted in graphemes. middleCut
 * settles the tail first, then searches for the longest head that fits beside it.
 */
#include "core/ui/middle_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace ombrel {

QStringList graphemes(const QString& text) {
  QStringList out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) out.push_back(text.mid(start, end - start));
    start = end;
  }
  return out;
}

QString middleCut(const QString& text, double available, int tail,
                  const std::function<double(const QString&)>& width) {
  if (!std::isfinite(available) || width(text) <= available) return text;
  const QStringList parts = graphemes(text);
  const int n = static_cast<int>(parts.size());
  const auto join = [&](int from, int to) {
    QString out;
    for (int i = from; i < to; ++i)
      out += parts[i];
    return out;
  };
  // Leaves at least one character out of the tail: 5 characters with a tail of 8 start at 4.
  int t = std::clamp(tail, 0, std::max(0, n - 1));
  while (t > 0 && width(join(n - t, n)) > available / 2)
    --t;
  const QString tailText = join(n - t, n);
  const QString ellipsis = QStringLiteral("…");
  int lo = 0, hi = n - t;
  while (lo < hi) {
    // Rounded up so that the search ends: with lo 2 and hi 3, a mid of 2 that fits would repeat
    // forever.
    const int mid = (lo + hi + 1) / 2;
    const double w = width(join(0, mid) + ellipsis + tailText);
    if (!(w <= available)) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  // When no head fits, lo is 0 and the ellipsis with the tail is returned, even if wider than
  // `available`.
  return join(0, lo) + ellipsis + tailText;
}

}  // namespace ombrel
