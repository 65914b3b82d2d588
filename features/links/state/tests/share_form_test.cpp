/*
 * Checks the rules behind the share form by value, with no bucket and no clock: what a set of rows
 * adds up to, how many bytes a link would add, when the create button is enabled and which instant
 * an expiry choice means. Rows go through shareSummaryOf, and its summary feeds both
 * shareBytesAdded and canCreate, so a counting mistake shows up in all three. Times are
 * milliseconds since the epoch, passed in or worked out under a fixed time zone.
 */
#include "features/links/state/share_form.h"

#include <gtest/gtest.h>

#include "testing/src/scoped_time_zone.h"

namespace ombrel::share_form_test {

// Exactly 5 GiB. The tests expect this very size to count as a large original already, so the
// limit itself lies on the large side.
constexpr int64_t kGiB5 = 5368709120;

ShareRow row(std::string id, std::string kind, int64_t original, bool elsewhere = false,
             bool hidden = false) {
  // The two preview sizes are fixed at 10 and 100, so each file that counts adds 110 preview bytes
  // and expected totals can be read as multiples of that.
  return {std::move(id), std::move(kind), 10, 100, original, elsewhere, hidden};
}

TEST(ShareSummary, CountsEachFileOnceAndHiddenOnlyAsHidden) {
  // Row "a" comes twice and counts once, and so does the hidden "e". What counts is a, b, c and d:
  // 4 × 110 = 440 preview bytes and 1000 + 2000 + 7 = 3007 beside the large one. A "raw" file is a
  // photo.
  auto summary = shareSummaryOf(
      {row("a", "image", 1000), row("b", "video", 2000), row("a", "image", 1000), row("c", "raw", kGiB5),
       row("d", "image", 7, true), row("e", "video", 9, false, true), row("e", "video", 9, false, true)},
      2);
  ShareSummary expected{.photos = 3,
                        .videos = 1,
                        .hidden = 1,
                        .previewBytes = 440,
                        .originalBytes = 3007 + kGiB5,
                        .subAlbums = 2,
                        .largeOriginals = 1,
                        .largeBytes = kGiB5,
                        .elsewhereOriginals = 1,
                        .elsewhereBytes = 7};
  EXPECT_EQ(summary, expected);
}

TEST(ShareSummary, AllHiddenSharesNothing) {
  auto summary = shareSummaryOf({row("a", "image", 1, false, true), row("b", "video", 1, false, true)}, 0);
  EXPECT_EQ(summary.photos + summary.videos, 0);
  EXPECT_EQ(summary.hidden, 2);
  ShareForm form{.summary = summary, .title = "Photos"};
  EXPECT_FALSE(canCreate(form));
}

TEST(ShareSummary, BytesAddedLeaveOutWhatCannotBeCopied) {
  auto summary =
      shareSummaryOf({row("a", "image", 1000), row("b", "image", kGiB5), row("c", "image", 50, true)}, 0);
  // An unknown partCopy is reckoned like true, so the large original is left out only once copying
  // in parts is known to be impossible. File "c" lies elsewhere: its preview counts (3 × 110 =
  // 330), its 50 bytes never do.
  struct Case {
    bool originals;
    std::optional<bool> partCopy;
    int64_t bytes;
  } cases[] = {
      {false, false, 330},
      {true, std::nullopt, 330 + 1000 + kGiB5},
      {true, true, 330 + 1000 + kGiB5},
      {true, false, 330 + 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shareBytesAdded(summary, c.originals, c.partCopy), c.bytes);
}

TEST(ShareForm, CreateNeedsSomethingATitleAPasswordAndADate) {
  ShareForm ready{.summary = ShareSummary{.photos = 1}, .title = "Trip"};
  struct Case {
    std::function<void(ShareForm&)> change;
    bool enabled;
  } cases[] = {
      {[](ShareForm&) {}, true},
      {[](ShareForm& f) { f.summary.reset(); }, false},
      {[](ShareForm& f) { f.summary = ShareSummary{.videos = 1}; }, true},
      {[](ShareForm& f) { f.title = "   "; }, false},
      {[](ShareForm& f) { f.requirePassword = true, f.password = "1234567"; }, false},
      {[](ShareForm& f) { f.requirePassword = true, f.password = "12345678"; }, true},
      // Blanks count and are kept; several bytes of one letter count once.
      {[](ShareForm& f) { f.requirePassword = true, f.password = " 123456 "; }, true},
      {[](ShareForm& f) { f.requirePassword = true, f.password = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"; },
       false},
      {[](ShareForm& f) { f.password = "1"; }, true},
      {[](ShareForm& f) { f.expiry = ShareExpiry::date; }, false},
      {[](ShareForm& f) { f.expiry = ShareExpiry::date, f.dateMs = 5; }, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case changes a fresh copy of the valid form, so a refusal comes from that one change.
    auto form = ready;
    c.change(form);
    EXPECT_EQ(canCreate(form), c.enabled) << "case " << i++;
  }
}

TEST(ShareForm, ExpiryCountsFromTheMomentOfCreating) {
  constexpr int64_t now = 1700000000123;
  // The date is ignored unless the choice is "date", and then it is returned as it stands, even
  // when it lies before now, as 42 does.
  EXPECT_EQ(expiryMs(ShareExpiry::never, 9, now), std::nullopt);
  EXPECT_EQ(expiryMs(ShareExpiry::days7, std::nullopt, now), now + 604800000);
  EXPECT_EQ(expiryMs(ShareExpiry::days30, std::nullopt, now), now + 2592000000);
  EXPECT_EQ(expiryMs(ShareExpiry::date, 42, now), 42);
}

TEST(ShareForm, APickedDayEndsAt2359LocalTime) {
  ombrel::testing::ScopedTimeZone zone("America/New_York");
  // Summer time: 23:59 EDT is 03:59 UTC the next day.
  EXPECT_EQ(endOfDayMs(2024, 7, 4), 1720151940000);
  // Winter time: 23:59 EST is 04:59 UTC.
  EXPECT_EQ(endOfDayMs(2024, 1, 4), 1704430740000);
}

}  // namespace ombrel::share_form_test
