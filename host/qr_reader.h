#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

// Reads QR codes from grey camera frames with zbar: only QR codes are looked for, and the first one that
// holds text wins. One reader serves one worker thread.
class QrReader {
 public:
  QrReader();
  ~QrReader();
  QrReader(const QrReader&) = delete;
  QrReader& operator=(const QrReader&) = delete;

  // `grey`: one byte per pixel, `stride` bytes per row. None when the frame holds no readable QR code.
  std::optional<std::string> read(const uint8_t* grey, size_t width, size_t height, size_t stride);

 private:
  struct Scanner;
  std::unique_ptr<Scanner> scanner_;
};

}  // namespace ombrel
