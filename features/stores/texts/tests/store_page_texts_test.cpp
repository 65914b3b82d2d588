/*
 * Checks the sentences of a store's page: its space, its content, its monthly cost, how full a
 * plan is and where shared links are made. The functions work on plain values, so the cases pass
 * small literals and compare whole sentences, or just the beginning where the rest is left open.
 * An empty result means that the page has nothing to say on that point.
 */
#include "features/stores/texts/store_page_texts.h"

#include <gtest/gtest.h>

namespace ombrel::stores::page_texts_test {

using storage::StoreSpace;

TEST(StorePageTexts, SpaceTextsByAnswer) {
  StoreEntry open;
  // A set pointer is what marks the entry as open. No object lies at address 8, so the pointer
  // must not be followed, and the empty deleter keeps shared_ptr from deleting it.
  open.store =
      std::shared_ptr<storage::ObjectStore>(reinterpret_cast<storage::ObjectStore*>(8), [](auto*) {});
  StoreEntry closed;
  using S = SpaceAnswer::State;
  // For an entry without a store the space answer plays no part: the default one is still loading,
  // yet the text is "Not used."
  EXPECT_EQ(pageSpaceText(closed, {}), "Not used.");
  closed.problem = kCouldNotOpen;
  EXPECT_EQ(pageSpaceText(closed, {}), "This device could not open it.");
  EXPECT_EQ(pageSpaceText(open, {}), "Asking for space.");
  EXPECT_EQ(pageSpaceText(open, {S::failed, std::nullopt}), "Space could not be asked for.");
  // The third argument is the reason for the failure; it replaces the full stop with a colon and
  // follows it.
  EXPECT_EQ(pageSpaceText(open, {S::failed, std::nullopt}, "The server refused."),
            "Space could not be asked for: The server refused.");
  // An answer without figures means the store reports no limit; it is not treated as a failure.
  EXPECT_EQ(pageSpaceText(open, {S::answered, std::nullopt}), "No limit reported.");
  EXPECT_EQ(pageSpaceText(open, {S::answered, StoreSpace{2'000'000, std::nullopt}}),
            "2.0 MB used, no limit reported.");
  // StoreSpace holds the used bytes first, then the free ones, and either may be missing.
  EXPECT_EQ(pageSpaceText(open, {S::answered, StoreSpace{std::nullopt, 3'000'000}}), "3.0 MB free.");
  EXPECT_EQ(pageSpaceText(open, {S::answered, StoreSpace{2'000'000, 3'000'000}}),
            "2.0 MB used, 3.0 MB free.");
  // A count of zero reads "Nothing yet.", while an unknown count, as in the next check, leaves the
  // space text alone.
  EXPECT_EQ(pageSummaryLine(ContentCount{}, "Asking for space."), "Nothing yet. Asking for space.");
  EXPECT_EQ(pageSummaryLine(std::nullopt, "Not used."), "Not used.");
  // The line goes by the bytes in the last field: one item with 0 bytes still reads as nothing
  // here.
  EXPECT_EQ(originalsLine(ContentCount{1, 0, 0, 0}), "Nothing here yet");
  EXPECT_EQ(originalsLine(ContentCount{1, 0, 0, 5'000'000}), "5.0 MB of originals here");
}

TEST(StorePageTexts, CostLines) {
  const auto* backblaze = pricePresetForEndpoint("s3.eu-central-003.backblazeb2.com");
  const auto* hetzner = pricePresetForEndpoint("fsn1.your-objectstorage.com");
  const auto* idrive = pricePresetForEndpoint("e2.idrivee2-3.com");
  // The own price brings its own currency and is 10 per TB.
  const StorePrice own{10, "CHF", nlohmann::ordered_json::object()};
  // Worked cases: 2.01 TB less the free 10 GB is 2 TB, times 6.95 gives 13.90, and 4 GB lie wholly
  // within the free part. 300 GB with a minimum of 1 TB cost the full 6.49. 1.2 TB billed per
  // started TB count as 2, so 2 * 6 = 12.00. An own price without a preset is plain proportion:
  // 0.5 TB * 10 = 5.00.
  struct Case {
    int64_t bytes;
    std::optional<StorePrice> price;
    const PricePreset* preset;
    const char* line;
  } cases[] = {
      {4'000'000'000, std::nullopt, backblaze,
       "About 0.00 USD a month for 4.0 GB at Backblaze's price of 6.95 USD per TB, the first 10 GB free."},
      {2'010'000'000'000, std::nullopt, backblaze,
       "About 13.90 USD a month for 2.0 TB at Backblaze's price of 6.95 USD per TB, the first 10 GB free."},
      {300'000'000'000, std::nullopt, hetzner,
       "About 6.49 EUR a month for 300.0 GB at Hetzner's price of 6.49 EUR per TB, at least 1 TB billed."},
      {1'200'000'000'000, std::nullopt, idrive,
       "About 12.00 USD a month for 1.2 TB at IDrive's price of 6 USD per started TB, at least 1 TB billed."},
      // An own price keeps the preset's minimum.
      {300'000'000'000, own, hetzner,
       "About 10.00 CHF a month for 300.0 GB at your price of 10 CHF per TB, at least 1 TB billed."},
      {500'000'000'000, own, nullptr, "About 5.00 CHF a month for 500.0 GB at your price of 10 CHF per TB."},
      {0, own, hetzner, ""},
      {500, std::nullopt, nullptr, ""},
  };
  // Two cases expect no line at all: nothing stored, and neither an own price nor a preset to
  // reckon with.
  for (const auto& c : cases)
    EXPECT_EQ(costLine(c.bytes, c.price, c.preset), c.line) << c.bytes;
  // A huge price from another device is written out, not overflowed.
  EXPECT_FALSE(costLine(1'000'000'000'000, StorePrice{1e300, "EUR", {}}, nullptr).empty());
}

TEST(StorePageTexts, PlanLinesAndLinkNotes) {
  // The size of the plan is used plus free: 1 of 1 + 3 GB is 25 %.
  EXPECT_EQ(planLine(StoreSpace{1'000'000'000, 3'000'000'000}),
            "Paid as a plan, the same whatever the library holds: 25 % of it is used.");
  // 1 of 8 bytes is 12.5 %, which is rounded up to 13.
  EXPECT_EQ(planLine(StoreSpace{1, 7}),
            "Paid as a plan, the same whatever the library holds: 13 % of it is used.");
  // Used and free both 0 leave nothing to divide by, so there is no line; the same holds when a
  // figure is unknown.
  EXPECT_EQ(planLine(StoreSpace{0, 0}), "");
  EXPECT_EQ(planLine(StoreSpace{5, std::nullopt}), "");
  EXPECT_EQ(planLine(std::nullopt), "");
  // The first argument picks the wording for the home. The two ids are the store where links are
  // made and the store of this page; a home that makes the links itself needs no note.
  EXPECT_EQ(linkNote(true, std::string("h"), "h", "Home"), "");
  EXPECT_EQ(linkNote(false, std::string("s"), "s", "S")
                .rfind("Shared links and friends adding photos are made here", 0),
            0u);
  EXPECT_EQ(
      linkNote(false, std::string("o"), "s", "Bucket"),
      "Shared links and friends adding photos are made in Bucket. A link leaves out what is kept only here.");
  EXPECT_EQ(linkNote(true, std::string("o"), "h", "Bucket"),
            "Shared links and friends adding photos need an S3 bucket, so they are made in Bucket.");
  // Without a store for links the note says that they are off, and the empty name is not used.
  EXPECT_EQ(
      linkNote(false, std::nullopt, "s", ""),
      "Shared links and friends adding photos need an S3 bucket that holds everything, and the library has "
      "none, so they are off.");
  EXPECT_EQ(linkNote(true, std::nullopt, "h", "")
                .rfind("Shared links and friends adding photos need an S3 bucket, so "
                       "they are off with this home.",
                       0),
            0u);
}

}  // namespace ombrel::stores::page_texts_test
