/*
 * Scales a vector to length 1: {3, 4} has the norm 5 and becomes {0.6, 0.8}.
 */
#include "features/people/contracts/l2_normalize.h"

#include <cmath>

namespace ombrel {

std::vector<float> l2Normalize(std::span<const float> vector) {
  double squares = 0;
  for (float value : vector)
    squares += static_cast<double>(value) * value;
  double norm = std::sqrt(squares);
  std::vector<float> result(vector.size(), 0.0f);
  // Dividing by 0 would fill the result with NaN.
  if (norm == 0) return result;
  for (size_t i = 0; i < vector.size(); ++i)
    result[i] = static_cast<float>(vector[i] / norm);
  return result;
}

}  // namespace ombrel
