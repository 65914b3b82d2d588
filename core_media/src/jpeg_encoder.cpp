/*
 * Compresses pixels through TurboJPEG into a buffer the library allocates, then copies that buffer
 * into Bytes so that the caller never holds library memory.
 */
#include "core_media/src/jpeg_encoder.h"

#include <turbojpeg.h>

#include <stdexcept>
#include <string>

namespace ombrel::media {

Bytes encodeJpeg(const RasterImage& image, int quality) {
  if (!image.isValid()) throw std::invalid_argument("encodeJpeg: bad image");
  tjhandle handle = tjInitCompress();
  if (!handle) throw std::runtime_error("JPEG encoder unavailable");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int format = image.channels == 4 ? TJPF_RGBA : TJPF_RGB;
  int rc = tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, format, &out, &size,
                       TJSAMP_420, quality, 0);
  // The message belongs to the handle, so it is copied before tjDestroy; the throw waits until
  // both buffer and handle are released.
  std::string error = rc == 0 ? std::string() : std::string(tjGetErrorStr2(handle));
  Bytes result;
  if (rc == 0) result.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("JPEG encoding failed: " + error);
  return result;
}

}  // namespace ombrel::media
