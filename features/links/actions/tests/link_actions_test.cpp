// A link's actions against the real link service over the memory store's public side, with the dialogs
// answered by the test.

#include "features/links/actions/link_actions.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/ui/toast_state.h"
#include "features/links/actions/tests/answering_prompts.h"
#include "features/links/screens/tests/link_rig.h"
#include "features/links/state/link_texts.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_actions_test {

using link_rig::AnsweringPrompts;
using link_rig::LinkRig;

// Starts the task inside a small coroutine that sets done, then runs the event loop until it is
// set. The lambda takes everything as parameters rather than captures, because the closure is a
// temporary and dies while the coroutine may still be suspended, whereas parameters live in its
// frame. A task that throws never sets done, so finish doesn't report success for it.
template <class T>
bool finish(QCoro::Task<T> task, std::optional<T>* out = nullptr) {
  bool done = false;
  [](QCoro::Task<T> running, bool& done, std::optional<T>* out) -> QCoro::Task<> {
    if (out)
      *out = co_await std::move(running);
    else
      co_await std::move(running);
    done = true;
  }(std::move(task), done, out);
  return testing::spinUntil([&] { return done; });
}
// A void task has no value to store and std::optional<void> can't exist, so this case has its own
// overload; being no template, it is preferred.
bool finish(QCoro::Task<> task) {
  bool done = false;
  [](QCoro::Task<> running, bool& done) -> QCoro::Task<> {
    co_await std::move(running);
    done = true;
  }(std::move(task), done);
  return testing::spinUntil([&] { return done; });
}

class LinkActionsTest : public ::testing::Test {
 protected:
  // Creates the link straight through the service, on the calling thread. The fallback access is
  // used only to make the link and isn't stored, so without storeAccess() the link exists while
  // its address can't be built.
  std::string makeLink(ShareOptions options = {.title = "Summer"}) {
    auto access = rig_.records->linkAccess(rig_.store.bucketId())
                      .value_or(links::LinkAccess{.mode = links::LinkAccessMode::acl,
                                                  .base = storage::MemoryObjectStore::publicBaseUrl(),
                                                  .pages = 16});
    return rig_.service->create(LinkTarget{.fileIds = {"f1", "f2"}}, options, access).config.id;
  }
  // Reads the stored record afresh and expects it to exist; a test whose link may be gone asks
  // byId itself.
  links::LinkRecord record(const std::string& id) { return *rig_.records->byId(id); }
  // Takes the record as it is at the time of the call, so tests call this again after each change.
  // The clock is fixed, waiting_ can be set per test, and the absent handoff channel means sharing
  // would only ask for a rebuild.
  LinkActions actions(const std::string& id) {
    LinkActionsEnv env{rig_.service, prompts_, nullptr, [this] { return nowMs_; },
                       [this](const std::string&) { return waiting_; }};
    return LinkActions(env, record(id));
  }
  std::string addressOf(const std::string& id) {
    // The outer optional is empty if the task delivered nothing, the inner one if there is no
    // address; both give an empty string.
    std::optional<std::optional<std::string>> address;
    EXPECT_TRUE(finish(actions(id).address(), &address));
    return address && *address ? **address : "";
  }
  // Hands out the newest toast and forgets the rest, so an empty string means that none was shown
  // since the previous call.
  std::string toast() {
    std::string last = shown_.empty() ? "" : shown_.back();
    shown_.clear();
    return last;
  }

  LinkRig rig_;
  std::shared_ptr<AnsweringPrompts> prompts_ = std::make_shared<AnsweringPrompts>();
  // 14 November 2023, 22:13:20 UTC, which is 23:13:20 on the same day in Berlin.
  int64_t nowMs_ = 1'700'000'000'000;
  std::pair<int64_t, int64_t> waiting_{0, 0};
  std::vector<std::string> shown_;
  // Declared after shown_, since its callback writes there and must find it alive. If the callback
  // runs with no current toast, nothing is recorded.
  ToastHostState toasts_{[this] {
    if (toasts_.current()) shown_.push_back(toasts_.current()->message);
  }};
};

