/*
 * Covers the plain path and naming rules for a card volume, with no file system involved. A card's
 * key is its uuid or, failing that, its name, and that name in turn falls back to the last part of
 * the path. Folder checks work on normalised paths, and refresh tickets decide which of several
 * overlapping refreshes may publish.
 */
#include "features/camera/cable/card_volume.h"

#include <gtest/gtest.h>

namespace ombrel::camera::card_volume_test {

TEST(CardVolume, NameAndKeyFallBackToThePathAndTheName) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> uuid;
    CardVolume expected;
  };
  // A missing and an empty uuid are treated alike, and both give a key of "name:" plus the name.
  // The trailing slash stays in the path but not in the name derived from it.
  const Case cases[] = {
      {"/media/me/EOS_DIGITAL",
       "EOS_DIGITAL",
       "1234-ABCD",
       {"/media/me/EOS_DIGITAL", "EOS_DIGITAL", "1234-ABCD"}},
      {"/media/me/OM SYSTEM/",
       std::nullopt,
       std::nullopt,
       {"/media/me/OM SYSTEM/", "OM SYSTEM", "name:OM SYSTEM"}},
      {"/run/media/me/card", "Card", "", {"/run/media/me/card", "Card", "name:Card"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(makeCardVolume(c.path, c.name, c.uuid), c.expected) << c.path;
  EXPECT_EQ(dcimPath(makeCardVolume("/media/me/card/", std::nullopt, std::nullopt)), "/media/me/card/DCIM");
}

TEST(CardVolume, TwoCardsWithoutUuidAndOneNameShareTheirKey) {
  EXPECT_EQ(makeCardVolume("/media/a/NO NAME", std::nullopt, "").uuid,
            makeCardVolume("/media/b/NO NAME", std::nullopt, std::nullopt).uuid);
}

TEST(FolderHolds, ComparesWholePathComponents) {
  const std::string dcim = "/media/card/DCIM";
  struct Case {
    std::string chosen;
    bool holds;
  };
  // The chosen folder must be DCIM or an ancestor of it. "/media/ca" and "/media/card/DC" are
  // prefixes of the text but end inside a component, so they do not count. An empty choice holds
  // nothing.
  const Case cases[] = {
      {"/media/card/DCIM", true},
      {"/media/card", true},
      {"/media/card/", true},
      {"/", true},
      {"/media//card/./DCIM", true},
      {"/media/other/../card", true},
      {"/media/ca", false},
      {"/media/card/DC", false},
      {"/media/card/DCIM/100OLYMP", false},
      {"/media/card2", false},
      {"/media/cardDCIM", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folderHolds(c.chosen, dcim), c.holds) << c.chosen;
}

TEST(NormalisedPath, ResolvesDotsAndSeparators) {
  EXPECT_EQ(normalisedPath("/media//card/./x/../DCIM/"), "/media/card/DCIM");
  // Going up from the root stays at the root.
  EXPECT_EQ(normalisedPath("/../.."), "/");
}

TEST(RefreshTickets, AnOlderAnswerThatLandsLastIsDropped) {
  RefreshTickets tickets;
  const uint64_t mountSeen = tickets.start();
  // Starting a second ticket at once makes the first one outdated, whether or not either has been
  // answered.
  const uint64_t unmountSeen = tickets.start();
  EXPECT_TRUE(tickets.isNewest(unmountSeen));
  EXPECT_FALSE(tickets.isNewest(mountSeen)) << "a refresh that started earlier may not publish";
  tickets.reset();
  EXPECT_FALSE(tickets.isNewest(unmountSeen)) << "the list was built again";
}

}  // namespace ombrel::camera::card_volume_test
