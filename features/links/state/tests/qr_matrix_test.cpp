/*
 * Draws an encoded address as grey pixels and lets ZBar read it back, so the encoder and the cell
 * geometry are checked together by a separate reader. The pixels come from the same qrCell
 * positions the other tests measure. Those tests need no picture: they check the chosen code size
 * and the white border by numbers.
 */
#include "features/links/state/qr_matrix.h"

#include <gtest/gtest.h>
#include <zbar.h>

#include <cmath>
#include <memory>

namespace ombrel::qr_matrix_test {

// Paints the code as the screen does, white with black modules, into 8-bit grey.
std::vector<uint8_t> paint(const QrMatrix& qr, int side) {
  // Starts all white, so the border and the light modules need no painting.
  std::vector<uint8_t> pixels(static_cast<size_t>(side * side), 255);
  for (int r = 0; r < qr.size; ++r)
    for (int c = 0; c < qr.size; ++c) {
      if (!qr.at(r, c)) continue;
      auto cell = qrCell(qr.size, side, r, c);
      int x0 = static_cast<int>(std::lround(cell.x)), y0 = static_cast<int>(std::lround(cell.y));
      // A cell's side is half a pixel more than a module, so dark neighbours overlap. For 21
      // modules in 240 pixels a module is 240 / 29, about 8.28: the first cell runs from 33.1 to
      // 41.9 and fills pixels 33 to 41.
      int x1 = static_cast<int>(std::lround(cell.x + cell.side)),
          y1 = static_cast<int>(std::lround(cell.y + cell.side));
      for (int y = y0; y < std::min(y1, side); ++y)
        for (int x = x0; x < std::min(x1, side); ++x)
          pixels[static_cast<size_t>(y * side + x)] = 0;
    }
  return pixels;
}

// What a QR reader makes of the picture; empty when it finds no code.
std::string readBack(const std::vector<uint8_t>& pixels, int side) {
  std::unique_ptr<zbar::zbar_image_scanner_t, decltype(&zbar::zbar_image_scanner_destroy)> scanner(
      zbar::zbar_image_scanner_create(), &zbar::zbar_image_scanner_destroy);
  // Switches every symbology off first and then QR on; the other order would turn QR off again.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar::zbar_image_t, decltype(&zbar::zbar_image_destroy)> image(zbar::zbar_image_create(),
                                                                                 &zbar::zbar_image_destroy);
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(side), static_cast<unsigned>(side));
  // With no cleanup handler ZBar just borrows the pixels, so the vector must outlive the image.
  zbar::zbar_image_set_data(image.get(), pixels.data(), pixels.size(), nullptr);
  if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) return {};
  const auto* symbol = zbar::zbar_image_first_symbol(image.get());
  // The text belongs to the image, so it is copied into a string before the image is destroyed.
  return symbol ? zbar::zbar_symbol_get_data(symbol) : std::string();
}

TEST(QrMatrix, AddressesReadBackAtTheScreensSize) {
  const std::string shortAddress =
      "https://s3.example.test/b/links/viewer-16.html#0123456789abcdef0123456789abcdef."
      "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq8";
  // The longer text needs more modules in the same 240 pixels, so it tests smaller cells.
  std::string longAddress = shortAddress + ".p." + std::string(300, 'x');
  for (const auto& address : {shortAddress, longAddress}) {
    auto qr = encodeQr(address);
    ASSERT_TRUE(qr);
    EXPECT_EQ(readBack(paint(*qr, 240), 240), address);
  }
}

TEST(QrMatrix, SmallestVersionThatHoldsTheText) {
  // Version 1 at level L holds 17 bytes, version 2 holds 32; each version adds 4 modules.
  EXPECT_EQ(encodeQr(std::string(17, 'a'))->size, 21);
  EXPECT_EQ(encodeQr(std::string(18, 'a'))->size, 25);
  EXPECT_EQ(encodeQr(std::string(33, 'a'))->size, 29);
  // Even version 40 at level L stops at 2953 bytes, so the result is empty, not a shortened code.
  EXPECT_EQ(encodeQr(std::string(4000, 'a')), std::nullopt);
}

TEST(QrMatrix, QuietZoneStaysFourModulesAtEverySize) {
  // Versions 1, 10 and 40, by 17 + 4 * version.
  for (int modules : {21, 57, 177}) {
    double m = qrModulePixels(modules, 240);
    auto first = qrCell(modules, 240, 0, 0);
    auto last = qrCell(modules, 240, modules - 1, modules - 1);
    EXPECT_DOUBLE_EQ(first.x, 4 * m);
    EXPECT_DOUBLE_EQ(first.y, 4 * m);
    // Measured with the module size m, since last.side includes the half-pixel overlap.
    EXPECT_NEAR(240 - (last.x + m), 4 * m, 1e-9);
    EXPECT_DOUBLE_EQ(last.side, m + 0.5);
  }
}

}  // namespace ombrel::qr_matrix_test
