/*
 * Checks town lookup by point, by name and by area against small tables parsed from CSV text.
 * Several tests share one index, parsed at first use and only read afterwards, so they don't
 * depend on their order; tests that need other rows parse a table of their own. Lookups by name
 * give place numbers, which a helper turns into names for comparing. Expected distances and box
 * edges are worked out from the length of one degree.
 */
#include "features/places/places/place_index.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/src/scoped_locale.h"

namespace ombrel {
namespace {

// Length of one degree of a great circle: 6371.0088 * pi / 180.
constexpr double kDegreeKm = 111.195;

// Row order counts, since tests below refer to places 0, 1, 14 and the last by number. Of the 22
// rows 17 are kept. The five left out have too few fields, an empty name, a latitude that is no
// number, a longitude of 181 and a NaN latitude. Emptypop stays: spaces around its coordinates are
// accepted and its missing population reads as 0.
const char* const kTowns =
    "name,ascii,country,lat,lon,population\n"
    "Hamlet,,DE,50.0045,7.0,300\n"
    "Bigtown,,DE,49.946,7.0,500000\n"
    "Near,,FR,40.0,2.18,1000\n"
    "Far,,FR,40.0,2.5875,90000\n"
    "Eastend,,FJ,-17.0,-179.9,2000\n"
    "Polar,,AQ,89.7,100.0,0\n"
    "Paris,,FR,48.85,2.35,2100000\n"
    "Paris (Texas),,US,33.66,-95.55,25000\n"
    "Parisot,,FR,44.26,1.86,600\n"
    "Paris Plage,,FR,50.52,1.59,5000\n"
    "New York,,US,40.71,-74.0,8000000\n"
    "New York City,,US,40.72,-74.01,7900000\n"
    "Frankfurt am Main,,DE,50.11,8.68,700000\n"
    "Frankfurt (Oder),,DE,52.34,14.55,58000\n"
    "Łódź,Lodz,PL,51.77,19.46,680000\n"
    "Dateline,,KI,10.0,179.95,500\n"
    "Short,,DE,1,2\n"
    ",,DE,1,2,3\n"
    "Nolat,,DE,north,2,3\n"
    "Wide,,DE,1,181,3\n"
    "Nan,,DE,nan,2,3\n"
    "Emptypop,,DE, 12.5 , 13.5 ,\n";

const PlaceIndex& towns() {
  static const PlaceIndex index = PlaceIndex::parse(kTowns);
  return index;
}

std::vector<std::string> namesOf(const PlaceIndex& index, const std::vector<int32_t>& places) {
  std::vector<std::string> names;
  for (int32_t place : places)
    names.emplace_back(index.name(place));
  return names;
}

TEST(PlaceIndex, ParseKeepsGoodRowsInOrderAndBuildsTheGrid) {
  const auto& index = towns();
  ASSERT_EQ(index.length(), 17u);
  EXPECT_EQ(index.name(index.length() - 1), "Emptypop");
  EXPECT_EQ(index.populations().back(), 0);
  EXPECT_EQ(index.altName(0), "Hamlet");
  EXPECT_EQ(index.altName(14), "Lodz");
  // Compares addresses, not text: both DE places must refer to the one stored code.
  EXPECT_EQ(&index.countryCode(0), &index.countryCode(1));
  // There is one start more than there are cells: cell i owns the entries of order() from start i
  // up to start i + 1, and the last start equals the number of places.
  ASSERT_EQ(index.cellStarts().size(), index.cellKeys().size() + 1);
  EXPECT_EQ(index.cellStarts().back(), 17);
  EXPECT_TRUE(std::is_sorted(index.cellKeys().begin(), index.cellKeys().end()));
  for (size_t cell = 0; cell < index.cellKeys().size(); ++cell) {
    for (int32_t at = index.cellStarts()[cell]; at < index.cellStarts()[cell + 1]; ++at) {
      int32_t place = index.order()[at];
      EXPECT_EQ(PlaceIndex::cellKey(index.lats()[place], index.lons()[place]), index.cellKeys()[cell]);
    }
  }
  EXPECT_EQ(PlaceIndex::cellKey(-90, -180), 0);
  // Latitude 90 and longitude 180 fall into the last row and column instead of opening new ones:
  // 179 * 360 + 359 = 64799.
  EXPECT_EQ(PlaceIndex::cellKey(90, 180), 64799);
}

// Names share one buffer: each place must read back its own name, folded name and code, whatever its
// neighbours hold (a folded name equal to the name, quotes, an empty last name's neighbour).
TEST(PlaceIndex, EachPlaceReadsBackItsOwnTexts) {
  const char* const table =
      "name,ascii,country,lat,lon,population\n"
      "Köln,Koln,DE,50.94,6.96,1000000\n"
      "Bonn,Bonn,DE,50.73,7.1,300000\n"
      "\"Saint \"\"Quoted\"\", Town\",,FR,45,4,10\n"
      "Skipped,,FR,95,4,10\n"
      "A,Ä,,1,1,1\n"
      "Zürich,Zurich,CH,47.37,8.54,400000\n";
  auto index = PlaceIndex::parse(table);
  struct Case {
    const char* name;
    const char* altName;
    const char* code;
  };
  const Case cases[] = {{"Köln", "Koln", "DE"},
                        {"Bonn", "Bonn", "DE"},
                        {"Saint \"Quoted\", Town", "Saint \"Quoted\", Town", "FR"},
                        {"A", "Ä", ""},
                        {"Zürich", "Zurich", "CH"}};
  ASSERT_EQ(index.length(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(index.name(i), cases[i].name) << i;
    EXPECT_EQ(index.altName(i), cases[i].altName) << i;
    EXPECT_EQ(index.countryCode(i), cases[i].code) << i;
  }
  auto zurich = index.nearest(47.37, 8.54);
  ASSERT_TRUE(zurich);
  EXPECT_EQ(*zurich, (Place{"Zürich", "CH", 47.37, 8.54, 0}));
  EXPECT_EQ(namesOf(index, index.matches("zurich")), std::vector<std::string>{"Zürich"});
  EXPECT_EQ(namesOf(index, index.matches("saint \"quoted\", town")),
            std::vector<std::string>{"Saint \"Quoted\", Town"});
  EXPECT_EQ(namesOf(index, index.matches("ä")), std::vector<std::string>{"A"});
}

// Codes are numbered in 16 bits: past 65,536 distinct ones the rows with a new code are left out, the
// others still kept and named right.
TEST(PlaceIndex, RowsPastTheLastCountryNumberAreLeftOut) {
  std::string table = "name,ascii,country,lat,lon,population\n";
  // The loop offers 65,537 codes, so only T65536 finds no number left. The row after it reuses C7
  // and therefore becomes place 65536.
  for (int i = 0; i <= 65536; ++i)
    table += "T" + std::to_string(i) + ",,C" + std::to_string(i) + ",1,1,1\n";
  table += "Again,,C7,2,2,2\n";
  auto index = PlaceIndex::parse(table);
  ASSERT_EQ(index.length(), 65537u);
  EXPECT_EQ(index.name(65535), "T65535");
  EXPECT_EQ(index.countryCode(65535), "C65535");
  EXPECT_EQ(index.name(65536), "Again");
  EXPECT_EQ(index.countryCode(65536), "C7");
}

TEST(PlaceIndex, NearestPrefersTheMainTownWithinEightKilometres) {
  const auto& index = towns();
  // Hamlet is just 0.5 km from this point and Bigtown 6 km (0.054 degrees), yet the larger
  // population wins at so short a range.
  auto city = index.nearest(50.0, 7.0);
  ASSERT_TRUE(city);
  EXPECT_EQ(city->name, "Bigtown");
  EXPECT_NEAR(city->distanceKm, 6.0, 0.05);

  // A point 20 km west of Near, the step in longitude widened by the cosine of the latitude. Far
  // has 90 times the people but lies about 55 km away, so here the nearer town must win.
  auto near = index.nearest(40.0, 2.18 - 20 / (kDegreeKm * std::cos(40.0 * M_PI / 180)));
  ASSERT_TRUE(near);
  EXPECT_EQ(near->name, "Near");
  EXPECT_NEAR(near->distanceKm, 20.0, 0.1);

  // No town in reach, a latitude or longitude out of range, a NaN and an index without places each
  // give an empty result.
  EXPECT_FALSE(index.nearest(0.0, 40.0));
  EXPECT_FALSE(index.nearest(91, 7));
  EXPECT_FALSE(index.nearest(50, -181));
  EXPECT_FALSE(index.nearest(NAN, 7));
  EXPECT_FALSE(PlaceIndex::parse("header only\n").nearest(50, 7));
}

TEST(PlaceIndex, NearestWrapsAtTheAntimeridianAndAroundThePole) {
  const auto& index = towns();
  // The two longitudes differ by 359.8 when subtracted but by only 0.2 degrees on the globe, so
  // the search has to go on past the edge of the grid.
  auto east = index.nearest(-17.0, 179.9);
  ASSERT_TRUE(east);
  EXPECT_EQ(east->name, "Eastend");
  EXPECT_NEAR(east->distanceKm, 0.2 * kDegreeKm * std::cos(17 * M_PI / 180), 0.1);
  // Polar lies on the opposite meridian, 0.05 + 0.3 = 0.35 degrees away over the pole, about 39
  // km.
  auto polar = index.nearest(89.95, -80.0);
  ASSERT_TRUE(polar);
  EXPECT_EQ(polar->name, "Polar");
}

TEST(PlaceIndex, MatchesWholeWordsMostPopulousFirst) {
  const auto& index = towns();
  struct Case {
    const char* query;
    std::vector<std::string> names;
  };
  // In these cases a single word finds names that go on with a bracket or a lower-case word, such
  // as Frankfurt (Oder) and Frankfurt am Main, but not Paris Plage or New York. The query with a
  // space does find the longer New York City.
  const Case cases[] = {
      {"  PARIS ", {"Paris", "Paris (Texas)"}},
      {"new york", {"New York", "New York City"}},
      {"new", {}},
      {"frankfurt", {"Frankfurt am Main", "Frankfurt (Oder)"}},
      {"lodz", {"Łódź"}},
      {"łódź", {"Łódź"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(namesOf(index, index.matches(c.query)), c.names) << c.query;

  std::string many = "name,ascii,country,lat,lon,population\n";
  // The populations are 0 to 7 in rising order. Only five matches are returned, so the first has 7
  // and the fifth 3.
  for (int i = 0; i < 8; ++i)
    many += "Springfield,,US,40," + std::to_string(-80 - i) + "," + std::to_string(i) + "\n";
  auto crowd = PlaceIndex::parse(many);
  auto top = crowd.matches("springfield");
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(crowd.populations()[top[0]], 7);
  EXPECT_EQ(crowd.populations()[top[4]], 3);
}

TEST(PlaceIndex, BoxesGrowWithPopulationAndSplitAtTheAntimeridian) {
  const auto& index = towns();
  auto dateline = index.boxesFor("dateline");
  ASSERT_EQ(dateline.size(), 2u);
  EXPECT_DOUBLE_EQ(dateline[0].east, 180);
  EXPECT_DOUBLE_EQ(dateline[1].west, -180);
  // At latitude 10 a radius of 8 km spans about 0.073 degrees of longitude. The box thus starts
  // near 179.877, reaches 180.023 and is cut at 180, the rest running from -180 to about -179.977.
  double dLon = 8 / (std::cos(10 * M_PI / 180) * kDegreeKm);
  EXPECT_NEAR(dateline[0].west, 179.95 - dLon, 1e-9);
  EXPECT_NEAR(dateline[1].east, 179.95 + dLon - 360, 1e-9);
  EXPECT_DOUBLE_EQ(dateline[0].north, dateline[1].north);

  auto newYork = index.boxesFor("new york");
  ASSERT_EQ(newYork.size(), 2u);
  // Eight million people are expected to give 8 * sqrt(8), about 22.6 km, against 8 km for the 500
  // of Dateline.
  double radius = 8 * std::sqrt(8.0);
  EXPECT_NEAR(newYork[0].north - 40.71, radius / kDegreeKm, 1e-9);

  // 250 km is about 2.25 degrees, so the circle contains the pole and meets every meridian: one
  // box of full width, its north edge held at 90.
  auto pole = placeBox(89.99, 0, 250);
  ASSERT_EQ(pole.size(), 1u);
  EXPECT_DOUBLE_EQ(pole[0].west, -180);
  EXPECT_DOUBLE_EQ(pole[0].north, 90);
}

// The distance keeps its point where the process locale writes a decimal comma.
TEST(PlaceIndex, DistanceTextUnderAGermanLocale) {
  // 3.25 is exact in binary, and its tie goes to the even digit, hence 3.2.
  const std::pair<double, const char*> cases[] = {
      {3.25, "Bonn, DE (3.2 km)"}, {0.04, "Bonn, DE (0.0 km)"}, {12.96, "Bonn, DE (13.0 km)"}};
  ::ombrel::testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (auto [km, text] : cases)
    EXPECT_EQ((Place{"Bonn", "DE", 50.73, 7.1, km}).toString(), text) << km;
}

TEST(PlaceIndex, LabelsAndCountryNames) {
  Place bonn{"Bonn", "DE", 50.73, 7.1, 3.25};
  EXPECT_EQ(bonn.label(), "Bonn, DE");
  EXPECT_EQ(bonn.toString(), "Bonn, DE (3.2 km)");
  Place elsewhere = bonn;
  elsewhere.distanceKm = 9;
  EXPECT_EQ(bonn, elsewhere);
  // Equal places must hash alike, so the distance has to stay out of the hash as well.
  EXPECT_EQ(PlaceHash()(bonn), PlaceHash()(elsewhere));
  PlaceResolver resolver(std::make_shared<PlaceIndex>(towns()), {{"DE", "Germany"}});
  EXPECT_EQ(resolver.label(bonn), "Bonn, Germany");
  EXPECT_EQ(resolver.label(Place{"Lyon", "FR", 45.76, 4.83, 0}), "Lyon, FR");
  EXPECT_EQ(resolver.countryName("FR"), "FR");
}

TEST(PlaceIndex, GreatCircle) {
  EXPECT_NEAR(greatCircleKm(0, 0, 0, 1), kDegreeKm, 0.01);
  // From pole to pole is half the circumference: the diameter, 12742.0176 km, times pi / 2.
  EXPECT_NEAR(greatCircleKm(90, 0, -90, 0), 12742.0176 * M_PI / 2, 1e-6);
  EXPECT_DOUBLE_EQ(greatCircleKm(10, 20, 10, 20), 0);
}

}  // namespace
}  // namespace ombrel
