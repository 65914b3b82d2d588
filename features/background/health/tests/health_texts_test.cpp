/*
 * Pins the exact English used for a library health check: the sentence for one finding, the order
 * of several, the account of what was read, the closing note and the check's title. The tests
 * build findings and sample counts by hand, pass them to the text functions and compare whole
 * strings, so a changed comma or plural fails. The bucket and folder wording runs through
 * storeWordOf, so that mapping is tested too. Device names come from a small lookup function
 * passed in as an argument.
 */
#include "features/background/health/health_texts.h"

#include <gtest/gtest.h>

#include "core/home_store/home_store.h"

namespace ombrel::background {
namespace {

// Covers the three answers a lookup can give: a name, a name that is empty, and no name at all.
// The blank id and the unknown one are both expected to read as "another device", so an empty name
// leaves no gap in the sentence.
std::optional<std::string> healthTestNames(const std::string& id) {
  if (id == "dev-laptop") return "Laptop";
  if (id == "dev-blank") return "";
  return std::nullopt;
}

// Each finding's sentence on an S3 home and on a WebDAV one: the same words, with the bucket or the folder.
TEST(HealthTexts, PutsEachFindingInItsSentence) {
  // The finding's braces are filled by position: fault, count, how many were checked, device id.
  // {thumbnailMissing, 2, 48, {}} therefore reads "2 of 48". indexManifestUnreadable carries a
  // total of 3 that its sentence leaves out.
  struct Case {
    HealthFinding finding;
    std::string s3;
    std::string webdav;
  };
  // Counts of one and of several stand side by side because noun, verb and pronoun change
  // together: "1 batch is missing, has it" against "1,200 batches are missing, has them". The 1200
  // also checks the thousands comma. In historyUnreadable no device id gives "a device", while a
  // blank name gives "another device"; its two strings are equal because that sentence does not
  // mention the place. historyHeldElsewhere leaves out its count of 2, and advises writing back
  // only when the device has a name to send the person to.
  const Case cases[] = {
      {{HealthFault::snapshotUnreadable, 1, 0, {}},
       "The newest snapshot in the bucket does not open, so a new device cannot start from it.",
       "The newest snapshot in the folder does not open, so a new device cannot start from it."},
      {{HealthFault::snapshotIncomplete, 1, 0, {}},
       "The newest snapshot in the bucket is missing parts, so a new device starts from an older one.",
       "The newest snapshot in the folder is missing parts, so a new device starts from an older one."},
      {{HealthFault::snapshotChunkUnreadable, 1, 0, {}},
       "Part of the newest snapshot in the bucket does not open, so a new device cannot load from it.",
       "Part of the newest snapshot in the folder does not open, so a new device cannot load from it."},
      {{HealthFault::ownHistoryMissing, 1, 0, {}},
       "1 batch of changes made on this device is missing from the bucket. This device still has it.",
       "1 batch of changes made on this device is missing from the folder. This device still has it."},
      {{HealthFault::ownHistoryMissing, 1200, 0, {}},
       "1,200 batches of changes made on this device are missing from the bucket. This device still has "
       "them.",
       "1,200 batches of changes made on this device are missing from the folder. This device still has "
       "them."},
      {{HealthFault::historyMissing, 3, 0, "dev-laptop"},
       "3 batches of changes from Laptop are missing from the bucket. This device still has them.",
       "3 batches of changes from Laptop are missing from the folder. This device still has them."},
      {{HealthFault::historyMissing, 1, 0, "dev-blank"},
       "1 batch of changes from another device is missing from the bucket. This device still has it.",
       "1 batch of changes from another device is missing from the folder. This device still has it."},
      {{HealthFault::historyHeldElsewhere, 2, 0, "dev-laptop"},
       "Changes from Laptop are missing from the bucket, and only Laptop has them. Write the library back "
       "from "
       "there.",
       "Changes from Laptop are missing from the folder, and only Laptop has them. Write the library back "
       "from there."},
      {{HealthFault::historyHeldElsewhere, 2, 0, "dev-gone"},
       "Changes from another device are missing from the bucket, and only that device has them.",
       "Changes from another device are missing from the folder, and only that device has them."},
      {{HealthFault::historyUnreadable, 1, 7, {}},
       "1 of 7 batches of changes from a device does not open.",
       "1 of 7 batches of changes from a device does not open."},
      {{HealthFault::historyUnreadable, 2, 7, "dev-blank"},
       "2 of 7 batches of changes from another device do not open.",
       "2 of 7 batches of changes from another device do not open."},
      {{HealthFault::historyUnreadable, 2, 7, "dev-laptop"},
       "2 of 7 batches of changes from Laptop do not open.",
       "2 of 7 batches of changes from Laptop do not open."},
      {{HealthFault::indexManifestUnreadable, 1, 3, {}},
       "A face or search index in the bucket does not open.",
       "A face or search index in the folder does not open."},
      {{HealthFault::indexManifestUnreadable, 2, 3, {}},
       "2 face or search indexes in the bucket do not open.",
       "2 face or search indexes in the folder do not open."},
      {{HealthFault::thumbnailMissing, 1, 48, {}},
       "1 of 48 thumbnails checked is missing from the bucket.",
       "1 of 48 thumbnails checked is missing from the folder."},
      {{HealthFault::thumbnailMissing, 2, 48, {}},
       "2 of 48 thumbnails checked are missing from the bucket.",
       "2 of 48 thumbnails checked are missing from the folder."},
      {{HealthFault::thumbnailUnreadable, 1, 54, {}},
       "1 of 54 thumbnails checked does not open.",
       "1 of 54 thumbnails checked does not open."},
      {{HealthFault::thumbnailUnreadable, 3, 54, {}},
       "3 of 54 thumbnails checked do not open.",
       "3 of 54 thumbnails checked do not open."},
      {{HealthFault::originalMissing, 1, 51, {}},
       "1 of 51 originals checked is missing from the bucket.",
       "1 of 51 originals checked is missing from the folder."},
      {{HealthFault::originalWrongSize, 1, 48, {}},
       "1 of 48 originals checked has the wrong size in the bucket.",
       "1 of 48 originals checked has the wrong size in the folder."},
      {{HealthFault::originalWrongSize, 2, 48, {}},
       "2 of 48 originals checked have the wrong size in the bucket.",
       "2 of 48 originals checked have the wrong size in the folder."},
      {{HealthFault::originalUnreadable, 1, 3, {}},
       "1 of 3 originals checked does not match what was uploaded.",
       "1 of 3 originals checked does not match what was uploaded."},
      {{HealthFault::originalUnreadable, 2, 3, {}},
       "2 of 3 originals checked do not match what was uploaded.",
       "2 of 3 originals checked do not match what was uploaded."},
  };
  // Taken from the store kind rather than typed in, so a changed store word shows up here as
  // failing sentences.
  const std::string s3 = storeWordOf(StoreKind::s3);
  const std::string webdav = storeWordOf(StoreKind::webdav);
  // Each finding is told twice from the same value, so the place word is the one thing that
  // differs between the two calls.
  for (const auto& c : cases) {
    EXPECT_EQ(describeHealthFinding(c.finding, s3, healthTestNames), c.s3);
    EXPECT_EQ(describeHealthFinding(c.finding, webdav, healthTestNames), c.webdav);
  }
}

// Fixes the ranking of faults, from an unreadable snapshot down to an unreadable index. The top
// entry matters beyond the list, since the note and the settings row tell that one alone.
TEST(HealthTexts, SortsFindingsByWhatMattersMostAndKeepsTheStoredOrder) {
  // The input begins with the finding that must end up last and ends with the one that must come
  // first, so handing it back unsorted fails.
  const std::vector<HealthFinding> stored = {
      {HealthFault::indexManifestUnreadable, 1, 1, {}}, {HealthFault::thumbnailMissing, 1, 48, {}},
      {HealthFault::snapshotIncomplete, 1, 0, {}},      {HealthFault::historyHeldElsewhere, 1, 0, "a"},
      {HealthFault::originalWrongSize, 1, 4, {}},       {HealthFault::snapshotUnreadable, 1, 0, {}}};
  // Only the faults are compared; counts and devices play no part in this expectation.
  std::vector<HealthFault> order;
  for (const auto& finding : sortFindings(stored))
    order.push_back(finding.fault);
  // History held elsewhere ranks above an incomplete snapshot, and a wrong-sized original above a
  // missing thumbnail. Moving a fault in the ranking means changing this list.
  EXPECT_EQ(order,
            (std::vector<HealthFault>{HealthFault::snapshotUnreadable, HealthFault::historyHeldElsewhere,
                                      HealthFault::snapshotIncomplete, HealthFault::originalWrongSize,
                                      HealthFault::thumbnailMissing, HealthFault::indexManifestUnreadable}));
  // The stored list still begins with the index finding: sorting gives a new order for display and
  // leaves the result as it was.
  EXPECT_EQ(stored.front().fault, HealthFault::indexManifestUnreadable);
}

TEST(HealthTexts, ToldWhatACheckRead) {
  struct Case {
    // Filled by position: snapshot, batches of changes, indexes, small thumbnails, large
    // thumbnails, whole originals, originals read in part, then a count that is not told (12 in
    // one case, 40 in another), and last the bytes.
    HealthSampled sampled;
    std::string text;
  };
  // With the first seven counts at zero the text is empty, even though 900 bytes were counted.
  // Sizes are decimal: 2'100'000 is "2.1 MB", 740'000 is "740 kB" and 25'000'000 is "25 MB" with
  // no fraction. A small thumbnail on its own is just a "thumbnail"; "small" appears once large
  // ones were read too, and the noun then follows the large count, as in "48 small and 1 large
  // thumbnail". A snapshot count of 2 still reads "the newest snapshot".
  const Case cases[] = {
      {{}, ""},
      {{0, 0, 0, 0, 0, 0, 0, 12, 900}, ""},
      {{0, 0, 0, 48, 6, 0, 0, 0, 2'100'000}, "Read 48 small and 6 large thumbnails, 2.1 MB in all."},
      {{0, 0, 0, 48, 1, 0, 0, 0, 2'100'000}, "Read 48 small and 1 large thumbnail, 2.1 MB in all."},
      {{0, 0, 0, 1, 0, 0, 0, 0, 740'000}, "Read 1 thumbnail, 740 kB in all."},
      {{0, 0, 0, 0, 2, 0, 0, 0, 740'000}, "Read 2 large thumbnails, 740 kB in all."},
      {{1, 1, 1, 0, 0, 1, 1, 0, 8'400'000},
       "Read the newest snapshot, 1 batch of changes, 1 index, 1 whole original and 1 large original in "
       "part, 8.4 "
       "MB in all."},
      {{2, 12, 3, 40, 6, 2, 0, 40, 25'000'000},
       "Read the newest snapshot, 12 batches of changes, 3 indexes, 40 small and 6 large thumbnails and 2 "
       "whole "
       "originals, 25 MB in all."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describeSampled(c.sampled), c.text);
}

// The note takes no name lookup, so dev-laptop becomes "another device" here although the table
// above calls it Laptop.
TEST(HealthTexts, TheNoteTellsTheFirstFindingWithoutNames) {
  HealthResult result;
  // The thumbnail finding is stored first, yet the note must tell the history one: first means
  // first after sorting.
  result.findings = {{HealthFault::thumbnailMissing, 1, 48, {}},
                     {HealthFault::historyMissing, 2, 0, "dev-laptop"}};
  // The place word appears in both the title and the text, while the last two fields are the same
  // for both stores.
  EXPECT_EQ(healthFinalNote(result, storeWordOf(StoreKind::s3)),
            (FinalNote{
                "The bucket check found a problem",
                "2 batches of changes from another device are missing from the bucket. This device still has "
                "them.",
                "/uploads", "check"}));
  EXPECT_EQ(healthFinalNote(result, storeWordOf(StoreKind::webdav)),
            (FinalNote{
                "The folder check found a problem",
                "2 batches of changes from another device are missing from the folder. This device still has "
                "them.",
                "/uploads", "check"}));
  // Without findings there is nothing to tell, and the empty text shows it. The title is not
  // checked in that case.
  EXPECT_EQ(healthFinalNote(HealthResult{}, "bucket").text, "");
}

// The title is the store word with a capital first letter, followed by "check". Dropbox shows that
// the word may itself be two words, which go in front whole.
TEST(HealthTexts, TheCheckIsNamedAfterWhereTheLibraryIs) {
  EXPECT_EQ(healthCheckTitle(storeWordOf(StoreKind::s3)), "Bucket check");
  EXPECT_EQ(healthCheckTitle(storeWordOf(StoreKind::webdav)), "Folder check");
  EXPECT_EQ(healthCheckTitle(storeWordOf(StoreKind::dropbox)), "Dropbox folder check");
}

}  // namespace
}  // namespace ombrel::background
