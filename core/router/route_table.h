#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/router/location.h"
#include "core_base/src/clock.h"

namespace ombrel {

// What a route's screen builder receives: the path the routes matched (no query), the route's full
// pattern, decoded path and query parameters, the navigation's extra object (may be empty) and the page key.
struct RouteState {
  std::string matchedLocation;
  std::string pattern;
  std::map<std::string, std::string> pathParameters;
  std::map<std::string, std::string> queryParameters;
  std::any extra;
  std::string pageKey;
};

using ScreenArg = std::variant<bool, int64_t, std::string>;
using ScreenArgs = std::map<std::string, ScreenArg>;

// A screen by its class name and the plain arguments it is given; objects travel in the extra object.
struct Screen {
  std::string name;
  ScreenArgs args;
  bool operator==(const Screen&) const = default;
};

// The router's own page for a location no route answers.
inline constexpr const char* kNotFoundScreen = "NotFoundScreen";

using ScreenBuilder = std::function<Screen(const RouteState&, const Clock&)>;

enum class PageKind { App, Fade };
// Inherit: the enclosing navigator (a shell branch, or the root outside the shell). Root: always the root
// navigator, above the shell.
enum class Navigator { Inherit, Root };

struct RouteNode {
  std::string pattern;  // absolute at the top of a table or branch, relative for children
  ScreenBuilder build;
  Navigator navigator = Navigator::Inherit;
  PageKind page = PageKind::App;
  bool needsExtra = false;  // the screen cannot be built without the navigation's extra object
  std::vector<RouteNode> children;
  // A page opened from anywhere (activity, failed uploads): pushed while another branch shows, it stands on
  // that branch's stack, so going back returns to where it was opened.
  bool opensOnAnyBranch = false;
};

struct ShellBranch {
  std::string rootPath;
  std::vector<RouteNode> routes;
};

// The top-level routes in declaration order, then the shell with its branches (declared last).
struct RouteTable {
  std::vector<RouteNode> routes;
  std::vector<ShellBranch> branches;
};

struct ShellDestination {
  std::string label;
  std::string location;
};

// Photos "/", Library "/albums", Search "/search", Settings "/settings"; a branch's index is its
// destination's index.
const std::vector<ShellDestination>& shellDestinations();

// A bad argument, named: what() reads "Invalid argument (name): message: value".
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string name, std::string message, std::string value);
  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  const std::string& value() const { return value_; }

 private:
  std::string name_;
  std::string message_;
  std::string value_;
};

// Builds the application's route table, one shell branch per destination. Throws ArgumentError for a
// destination whose location has no branch routes.
RouteTable buildRouteTable(const std::vector<ShellDestination>& destinations = shellDestinations());

struct MatchedRoute {
  const RouteNode* route = nullptr;
  std::string matchedLocation;  // the raw path up to and including this route
  std::string pattern;          // the full pattern up to this route
};

struct RouteMatch {
  std::vector<MatchedRoute> routes;  // outermost first
  std::optional<size_t> branch;      // set when the location lies in the shell
  std::map<std::string, std::string> pathParameters;
};

// The routes a location's path answers to, first match in declaration order (a route whose children
// cannot take the rest of the path gives way to the next one); nothing when none matches.
std::optional<RouteMatch> matchRoutes(const RouteTable& table, const Location& location);

// The calendar day of "/day/:date": an ISO 8601 date ("2024-05-17", "20240517", with an optional time
// and zone); nothing when the text does not parse or names no real day.
struct CalendarDay {
  int year = 0;
  int month = 0;
  int day = 0;
};
std::optional<CalendarDay> parseIsoDay(const std::string& text);

}  // namespace ombrel
