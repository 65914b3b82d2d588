/*
 * Turns text into a grid of modules with libqrencode and works out where each one is drawn.
 */
#include "features/links/state/qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace ombrel {

std::optional<QrMatrix> encodeQr(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L),
                                                       &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrMatrix out;
  out.size = code->width;
  auto count = static_cast<size_t>(code->width) * static_cast<size_t>(code->width);
  out.dark.resize(count);
  // The lowest bit alone tells dark from light; the others describe the module's role.
  for (size_t i = 0; i < count; ++i)
    out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

double qrModulePixels(int modules, double side) {
  // Four quiet modules on both sides make the 8: 21 modules in 290 pixels get 10 each.
  return side / (modules + 8);
}

QrCell qrCell(int modules, double side, int row, int column) {
  double m = qrModulePixels(modules, side);
  return {(column + 4) * m, (row + 4) * m, m + 0.5};
}

}  // namespace ombrel
