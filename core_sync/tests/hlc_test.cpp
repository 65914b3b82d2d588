/*
 * Pins the text form and the ordering of Hlc stamps, then the behaviour of the clock that issues
 * them. The clock tests drive HlcClock through a time function backed by a plain integer, so time
 * moves by assignment. What next() returns depends on the last stamp issued or observed as well as
 * on the time, so the order of next() and observe() calls inside a test matters.
 */
#include "core_sync/src/oplog/hlc.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/library_locked.h"

namespace ombrel::sync {
namespace {

// Thirteen digits, so the fourteen-digit wall field needs a leading zero: 01700000000000.
constexpr int64_t T = 1'700'000'000'000;

TEST(Hlc, TextFormRoundTrips) {
  EXPECT_EQ(Hlc::zero().toString(), "00000000000000-0000-");
  EXPECT_EQ(Hlc::tryParse(Hlc::zero().toString()), Hlc::zero());
  EXPECT_EQ(Hlc(T, 26, "a1").toString(), "01700000000000-001a-a1");
  EXPECT_EQ(Hlc(12'345'678'901'234, 0xabcd, "n").toString(), "12345678901234-abcd-n");
  EXPECT_EQ(Hlc(kHlcMaxWallMs, kHlcMaxCounter, "").toString(), "99999999999999-ffff-");
  std::string appended = "stamp ";
  Hlc(T, 26, "a1").appendTo(appended);
  EXPECT_EQ(appended, "stamp 01700000000000-001a-a1");
  // Parsing takes uppercase hex but toString writes lowercase, so 00FF comes back as 00ff. The
  // node is the whole rest after the second dash, which lets dev-1 keep its own dash.
  auto parsed = Hlc::tryParse("01700000000000-00FF-dev-1");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, Hlc(T, 255, "dev-1"));
  EXPECT_EQ(parsed->toString(), "01700000000000-00ff-dev-1");
}

TEST(Hlc, MalformedTextsDoNotParse) {
  // Each text breaks the fixed layout once: no second dash, then a sign, a blank and a letter
  // among the wall digits, a counter digit outside hex, and a wrong character at either separator.
  for (const char* text :
       {"00000000000000-0000", "+1700000000000-0000-n", "0170000000000 -0000-n", "0170000000000a-0000-n",
        "01700000000000-000g-n", "01700000000000_0000-n", "01700000000000-0000_n"}) {
    EXPECT_FALSE(Hlc::tryParse(text)) << text;
    try {
      Hlc::parse(text);
      ADD_FAILURE() << text;
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "malformed hlc");
    }
  }
}

TEST(Hlc, OrdersByWallCounterThenNode) {
  // The lower fields favour the other side here: node z still sorts first because its wall is a
  // millisecond earlier.
  EXPECT_LT(Hlc(T, 0, "z").compareTo(Hlc(T + 1, 0, "a")), 0);
  EXPECT_LT(Hlc(T, 1, "z").compareTo(Hlc(T, 2, "a")), 0);
  EXPECT_LT(Hlc(T, 1, "a").compareTo(Hlc(T, 1, "b")), 0);
  // B is 0x42 and a is 0x61, so nodes compare by byte value and not alphabetically.
  EXPECT_LT(Hlc(T, 1, "B").compareTo(Hlc(T, 1, "a")), 0);
  EXPECT_EQ(Hlc(T, 1, "a").compareTo(Hlc(T, 1, "a")), 0);
  // The text order agrees with the stamp order inside the fixed widths.
  EXPECT_LT(Hlc(T, 0xff, "n").toString(), Hlc(T, 0x100, "n").toString());
  // Without the zero padding, 9 would sort after 10 as text.
  EXPECT_LT(Hlc(9, 0, "n").toString(), Hlc(10, 0, "n").toString());
}

struct ManualTime {
  int64_t now = T;
  std::function<int64_t()> source() {
    // The function captures this, so the ManualTime has to outlive every clock that uses it.
    return [this] { return now; };
  }
};

TEST(HlcClock, StampsIncreaseWhenTimeStandsStillOrGoesBack) {
  ManualTime time;
  HlcClock clock("n", time.source());
  EXPECT_EQ(clock.next(), Hlc(T, 0, "n"));
  EXPECT_EQ(clock.next(), Hlc(T, 1, "n"));
  // An hour back: the clock keeps wall T and goes on counting from 1 to 2.
  time.now = T - 3'600'000;
  EXPECT_EQ(clock.next(), Hlc(T, 2, "n"));
  time.now = T + 5;
  EXPECT_EQ(clock.next(), Hlc(T + 5, 0, "n"));
}

TEST(HlcClock, FullCounterBorrowsTheNextMillisecond) {
  ManualTime time;
  HlcClock clock("n", time.source());
  // 0xFFFF is the last counter four hex digits can hold, so the next stamp carries into the wall,
  // although the time still reads T.
  clock.observe(Hlc(T, 0xFFFF, "n"));
  EXPECT_EQ(clock.next(), Hlc(T + 1, 0, "n"));
  EXPECT_EQ(clock.next(), Hlc(T + 1, 1, "n"));
}

