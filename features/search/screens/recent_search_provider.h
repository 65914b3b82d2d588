#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

// The recent-search list of this run of the program, newest first: the search screen adds to it, the
// landing shows it. It starts empty at every start and is never stored.
class RecentSearches : public Notifier<std::vector<std::string>> {
 public:
  RecentSearches() { setState({}); }
  // The list lives as long as the container: a rebuild keeps it.
  std::vector<std::string> build(Ref&) override { return hasState() ? state() : std::vector<std::string>(); }
  const std::vector<std::string>& list() const { return state(); }
  void add(const std::string& text);
  void remove(const std::string& text);
  void clear();
  // The search screen's model hears of every change, also outside a container.
  void onChange(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void publish(std::vector<std::string> next);
  std::function<void()> listener_;
};

// Kept for the whole run, whoever watches it.
extern const NotifierProvider<RecentSearches> recentSearchesProvider;

}  // namespace ombrel
