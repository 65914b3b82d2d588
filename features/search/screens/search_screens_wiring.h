#pragma once

// The search screen at /search in the live app.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

class SearchScreenModel;
class RecentSearches;

class SearchScreensWiring {
 public:
  // Makes the strip of named people over the results (a QObject with a "text" property); none without
  // people.
  using PeopleStripMaker = std::function<std::unique_ptr<QObject>()>;
  explicit SearchScreensWiring(ProviderContainer& container, PeopleStripMaker peopleStrip = {});
  ~SearchScreensWiring();

 private:
  struct Held;
  void rebuild();

  ProviderContainer& container_;
  PeopleStripMaker peopleStrip_;
  // The container's recent searches: they outlive a library switch and belong to this run of the program.
  std::shared_ptr<RecentSearches> recent_;
  std::unique_ptr<Held> held_;
  // To the index and to the keys, for the wiring's life; each rebuild renews the others.
  std::vector<Subscription> library_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace ombrel