TEST(HlcClock, ObservedStampsCarryTheClock) {
  ManualTime time;
  HlcClock clock("n", time.source());
  clock.next();
  auto before = clock.last();
  EXPECT_TRUE(clock.observe(*before));
  EXPECT_EQ(clock.last(), before);
  // A stamp from another node moves the wall forward; the next one continues its counter, 0 to 1,
  // under the clock's own node.
  EXPECT_TRUE(clock.observe(Hlc(T + 10'000, 0, "m")));
  EXPECT_EQ(clock.next(), Hlc(T + 10'000, 1, "n"));
  // Far ahead is taken (and logged), not refused.
  EXPECT_TRUE(clock.observe(Hlc(T + 5 * kHlcFarAheadMs, 0, "m")));
  EXPECT_EQ(clock.next().wallMs(), T + 5 * kHlcFarAheadMs);
}

TEST(HlcClock, NeverLeavesTheTextWidth) {
  ManualTime time;
  HlcClock clock("n", time.source());
  // Stamps that do not fit the text are refused by returning false, and last() stays empty.
  EXPECT_FALSE(clock.observe(Hlc(kHlcMaxWallMs + 1, 0, "m")));
  EXPECT_FALSE(clock.observe(Hlc(T, 0x10000, "m")));
  EXPECT_FALSE(clock.last());
  // The largest stamp is accepted, but it has no successor, so next() throws.
  EXPECT_TRUE(clock.observe(Hlc(kHlcMaxWallMs, 0xFFFF, "m")));
  EXPECT_THROW(clock.next(), HlcOutOfRange);
  time.now = -1;
  HlcClock early("n", time.source());
  EXPECT_THROW(early.next(), HlcOutOfRange);
}

// A run of stamps is what as many single stamps would be while the time stands still, across a full
// counter and from a clock ahead of the time or behind it; a run that would leave the text width leaves
// the clock as it was.
TEST(HlcClock, RunsOfStampsAreThoseOfSingleCalls) {
  struct Case {
    std::optional<Hlc> observed;
    int64_t now;
    size_t count;
  };
  // From 0xFFFD, five stamps are FFFE and FFFF at T, then 0, 1 and 2 at T + 1. The last case fills
  // all 65536 counters of T and puts seven stamps on T + 1.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, T, 0},
           {std::nullopt, T, 1},
           {std::nullopt, T, 5},
           {Hlc(T, 0xFFFD, "m"), T, 5},
           {Hlc(T + 9, 3, "m"), T, 4},
           {Hlc(T - 9, 3, "m"), T, 3},
           {std::nullopt, T, 0x10000 + 7},
       }) {
    ManualTime time;
    time.now = c.now;
    HlcClock run("n", time.source());
    HlcClock single("n", time.source());
    if (c.observed) {
      run.observe(*c.observed);
      single.observe(*c.observed);
    }
    std::vector<Hlc> expected;
    for (size_t i = 0; i < c.count; ++i)
      expected.push_back(single.next());
    EXPECT_EQ(run.next(c.count), expected) << c.count;
    EXPECT_EQ(run.last(), single.last()) << c.count;
  }
  ManualTime time;
  HlcClock full("n", time.source());
  full.observe(Hlc(kHlcMaxWallMs, 0xFFFD, "m"));
  // After 0xFFFD exactly two stamps are left, so a run of two succeeds and one more throws.
  EXPECT_EQ(full.next(2).back(), Hlc(kHlcMaxWallMs, 0xFFFF, "n"));
  EXPECT_THROW(full.next(1), HlcOutOfRange);
  EXPECT_EQ(full.last(), Hlc(kHlcMaxWallMs, 0xFFFF, "n"));
  time.now = -1;
  HlcClock early("n", time.source());
  EXPECT_THROW(early.next(3), HlcOutOfRange);
  EXPECT_FALSE(early.last());
}

struct FixedOffset : storage::ServerClock {
  std::optional<int64_t> offset;
  std::optional<int64_t> offsetMs() const override { return offset; }
};

TEST(HlcClock, TimeSourceAddsAServerOffsetWithinADay) {
  FixedOffset server;
  // The source reads the offset at each call, which is why the changes below take effect without
  // building it again.
  auto source = hlcTimeSource([] { return T; }, &server);
  EXPECT_EQ(source(), T);
  server.offset = 86'400'000;
  EXPECT_EQ(source(), T + 86'400'000);
  // A day is 86,400,000 ms and still counts. One millisecond more and the offset is ignored, not
  // clamped, so the result is T.
  server.offset = 86'400'001;
  EXPECT_EQ(source(), T);
  server.offset = -86'400'000;
  EXPECT_EQ(source(), T - 86'400'000);
  EXPECT_EQ(hlcTimeSource([] { return T; }, nullptr)(), T);
  EXPECT_THROW(makeHlcClock("", [] { return T; }), LibraryLocked);
  EXPECT_EQ(makeHlcClock("d", [] { return T; }).node(), "d");
}

}  // namespace
}  // namespace ombrel::sync
