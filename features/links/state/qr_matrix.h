#pragma once
// The QR code of a link's address: byte mode, error correction L, the smallest version that holds it and
// the encoder's lowest-penalty mask.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

struct QrMatrix {
  int size = 0;            // modules per side
  std::vector<bool> dark;  // row by row
  bool at(int row, int column) const { return dark[static_cast<size_t>(row * size + column)]; }
};

// None when the text does not fit a QR code or the encoder fails.
std::optional<QrMatrix> encodeQr(const std::string& text);

// Where the painter puts module (row, column) in a square of `side` pixels: a quiet zone of four modules on
// every side, and squares half a pixel larger than a module so that no hairline shows between them.
struct QrCell {
  double x = 0;
  double y = 0;
  double side = 0;
};
double qrModulePixels(int modules, double side);
QrCell qrCell(int modules, double side, int row, int column);

}  // namespace ombrel
