/*
 * Turns small pieces of answer text into checked values: parsers report text they cannot accept as
 * an empty optional instead of throwing.
 */
#include "core_storage/src/common/answer_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

std::string_view trimSpace(std::string_view text) {
  // std::isspace is undefined for negative values, so bytes above 127 must go through unsigned
  // char first.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::optional<int64_t> decimalDigits(std::string_view text) {
  // Eighteen nines stay below the int64_t maximum, so the loop cannot overflow; "007" gives 7,
  // while "-1" and "" give nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<Json> jsonAnswer(ByteView body) {
  return parseJson(ombrel::toString(body));
}

const std::string* formField(const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::string& name) {
  for (const auto& [n, v] : fields) {
    // The pointer leads into the caller's vector and dies with it.
    if (n == name) return &v;
  }
  return nullptr;
}

void raiseStoreError(const std::unique_ptr<StoreException>& error) {
  error->raise();
  std::abort();  // raise() never returns
}

}  // namespace ombrel::storage
