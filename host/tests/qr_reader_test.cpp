/*
 * Draws QR codes into grey frames in memory with libqrencode and checks that QrReader returns
 * their text, or no value where there is no code.
 */
#include "host/qr_reader.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <vector>

namespace ombrel::qr_reader_test {

// A grey frame of `width` × `height` (white) with the QR code of `text` drawn at (x, y), 6 pixels a module.
struct Frame {
  size_t width;
  size_t height;
  // Bytes from one row to the next: the width plus the padding.
  size_t stride;
  std::vector<uint8_t> pixels;

  Frame(size_t w, size_t h, size_t pad = 0)
      : width(w), height(h), stride(w + pad), pixels((w + pad) * h, 255) {}

  // The code must fit in the frame from (x, y) on, as nothing is clipped.
  void draw(const std::string& text, size_t x, size_t y) {
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    // The lowest bit of a module's byte says it is dark. At (80, 60), row 1 and column 2 blacken x
    // 92 to 97 and y 66 to 71.
    for (int row = 0; row < code->width; ++row)
      for (int column = 0; column < code->width; ++column)
        if (code->data[row * code->width + column] & 1)
          for (size_t dy = 0; dy < 6; ++dy)
            for (size_t dx = 0; dx < 6; ++dx)
              pixels[(y + row * 6 + dy) * stride + x + column * 6 + dx] = 0;
    QRcode_free(code);
  }
};

TEST(QrReader, ReadsACameraCodeFromAGreyFrame) {
  QrReader reader;
  Frame frame(640, 480);
  frame.draw("OIS1,CP1Y1G1-+*%$ZYX,-+*%$ZYX", 80, 60);
  EXPECT_EQ(reader.read(frame.pixels.data(), frame.width, frame.height, frame.stride),
            "OIS1,CP1Y1G1-+*%$ZYX,-+*%$ZYX");

  // Rows are 704 bytes apart but 640 wide, so a reader that ignored the stride would see them
  // skewed.
  Frame padded(640, 480, 64);
  padded.draw("WIFI:S:GR_1;;", 200, 100);
  EXPECT_EQ(reader.read(padded.pixels.data(), padded.width, padded.height, padded.stride), "WIFI:S:GR_1;;")
      << "rows with padding";

  Frame blank(320, 240);
  EXPECT_EQ(reader.read(blank.pixels.data(), blank.width, blank.height, blank.stride), std::nullopt);
  EXPECT_EQ(reader.read(nullptr, 0, 0, 0), std::nullopt);
}

}  // namespace ombrel::qr_reader_test
