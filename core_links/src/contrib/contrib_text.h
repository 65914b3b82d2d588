#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::links {

// Controls, surrogates, private use, non-characters and the invisible format characters.
bool isInvisibleCodePoint(char32_t c);

// A contributor's name as others are shown it: invisible characters dropped, runs of white space and line
// breaks made one space, trimmed, at most 60 code points.
std::string cleanContributorText(std::string_view text);

// Text without leading and trailing dots and white space.
std::string trimDotsAndSpace(std::string_view text);

// The longest start of whole code points within `maxBytes` of UTF-8, trimmed of dots and white space;
// "photo" when nothing is left.
std::string cutToUtf8Bytes(std::string_view text, size_t maxBytes);

// 1 to 16 letters or digits with at least one letter.
bool isSafeExtension(std::string_view text);

// The text after the last dot, when that dot is not the first character and the text is a safe extension.
std::optional<std::string> extensionOf(std::string_view name);

// A stranger's file name made safe to stage: no folders, no invisible characters or characters other
// systems refuse, no leading or trailing dots, at most 200 bytes, with its own or the fallback extension.
std::string safeFileName(std::string_view name, std::string_view fallbackExtension);

// The sent modification time when it is after 1989 and at most a day ahead of now; nothing otherwise.
std::optional<int64_t> plausibleModifiedMs(int64_t ms, int64_t nowMs);

// One batch added without asking: its bytes, files and time.
struct AutoAdded {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t ms = 0;
};

// How many of the waiting contributions (their sizes, in order) may be added without asking now: at most
// 200 files and 2,000,000,000 bytes in a day, counting the batches of the last 24 hours.
int autoAddAllowance(const std::vector<AutoAdded>& history, const std::vector<int64_t>& sizes, int64_t nowMs);

}  // namespace ombrel::links
