#pragma once

#include <QObject>
#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/router/route_table.h"
#include "core/session/session_state.h"
#include "core_base/src/clock.h"

namespace ombrel {

// What the redirect reads, and the notifier that makes it run again: the session's state and whether the
// onboarding draft has a mode. changed() fires on every change of either.
class RouterInputs : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual std::optional<SessionStateKind> session() const = 0;
  virtual bool onboardingModeSet() const = 0;

 Q_SIGNALS:
  void changed();
};

// One page of a navigator: the location it shows, its route (none for the not-found page), the state its
// screen was built from, and the screen.
struct RouterPage {
  std::string location;
  const RouteNode* route = nullptr;
  RouteState state;
  Screen screen;
  PageKind kind = PageKind::App;
};

// An entry of the root navigator: a page, or the shell that holds the branch navigators.
struct RootEntry {
  bool shell = false;
  RouterPage page;  // unused for the shell
};

// The one router of the application. The root navigator holds full-window pages and at most one shell;
// the shell holds one navigator per branch, each keeping its stack while another branch shows. The stacks
// of the branches live as long as the shell stays in the root navigator.
class Router : public QObject {
  Q_OBJECT

 public:
  // Starts at "/", which the redirect turns into "/splash" while the session has no state.
  Router(RouteTable table, RouterInputs& inputs, const Clock& clock, QObject* parent = nullptr);

  // Replaces the stacks with the pages the location's routes describe.
  void go(const std::string& location);
  // Puts the location's own page on top of the current navigation, with an extra object.
  void push(const std::string& location, std::any extra = {});
  // Whether the root navigator or the showing branch can close a page.
  bool canPop() const;
  // Closes the innermost top page; false when nothing could be closed.
  bool pop();
  // Shows a branch with the stack it kept, or at its own location when it has none or when asked to.
  void goBranch(size_t index, bool initialLocation = false);

  // The location of the page on top.
  std::string currentLocation() const;
  // Every page that stands in the current navigation, outermost first: the root's pages with the shell
  // replaced by the showing branch's pages.
  std::vector<const RouterPage*> currentPages() const;
  const std::vector<RootEntry>& rootStack() const { return root_; }
  bool hasShell() const;
  size_t currentBranch() const { return currentBranch_; }
  const std::vector<RouterPage>& branchStack(size_t index) const { return branches_.at(index); }
  size_t branchCount() const { return branches_.size(); }
  const RouteTable& table() const { return table_; }

  // At most this many redirects in a row before the not-found page is shown.
  static constexpr int kRedirectLimit = 5;

 Q_SIGNALS:
  void changed();

 private:
  std::optional<std::string> redirected(const std::string& location) const;
  std::optional<RouterPage> pageFor(const MatchedRoute& matched, const RouteMatch& match,
                                    const Location& location, const std::string& pageLocation,
                                    const std::any& extra, bool pushed);
  std::optional<RouterPage> branchRootPage(size_t index);
  RouterPage notFoundPage(const std::string& location);
  void showNotFound(const std::string& location, bool pushed);
  void dropShell();
  void dropAboveShell();
  void refresh();

  RouteTable table_;
  RouterInputs& inputs_;
  const Clock& clock_;
  std::vector<RootEntry> root_;
  std::vector<std::vector<RouterPage>> branches_;
  size_t currentBranch_ = 0;
  uint64_t pushCount_ = 0;
};

}  // namespace ombrel
