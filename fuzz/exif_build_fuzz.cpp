// Camera facts of any value, as synced metadata may hold them: one EXIF block that core_media reads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "core_media/src/byte_source.h"
#include "core_media/src/edit/edited_exif.h"
#include "core_media/src/exif_reader.h"

namespace {

// Fills an EditedExif with arbitrary facts, builds its block, wraps that in a minimal JPEG and
// reads the tags back. Each fact may also be absent, decided by one bool from the input. The value
// is an argument here, so its bytes are consumed even when the fact is then dropped.
template <class T>
std::optional<T> maybe(FuzzedDataProvider& input, T value) {
  return input.ConsumeBool() ? std::optional<T>(value) : std::nullopt;
}

// Unlike above, the text is drawn only after the bool says yes, so an absent one costs no text
// bytes. Present text may be empty and has at most 400 bytes.
std::optional<std::string> maybeText(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? std::optional<std::string>(input.ConsumeRandomLengthString(400))
                             : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  ombrel::media::EditedExif exif;
  exif.captureMs = maybe(input, input.ConsumeIntegral<int64_t>());
  exif.tzOffsetMin = maybe(input, input.ConsumeIntegral<int>());
  exif.cameraMake = maybeText(input);
  exif.cameraModel = maybeText(input);
  exif.lensModel = maybeText(input);
  // Doubles drawn this way span the whole finite range, negatives included, but are never NaN or
  // infinite.
  exif.fNumber = maybe(input, input.ConsumeFloatingPoint<double>());
  exif.exposureSeconds = maybe(input, input.ConsumeFloatingPoint<double>());
  exif.iso = maybe(input, input.ConsumeIntegral<int64_t>());
  exif.focalMm = maybe(input, input.ConsumeFloatingPoint<double>());
  exif.lat = maybe(input, input.ConsumeFloatingPoint<double>());
  exif.lon = maybe(input, input.ConsumeFloatingPoint<double>());
  const ombrel::Bytes block = ombrel::media::buildExif(exif);
  // A start marker, the block and an end marker: enough of a JPEG for the reader.
  const ombrel::Bytes jpeg = ombrel::media::withExifSegment(ombrel::Bytes{0xFF, 0xD8, 0xFF, 0xD9}, block);
  const auto tags = ombrel::media::ExifReader::readTags(ombrel::media::MemorySource(jpeg));
  auto orientation = tags.find("Image Orientation");
  // Orientation must be there as a single 1 even when every fact is absent; other tags are not
  // compared.
  if (orientation == tags.end() || orientation->second.integers != std::vector<int64_t>{1}) __builtin_trap();
  return 0;
}
