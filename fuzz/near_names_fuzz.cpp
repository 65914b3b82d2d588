// Two file names of any bytes (split at the first NUL) through the name helpers, the pairwise test and
// the kind of the pair, over prints that always match so that the name steps run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/duplicates/match/near_match.h"

namespace {

ombrel::duplicates::NearInput nameFuzzInput(const std::string& id, std::string name, int64_t width) {
  ombrel::duplicates::NearInput input;
  input.id = id;
  input.dhash = 0x1f;  // five bits from the other's hash: names decide
  if (id == "b") input.dhash = 0;
  input.gray.assign(256, 0);
  for (size_t i = 0; i < 256; ++i)
    input.gray[i] = static_cast<uint8_t>(i);
  input.width = width;
  input.height = width * 3 / 4;
  input.captureMs = 1'700'000'000'000;
  input.captureSource = "importTime";
  input.fileName = std::move(name);
  input.kind = "image";
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  const std::string first = text.substr(0, split);
  const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);
  using namespace ombrel::duplicates;
  auto a = nameFuzzInput("a", first, 4000);
  auto b = nameFuzzInput("b", second, 640);
  (void)nearInputDistance(a, b);
  (void)pairSetOf(a, b);
  (void)pairSetOf(b, a);
  (void)copyStem(first);
  if (auto parts = nameParts(second)) (void)thumbnailBase(parts->stem, b);
  return 0;
}
