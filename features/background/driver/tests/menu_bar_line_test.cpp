/*
 * Feeds menuBarStateFor() a session state, an optional work line and an optional upload view, and
 * checks the menu bar's text together with the action it offers for uploads. Most combinations sit
 * in one table that a single loop runs through. The held queue is checked apart from it, because
 * its expected text comes from waitReasonText() instead of a literal.
 */
#include "features/background/driver/menu_bar_line.h"

#include <gtest/gtest.h>

namespace ombrel::background {
namespace {

UploadStatusView view(int64_t pending, int64_t active, bool busy) {
  UploadStatusView v;
  v.pending = pending;
  v.active = active;
  v.busy = busy;
  return v;
}

TEST(MenuBarLine, FollowsTheSessionTheWorkAndTheUploads) {
  using S = SessionStateKind;
  WorkLine sync;
  sync.kind = WorkKind::sync;
  sync.title = "Syncing";
  sync.text = "12 changes";
  auto pausing = view(3, 0, true);
  pausing.pausing = true;
  // Like the paused row of the table this view has files waiting and is not busy; heldBy alone
  // makes the difference, and with it no "resume" is offered.
  auto held = view(3, 0, false);
  held.heldBy = "Waiting for the charger";
  struct Case {
    std::optional<S> session;
    std::optional<WorkLine> shown;
    std::optional<UploadStatusView> view;
    MenuBarState state;
  };
  // The rows also fix which input wins: a locked session hides both work and uploads, and a work
  // line hides the upload count. Files left are pending plus active, so 1,233 and 1 read as
  // "1,234".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, {"Starting", std::nullopt}},
      {S::NeedsSetup, std::nullopt, std::nullopt, {"Not set up yet", std::nullopt}},
      {S::Locked, sync, view(3, 1, true), {"Locked, uploads go on after you unlock", std::nullopt}},
      {S::Unlocked, sync, view(3, 1, true), {"Syncing, 12 changes", "pause"}},
      {S::Unlocked, std::nullopt, view(1'233, 1, true), {"Uploading, 1,234 files left", "pause"}},
      {S::Unlocked, std::nullopt, view(0, 1, true), {"Uploading, 1 file left", "pause"}},
      {S::Unlocked, std::nullopt, pausing, {"Pausing uploads", std::nullopt}},
      {S::Unlocked, std::nullopt, view(4, 0, false), {"Uploads paused, 4 waiting", "resume"}},
      {S::Unlocked, std::nullopt, view(0, 0, false), {"Nothing running", std::nullopt}},
      {S::Unlocked, std::nullopt, std::nullopt, {"Nothing running", std::nullopt}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(menuBarStateFor(cases[i].session, cases[i].shown, cases[i].view), cases[i].state)
        << "case " << i;
  const auto heldState = menuBarStateFor(S::Unlocked, std::nullopt, held);
  EXPECT_EQ(heldState.line, waitReasonText("Waiting for the charger"));
  EXPECT_EQ(heldState.uploads, std::nullopt);
}

}  // namespace
}  // namespace ombrel::background
