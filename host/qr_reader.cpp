/*
 * Wraps a zbar scanner that lives as long as the reader, while each frame gets an image object of
 * its own. A read checks the dimensions, removes row padding if there is any, scans, and copies
 * out the text before the image is destroyed.
 */
#include "host/qr_reader.h"

#include <zbar.h>

#include <vector>

namespace ombrel {

struct QrReader::Scanner {
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  ~Scanner() { zbar::zbar_image_scanner_destroy(scanner); }
};

QrReader::QrReader() : scanner_(std::make_unique<Scanner>()) {
  // ZBAR_NONE addresses every symbol type, so this must come first; after the next line it would
  // switch QR codes off again.
  zbar::zbar_image_scanner_set_config(scanner_->scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner_->scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
}

QrReader::~QrReader() = default;

std::optional<std::string> QrReader::read(const uint8_t* grey, size_t width, size_t height, size_t stride) {
  if (!grey || width == 0 || height == 0 || stride < width) return std::nullopt;
  // zbar wants rows without padding.
  std::vector<uint8_t> packed;
  const uint8_t* pixels = grey;
  if (stride != width) {
    packed.resize(width * height);
    for (size_t row = 0; row < height; ++row)
      std::copy(grey + row * stride, grey + row * stride + width,
                packed.begin() + static_cast<ptrdiff_t>(row * width));
    pixels = packed.data();
  }
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The null cleanup handler leaves the pixels with the caller, so the frame or the packed copy
  // must outlive the image.
  zbar::zbar_image_set_data(image, pixels, width * height, nullptr);
  std::optional<std::string> text;
  if (zbar::zbar_scan_image(scanner_->scanner, image) > 0) {
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
      if (zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE) continue;
      const char* data = zbar::zbar_symbol_get_data(symbol);
      unsigned length = zbar::zbar_symbol_get_data_length(symbol);
      if (!data || length == 0) continue;
      // The symbol's data belongs to the image; the explicit length also keeps text that contains
      // zero bytes whole.
      text = std::string(data, length);
      break;
    }
  }
  zbar::zbar_image_destroy(image);
  return text;
}

}  // namespace ombrel
