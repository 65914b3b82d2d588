/*
 * Gives the model tests their fixture paths and contents, plain one-colour pictures and a dot
 * product.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ombrel::clip_testing {

inline std::string fixturePath(const std::string& name) {
  // The folder is a macro that the build has to define.
  return std::string(OMBREL_MODEL_FIXTURES_DIR) + "/" + name;
}

inline std::string fixtureText(const std::string& name) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(fixturePath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A width x height picture of one colour.
inline std::vector<uint8_t> solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(width) * height * 4);
  // Four bytes a pixel, the last being full opacity.
  for (int i = 0; i < width * height; ++i)
    rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

inline float dot(const std::vector<float>& a, const std::vector<float>& b) {
  // Summed in double to keep rounding small. With unequal lengths the extra values are ignored, so
  // check the lengths separately.
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    sum += static_cast<double>(a[i]) * b[i];
  return static_cast<float>(sum);
}

}  // namespace ombrel::clip_testing