TEST_F(LinkActionsTest, WithoutStoredAccessNothingNeedsTheAddressGoesOn) {
  // Another device made the link; this one has not seen the bucket's access yet.
  auto id = makeLink();
  ASSERT_TRUE(finish(actions(id).copy()));
  EXPECT_EQ(toast(), kNoAddressText);
  ASSERT_TRUE(finish(actions(id).showQr()));
  EXPECT_EQ(toast(), kNoAddressText);
  EXPECT_TRUE(prompts_->qrs.empty());
}

TEST_F(LinkActionsTest, CopyAndQrUseTheLinksAddress) {
  rig_.storeAccess();
  auto id = makeLink();
  const std::string address = addressOf(id);
  ASSERT_TRUE(address.starts_with(storage::MemoryObjectStore::publicBaseUrl()));
  // The id comes after the #, in the part of a URL that browsers don't send to the server.
  ASSERT_NE(address.find("#" + id + "."), std::string::npos);
  ASSERT_TRUE(finish(actions(id).copy()));
  EXPECT_EQ(toast(), kLinkCopiedText);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
  ASSERT_TRUE(finish(actions(id).showQr()));
  ASSERT_EQ(prompts_->qrs.size(), 1u);
  EXPECT_EQ(prompts_->qrs[0].first, "Summer");
  EXPECT_EQ(prompts_->qrs[0].second, address);
}

TEST_F(LinkActionsTest, ExpiryChoicesSetTheStoredExpiry) {
  // The zone has to be fixed before today is worked out, because both that and endOfDayMs use
  // local time.
  testing::ScopedTimeZone zone("Europe/Berlin");
  rig_.storeAccess();
  auto id = makeLink();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs_).date();
  struct Case {
    std::optional<LinkExpiryChoice> choice;
    std::optional<QDate> day;
    std::optional<int64_t> expiresMs;
    std::string toast;
  } cases[] = {
      {LinkExpiryChoice{7}, {}, nowMs_ + 7 * 86400000LL, "Expiry changed"},
      {LinkExpiryChoice{std::nullopt}, {}, std::nullopt, "Expiry changed"},
      {LinkExpiryChoice{30}, {}, nowMs_ + 30 * 86400000LL, "Expiry changed"},
      {LinkExpiryChoice{-1}, today.addDays(3), endOfDayMs(today.addDays(3)), "Expiry changed"},
      // A dismissed dialog or date picker changes nothing.
      {LinkExpiryChoice{-1}, std::nullopt, endOfDayMs(today.addDays(3)), ""},
      {std::nullopt, {}, endOfDayMs(today.addDays(3)), ""},
  };
  // The cases build on each other: the fourth stores a date, and the two dismissed dialogs after
  // it must leave exactly that one in place, without a toast.
  for (const auto& c : cases) {
    prompts_->expiry = c.choice;
    prompts_->day = c.day;
    ASSERT_TRUE(finish(actions(id).changeExpiry()));
    EXPECT_EQ(record(id).config.expiresMs, c.expiresMs);
    EXPECT_EQ(toast(), c.toast);
  }
  // Recorded by the fifth case; the last one ends at the first dialog and never opens the picker.
  EXPECT_EQ(prompts_->dayBounds,
            (std::vector<QDate>{today.addDays(1), today.addDays(14), today.addDays(3650)}));
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(endOfDayMs(today)).time(), QTime(23, 59));
}

TEST_F(LinkActionsTest, AChangeTheBucketDidNotTakeIsSavedAndSaysSo) {
  rig_.storeAccess();
  auto id = makeLink();
  // The bucket can't be reached while the local save goes through, so the title changes here and
  // only publishing is left over.
  rig_.library.unreachable = true;
  prompts_->title = "Autumn";
  ASSERT_TRUE(finish(actions(id).changeTitle()));
  EXPECT_EQ(record(id).config.title, "Autumn");
  EXPECT_EQ(toast(),
            "Title saved. The bucket did not take it just now, so people still see the old one until the app "
            "gets it through.");
  rig_.library.unreachable = false;
  prompts_->title = "Winter";
  ASSERT_TRUE(finish(actions(id).changeTitle()));
  // The dialog was offered the title that hadn't been published yet: the stored record counts, not
  // what the bucket holds.
  EXPECT_EQ(*prompts_->titleAskedWith, "Autumn");
  EXPECT_EQ(record(id).config.title, "Winter");
  EXPECT_EQ(toast(), "Title changed. People see it the next time they open the link.");
  // The same title again is no change.
  ASSERT_TRUE(finish(actions(id).changeTitle()));
  EXPECT_EQ(record(id).config.title, "Winter");
}

