/*
 * Builds rasters of known colours, encodes them as the formats the media tests need, and reads
 * JPEG results back for checking. The encoders expect tightly packed rows of 3 or 4 bytes a pixel,
 * as the raster makers produce them. JPEG, PNG and WebP come straight from an encoder call, BMP
 * and GIF are written byte by byte, and TIFF, HEIC and AVIF pass through a file that is read back
 * while its temporary directory object is still alive. Encoder failures that are detected here
 * surface as exceptions, while an undecodable JPEG is recorded as a test failure and yields an
 * empty raster.
 */
#include "core_media/tests/test_images.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core_media/src/jpeg_encoder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media::testimages {

RasterImage solid(int width, int height, int channels, std::array<uint8_t, 4> rgba) {
  RasterImage image = RasterImage::blank(width, height, channels);
  for (size_t i = 0; i < image.pixels.size(); i += static_cast<size_t>(channels))
    std::memcpy(&image.pixels[i], rgba.data(), static_cast<size_t>(channels));
  return image;
}

RasterImage halves(int width, int height, std::array<uint8_t, 3> left, std::array<uint8_t, 3> right) {
  RasterImage image = RasterImage::blank(width, height, 3);
  // The split is at width / 2 rounded down: an image 5 wide gets 2 left columns and 3 right ones.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&image.pixels[(static_cast<size_t>(y) * width + x) * 3],
                  (x < width / 2 ? left : right).data(), 3);
  return image;
}

Bytes jpegOf(const RasterImage& image, int quality) {
  return encodeJpeg(image, quality);
}

Bytes pngOf(const RasterImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size; a row stride of 0 tells it that rows are
  // packed without gaps.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
    throw std::runtime_error("png size");
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    throw std::runtime_error("png write");
  // The second call sets size to the number of bytes written, so nothing after the PNG's end stays
  // in the result.
  out.resize(size);
  return out;
}

Bytes webpOf(const RasterImage& image) {
  uint8_t* out = nullptr;
  size_t size =
      image.channels == 4
          ? WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height, image.width * 4, &out)
          : WebPEncodeLosslessRGB(image.pixels.data(), image.width, image.height, image.width * 3, &out);
  // The library allocated the buffer, so the bytes are copied out before it is freed. On failure
  // it returns 0 with a null pointer, the copy is empty, and the check after the free throws.
  Bytes bytes(out, out + size);
  WebPFree(out);
  if (bytes.empty()) throw std::runtime_error("webp");
  return bytes;
}

Bytes bmpOf(const RasterImage& image) {
  const int bpp = image.channels * 8;
  // BMP rows fill whole 4-byte units: 3 RGB pixels take 9 bytes, and (9 + 3) & ~3 gives 12.
  const size_t row = (static_cast<size_t>(image.width) * image.channels + 3) & ~size_t{3};
  const size_t pixelBytes = row * static_cast<size_t>(image.height);
  Bytes out;
  // Values go out low byte first; put32 relies on this by sending its low half before its high
  // half.
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  out.insert(out.end(), {'B', 'M'});
  // Two headers of 14 and 40 bytes come before the pixels, so 54 is both the part added to the
  // file size and the offset of the pixel data.
  put32(static_cast<uint32_t>(54 + pixelBytes));
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<uint32_t>(image.width));
  put32(static_cast<uint32_t>(image.height));  // positive: rows bottom to top
  put16(1);
  put16(static_cast<uint32_t>(bpp));
  put32(0);  // uncompressed
  put32(static_cast<uint32_t>(pixelBytes));
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  // Starting at the last row matches the positive height. BMP stores blue first, hence p[2], p[1],
  // p[0], with alpha last.
  for (int y = image.height - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
      out.insert(out.end(), {p[2], p[1], p[0]});
      if (image.channels == 4) out.push_back(p[3]);
    }
    // Zeros fill the row up to its padded length; for one RGB pixel that is 3 bytes and 1 zero.
    out.resize(start + row, 0);
  }
  return out;
}

