#include "testing/src/screenshot_compare.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace ombrel::testing {

namespace {

// A pixel counts as changed when a channel moves by more than a hover tint moves it. The screens draw the
// same each run, so only a few such pixels pass, whatever the window's size: a share of a large window
// let a whole label in the wrong colour through.
constexpr int kPixelDelta = 24;
constexpr qsizetype kPixelsAllowed = 32;

struct Difference {
  qsizetype anyPixels = 0;  // pixels that differ at all
  qsizetype farPixels = 0;  // pixels that differ by more than kPixelDelta
  int largestDelta = 0;
  QImage picture;  // the reference faded, its differing pixels red by how far they are
};

Difference differenceOf(const QImage& image, const QImage& reference, bool withPicture) {
  Difference out;
  if (withPicture) out.picture = QImage(image.size(), QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    auto* c = withPicture ? reinterpret_cast<QRgb*>(out.picture.scanLine(y)) : nullptr;
    for (int x = 0; x < image.width(); ++x) {
      const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
      if (d > 0) ++out.anyPixels;
      if (d > kPixelDelta) ++out.farPixels;
      out.largestDelta = std::max(out.largestDelta, d);
      if (c) {
        const int grey = 200 + qGray(b[x]) / 5;
        c[x] =
            d == 0 ? qRgb(grey, grey, grey) : qRgb(255, std::max(0, 160 - d * 4), std::max(0, 160 - d * 4));
      }
    }
  }
  return out;
}

// OMBREL_SCREENSHOT_DRIFT=<folder> lists every screenshot that differs from its reference at all, even
// within the tolerance, in <folder>/drift.tsv, beside its image and a picture of where it differs: a
// reference that drifted hides a change as small as one label's colour.
void reportDrift(const QString& dir, const QString& name, const QImage& image, const Difference& difference) {
  const QString out = qEnvironmentVariable("OMBREL_SCREENSHOT_DRIFT");
  if (out.isEmpty() || difference.anyPixels == 0) return;
  QDir().mkpath(out);
  // The folder names the program: names such as "empty-light" recur in several.
  QStringList parts = QDir::cleanPath(dir).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  while (!parts.isEmpty() &&
         (parts.last() == QLatin1String("screenshots") || parts.last() == QLatin1String("tests")))
    parts.removeLast();
  const QString key =
      parts.mid(std::max<qsizetype>(0, parts.size() - 3)).join(QLatin1Char('-')) + QLatin1Char('-') + name;
  image.save(out + QLatin1Char('/') + key + QStringLiteral("-actual.png"));
  difference.picture.save(out + QLatin1Char('/') + key + QStringLiteral("-diff.png"));
  QFile list(out + QStringLiteral("/drift.tsv"));
  if (!list.open(QIODevice::Append | QIODevice::Text)) return;
  // One write a line: test processes side by side append to the same list.
  list.write(QStringLiteral("%1\t%2\t%3\t%4\t%5/%6.png\n")
                 .arg(key)
                 .arg(difference.anyPixels)
                 .arg(difference.farPixels)
                 .arg(difference.largestDelta)
                 .arg(dir, name)
                 .toUtf8());
}

}  // namespace

QString compareWithReferenceIn(const QString& dir, const QImage& image, const QString& name) {
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  if (qEnvironmentVariableIntValue("OMBREL_UPDATE_SCREENSHOTS") == 1) {
    QDir().mkpath(dir);
    return image.save(path) ? QString() : QStringLiteral("could not write ") + path;
  }
  QImage reference(path);
  if (reference.isNull()) return QStringLiteral("no reference image ") + path;
  reference = reference.convertToFormat(QImage::Format_ARGB32);
  if (reference.size() != image.size()) return QStringLiteral("size differs from ") + path;
  const bool drift = !qEnvironmentVariable("OMBREL_SCREENSHOT_DRIFT").isEmpty();
  const Difference difference = differenceOf(image, reference, drift);
  reportDrift(dir, name, image, difference);
  if (difference.farPixels > kPixelsAllowed) {
    const QString stem = QDir::tempPath() + QLatin1Char('/') + name;
    image.save(stem + QStringLiteral("-actual.png"));
    if (!drift) differenceOf(image, reference, true).picture.save(stem + QStringLiteral("-diff.png"));
    return QStringLiteral("%1 differs in %2 pixels, by up to %3 (see %4-actual.png)")
        .arg(name)
        .arg(difference.farPixels)
        .arg(difference.largestDelta)
        .arg(stem);
  }
  return QString();
}

}  // namespace ombrel::testing