TEST_F(LinkActionsTest, EveryPasswordChangeMakesANewAddress) {
  rig_.storeAccess();
  auto id = makeLink();
  const std::string first = addressOf(id);
  prompts_->password = "  long enough  ";
  ASSERT_TRUE(finish(actions(id).changePassword()));
  EXPECT_EQ(prompts_->passwordAskedWith, false);
  ASSERT_EQ(prompts_->newLinks.size(), 1u);
  // Read anew from the stored record, so the comparison below shows that the dialog got the
  // address that was saved.
  const std::string second = addressOf(id);
  EXPECT_NE(second, first);
  EXPECT_NE(second.find(".p."), std::string::npos);
  EXPECT_EQ(prompts_->newLinks[0].address, second);
  EXPECT_TRUE(prompts_->newLinks[0].withPassword);
  EXPECT_FALSE(prompts_->newLinks[0].hadPassword);
  EXPECT_FALSE(prompts_->newLinks[0].pending);

  // A link that had a password gets a new address too: whoever knew the old one keeps nothing.
  prompts_->password = "another long one";
  ASSERT_TRUE(finish(actions(id).changePassword()));
  EXPECT_EQ(prompts_->passwordAskedWith, true);
  ASSERT_EQ(prompts_->newLinks.size(), 2u);
  const std::string third = addressOf(id);
  EXPECT_NE(third, second);
  EXPECT_EQ(prompts_->newLinks[1].address, third);
  EXPECT_TRUE(prompts_->newLinks[1].hadPassword);

  // A refused question leaves the salt, and with it the password, as it was.
  prompts_->confirms = {false};
  ASSERT_TRUE(finish(actions(id).removePassword()));
  EXPECT_TRUE(record(id).config.salt.has_value());
  prompts_->confirms = {true};
  ASSERT_TRUE(finish(actions(id).removePassword()));
  EXPECT_FALSE(record(id).config.salt.has_value());
  ASSERT_EQ(prompts_->newLinks.size(), 3u);
  EXPECT_FALSE(prompts_->newLinks[2].withPassword);
  EXPECT_EQ(prompts_->newLinks[2].address, addressOf(id));
  EXPECT_EQ(prompts_->asked.back().confirmLabel, "Remove password");
}

TEST_F(LinkActionsTest, APasswordTheBucketDidNotTakeShowsThePendingLink) {
  rig_.storeAccess();
  auto id = makeLink();
  rig_.library.unreachable = true;
  prompts_->password = "long enough";
  ASSERT_TRUE(finish(actions(id).changePassword()));
  ASSERT_EQ(prompts_->newLinks.size(), 1u);
  EXPECT_TRUE(prompts_->newLinks[0].pending);
  // The bucket is still unreachable, so this address is built from the local records and must
  // match the one made from the config the pending error carried.
  EXPECT_EQ(prompts_->newLinks[0].address, addressOf(id));
}

TEST_F(LinkActionsTest, WithdrawAsksFirstAndNamesWhatWaits) {
  rig_.storeAccess();
  auto id = makeLink();
  waiting_ = {2, 1};
  // Answers are used up in order: the first withdrawal is refused, the second confirmed.
  prompts_->confirms = {false, true};
  std::optional<bool> withdrawn;
  ASSERT_TRUE(finish(actions(id).withdraw(), &withdrawn));
  EXPECT_EQ(withdrawn, false);
  EXPECT_EQ(record(id).state, links::LinkState::live);
  ASSERT_EQ(prompts_->asked.size(), 1u);
  EXPECT_EQ(prompts_->asked[0].title, "Withdraw this link?");
  EXPECT_TRUE(prompts_->asked[0].destructive);
  EXPECT_EQ(prompts_->asked[0].text, withdrawText(2, 1));

  ASSERT_TRUE(finish(actions(id).withdraw(), &withdrawn));
  EXPECT_EQ(withdrawn, true);
  auto after = rig_.records->byId(id);
  // A withdrawn link may be kept in another state or have left the records; either is accepted.
  EXPECT_TRUE(!after || after->state != links::LinkState::live);
  EXPECT_EQ(toast(), "Link withdrawn");
}