Bytes tiffOf(const RasterImage& image) {
  ::ombrel::testing::TempDir dir;
  auto path = dir / "image.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("tiff open");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, image.channels);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  if (image.channels == 4) {
    // Unassociated alpha means the colours are not multiplied by it, which is how the rasters here
    // hold them.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const size_t row = static_cast<size_t>(image.width) * image.channels;
  for (int y = 0; y < image.height; ++y)
    TIFFWriteScanline(tiff, const_cast<uint8_t*>(image.pixels.data() + y * row), static_cast<uint32_t>(y), 0);
  // Closing writes out the last strip and the directory, so the file must not be read before this.
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Made by libheif's own command-line encoder, in a process of its own.
Bytes heifEncoded(const RasterImage& image, const char* options, const char* name) {
  ::ombrel::testing::TempDir dir;
  // The encoder reads its picture from a file; PNG is lossless and keeps alpha, so nothing is lost
  // before the real encoding.
  writeFile(dir / "in.png", pngOf(image));
  std::string command = std::string("heif-enc ") + options + " -o \"" + (dir / name).string() + "\" \"" +
                        (dir / "in.png").string() + "\" >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("heif-enc failed (Debian package libheif-examples)");
  std::ifstream in(dir / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Bytes heicOf(const RasterImage& image) {
  // x265's rate-distortion quantisation only trims bits: without it a noisy camera-sized picture encodes in
  // a third of the processor time, with the same coding tools in its stream.
  return heifEncoded(image, "-q 90 -p x265:rdoq-level=0", "out.heic");
}
// The -A switch selects AV1 instead of HEVC; the rest of the path is the same as for HEIC.
Bytes avifOf(const RasterImage& image) {
  return heifEncoded(image, "-A -q 90", "out.avif");
}

Bytes gifOf(int screenWidth, int screenHeight, int frameWidth, int frameHeight) {
  Bytes out;
  // GIF sizes are 16-bit, low byte first, so widths and heights above 65535 do not fit.
  auto put16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  const char* header = "GIF89a";
  out.insert(out.end(), header, header + 6);
  put16(screenWidth);
  put16(screenHeight);
  out.insert(out.end(), {0x80, 0, 0});                    // global palette of 2 colours
  out.insert(out.end(), {255, 255, 255, 255, 0, 0});      // 0 white (transparent), 1 red
  out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, 0, 0});  // colour 0 is transparent
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(frameWidth);
  put16(frameHeight);
  out.push_back(0);
  // LZW with 2-bit codes: clear, then a literal 1 per pixel, clearing before the code size would grow.
  out.push_back(2);
  Bytes data;
  uint32_t bits = 0;
  int count = 0;
  // Packs 3-bit codes from the lowest bit up. Codes 4, 1, 1 make 4 + 8 + 64 = 76 after 9 bits:
  // byte 76 is stored and 1 bit waits for the next code.
  auto code = [&](uint32_t value) {
    bits |= value << count;
    count += 3;
    while (count >= 8) {
      data.push_back(static_cast<uint8_t>(bits & 0xff));
      bits >>= 8;
      count -= 8;
    }
  };
  const long pixels = static_cast<long>(frameWidth) * frameHeight;
  for (long i = 0; i < pixels; ++i) {
    // After a clear the first code adds no table entry and the second adds entry 6, so with two
    // pixels per clear the table never fills the 3-bit range.
    if (i % 2 == 0) code(4);  // clear keeps codes at 3 bits
    code(1);
  }
  code(5);
  // Up to 7 bits may still wait here; without this the end code could be cut off.
  if (count > 0) data.push_back(static_cast<uint8_t>(bits & 0xff));
  // Image data travels in blocks of at most 255 bytes, each led by its length: 600 bytes become
  // 255, 255 and 90. The zero byte after the loop ends the chain.
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

Bytes withExifOrientation(const Bytes& jpeg, int orientation) {
  // APP1 "Exif\0\0", little-endian TIFF header, one IFD with one entry: Orientation (0x0112) SHORT 1.
  Bytes tiff = {
      'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(orientation),
      0,   0,   0,  0, 0, 0, 0};
  Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The length field counts itself but not the two marker bytes: 10 + 26 bytes make a segment of
  // 36, so 34 is stored, high byte first.
  size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length & 0xff);
  // The first two bytes are the JPEG start marker, so the input must hold at least those.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

RasterImage decodeJpeg(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  RasterImage image;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) ==
      0) {
    image = RasterImage::blank(width, height, 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), image.pixels.data(), width, 0, height, TJPF_RGB, 0) !=
        0)
      image = RasterImage{};
  }
  tjDestroy(handle);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
  // the caller goes on with an empty raster.
  EXPECT_TRUE(image.isValid()) << "not a decodable JPEG";
  return image;
}

bool hasExif(const Bytes& jpeg) {
  const char tag[] = {'E', 'x', 'i', 'f', 0, 0};
  // Looks at every byte offset instead of walking the segments. Marker, length and tag take 2 + 2
  // + 6 bytes, and adding 10 to i rather than subtracting it from the size keeps short input from
  // wrapping around.
  for (size_t i = 0; i + 10 <= jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xE1 && std::memcmp(&jpeg[i + 4], tag, 6) == 0) return true;
  return false;
}

std::array<uint8_t, 3> pixelAt(const RasterImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
  return {p[0], p[1], p[2]};
}

}  // namespace ombrel::media::testimages
