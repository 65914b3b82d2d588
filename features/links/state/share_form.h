#pragma once
// What a new link would share and the rules of the share-link form, apart from any window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// One file a link would share, as the link library reads it.
struct ShareRow {
  std::string fileId;
  std::string kind;  // "image", "video", "raw" or another kind
  int64_t thumbSBytes = 0;
  int64_t thumbLBytes = 0;
  int64_t originalBytes = 0;
  bool elsewhere = false;  // the original is kept only in stores links cannot reach
  bool hidden = false;
};

struct ShareSummary {
  int64_t photos = 0;
  int64_t videos = 0;
  int64_t hidden = 0;
  int64_t previewBytes = 0;
  int64_t originalBytes = 0;
  int64_t subAlbums = 0;
  int64_t largeOriginals = 0;
  int64_t largeBytes = 0;
  int64_t elsewhereOriginals = 0;
  int64_t elsewhereBytes = 0;
  bool operator==(const ShareSummary&) const = default;
};

// Each file counts once, whichever sections list it; a hidden file adds only to the hidden count.
ShareSummary shareSummaryOf(const std::vector<ShareRow>& rows, int64_t subAlbums);

// The bytes a link adds to the bucket; without part copy the large originals stay out.
int64_t shareBytesAdded(const ShareSummary& summary, bool originals, std::optional<bool> partCopy);
// The originals' bytes a switch to originals copies (or a switch back deletes).
int64_t originalBytesToCopy(const ShareSummary& summary, std::optional<bool> partCopy);

enum class ShareExpiry { never, days7, days30, date };

struct ShareForm {
  std::optional<ShareSummary> summary;
  std::string title;
  bool requirePassword = false;
  std::string password;
  ShareExpiry expiry = ShareExpiry::never;
  std::optional<int64_t> dateMs;  // the picked day at 23:59 local time
};

bool canCreate(const ShareForm& form);
// The expiry of a link created at `nowMs`.
std::optional<int64_t> expiryMs(ShareExpiry expiry, std::optional<int64_t> dateMs, int64_t nowMs);
// 23:59 local time of the day (year, month 1-12, day).
int64_t endOfDayMs(int year, int month, int day);

// Passwords are taken as typed; length counts characters, not bytes.
inline constexpr int kMinPasswordChars = 8;
int64_t charCount(const std::string& text);

}  // namespace ombrel