TEST_F(LinkActionsTest, OriginalsSwitchNamesTheSizeAndReportsTheOutcome) {
  // The last argument makes partCopy a known false, which keeps the 6 GB of large originals out: 9
  // - 1 - 6 = 2.0 GB.
  rig_.storeAccess(16, std::nullopt, false);
  rig_.summary = ShareSummary{.photos = 3,
                              .originalBytes = 9'000'000'000,
                              .largeOriginals = 1,
                              .largeBytes = 6'000'000'000,
                              .elsewhereOriginals = 1,
                              .elsewhereBytes = 1'000'000'000};
  auto id = makeLink();
  prompts_->confirms = {true};
  ASSERT_TRUE(finish(actions(id).switchOriginals(true)));
  ASSERT_EQ(prompts_->asked.size(), 1u);
  const auto& question = prompts_->asked[0];
  EXPECT_EQ(question.title, "Include originals?");
  // Neither the large originals without a part copy nor those kept elsewhere go in.
  EXPECT_TRUE(question.text.starts_with("Adds 2.0 GB to your bucket.")) << question.text;
  EXPECT_NE(question.text.find("\n\n" + *largeOriginalsNote(1, false)), std::string::npos);
  EXPECT_NE(question.text.find("\n\n" + *elsewhereNote(1)), std::string::npos);
  EXPECT_TRUE(record(id).config.originals);
  EXPECT_EQ(toast(), "Originals are in the link");

  prompts_->confirms = {false};
  ASSERT_TRUE(finish(actions(id).switchOriginals(false)));
  EXPECT_EQ(prompts_->asked.back().title, "Previews only?");
  EXPECT_TRUE(record(id).config.originals);
}

TEST_F(LinkActionsTest, SwitchesSaveAndSayWhatChanged) {
  rig_.storeAccess(16, true);
  auto id = makeLink({.title = "Summer", .password = "long enough"});
  // The place flag is passed as true but comes back false: the service doesn't keep it without
  // details.
  ASSERT_TRUE(finish(actions(id).setDetails(false, true)));
  EXPECT_FALSE(record(id).config.details);
  EXPECT_FALSE(record(id).config.place);
  EXPECT_EQ(toast(), "Details are off. What people already opened stays with them.");

  ASSERT_TRUE(finish(actions(id).setAdd(true)));
  ASSERT_TRUE(record(id).config.add.has_value());
  EXPECT_TRUE(record(id).config.add->on);
  EXPECT_EQ(record(id).config.add->pk.size(), 32u);
  EXPECT_EQ(toast(),
            "People with the link can add photos now. They wait under the link until you look at them.");

  // The autoAdd flag is part of config.add, so adding photos is switched on first.
  ASSERT_TRUE(finish(actions(id).setAutoAdd(true)));
  EXPECT_TRUE(record(id).config.add->autoAdd);
  EXPECT_EQ(toast(), "On. What arrives joins the album at the next collection, marked \"New from a link\".");

  // The changes above were published as they were made, so a sync finds nothing to do.
  ASSERT_TRUE(finish(actions(id).syncNow()));
  EXPECT_EQ(toast(), "Already in step");
}

TEST_F(LinkActionsTest, UploadsThatCannotBeTurnedOnStayOff) {
  // The actions' warnings, as the log screen would list them.
  static std::mutex mutex;
  // Static, like the mutex, because the handler isn't removed at the end of the test and keeps
  // referring to both; the lock is there since log lines can come from other threads.
  static std::vector<std::string> warnings;
  static std::once_flag added;
  std::call_once(added, [] {
    Log::addHandler([](const LogRecord& line) {
      std::lock_guard lock(mutex);
      if (line.level.value >= Level::warning.value && line.loggerName == "ombrel.links.actions")
        warnings.push_back(line.message + (line.error ? " | " + line.error->typeName : ""));
    });
  });
  rig_.storeAccess(16, true);
  auto id = makeLink();
  rig_.library.unreachable = true;
  ASSERT_TRUE(finish(actions(id).setAdd(true)));
  ASSERT_TRUE(record(id).config.add.has_value());
  // A failed switch-on leaves an add entry behind, but one that is off.
  EXPECT_FALSE(record(id).config.add->on);
  EXPECT_TRUE(toast().starts_with("Still off: the link could not be updated. "));
  std::lock_guard lock(mutex);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("switching adding photos failed | ")) << warnings[0];
}

}  // namespace ombrel::link_actions_test
