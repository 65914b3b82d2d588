#pragma once

// The search screen at /search in the live app.

#include <memory>
#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

class SearchScreenModel;
class RecentSearches;

class SearchScreensWiring {
 public:
  explicit SearchScreensWiring(ProviderContainer& container);
  ~SearchScreensWiring();

 private:
  struct Held;
  void rebuild();

  ProviderContainer& container_;
  // The recent searches outlive a library switch: they belong to this run of the program.
  std::shared_ptr<RecentSearches> recent_;
  std::unique_ptr<Held> held_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace ombrel
