/*
 * Runs the toast state on a fake clock, with no view attached. The fixture's host takes what
 * showToast and ProgressToast send through ToastCenter, and time moves only when `advance` steps
 * the clock and polls once. Closing has two stages: `closing()` turns true first, and the toast
 * stays current until `finishHide` reports the end of the hide motion. A test that wants an empty
 * host must therefore call `finishHide` after the close.
 */
#include "core/ui/toast_state.h"

#include <gtest/gtest.h>

#include <Qt>

#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

class ToastStateTest : public ::testing::Test {
 protected:
  // ToastCenter keeps a pointer to the fixture's clock, so the destructor takes it back before the
  // member is destroyed.
  ToastStateTest() { ToastCenter::setClock(&clock); }
  ~ToastStateTest() override { ToastCenter::setClock(nullptr); }

  // One poll at the end, however long the step: a deadline passed on the way takes effect at the
  // new time.
  void advance(int64_t ms) {
    clock.advance(std::chrono::milliseconds(ms));
    ToastCenter::poll();
  }
  // Runs the hide motion to its end, as the view does.
  void finishHide() { host.motionDismissed(); }
  std::string shown() const { return host.current() ? host.current()->message : "<none>"; }

  static KeyPress escape(KeyPress::Type type) {
    KeyPress p;
    p.key = Qt::Key_Escape;
    p.type = type;
    return p;
  }

  testing::FakeClock clock;
  ToastHostState host;
};

// An action outranks the error kind (both together give 6000, not 4000), a long error stays longer
// up to 12000, and an explicit `stayMs` overrides the rest, even at 100.
TEST(ToastStayTest, StayTimes) {
  const ToastAction undo{"Undo", [] {}};
  const struct {
    Toast toast;
    int64_t ms;
  } cases[] = {
      {{.message = "Saved"}, 2500},
      {{.message = "Failed", .kind = ToastKind::error}, 4000},
      {{.message = "Moved", .action = undo}, 6000},
      {{.message = std::string(150, 'x'), .kind = ToastKind::error}, 9000},
      {{.message = std::string(1000, 'x'), .kind = ToastKind::error}, 12000},
      {{.message = "x", .action = undo, .kind = ToastKind::error}, 6000},
      {{.message = "x", .stayMs = 100}, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toastStayMs(c.toast), c.ms) << c.toast.message.size();
}

TEST_F(ToastStateTest, ANewerToastReplacesAndRestartsTheStay) {
  showToast("one");
  advance(2000);
  showToast("two", std::nullopt, ToastKind::error);
  EXPECT_EQ(shown(), "two");
  EXPECT_EQ(host.replacements(), 1);
  // 3900 + 100 makes the error's 4000 counted from the second toast; the 2000 spent on the first
  // do not shorten it.
  advance(3900);
  EXPECT_FALSE(host.closing());
  advance(100);
  EXPECT_TRUE(host.closing());
  finishHide();
  EXPECT_EQ(shown(), "<none>");
}

TEST_F(ToastStateTest, HoverHoldsTheToastAndLeavingStartsTheFullStayAgain) {
  showToast("held");
  advance(2000);
  host.pointerEntered();
  advance(60'000);
  EXPECT_FALSE(host.closing());
  host.pointerExited();
  // 2400 + 100 is the whole 2500 again, not the 500 that were left when the pointer came.
  advance(2400);
  EXPECT_FALSE(host.closing());
  advance(100);
  EXPECT_TRUE(host.closing());
  finishHide();
  EXPECT_FALSE(host.hovered());
}

TEST_F(ToastStateTest, EscapeClosesOnlyTheToast) {
  showToast("bye");
  // The down closes the toast, and the repeat and up of the same press are swallowed too, so no
  // half of it reaches the screen.
  EXPECT_TRUE(host.onKey(escape(KeyPress::Type::down)));
  EXPECT_TRUE(host.closing());
  EXPECT_TRUE(host.onKey(escape(KeyPress::Type::repeat)));
  EXPECT_TRUE(host.onKey(escape(KeyPress::Type::up)));
  // A second Escape reaches the screen, even while the first toast is still fading.
  EXPECT_FALSE(host.onKey(escape(KeyPress::Type::down)));
  EXPECT_FALSE(host.onKey(escape(KeyPress::Type::up)));
  finishHide();
  EXPECT_FALSE(host.onKey(escape(KeyPress::Type::down)));
}

TEST_F(ToastStateTest, ShowingDuringTheHideBringsTheToastBack) {
  showToast("one");
  host.dismiss();
  showToast("two");
  EXPECT_FALSE(host.closing());
  finishHide();  // the end of the old hide drops nothing
  EXPECT_EQ(shown(), "two");
  EXPECT_EQ(host.replacements(), 1);
}

TEST_F(ToastStateTest, ActionDismissesThenRuns) {
  bool ran = false;
  showToast("Moved", ToastAction{"Undo", [&] { ran = true; }});
  host.runAction(0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(host.closing());
}

TEST_F(ToastStateTest, AShortJobNeverShowsItsProgress) {
  auto job = ProgressToast::start([] { return std::string("Saving"); });
  // One millisecond short of the 300 at which a running job's toast appears.
  advance(299);
  job->dismiss();
  advance(1000);
  EXPECT_EQ(shown(), "<none>");
}

TEST_F(ToastStateTest, ProgressUpdatesInPlaceAndWaitsBehindANewerToast) {
  int done = 0;
  auto job = ProgressToast::start([&] { return "Saved " + std::to_string(done); });
  advance(300);
  EXPECT_EQ(shown(), "Saved 0");
  EXPECT_TRUE(host.fresh());
  EXPECT_EQ(host.stayDeadlineMs(), std::nullopt);
  done = 3;
  advance(300);
  EXPECT_EQ(shown(), "Saved 3");
  EXPECT_FALSE(host.fresh());
  EXPECT_EQ(host.replacements(), 0);

  showToast("Copied");
  done = 5;
  // With the 2200 below this completes the 2500 of "Copied"; the job's toast returns only after
  // that hide has ended.
  advance(300);
  EXPECT_EQ(shown(), "Copied");
  advance(2200);
  EXPECT_TRUE(host.closing());
  finishHide();
  advance(300);
  EXPECT_EQ(shown(), "Saved 5");
  job->dismiss();
  EXPECT_TRUE(host.closing());
}

TEST_F(ToastStateTest, AProgressToastClosedByThePersonStaysAwayUntilItsJobEnds) {
  auto job = ProgressToast::start([] { return std::string("Importing"); });
  advance(300);
  host.dismiss();
  finishHide();
  advance(3000);
  EXPECT_EQ(shown(), "<none>");
  job->dismiss();
  // Ending the job also forgets that its toast was closed by hand.
  EXPECT_FALSE(host.silenced(job.get()));

  auto next = ProgressToast::start([] { return std::string("Next job"); });
  advance(300);
  EXPECT_EQ(shown(), "Next job");
  next->dismiss();
}

TEST_F(ToastStateTest, NoHostMeansNothingShowsAndNothingIsKept) {
  {
    ToastHostState other;  // a later host replaces this fixture's
  }
  // The fixture's host does not come back once the later one is gone.
  EXPECT_EQ(ToastCenter::mounted(), nullptr);
  showToast("lost");
  ToastHostState later;
  EXPECT_FALSE(later.current().has_value());
}

}  // namespace
}  // namespace ombrel
