/*
 * Holds the navigation as a root stack, in which one entry may stand for the shell, and a page
 * stack for each shell branch, one of them current. go and push ask the session for redirects,
 * parse the location, match it against the table and build pages, with a not-found page where a
 * step fails. go replaces what is shown, push adds to it and pop takes the top off. Listeners
 * learn of a new state through the changed signal, and a change of the inputs runs the redirect
 * check again.
 */
#include "core/router/router.h"

#include <algorithm>
#include <utility>

#include "core/router/location.h"
#include "core/router/redirect.h"

namespace ombrel {
namespace {

std::string pathOf(const std::string& location) {
  return location.substr(0, location.find('?'));
}

}  // namespace

Router::Router(RouteTable table, RouterInputs& inputs, const Clock& clock, QObject* parent)
    : QObject(parent),
      table_(std::move(table)),
      inputs_(inputs),
      clock_(clock),
      branches_(table_.branches.size()) {
  // go needs table_ and branches_ filled, as they are by now. Its changed signal comes before a
  // caller can connect, so the first pages have to be read directly.
  connect(&inputs_, &RouterInputs::changed, this, &Router::refresh);
  go("/");
}

// Follows redirects until the session lets the location stay, and gives nothing when
// kRedirectLimit of them have not settled it. The rules see the path alone, but a location that
// stays keeps its query.
std::optional<std::string> Router::redirected(const std::string& location) const {
  std::string current = location;
  for (int redirects = 0;; ++redirects) {
    const auto target = sessionRedirect(inputs_.session(), inputs_.onboardingModeSet(), pathOf(current));
    if (!target || *target == current) return current;
    if (redirects == kRedirectLimit) return std::nullopt;
    current = *target;
  }
}

std::optional<RouterPage> Router::pageFor(const MatchedRoute& matched, const RouteMatch& match,
                                          const Location& location, const std::string& pageLocation,
                                          const std::any& extra, bool pushed) {
  if (matched.route->needsExtra && !extra.has_value()) return std::nullopt;
  RouterPage page;
  page.location = pageLocation;
  page.route = matched.route;
  page.kind = matched.route->page;
  page.state.matchedLocation = matched.matchedLocation;
  page.state.pattern = matched.pattern;
  // These are the parameters of the whole match, so the page of an outer route also sees the
  // values of the routes inside it.
  page.state.pathParameters = match.pathParameters;
  page.state.queryParameters = location.query;
  page.state.extra = extra;
  // A pushed page gets a fresh number, so one location pushed twice has two keys, while go gives
  // the same location the same key again.
  page.state.pageKey =
      pushed ? matched.matchedLocation + "-p" + std::to_string(++pushCount_) : matched.matchedLocation;
  page.screen = matched.route->build(page.state, clock_);
  return page;
}

RouterPage Router::notFoundPage(const std::string& location) {
  RouterPage page;
  page.location = location;
  page.state.matchedLocation = pathOf(location);
  page.state.pageKey = "not-found-" + std::to_string(++pushCount_);
  page.screen = Screen{kNotFoundScreen, {{"location", location}}};
  return page;
}

// A failed push leaves the pages beneath it to go back to; a failed go clears them.
void Router::showNotFound(const std::string& location, bool pushed) {
  if (!pushed) {
    dropShell();
    root_.clear();
  }
  root_.push_back(RootEntry{false, notFoundPage(location)});
  Q_EMIT changed();
}

bool Router::hasShell() const {
  return std::any_of(root_.begin(), root_.end(), [](const RootEntry& entry) { return entry.shell; });
}

// Empties the branch stacks but leaves the shell's entry in root_ to the caller.
void Router::dropShell() {
  for (auto& stack : branches_)
    stack.clear();
  currentBranch_ = 0;
}

// Without a shell entry this would empty root_, so callers check hasShell first.
void Router::dropAboveShell() {
  while (!root_.empty() && !root_.back().shell)
    root_.pop_back();
}

void Router::go(const std::string& requested) {
  const auto location = redirected(requested);
  if (!location) return showNotFound(requested, false);
  const auto parsed = parseLocation(*location);
  const auto match = parsed ? matchRoutes(table_, *parsed) : std::nullopt;
  if (!match) return showNotFound(*location, false);

  std::vector<RootEntry> root;
  std::vector<RouterPage> branch;
  // The shell entry goes in first, so full-window pages of the same match lie above it.
  if (match->branch) root.push_back(RootEntry{true, {}});
  for (size_t i = 0; i < match->routes.size(); ++i) {
    const MatchedRoute& matched = match->routes[i];
    const bool last = i + 1 == match->routes.size();
    // Outer pages get their own path as location; the last one alone carries the query there.
    auto page = pageFor(matched, *match, *parsed, last ? *location : matched.matchedLocation, {}, false);
    if (!page) return showNotFound(*location, false);
    if (match->branch && matched.route->navigator == Navigator::Inherit) {
      branch.push_back(std::move(*page));
    } else {
      root.push_back(RootEntry{false, std::move(*page)});
    }
  }

  // While the shell stays, the other branches keep their stacks: going from "/settings/about" to
  // "/album/x" replaces Library's stack and leaves that of Settings as it was.
  if (!match->branch || !hasShell()) dropShell();
  root_ = std::move(root);
  if (match->branch) {
    currentBranch_ = *match->branch;
    branches_[currentBranch_] = std::move(branch);
  }
  Q_EMIT changed();
}

void Router::push(const std::string& requested, std::any extra) {
  const auto location = redirected(requested);
  if (!location) return showNotFound(requested, true);
  // A push that the session turns elsewhere replaces the navigation: nothing stays under the splash,
  // the unlock or the onboarding pages.
  if (*location != requested) return go(*location);
  const auto parsed = parseLocation(*location);
  const auto match = parsed ? matchRoutes(table_, *parsed) : std::nullopt;
  if (!match) return showNotFound(*location, true);
  // Unlike go, push builds the innermost route alone and leaves out its parents.
  auto page = pageFor(match->routes.back(), *match, *parsed, *location, extra, true);
  if (!page) return showNotFound(*location, true);

  if (!match->branch || page->route->navigator == Navigator::Root) {
    root_.push_back(RootEntry{false, std::move(*page)});
  } else {
    // A branch page goes into its branch; full-window pages above the shell would hide it, so they close.
    if (hasShell()) {
      dropAboveShell();
    } else {
      dropShell();
      root_.push_back(RootEntry{true, {}});
    }
    // "/backup" pushed while Library shows goes on Library's stack; if the current branch is
    // empty, the branch that declares the route is used.
    if (!page->route->opensOnAnyBranch || branches_[currentBranch_].empty()) currentBranch_ = *match->branch;
    auto& stack = branches_[currentBranch_];
    // A branch shown for the first time starts from its own page, so going back stays inside it.
    if (stack.empty() && page->state.matchedLocation != table_.branches[currentBranch_].rootPath) {
      if (auto base = branchRootPage(currentBranch_)) stack.push_back(std::move(*base));
    }
    stack.push_back(std::move(*page));
  }
  Q_EMIT changed();
}

std::optional<RouterPage> Router::branchRootPage(size_t index) {
  const std::string& rootPath = table_.branches[index].rootPath;
  const auto parsed = parseLocation(rootPath);
  const auto match = parsed ? matchRoutes(table_, *parsed) : std::nullopt;
  // Requires a single route in this very branch, since one page is what goes under the pushed one.
  if (!match || match->branch != index || match->routes.size() != 1) return std::nullopt;
  return pageFor(match->routes.front(), *match, *parsed, rootPath, {}, false);
}

bool Router::canPop() const {
  if (root_.empty()) return false;
  if (root_.back().shell && branches_[currentBranch_].size() > 1) return true;
  return root_.size() > 1;
}

bool Router::pop() {
  if (root_.empty()) return false;
  if (root_.back().shell && branches_[currentBranch_].size() > 1) {
    branches_[currentBranch_].pop_back();
  } else if (root_.size() > 1) {
    // The shell can lie above other pages when a push opened it over them. Its branch stacks go
    // with it, so a later shell starts fresh.
    if (root_.back().shell) dropShell();
    root_.pop_back();
  } else {
    return false;
  }
  Q_EMIT changed();
  return true;
}

void Router::goBranch(size_t index, bool initialLocation) {
  if (index >= branches_.size()) return;
  if (initialLocation || branches_[index].empty() || !hasShell()) return go(table_.branches[index].rootPath);
  const std::string& kept = branches_[index].back().location;
  const auto location = redirected(kept);
  // The session may have changed since the branch was left. value_or hands over a copy, which
  // matters because kept refers into a stack that go may clear.
  if (!location || *location != kept) return go(location.value_or(kept));
  dropAboveShell();
  currentBranch_ = index;
  Q_EMIT changed();
}

std::string Router::currentLocation() const {
  const auto pages = currentPages();
  return pages.empty() ? std::string() : pages.back()->location;
}

// Runs from bottom to top, with the shell entry opened out into the current branch's pages. The
// pointers lead into the stacks, so use them before the next navigation.
std::vector<const RouterPage*> Router::currentPages() const {
  std::vector<const RouterPage*> pages;
  for (const RootEntry& entry : root_) {
    if (!entry.shell) {
      pages.push_back(&entry.page);
      continue;
    }
    for (const RouterPage& page : branches_[currentBranch_])
      pages.push_back(&page);
  }
  return pages;
}

// Checks the top page alone; when it may stay, nothing is rebuilt and no signal is sent.
void Router::refresh() {
  const std::string location = currentLocation();
  const auto target = redirected(location);
  if (!target || *target != location) go(target.value_or(location));
}

}  // namespace ombrel
