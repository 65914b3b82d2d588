#pragma once

// The one rule both album searches (the albums screen and the picker) match by: the query trimmed,
// lower-cased and with Latin marks dropped, found inside the title folded the same way or, failing that,
// inside the album's parent path.

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// Lower case with the Latin marks dropped: "Émile" and "E\u0301mile" both read "emile".
std::u16string albumMatchFold(std::string_view text);

class AlbumQuery {
 public:
  explicit AlbumQuery(std::string_view typed);
  // Nothing but blanks typed: every album matches.
  bool matchesAll() const { return folded_.empty(); }
  bool matches(const std::string& title, const std::optional<std::string>& path) const;
  // For lists that fold each title once.
  bool matchesFolded(const std::u16string& title, const std::u16string* path) const;

 private:
  std::u16string folded_;
};

}  // namespace ombrel
