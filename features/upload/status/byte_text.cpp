/*
 * Writes a done figure against a total by picking the unit from the total first and scaling done
 * to it. A done figure below 999.5 MB keeps its own MB beside a total in GB or TB.
 */
#include "features/upload/status/byte_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ui/size_format.h"

namespace ombrel {
namespace {

std::string fixed(double value, int decimals) {
  return fixedDecimals(value, decimals);
}

std::string whole(double value) {
  return std::to_string(static_cast<int64_t>(std::llround(value)));
}

}  // namespace

std::string formatTransferred(int64_t done, int64_t total, bool about) {
  const std::string a = about ? "about " : "";
  done = std::min(done, total);
  const double d = static_cast<double>(done);
  if (total < 999'500'000) {
    std::string figure;
    if (total > 999'000)
      figure = total > 9'949'999 ? whole(d / 1e6) : fixed(d / 1e6, 1);
    else
      figure = std::to_string(done <= 0 ? 0 : (done + 999) / 1000);
    return figure + " of " + a + formatBytes(total);
  }
  const double t = static_cast<double>(total);
  const bool terabytes = total >= 999'500'000'000;
  // At 99.95 GB one decimal would round to 100.0, so whole figures start there; at 999.5 GB those
  // would round to 1000, so TB takes over.
  const bool wholeGigabytes = !terabytes && total >= 99'950'000'000;
  const double unit = terabytes ? 1e12 : 1e9;
  const std::string totalText =
      (wholeGigabytes ? whole(t / unit) : fixed(t / unit, 1)) + (terabytes ? " TB" : " GB");
  if (done <= 0) return "0 of " + a + totalText;
  if (done < 999'500'000) return whole(d / 1e6) + " MB of " + a + totalText;
  return (wholeGigabytes ? whole(d / unit) : fixed(d / unit, 1)) + " of " + a + totalText;
}

}  // namespace ombrel
