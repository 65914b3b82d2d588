/*
 * Builds moments and chat groups in memory and checks which moment, if any, names a group. In the
 * eventPlace tests, times are offsets from kT0, the start of the outing. Where an outing elsewhere
 * must be named, a Porto moment with many files, far from the group's times, sets the usual place;
 * without it the outing's own place would become the usual one and be passed over.
 */
#include "features/chats/places/chat_places.h"

#include <gtest/gtest.h>

namespace ombrel::chats::places_test {

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kT0 = 1'710'000'000'000;

Place town(const char* name) {
  return Place{name, "PT", 38.7, -9.1, 0};
}

// The file ids are all the same text, because commonPlace looks only at how many there are. The
// title is built as "Lisbon, PT", which is what eventPlace returns.
MomentView moment(int64_t startMs, int64_t endMs, std::optional<Place> place, size_t files,
                  bool trip = false) {
  MomentView view;
  view.moment.startMs = startMs;
  view.moment.endMs = endMs;
  view.moment.isTrip = trip;
  view.moment.fileIds.assign(files, "f");
  view.place = place;
  view.title = place ? place->name + ", " + place->countryCode : "";
  return view;
}

ChatGroup sentAt(std::initializer_list<int64_t> times) {
  ChatGroup group;
  for (int64_t t : times)
    group.push_back(ChatMedia{.path = "m", .kind = ChatMediaKind::photo, .sentMs = t});
  return group;
}

// Porto and Lisbon tie at 5, so the first one wins; the trip's 50 files and the 90 without a place
// must not count.
TEST(ChatPlaces, theCommonPlaceCountsFilesOfSingleMomentsAndKeepsTheFirstOnATie) {
  const std::vector<MomentView> moments{moment(0, 1, town("Porto"), 5), moment(0, 1, town("Lisbon"), 5),
                                        moment(0, 1, town("Faro"), 50, true), moment(0, 1, std::nullopt, 90)};
  EXPECT_EQ(commonPlace(moments)->name, "Porto");
  EXPECT_FALSE(commonPlace({}).has_value());
}

struct PlaceCase {
  const char* name;
  std::vector<int64_t> offsets;  // hours from the moment's start; it ends 24 h after it starts
  bool named;
};

TEST(ChatPlaces, anEventIsNamedAfterAMomentThatCoversEnoughOfIt) {
  // Home is Porto (a big single moment); the outing is to Lisbon.
  const std::vector<MomentView> base{moment(kT0 - 1000 * kHour, kT0 - 999 * kHour, town("Porto"), 500)};
  // The outing runs 24 hours, so its window reaches from hour -6 to hour 72, and an offset of 500
  // is well outside. With 5 media the 40 % share is only 2, so the minimum of 3 is what makes two
  // inside too few.
  const PlaceCase cases[] = {
      {"10 media need 4 inside", {0, 1, 2, 3, 500, 500, 500, 500, 500, 500}, true},
      {"10 media with 3 inside are not enough", {0, 1, 2, 500, 500, 500, 500, 500, 500, 500}, false},
      {"5 media need 3, not 2", {0, 1, 500, 500, 500}, false},
      {"5 media with 3 inside", {0, 1, 2, 500, 500}, true},
      {"two days after the end still count", {24 + 48, 24 + 48, 24 + 48}, true},
      {"just past two days after the end do not", {24 + 49, 24 + 49, 24 + 49}, false},
      {"six hours before the start count", {-6, -6, -6}, true},
      {"seven hours before the start do not", {-7, -7, -7}, false},
  };
  for (const auto& c : cases) {
    auto moments = base;
    moments.push_back(moment(kT0, kT0 + 24 * kHour, town("Lisbon"), 20));
    ChatGroup group;
    for (int64_t h : c.offsets)
      group.push_back(ChatMedia{.path = "m", .kind = ChatMediaKind::photo, .sentMs = kT0 + h * kHour});
    EXPECT_EQ(eventPlace(group, moments).has_value(), c.named) << c.name;
    if (c.named) EXPECT_EQ(*eventPlace(group, moments), "Lisbon, PT") << c.name;
  }
}

TEST(ChatPlaces, momentsAtHomeSayNothingUnlessTheyAreTrips) {
  const auto group = sentAt({kT0, kT0 + 1, kT0 + 2});
  std::vector<MomentView> moments{moment(kT0, kT0 + kHour, town("Porto"), 50)};
  EXPECT_FALSE(eventPlace(group, moments).has_value());
  // Trips do not feed commonPlace, so Porto stays the usual place, yet a trip there still names
  // the event.
  moments.push_back(moment(kT0, kT0 + kHour, town("Porto"), 10, true));
  EXPECT_EQ(eventPlace(group, moments), "Porto, PT");
}

TEST(ChatPlaces, theEarlierMomentWinsATieAndMomentsWithoutPlacesAreSkipped) {
  const auto group = sentAt({kT0, kT0 + 1, kT0 + 2});
  // Porto's 500 files keep Sintra from being the usual place, which would hand the result to
  // Cascais.
  const std::vector<MomentView> moments{moment(kT0 - 1000 * kHour, kT0 - 999 * kHour, town("Porto"), 500),
                                        moment(kT0, kT0 + kHour, std::nullopt, 9),
                                        moment(kT0, kT0 + kHour, town("Sintra"), 9),
                                        moment(kT0, kT0 + kHour, town("Cascais"), 9)};
  EXPECT_EQ(eventPlace(group, moments), "Sintra, PT");
  EXPECT_FALSE(eventPlace({}, moments).has_value());
  EXPECT_FALSE(eventPlace(group, {}).has_value());
}

}  // namespace ombrel::chats::places_test
