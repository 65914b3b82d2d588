#include "features/viewer/screen/edited_picture.h"

#include <QSysInfo>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>

#include "core_media/src/stored_photo_edits.h"
#include "features/library/screens/thumb_loader.h"

namespace ombrel::viewer {

QImage brightened(QImage image, double brightness) {
  if (image.isNull() || brightness == 0 || !std::isfinite(brightness)) return image;
  std::array<uchar, 256> map{};
  for (int i = 0; i < 256; ++i) {
    const double value = (i / 255.0 * (1 + 0.35 * brightness) + 0.08 * brightness) * 255;
    map[static_cast<size_t>(i)] = static_cast<uchar>(std::clamp(std::lround(value), 0L, 255L));
  }
  // Photos are opaque: the channels are mapped as they are stored, alpha left alone.
  int step = 4;
  switch (image.format()) {
    case QImage::Format_RGB888:
      step = 3;
      break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
      break;
    default:
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // Alpha is the fourth byte in memory of every 32-bit format above on a little-endian machine, and the
  // first of ARGB32's on a big-endian one.
  const int alphaAt = step == 3 ? -1
                                : (QSysInfo::ByteOrder == QSysInfo::LittleEndian ||
                                           image.format() == QImage::Format_RGBX8888 ||
                                           image.format() == QImage::Format_RGBA8888 ||
                                           image.format() == QImage::Format_RGBA8888_Premultiplied
                                       ? 3
                                       : 0);
  const int rowBytes = image.width() * step;
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < rowBytes; ++x)
      if (x % step != alphaAt) row[x] = map[row[x]];
  }
  return image;
}

bool toneChangesPicture(const std::optional<media::PhotoEdit>& edit) {
  return edit && media::readingOf(*edit).toneSet && ThumbLoader::toner();
}

QImage toned(QImage image, const std::optional<media::PhotoEdit>& edit) {
  if (image.isNull() || !toneChangesPicture(edit)) return image;
  const ThumbLoader::Toner toner = ThumbLoader::toner();
  if (!toner) return image;
  try {
    QImage result = toner(image, *edit);
    return result.isNull() ? image : result;
  } catch (...) {
    return image;
  }
}

QImage framedPicture(QImage decoded, const PictureLook& look, Colours colours) {
  if (decoded.isNull()) return decoded;
  QImage image = std::move(decoded);
  if (look.edit) {
    const media::EditReading reading = media::readingOf(*look.edit);
    if (colours == Colours::toned) image = toned(std::move(image), look.edit);
    if (colours != Colours::plain) image = brightened(std::move(image), reading.brightness);
    if (!reading.crop.isFullFrame() || reading.angle != 0) {
      const media::PixelSize stored{double(image.width()), double(image.height())};
      image = ThumbLoader::drawEdit(image, stored, reading);
    }
  }
  const int turns = ((look.quarterTurns % 4) + 4) % 4;
  if (turns != 0) image = image.transformed(QTransform().rotate(90.0 * turns));
  return image;
}

}  // namespace ombrel::viewer
