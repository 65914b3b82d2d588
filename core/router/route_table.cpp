/*
 * Declares the application's routes as a tree of nodes and finds the chain of nodes that a parsed
 * location runs through. buildRouteTable puts the top-level routes first and then one branch per
 * shell destination; matchRoutes searches in that same order, so where two patterns fit, the
 * earlier declaration wins. A match points into the table, which therefore has to outlive it and
 * stay unchanged. The builders stored in the nodes run later, when the router makes a page, and
 * turn route parameters into screen arguments; parseIsoDay serves the day screen among them.
 */
#include "core/router/route_table.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <utility>

namespace ombrel {
namespace {

// Reads a text left to right, one fixed-width group of digits or one expected character at a time.
struct DigitReader {
  // Keeps a reference, so the text has to outlive the reader.
  DigitReader(const std::string& text, size_t start) : text(text), position(start) {}

  // Reads exactly count digits or nothing, and on failure leaves position where it was, so a
  // caller can go on from there.
  std::optional<int> digits(size_t count) {
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text[position + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    position += count;
    return value;
  }
  // Skips a run of digits of any length and drops its value; false when there was none.
  bool digitRun() {
    const size_t start = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
      ++position;
    return position > start;
  }
  // Consumes c when it is next. That step stays taken even if the group after it fails, which is
  // why parseIsoDay saves position before an optional colon.
  bool optional(char c) {
    if (position < text.size() && text[position] == c) {
      ++position;
      return true;
    }
    return false;
  }
  bool atEnd() const { return position == text.size(); }

  const std::string& text;
  size_t position;
};

ScreenBuilder plainScreen(std::string name) {
  return [name = std::move(name)](const RouteState&, const Clock&) { return Screen{name, {}}; };
}

// A screen given some of the route's path parameters under their own names.
ScreenBuilder withParams(std::string name, std::vector<std::string> params, ScreenArgs fixed = {}) {
  // Everything is captured by value, since the builder lives on in the table after this call
  // returns.
  return [name = std::move(name), params = std::move(params), fixed = std::move(fixed)](
             const RouteState& state, const Clock&) {
    // Starts from the fixed arguments, so a path parameter of the same name replaces one; a
    // parameter the route lacks becomes an empty string.
    Screen screen{name, fixed};
    for (const auto& param : params) {
      const auto found = state.pathParameters.find(param);
      screen.args[param] = found == state.pathParameters.end() ? std::string() : found->second;
    }
    return screen;
  };
}

ScreenBuilder fixedArgs(std::string name, ScreenArgs args) {
  return withParams(std::move(name), {}, std::move(args));
}

// Midnight in the local time zone, as milliseconds since the epoch.
int64_t localMidnightMs(const QDate& date) {
  return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
}

// A date that does not parse falls back to today in local time, taken from the clock. The end is
// the next day's midnight and not start plus 24 hours, because a day on which the clocks change
// can last 23 or 25 hours. The C locale gives English month names whatever the user's language:
// "17 May 2024".
Screen dayScreen(const RouteState& state, const Clock& clock) {
  const auto param = state.pathParameters.find("date");
  const auto parsed = parseIsoDay(param == state.pathParameters.end() ? std::string() : param->second);
  const QDate day = parsed ? QDate(parsed->year, parsed->month, parsed->day)
                           : QDateTime::fromMSecsSinceEpoch(clock.nowMs()).date();
  return Screen{"TimelineScreen",
                {{"scope", std::string("dateRange")},
                 {"startMs", localMidnightMs(day)},
                 {"endMs", localMidnightMs(day.addDays(1))},
                 {"title", QLocale::c().toString(day, QStringLiteral("d MMM yyyy")).toStdString()}}};
}

// The id comes from the path, but dir comes from the query, which withParams does not read;
// without a dir it is ".".
Screen folderCompareScreen(const RouteState& state, const Clock&) {
  const auto id = state.pathParameters.find("id");
  const auto dir = state.queryParameters.find("dir");
  return Screen{"FolderCompareScreen",
                {{"id", id == state.pathParameters.end() ? std::string() : id->second},
                 {"dir", dir == state.queryParameters.end() ? std::string(".") : dir->second}}};
}

// The values are positional and have to follow the member order of RouteNode: the first false is
// needsExtra, the one after the children is opensOnAnyBranch.
RouteNode route(std::string pattern, ScreenBuilder build, std::vector<RouteNode> children = {}) {
  return RouteNode{std::move(pattern),
                   std::move(build),
                   Navigator::Inherit,
                   PageKind::App,
                   false,
                   std::move(children),
                   false};
}

// Same as route, but the page goes on the root stack above the shell even when the node is nested
// in a branch.
RouteNode rootRoute(std::string pattern, ScreenBuilder build, std::vector<RouteNode> children = {}) {
  RouteNode node = route(std::move(pattern), std::move(build), std::move(children));
  node.navigator = Navigator::Root;
  return node;
}

// Lets Router::push keep the branch on show and stack the page there; Router::go ignores the flag
// and uses the branch that declares the route.
RouteNode onAnyBranch(RouteNode node) {
  node.opensOnAnyBranch = true;
  return node;
}

// Router::go passes no extra object, so a route marked here opens through push with an extra and
// otherwise ends at the not-found page.
RouteNode needingExtra(RouteNode node) {
  node.needsExtra = true;
  return node;
}

std::vector<RouteNode> photosRoutes() {
  return {route("/", fixedArgs("TimelineScreen", {{"scope", std::string("timeline")}}))};
}

// These are siblings, not parent and child, so going to "/people/k/faces" builds the faces page
// alone, without a person page beneath it.
std::vector<RouteNode> libraryRoutes() {
  return {
      route("/albums", plainScreen("AlbumsScreen")),
      route("/album/:id", withParams("AlbumScreen", {"id"})),
      route("/calendar", plainScreen("CalendarScreen")),
      route("/day/:date", dayScreen),
      route("/files", plainScreen("FilesScreen")),
      route("/map", plainScreen("MapScreen")),
      route("/people", plainScreen("PeopleScreen")),
      route("/people/:key", withParams("PersonScreen", {"key"})),
      route("/people/:key/faces", withParams("FacesScreen", {"key"})),
      route("/favorites", fixedArgs("TimelineScreen", {{"scope", std::string("favorites")},
                                                       {"title", std::string("Favorites")}})),
      route("/moments", plainScreen("MomentsScreen")),
      route("/review", plainScreen("ReviewScreen")),
      route("/duplicates", plainScreen("NearDuplicatesScreen")),
      route("/trash", plainScreen("TrashScreen")),
      route("/archive", plainScreen("ArchiveScreen")),
      route("/hidden", plainScreen("HiddenScreen")),
      route("/tags", plainScreen("TagsScreen")),
      needingExtra(route("/tags/photos", plainScreen("TagPhotosScreen"))),
  };
}

std::vector<RouteNode> searchRoutes() {
  return {route("/search", plainScreen("SearchScreen"))};
}

// Nesting decides the stack that Router::go builds: "/settings/cleanup/check" yields the settings,
// cleanup and check pages in that order. A rootRoute inside the tree, such as change-passphrase,
// leaves the settings page in the branch and opens above the shell.
std::vector<RouteNode> settingsRoutes() {
  return {
      route(
          "/settings", plainScreen("SettingsScreen"),
          {
              route("devices", plainScreen("DevicesScreen")),
              route("lost-device", plainScreen("LostDeviceScreen")),
              route("storage-keys", plainScreen("StorageKeysScreen")),
              route("about", plainScreen("AboutScreen")),
              route("extras", plainScreen("ExtrasScreen")),
              route("cameras", plainScreen("CamerasScreen")),
              route("chats", plainScreen("ChatsScreen"), {route("review", plainScreen("ChatReviewScreen"))}),
              route("takeout", plainScreen("TakeoutScreen")),
              route("geotag", plainScreen("GeotagScreen")),
              route("gear", plainScreen("GearScreen")),
              needingExtra(rootRoute("recovery-key", plainScreen("RecoveryKeyScreen"))),
              route(
                  "cleanup", plainScreen("CleanupScreen"),
                  {
                      route("check", plainScreen("CheckFilesScreen")),
                      route("removed", fixedArgs("CleanupReviewScreen", {{"kind", std::string("removed")}})),
                      route("phone", fixedArgs("CleanupReviewScreen", {{"kind", std::string("phone")}})),
                  }),
              route("folders", plainScreen("WatchedFoldersScreen"),
                    {
                        route("free/:id", withParams("FreeSpaceScreen", {"id"})),
                        route("compare/:id", folderCompareScreen),
                    }),
              route("mirrors", plainScreen("StorageDetailsScreen")),
              route("stores", plainScreen("StorageDetailsScreen")),
              route("links", plainScreen("SharedLinksScreen"),
                    {route(":id", withParams("LinkDetailScreen", {"id"}))}),
              route("restore", plainScreen("RestoreScreen")),
              route("storage", plainScreen("StorageDetailsScreen")),
              route("store/:id", withParams("StoreDetailScreen", {"id"})),
              rootRoute("change-passphrase", plainScreen("ChangePassphraseScreen")),
          }),
      onAnyBranch(route("/backup", plainScreen("BackupScreen"))),
      onAnyBranch(route("/uploads", plainScreen("UploadDetailsScreen"))),
      onAnyBranch(route("/diagnostics/uploads", plainScreen("FailedUploadsScreen"))),
      onAnyBranch(route("/diagnostics/log", plainScreen("LogScreen"))),
  };
}

std::vector<RouteNode> topLevelRoutes() {
  // route and rootRoute take no page kind, so Fade is set on the finished node.
  RouteNode viewer = needingExtra(rootRoute("/viewer", plainScreen("ViewerScreen")));
  viewer.page = PageKind::Fade;
  RouteNode burst = needingExtra(rootRoute("/burst", plainScreen("BurstScreen")));
  burst.page = PageKind::Fade;
  RouteNode edit = needingExtra(rootRoute("/edit", plainScreen("EditScreen")));
  edit.page = PageKind::Fade;
  // "/camera/add" has to stand before "/camera/:id", which would otherwise take "add" as an id.
  // Children made with plain route still land on the root stack here, because a top-level match
  // has no branch.
  return {
      rootRoute("/splash", plainScreen("SplashScreen")),
      rootRoute(
          "/onboarding", plainScreen("WelcomeScreen"),
          {
              route("storage", plainScreen("StoragePickerScreen"),
                    {
                        route(":option", withParams("StorageOptionScreen", {"option"}),
                              {route(":service", withParams("StorageServiceScreen", {"option", "service"}))}),
                    }),
              route("passphrase", plainScreen("PassphraseScreen")),
              route("recovery", plainScreen("RecoveryScreen")),
              route("join", fixedArgs("JoinScreen", {{"unlock", false}})),
          }),
      rootRoute("/unlock", fixedArgs("JoinScreen", {{"unlock", true}})),
      std::move(viewer),
      std::move(burst),
      std::move(edit),
      rootRoute("/map/focus", plainScreen("MapScreen")),
      rootRoute("/camera/add", plainScreen("CameraEditScreen")),
      rootRoute("/camera/:id", withParams("CameraScreen", {"id"}),
                {route("edit", withParams("CameraEditScreen", {"id"}))}),
      rootRoute("/person/:key", withParams("PersonScreen", {"key"}),
                {route("faces", withParams("FacesScreen", {"key"}))}),
  };
}

// Splits at slashes: "/album/:id" gives "album" and ":id", and "/" gives no segments at all.
std::vector<std::string> patternSegments(const std::string& pattern) {
  std::vector<std::string> segments;
  size_t start = pattern.starts_with('/') ? 1 : 0;
  while (start < pattern.size()) {
    const size_t end = std::min(pattern.find('/', start), pattern.size());
    segments.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// An absolute pattern stands alone. A relative one is added with one slash: "/settings" and
// "devices" give "/settings/devices", and a base of "/" does not double the slash.
std::string joinPattern(const std::string& base, const std::string& pattern) {
  if (pattern.starts_with('/')) return pattern;
  std::string joined = base == "/" ? std::string() : base;
  joined.push_back('/');
  joined.append(pattern);
  return joined;
}

// Depth-first, in declaration order, backing out of a route whose children cannot take the rest.
bool matchNodes(const std::vector<RouteNode>& nodes, const Location& location, size_t position,
                const std::string& basePattern, const std::string& baseLocation, RouteMatch& match) {
  for (const RouteNode& node : nodes) {
    const auto segments = patternSegments(node.pattern);
    // A node may take fewer segments than are left, since its children can take the rest, but not
    // more.
    if (position + segments.size() > location.segments.size()) continue;
    std::map<std::string, std::string> params;
    bool fits = true;
    for (size_t k = 0; k < segments.size() && fits; ++k) {
      const std::string& raw = location.segments[position + k];
      // Decoding comes after the split, so an encoded slash stays inside its segment: "a%2Fb"
      // gives the value "a/b". Fixed segments are compared raw, so an encoded spelling of a fixed
      // name does not match.
      if (segments[k].starts_with(':')) {
        auto decoded = percentDecode(raw);
        fits = decoded.has_value();
        if (fits) params[segments[k].substr(1)] = std::move(*decoded);
      } else {
        fits = segments[k] == raw;
      }
    }
    if (!fits) continue;

    std::string matched = baseLocation;
    for (size_t k = 0; k < segments.size(); ++k) {
      matched.push_back('/');
      matched.append(location.segments[position + k]);
    }
    if (matched.empty()) matched.push_back('/');
    const std::string pattern = joinPattern(basePattern, node.pattern);
    const size_t next = position + segments.size();

    // This node may overwrite an outer parameter of the same name, so erasing its names would not
    // be enough to undo a failed attempt; the copy brings the outer values back.
    const auto savedParams = match.pathParameters;
    for (auto& [name, value] : params)
      match.pathParameters[name] = value;
    match.routes.push_back(MatchedRoute{&node, matched, pattern});
    // Success needs the whole path used up. For "/people/k", the route "/people" fits one of two
    // segments, has no children and is taken off again; then "/people/:key" fits both.
    if (next == location.segments.size()) return true;
    // Handing down "" for "/" keeps a child's location from starting with two slashes.
    if (matchNodes(node.children, location, next, pattern, matched == "/" ? "" : matched, match)) return true;
    match.routes.pop_back();
    match.pathParameters = savedParams;
  }
  return false;
}

}  // namespace

// The order sets the branch indexes that Router::goBranch takes. A location added here also needs
// a case in buildRouteTable, which throws without one.
const std::vector<ShellDestination>& shellDestinations() {
  static const std::vector<ShellDestination> destinations = {
      {"Photos", "/"}, {"Library", "/albums"}, {"Search", "/search"}, {"Settings", "/settings"}};
  return destinations;
}

// The base class is built first, so it reads the strings before they are moved into the members.
// The value appears in quotes: Invalid argument (path): no shell branch: "/x".
ArgumentError::ArgumentError(std::string name, std::string message, std::string value)
    : std::invalid_argument("Invalid argument (" + name + "): " + message + ": \"" + value + "\""),
      name_(std::move(name)),
      message_(std::move(message)),
      value_(std::move(value)) {}

RouteTable buildRouteTable(const std::vector<ShellDestination>& destinations) {
  RouteTable table;
  table.routes = topLevelRoutes();
  // Branches are appended in destination order, which keeps a branch's index equal to its
  // destination's.
  for (const auto& destination : destinations) {
    const std::string& path = destination.location;
    std::vector<RouteNode> routes;
    if (path == "/") {
      routes = photosRoutes();
    } else if (path == "/albums") {
      routes = libraryRoutes();
    } else if (path == "/search") {
      routes = searchRoutes();
    } else if (path == "/settings") {
      routes = settingsRoutes();
    } else {
      throw ArgumentError("path", "no shell branch", path);
    }
    table.branches.push_back(ShellBranch{path, std::move(routes)});
  }
  return table;
}

// A top-level match leaves branch unset, which the router reads as a location outside the shell.
std::optional<RouteMatch> matchRoutes(const RouteTable& table, const Location& location) {
  RouteMatch match;
  if (matchNodes(table.routes, location, 0, "", "", match)) return match;
  for (size_t branch = 0; branch < table.branches.size(); ++branch) {
    match = RouteMatch{};
    if (matchNodes(table.branches[branch].routes, location, 0, "", "", match)) {
      match.branch = branch;
      return match;
    }
  }
  return std::nullopt;
}

std::optional<CalendarDay> parseIsoDay(const std::string& text) {
  // Date, optional time (hours, minutes, seconds, fraction) and optional zone, extended or basic form:
  // [+-]YYYY[YY][-]MM[-]DD[( |T)hh[[:]mm[[:]ss[(.|,)f...]]][( )Z | ( )(+|-)hh[[:]mm]]
  const size_t signLength = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Tries the longest year first and starts over with a shorter one when the rest does not fit.
  // "20240517" read with six digits gives year 202405 and month 17 but no day; with five, 20240
  // and 51 but a single digit left; with four, 2024, 05 and 17.
  for (size_t yearLength = 6; yearLength >= 4; --yearLength) {
    DigitReader reader(text, signLength);
    const auto year = reader.digits(yearLength);
    if (!year) continue;
    reader.optional('-');
    const auto month = reader.digits(2);
    if (!month) continue;
    reader.optional('-');
    const auto day = reader.digits(2);
    if (!day) continue;

    int hour = 0, minute = 0, second = 0;
    std::optional<int> offsetMinutes;
    int offsetSign = 1;
    if (reader.optional(' ') || reader.optional('T')) {
      const auto h = reader.digits(2);
      if (!h) continue;
      hour = *h;
      // Minutes are optional, but a colon without them is not: going back to before the colon
      // leaves it unread, so the end check rejects "2024-05-17T10:". Seconds and offset minutes
      // work the same way.
      const size_t beforeMinutes = reader.position;
      reader.optional(':');
      if (const auto m = reader.digits(2)) {
        minute = *m;
        const size_t beforeSeconds = reader.position;
        reader.optional(':');
        if (const auto sec = reader.digits(2)) {
          second = *sec;
          if (reader.optional('.') || reader.optional(',')) {
            if (!reader.digitRun()) continue;
          }
        } else {
          reader.position = beforeSeconds;
        }
      } else {
        reader.position = beforeMinutes;
      }
      reader.optional(' ');
      if (reader.optional('z') || reader.optional('Z')) {
        offsetMinutes = 0;
      } else if (reader.optional('+') || (reader.optional('-') && (offsetSign = -1))) {
        // A minus sign has already set offsetSign in the condition, where the assigned -1 counts
        // as true.
        const auto oh = reader.digits(2);
        if (!oh) continue;
        int minutes = 0;
        const size_t beforeOffsetMinutes = reader.position;
        reader.optional(':');
        if (const auto om = reader.digits(2)) {
          minutes = *om;
        } else {
          reader.position = beforeOffsetMinutes;
        }
        offsetMinutes = *oh * 60 + minutes;
      }
    }
    // Leftover text may mean that this year length split the digits wrongly, so a shorter one gets
    // its turn.
    if (!reader.atEnd()) continue;

    const int signedYear = signLength && text[0] == '-' ? -*year : *year;
    const QDate date(signedYear, *month, *day);
    // Text of the right shape that names no real day or time ends the search, so "2024-02-30"
    // gives nothing instead of rolling over into March. QDate has no year 0, so that gives nothing
    // too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    QDate result = date;
    if (offsetMinutes && *offsetMinutes > 0) {
      // A written offset names a moment; its calendar day is read in UTC, as a "Z" time is.
      if (*offsetMinutes >= 24 * 60) return std::nullopt;
      const QDateTime written(date, QTime(hour, minute, second), Qt::UTC);
      // A plus offset is ahead of UTC and is subtracted: "2024-05-17T01:00+02:00" is 23:00 on the
      // 16th, while "2024-05-17T23:30-02:00" is 01:30 on the 18th.
      result = written.addSecs(-offsetSign * *offsetMinutes * 60).date();
    }
    return CalendarDay{result.year(), result.month(), result.day()};
  }
  return std::nullopt;
}

}  // namespace ombrel
