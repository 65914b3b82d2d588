/*
 * Copies a picture row by row into a packed grey buffer, lets zbar look for QR codes alone, and
 * returns the text of the first code found or an empty string.
 */
#pragma once
// Reads a QR code back out of a picture, as a phone's camera would.

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include <zbar.h>

namespace ombrel::link_rig {

// What a QR reader makes of the picture; empty when it finds no code.
inline std::string readQr(const QImage& picture) {
  QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(grey.width() * grey.height()));
  // QImage pads its lines to a multiple of four bytes, while zbar expects rows without gaps. A
  // picture 30 pixels wide has lines of 32 bytes, so each row is cut to its width here; copying
  // the lines whole would shear the code.
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* line = grey.constScanLine(y);
    pixels.insert(pixels.end(), line, line + grey.width());
  }
  std::unique_ptr<zbar::zbar_image_scanner_t, decltype(&zbar::zbar_image_scanner_destroy)> scanner(
      zbar::zbar_image_scanner_create(), &zbar::zbar_image_scanner_destroy);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  // Must follow the line that turns every symbology off, or QR would be off too.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar::zbar_image_t, decltype(&zbar::zbar_image_destroy)> image(zbar::zbar_image_create(),
                                                                                 &zbar::zbar_image_destroy);
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(grey.width()),
                            static_cast<unsigned>(grey.height()));
  // The null handler leaves the buffer with its owner. zbar reads it in place, so pixels has to
  // outlive image, which the order of declaration ensures.
  zbar::zbar_image_set_data(image.get(), pixels.data(), pixels.size(), nullptr);
  if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) return {};
  const auto* symbol = zbar::zbar_image_first_symbol(image.get());
  return symbol ? zbar::zbar_symbol_get_data(symbol) : std::string();
}

}  // namespace ombrel::link_rig
