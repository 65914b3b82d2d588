/*
 * Lower-cases text with ICU. The UTF-8 overload handles pure ASCII itself and otherwise goes
 * through UTF-16 and the other overload.
 */
#include "features/search/words/lower_case.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "core_base/src/utf16.h"

namespace ombrel {

std::u16string lowerCased(const std::u16string& text) {
  if (text.empty()) return text;
  // Lower-casing can lengthen text (İ becomes two units), so a little slack usually spares the
  // second call.
  std::u16string out(text.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                   reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU still returns the full length needed. The status must be reset, because ICU
    // functions do nothing when handed a failure code.
    out.assign(size_t(length), u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                          reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), "", &status);
  }
  if (U_FAILURE(status)) return text;
  out.resize(size_t(length));
  return out;
}

std::string lowerCased(const std::string& text) {
  // Plain ASCII lower-cases byte by byte, as ICU would.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lowered = text;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
  }
  const std::u16string units = toUtf16(text);
  // A conversion that yields nothing gives the caller its own bytes back, not an empty string.
  if (units.empty()) return text;
  return fromUtf16(lowerCased(units));
}

}  // namespace ombrel
