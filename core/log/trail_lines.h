#pragma once

// The lines of one read of the log trail, held as that read's text and a table of its distinct lines. A
// pull asks the table of the read before whether it held a line, hashing each line once and copying none:
// a set of strings cost a copy, an allocation and two hashes a line beside the line's parse.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

class TrailLines {
 public:
  TrailLines() = default;

  // Splits `text` at line feeds and calls `fresh` once for each distinct non-empty line that `earlier` did
  // not hold, in the order of the text. The result holds exactly the lines of `text`, so a line dropped
  // from the file is taken again when it comes back.
  static TrailLines read(std::string text, const TrailLines& earlier,
                         const std::function<void(std::string_view)>& fresh);

  bool contains(std::string_view line) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    size_t hash = 0;
    size_t at = 0;
    size_t length = 0;  // 0: free (empty lines are never held)
  };

  bool contains(std::string_view line, size_t hash) const;
  // False when an equal line is held already.
  bool insert(size_t at, size_t length, size_t hash);

  std::string text_;
  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t count_ = 0;
};

}  // namespace ombrel
