#pragma once

// What moving the home needs of shared links: the store new links are made in, and how many links the
// library has. The link service provides it; until then the library has no links.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"

namespace ombrel {

class LinkHosting {
 public:
  virtual ~LinkHosting() = default;
  // Blocking, off the UI thread: the id of the store links are made in now; none without one.
  virtual std::optional<std::string> linkStoreId() = 0;
  // Blocking, off the UI thread: the library's link records.
  virtual int64_t recordCount() = 0;
};

// None without the app's link service (linkRootOverrides gives it), so no links.
extern const Provider<std::shared_ptr<LinkHosting>> linkHostingProvider;

}  // namespace ombrel
