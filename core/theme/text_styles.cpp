#include "core/theme/text_styles.h"

#include <array>
#include <cstddef>

namespace ombrel {

const TextStyle& textStyle(TextRole role) {
  static constexpr std::array<TextStyle, 10> styles{{
      {500, 24, 30, 0, true},    // headline small
      {500, 20, 26, 0, false},   // title large
      {600, 16, 22, 0, false},   // title medium
      {600, 14, 20, 0, false},   // title small
      {400, 16, 22, 0, false},   // body large
      {400, 14, 20, 0, false},   // body medium
      {400, 12, 16, 0, true},    // body small
      {500, 14, 20, 0, false},   // label large
      {500, 12, 16, 0, false},   // label medium
      {500, 11, 14, 0.2, true},  // label small
  }};
  return styles[static_cast<std::size_t>(role)];
}

}  // namespace ombrel
