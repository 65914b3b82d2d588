/*
 * Checks the route table from location text to finished screen, with no router involved. The
 * fixture parses a location, matches it against the table and lets the innermost matched route
 * build its screen, so the tests can compare depth, branch, navigator, screen name and arguments.
 * Day routes also depend on the fake clock and the local time zone, and the parser for ISO days
 * gets a table of its own.
 */
#include "core/router/route_table.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdlib>
#include <ctime>

#include "testing/src/fake_clock.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

// Real branch numbers are indexes counted from 0, so -1 cannot collide with one.
constexpr int kRoot = -1;

// One row of the location table. The navigator is that of the last matched route, not of the
// routes it is nested in.
struct TableCase {
  const char* location;
  const char* screen;
  int branch;    // kRoot outside the shell
  size_t depth;  // pages the location's routes stack up
  Navigator navigator;
};

class RouteTableTest : public ::testing::Test {
 protected:
  // Gives nothing both for text that does not parse and for a location no route matches, so a test
  // that needs to tell the two apart has to call parseLocation itself.
  std::optional<RouteMatch> match(const std::string& text) {
    const auto location = parseLocation(text);
    if (!location) return std::nullopt;
    return matchRoutes(table_, *location);
  }

  // Builds the screen with a hand-made state: empty extra and a fixed page key. The caller must
  // pass a location that parses and matches, because neither optional is checked. The needsExtra
  // flag plays no part here, so "/viewer" still yields its screen.
  Screen screenOf(const std::string& text) {
    const auto location = parseLocation(text);
    const auto found = matchRoutes(table_, *location);
    // Matched routes run from the outermost to the location's own, so the last one builds the
    // screen that shows.
    const MatchedRoute& last = found->routes.back();
    RouteState state{last.matchedLocation, last.pattern, found->pathParameters, location->query, {}, "key"};
    return last.route->build(state, clock_);
  }

  RouteTable table_ = buildRouteTable();
  testing::FakeClock clock_;
};

