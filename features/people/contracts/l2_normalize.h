#pragma once

#include <span>
#include <vector>

namespace ombrel {

// The vector divided by its Euclidean norm (the sum of squares taken in double), as a new vector; all
// zeros when the norm is 0. The input may be a view over a model's output memory and is not changed.
std::vector<float> l2Normalize(std::span<const float> vector);

}  // namespace ombrel
