#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/positions/grid_positions.h"

#include "core/container/provider_container.h"

namespace ombrel {

// What the prefetch asks of the thumbnail cache; the library wiring gives the real one, the default has
// nothing cached and loads nothing.
class SmallThumbWarmer {
 public:
  virtual ~SmallThumbWarmer() = default;
  // True when memory holds the file's small thumbnail; it then counts as the newest use.
  virtual bool touch(const std::string& id) = 0;
  // Loads the small thumbnail and keeps it while the handle lives.
  virtual std::shared_ptr<void> keep(const std::string& id) = 0;
};
extern const Provider<std::shared_ptr<SmallThumbWarmer>> smallThumbWarmerProvider;

// A provider kept alive along with a prefetch (an album's record, its summary, the album tree).
using KeepAlive = std::function<Subscription(ProviderContainer&)>;
template <class P>
KeepAlive keepAliveOf(P provider) {
  return [provider](ProviderContainer& container) { return container.listen(provider, [](const auto&) {}); };
}

// The window a grid will open in, in logical pixels.
struct WindowSize {
  double width = 0;
  double height = 0;
};

// Starts loading, while a tile is still pressed, what its grid shows first: the scope's snapshot, its
// remembered place and the small thumbnails of the first screen (at most 160). Everything stays loaded
// until the returned stop is called; later calls of stop do nothing.
std::function<void()> prefetchGrid(ProviderContainer& container, const TimelineScope& scope,
                                   WindowSize window, std::vector<KeepAlive> also = {});

// The cells a prefetch warms, [first, end): one row above the remembered cell, one screen and a row, and
// never more than 160.
std::pair<int, int> prefetchRange(int cellCount, int rememberedCell, int columns, double windowWidth,
                                  double windowHeight);

}  // namespace ombrel
