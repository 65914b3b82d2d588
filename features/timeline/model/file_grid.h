#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What a screen that shows a list of its own in the shared photo grid asks of that grid: the grid's page
// controller implements it, so such a screen needs no link to the grid's screens.
class FileGrid {
 public:
  // The text of the pill laid over a cell's thumbnail, by file id; empty for none.
  using PillFor = std::function<std::string(const std::string& fileId)>;

  virtual ~FileGrid() = default;
  // Another list under the same page: the grid starts again at its top, nothing selected. A files list
  // that goes on from the first page shown (its ids marked `isFirstPage`) is that page's whole list: the
  // grid goes on from it, its place and selection kept.
  virtual void showScope(TimelineScope scope) = 0;
  // The cells ask it again for their pills.
  virtual void setPillFor(PillFor pillFor) = 0;
  // Called before a cell opens in the viewer.
  virtual void setOnOpen(std::function<void()> onOpen) = 0;
  // Called with the shown list's number of files, every frame of a stacked burst counted, each time the
  // grid takes a whole list (not a first page).
  virtual void followCount(std::function<void(int64_t)> listener) = 0;
};

}  // namespace ombrel
