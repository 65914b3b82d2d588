#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>

namespace ombrel {

// The date and time where a photo was taken: with a stored offset, the UTC date-time of the instant moved
// by that offset, which reads as the wall clock there; without one, the device's local date-time of the
// instant. Invalid when the sum leaves the 64-bit range (only damaged records do).
QDateTime captureDateTime(int64_t captureMs, std::optional<int64_t> tzOffsetMin);

}  // namespace ombrel