TEST_F(RouteTableTest, EveryLocationReachesItsScreen) {
  using enum Navigator;
  // Depth counts nested routes, not path segments: "/people/p1/faces" is one page in branch 1,
  // while "/person/p1/faces" stacks two pages outside the shell. "/camera/add" has a route of its
  // own, yet "/camera/add/edit" stacks two pages, as "/camera/c1/edit" does. The recovery key and
  // passphrase pages belong to branch 3 but name the root navigator, so they cover the shell.
  const TableCase cases[] = {
      {"/splash", "SplashScreen", kRoot, 1, Root},
      {"/onboarding", "WelcomeScreen", kRoot, 1, Root},
      {"/onboarding/storage", "StoragePickerScreen", kRoot, 2, Inherit},
      {"/onboarding/storage/webdav", "StorageOptionScreen", kRoot, 3, Inherit},
      {"/onboarding/storage/webdav/nextcloud", "StorageServiceScreen", kRoot, 4, Inherit},
      {"/onboarding/passphrase", "PassphraseScreen", kRoot, 2, Inherit},
      {"/onboarding/recovery", "RecoveryScreen", kRoot, 2, Inherit},
      {"/onboarding/join", "JoinScreen", kRoot, 2, Inherit},
      {"/unlock", "JoinScreen", kRoot, 1, Root},
      {"/viewer", "ViewerScreen", kRoot, 1, Root},
      {"/burst", "BurstScreen", kRoot, 1, Root},
      {"/edit", "EditScreen", kRoot, 1, Root},
      {"/map/focus", "MapScreen", kRoot, 1, Root},
      {"/camera/add", "CameraEditScreen", kRoot, 1, Root},
      {"/camera/c1", "CameraScreen", kRoot, 1, Root},
      {"/camera/c1/edit", "CameraEditScreen", kRoot, 2, Inherit},
      {"/camera/add/edit", "CameraEditScreen", kRoot, 2, Inherit},
      {"/person/p1", "PersonScreen", kRoot, 1, Root},
      {"/person/p1/faces", "FacesScreen", kRoot, 2, Inherit},
      {"/", "TimelineScreen", 0, 1, Inherit},
      {"/albums", "AlbumsScreen", 1, 1, Inherit},
      {"/album/a1", "AlbumScreen", 1, 1, Inherit},
      {"/calendar", "CalendarScreen", 1, 1, Inherit},
      {"/day/2024-05-17", "TimelineScreen", 1, 1, Inherit},
      {"/files", "FilesScreen", 1, 1, Inherit},
      {"/map", "MapScreen", 1, 1, Inherit},
      {"/people", "PeopleScreen", 1, 1, Inherit},
      {"/people/p1", "PersonScreen", 1, 1, Inherit},
      {"/people/p1/faces", "FacesScreen", 1, 1, Inherit},
      {"/favorites", "TimelineScreen", 1, 1, Inherit},
      {"/moments", "MomentsScreen", 1, 1, Inherit},
      {"/review", "ReviewScreen", 1, 1, Inherit},
      {"/duplicates", "NearDuplicatesScreen", 1, 1, Inherit},
      {"/trash", "TrashScreen", 1, 1, Inherit},
      {"/archive", "ArchiveScreen", 1, 1, Inherit},
      {"/hidden", "HiddenScreen", 1, 1, Inherit},
      {"/tags", "TagsScreen", 1, 1, Inherit},
      {"/tags/photos", "TagPhotosScreen", 1, 1, Inherit},
      {"/search", "SearchScreen", 2, 1, Inherit},
      {"/settings", "SettingsScreen", 3, 1, Inherit},
      {"/settings/devices", "DevicesScreen", 3, 2, Inherit},
      {"/settings/lost-device", "LostDeviceScreen", 3, 2, Inherit},
      {"/settings/storage-keys", "StorageKeysScreen", 3, 2, Inherit},
      {"/settings/about", "AboutScreen", 3, 2, Inherit},
      {"/settings/extras", "ExtrasScreen", 3, 2, Inherit},
      {"/settings/cameras", "CamerasScreen", 3, 2, Inherit},
      {"/settings/chats", "ChatsScreen", 3, 2, Inherit},
      {"/settings/takeout", "TakeoutScreen", 3, 2, Inherit},
      {"/settings/geotag", "GeotagScreen", 3, 2, Inherit},
      {"/settings/gear", "GearScreen", 3, 2, Inherit},
      {"/settings/recovery-key", "RecoveryKeyScreen", 3, 2, Root},
      {"/settings/cleanup", "CleanupScreen", 3, 2, Inherit},
      {"/settings/cleanup/check", "CheckFilesScreen", 3, 3, Inherit},
      {"/settings/cleanup/removed", "CleanupReviewScreen", 3, 3, Inherit},
      {"/settings/cleanup/phone", "CleanupReviewScreen", 3, 3, Inherit},
      {"/settings/folders", "WatchedFoldersScreen", 3, 2, Inherit},
      {"/settings/folders/free/f1", "FreeSpaceScreen", 3, 3, Inherit},
      {"/settings/folders/compare/f1", "FolderCompareScreen", 3, 3, Inherit},
      {"/settings/mirrors", "StorageDetailsScreen", 3, 2, Inherit},
      {"/settings/stores", "StorageDetailsScreen", 3, 2, Inherit},
      {"/settings/links", "SharedLinksScreen", 3, 2, Inherit},
      {"/settings/links/l1", "LinkDetailScreen", 3, 3, Inherit},
      {"/settings/restore", "RestoreScreen", 3, 2, Inherit},
      {"/settings/storage", "StorageDetailsScreen", 3, 2, Inherit},
      {"/settings/change-passphrase", "ChangePassphraseScreen", 3, 2, Root},
      {"/backup", "BackupScreen", 3, 1, Inherit},
      {"/uploads", "UploadDetailsScreen", 3, 1, Inherit},
      {"/diagnostics/uploads", "FailedUploadsScreen", 3, 1, Inherit},
      {"/diagnostics/log", "LogScreen", 3, 1, Inherit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const auto found = match(c.location);
    // Ends the test at a row without a match, since the lines below dereference the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->routes.size(), c.depth);
    EXPECT_EQ(found->branch ? int(*found->branch) : kRoot, c.branch);
    EXPECT_EQ(found->routes.back().route->navigator, c.navigator);
    // The last route must have consumed the whole path. Comparing with the full text works because
    // no row carries a query.
    EXPECT_EQ(found->routes.back().matchedLocation, c.location);
    EXPECT_EQ(screenOf(c.location).name, c.screen);
  }
}

TEST_F(RouteTableTest, UnknownPathsMatchNothing) {
  // These are well-formed locations, so the refusal comes from the matching. A parameter may not
  // be missing ("/album"), a matched prefix is not enough ("/album/a1/extra"), and case counts
  // ("/Albums").
  for (const char* text : {"/nope", "/album", "/album/a1/extra", "/settings/nope", "/Albums", "/camera",
                           "/day", "/settings/folders/compare", "/onboarding/storage/a/b/c",
                           // The Photos library import is logic over a fake here: it has no page.
                           "/settings/apple-photos"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(match(text).has_value());
  }
}

TEST_F(RouteTableTest, RoutesHandTheirScreensTheirArguments) {
  // Path parameters reach the screen decoded, although the parsed segments still hold "a%20b".
  EXPECT_EQ(screenOf("/album/a%20b").args, (ScreenArgs{{"id", std::string("a b")}}));
  EXPECT_EQ(screenOf("/camera/c1/edit").args, (ScreenArgs{{"id", std::string("c1")}}));
  EXPECT_EQ(screenOf("/camera/add").args, ScreenArgs{});
  // Decoding comes after the split at slashes, so "p%2F1" stays one segment and becomes the key
  // "p/1".
  EXPECT_EQ(screenOf("/person/p%2F1/faces").args, (ScreenArgs{{"key", std::string("p/1")}}));
  EXPECT_EQ(screenOf("/onboarding/storage/webdav/nextcloud").args,
            (ScreenArgs{{"option", std::string("webdav")}, {"service", std::string("nextcloud")}}));
  EXPECT_EQ(screenOf("/onboarding/join").args, (ScreenArgs{{"unlock", false}}));
  EXPECT_EQ(screenOf("/unlock").args, (ScreenArgs{{"unlock", true}}));
  EXPECT_EQ(screenOf("/").args, (ScreenArgs{{"scope", std::string("timeline")}}));
  EXPECT_EQ(screenOf("/favorites").args,
            (ScreenArgs{{"scope", std::string("favorites")}, {"title", std::string("Favorites")}}));
  EXPECT_EQ(screenOf("/settings/cleanup/removed").args, (ScreenArgs{{"kind", std::string("removed")}}));
  EXPECT_EQ(screenOf("/settings/cleanup/phone").args, (ScreenArgs{{"kind", std::string("phone")}}));
  EXPECT_EQ(screenOf("/settings/folders/free/f1").args, (ScreenArgs{{"id", std::string("f1")}}));
  // Without a dir in the query the screen gets "." instead of a missing argument.
  EXPECT_EQ(screenOf("/settings/folders/compare/abc").args,
            (ScreenArgs{{"id", std::string("abc")}, {"dir", std::string(".")}}));
  EXPECT_EQ(screenOf("/settings/folders/compare/abc?dir=a%2Fb").args,
            (ScreenArgs{{"id", std::string("abc")}, {"dir", std::string("a/b")}}));
}

TEST_F(RouteTableTest, OnlyTheViewerBurstAndEditorFadeAndFiveRoutesNeedTheirExtra) {
  // The flag belongs to the route and is read here without building a page. The router acts on it
  // by showing the not-found page when no extra came along.
  for (const char* text : {"/viewer", "/burst", "/edit", "/tags/photos", "/settings/recovery-key"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(match(text)->routes.back().route->needsExtra);
  }
  EXPECT_EQ(match("/viewer")->routes.back().route->page, PageKind::Fade);
  EXPECT_EQ(match("/burst")->routes.back().route->page, PageKind::Fade);
  EXPECT_EQ(match("/edit")->routes.back().route->page, PageKind::Fade);
  // Lying on the root navigator implies neither a fade nor a required extra: "/map/focus" has the
  // Root navigator with an ordinary page.
  EXPECT_EQ(match("/map/focus")->routes.back().route->page, PageKind::App);
  EXPECT_FALSE(match("/person/p1/faces")->routes.back().route->needsExtra);
  EXPECT_FALSE(match("/map/focus")->routes.back().route->needsExtra);
}

TEST_F(RouteTableTest, BranchesFollowTheDestinationsAndRefuseAnUnknownOne) {
  ASSERT_EQ(table_.branches.size(), 4u);
  // Branch i must be the branch of destination i, because a branch is addressed by its index
  // alone.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(table_.branches[i].rootPath, shellDestinations()[i].location);

  // Branch numbers follow the list handed in, not a fixed order: with Search first, "/" lands in
  // branch 1, while the default table has it in branch 0.
  const RouteTable reordered = buildRouteTable({{"Search", "/search"}, {"Photos", "/"}});
  ASSERT_EQ(reordered.branches.size(), 2u);
  EXPECT_EQ(matchRoutes(reordered, *parseLocation("/"))->branch, 1u);

  // Caught by hand rather than with a throw assertion, so that the parts of the error can be
  // compared one by one. If nothing is thrown, FAIL ends the test.
  try {
    buildRouteTable({{"Photos", "/"}, {"Elsewhere", "/elsewhere"}});
    FAIL() << "an unknown destination built a table";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.name(), "path");
    EXPECT_EQ(error.message(), "no shell branch");
    EXPECT_EQ(error.value(), "/elsewhere");
    EXPECT_STREQ(error.what(), "Invalid argument (path): no shell branch: \"/elsewhere\"");
  }
}

TEST_F(RouteTableTest, ADayRouteShowsThatLocalDayOrToday) {
  // QDateTime takes the date and time as local time here, so the expected values move with the
  // zone the test runs in.
  auto midnight = [](QDate day) { return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch(); };
  // The range runs from one local midnight to the next, so endMs is the start of 18 May.
  EXPECT_EQ(screenOf("/day/2024-05-17").args, (ScreenArgs{{"scope", std::string("dateRange")},
                                                          {"startMs", midnight(QDate(2024, 5, 17))},
                                                          {"endMs", midnight(QDate(2024, 5, 18))},
                                                          {"title", std::string("17 May 2024")}}));

  // The end is found by calendar, across month and year ends: 31 January ends at 1 February, and
  // 31 December 2023 at 1 January 2024.
  const auto monthEnd = screenOf("/day/2024-01-31").args;
  EXPECT_EQ(std::get<int64_t>(monthEnd.at("endMs")), midnight(QDate(2024, 2, 1)));
  EXPECT_EQ(std::get<std::string>(screenOf("/day/2023-12-31").args.at("title")), "31 Dec 2023");
  EXPECT_EQ(std::get<int64_t>(screenOf("/day/2023-12-31").args.at("endMs")), midnight(QDate(2024, 1, 1)));

  // An afternoon time, so the fallback has to go back to midnight of 9 March instead of using the
  // clock's value as it is.
  clock_.setNowMs(QDateTime(QDate(2025, 3, 9), QTime(15, 30)).toMSecsSinceEpoch());
  // Text that is no valid day falls back to today rather than to an error. 30 February is refused
  // instead of rolling over into March, and the hour 25 spoils the last row although its date part
  // is good.
  for (const char* text : {"/day/17-05-2024", "/day/2024-02-30", "/day/today", "/day/2024-05-17T25:00"}) {
    SCOPED_TRACE(text);
    const auto args = screenOf(text).args;
    EXPECT_EQ(std::get<std::string>(args.at("title")), "9 Mar 2025");
    EXPECT_EQ(std::get<int64_t>(args.at("startMs")), midnight(QDate(2025, 3, 9)));
  }
}

using testing::ScopedTimeZone;

TEST_F(RouteTableTest, ADayWhoseMidnightIsSkippedStartsAtItsFirstHour) {
  // Chile moved its clocks from 00:00 to 01:00 on 8 September 2024.
  ScopedTimeZone chile("America/Santiago");
  // The zone must be set before the screen is built, since the day's bounds are worked out during
  // the build.
  const auto args = screenOf("/day/2024-09-08").args;
  const int64_t start = std::get<int64_t>(args.at("startMs"));
  EXPECT_EQ(start, 1725768000000);  // 01:00 at -03:00
  // The day has 23 hours. Adding 24 hours to the start would overshoot and end at 01:00 on 9
  // September.
  EXPECT_EQ(std::get<int64_t>(args.at("endMs")) - start, 23 * 3600 * 1000);
}

// Unlike the route tests, this calls the parser directly and sees a refusal as an empty result,
// not as a fallback to today.
TEST(IsoDayTest, ReadsTheDayOfIsoForms) {
  struct Case {
    const char* text;
    std::optional<std::tuple<int, int, int>> day;
  };
  // A time with an offset is moved to UTC before the day is taken: 02:00+05:00 on the 17th is
  // 21:00 on the 16th, and 22:00-0300 is 01:00 on the 18th. Without an offset the day stays as
  // written. Months need two digits, 29 February needs a leap year, and 24:00 is refused.
  const Case cases[] = {
      {"2024-05-17", std::tuple{2024, 5, 17}},
      {"20240517", std::tuple{2024, 5, 17}},
      {"2024-05-17T10:20:30", std::tuple{2024, 5, 17}},
      {"2024-05-17 10:20:30.123Z", std::tuple{2024, 5, 17}},
      {"2024-05-17T02:00+05:00", std::tuple{2024, 5, 16}},
      {"2024-05-17T22:00-0300", std::tuple{2024, 5, 18}},
      {"2024-02-29", std::tuple{2024, 2, 29}},
      {"+002024-05-17", std::tuple{2024, 5, 17}},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-5-17", std::nullopt},
      {"17-05-2024", std::nullopt},
      {"2024-05-17T24:00", std::nullopt},
      {"2024-05-17x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto day = parseIsoDay(c.text);
    // Both sides must agree on having a day before the comparison below dereferences them.
    ASSERT_EQ(day.has_value(), c.day.has_value());
    if (day) {
      EXPECT_EQ(std::tuple(day->year, day->month, day->day), *c.day);
    }
  }
}

}  // namespace
}  // namespace ombrel
