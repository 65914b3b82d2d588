/*
 * Sums the rows to share into totals, from which the byte counts and the form's check are worked
 * out, and turns the chosen expiry into a time.
 */
#include "features/links/state/share_form.h"

#include <ctime>
#include <set>

#include "features/links/state/link_texts.h"

namespace ombrel {

ShareSummary shareSummaryOf(const std::vector<ShareRow>& rows, int64_t subAlbums) {
  ShareSummary out;
  out.subAlbums = subAlbums;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    // The first row of a file decides its sizes and whether it is hidden; later ones are ignored.
    if (!seen.insert(row.fileId).second) continue;
    if (row.hidden) {
      ++out.hidden;
      continue;
    }
    (row.kind == "video" ? out.videos : out.photos)++;
    out.previewBytes += row.thumbSBytes + row.thumbLBytes;
    out.originalBytes += row.originalBytes;
    // Tested before the size, so an original kept elsewhere is not counted as large too and
    // originalBytesToCopy does not subtract it twice.
    if (row.elsewhere) {
      ++out.elsewhereOriginals;
      out.elsewhereBytes += row.originalBytes;
    } else if (row.originalBytes >= kLargeOriginalBytes) {
      ++out.largeOriginals;
      out.largeBytes += row.originalBytes;
    }
  }
  return out;
}

int64_t originalBytesToCopy(const ShareSummary& summary, std::optional<bool> partCopy) {
  bool noPartCopy = partCopy && !*partCopy;
  return summary.originalBytes - summary.elsewhereBytes - (noPartCopy ? summary.largeBytes : 0);
}

int64_t shareBytesAdded(const ShareSummary& summary, bool originals, std::optional<bool> partCopy) {
  return summary.previewBytes + (originals ? originalBytesToCopy(summary, partCopy) : 0);
}

int64_t charCount(const std::string& text) {
  int64_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "é" with its two bytes counts
  // as 1.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool canCreate(const ShareForm& form) {
  if (!form.summary || form.summary->photos + form.summary->videos <= 0) return false;
  auto first = form.title.find_first_not_of(" \t\r\n");
  // A title of nothing but spaces, tabs or line breaks counts as empty.
  if (first == std::string::npos) return false;
  if (form.requirePassword && charCount(form.password) < kMinPasswordChars) return false;
  if (form.expiry == ShareExpiry::date && !form.dateMs) return false;
  return true;
}

std::optional<int64_t> expiryMs(ShareExpiry expiry, std::optional<int64_t> dateMs, int64_t nowMs) {
  switch (expiry) {
    case ShareExpiry::never:
      return std::nullopt;
    case ShareExpiry::days7:
      return nowMs + 604800LL * 1000;
    case ShareExpiry::days30:
      return nowMs + 2592000LL * 1000;
    case ShareExpiry::date:
      return dateMs;
  }
  return std::nullopt;
}

int64_t endOfDayMs(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  // Lets mktime find out whether summer time holds on that day; a fixed 0 could shift the result
  // by an hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace ombrel
