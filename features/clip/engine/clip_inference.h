#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ombrel {

// What the image-text worker asks of its engine: the engine itself, or a stand-in.
class ClipInference {
 public:
  virtual ~ClipInference() = default;
  virtual std::vector<float> embedText(const std::string& text) = 0;
  virtual std::vector<float> embedImage(std::span<const uint8_t> rgba, int width, int height) = 0;
  // From another thread: ends the run in progress and every later one.
  virtual void terminate() = 0;
};

}  // namespace ombrel
