#pragma once

#include <QBuffer>
#include <QImage>
#include <random>

#include "core_base/src/bytes.h"

namespace ombrel::bench {

// A photo-like JPEG: smooth shading with grain, so it carries detail as a camera's would.
inline Bytes grainJpeg(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(static_cast<unsigned>(seed));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = static_cast<int>(random() % 24);
      line[x] = qRgb((x / 7 + seed * 13 + grain) % 256, (y / 5 + grain) % 256, ((x + y) / 11 + grain) % 256);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace ombrel::bench
