// The share-link dialog's stages against the real link service over the memory store's public side.

#include "features/links/screens/share_link_model.h"

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <QSignalSpy>

#include "features/links/screens/tests/link_rig.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::share_link_model_test {

using link_rig::LinkRig;
using Switches = storage::MemoryObjectStore::PublicSwitches;

// Drives the model without any QML. Tests change the rig's store or library first, then open a
// model and wait for the stage they expect.
class ShareLinkModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Work a test left under way ends before the model goes.
    for (auto& model : opened_) {
      model->closed();
      EXPECT_TRUE(testing::spinUntil([&] { return model->idle(); }));
    }
  }
  // The fixture owns the model and the caller gets a plain pointer. It stays valid when a test
  // opens more models, because the vector moves the owners and not the models. The model's clock
  // reads nowMs_ at each call, so expiry times can be computed exactly.
  ShareLinkModel* open(ShareTarget target = SelectionShare{{"f1", "f2"}}) {
    auto work = shareLinkWorkOf(rig_.service);
    work.nowMs = [this] { return nowMs_; };
    auto* model =
        opened_.emplace_back(std::make_unique<ShareLinkModel>(std::move(target), std::move(work))).get();
    EXPECT_TRUE(testing::spinUntil([&] { return !model->summaryLine().isEmpty(); }));
    return model;
  }
  // Stages change while the event loop runs, so a test has to wait here instead of reading stage()
  // straight after an action. False means the stage did not come in time.
  static bool reaches(ShareLinkModel& model, const char* stage) {
    return testing::spinUntil([&] { return model.stage() == QLatin1String(stage); });
  }

  // Declared before opened_, so the models are destroyed before the service and store they use.
  LinkRig rig_;
  std::vector<std::unique_ptr<ShareLinkModel>> opened_;
  int64_t nowMs_ = 1'700'000'000'000;
};

TEST_F(ShareLinkModelTest, AStoredAccessMakesTheLinkAtOnce) {
  rig_.storeAccess(16, true);
  auto model = open(AlbumShare{"album-1", "Summer"});
  // The add switch stays off until the bucket state says that a page may upload, so the stored
  // access is handed over before setAdd().
  model->setBucketState({rig_.records->linkAccess(rig_.store.bucketId()), std::nullopt});
  EXPECT_EQ(model->title(), "Summer");
  EXPECT_EQ(model->summaryLine(), "3 photos and 1 video");
  EXPECT_EQ(model->estimateLine(), "Adds 2.0 MB to your bucket. Copied inside it, so nothing is uploaded.");
  model->setAdd(true);
  model->setRequirePassword(true);
  model->setPassword("long enough");
  model->chooseExpiry(1);
  ASSERT_TRUE(model->canCreate());
  model->create();
  // Nothing can press Create twice: the form is gone at once.
  EXPECT_NE(model->stage(), "options");
  EXPECT_FALSE(model->canCreate());
  ASSERT_TRUE(reaches(*model, "done"));
  EXPECT_EQ(model->dialogTitle(), "Link ready");
  auto records = rig_.records->records();
  ASSERT_EQ(records.size(), 1u);
  const auto& config = records[0].config;
  EXPECT_EQ(config.title, "Summer");
  // The expiry chosen by index 1 is seven days: 7 times 86,400,000 ms is 604,800,000 ms, counted
  // from the fixture's clock.
  EXPECT_EQ(config.expiresMs, nowMs_ + 604'800'000);
  ASSERT_TRUE(config.add && config.salt);
  // A password link's address carries the salt, never the key.
  EXPECT_TRUE(
      model->address().startsWith(QString::fromStdString(storage::MemoryObjectStore::publicBaseUrl())));
  EXPECT_TRUE(model->address().contains(QString::fromStdString("#" + config.id + ".p.")));
  EXPECT_EQ(model->doneLines(),
            (QStringList{
                "3 photos and 1 video, previews only. It stays in step with what you share. Settings, Shared "
                "links is where you withdraw it.",
                "People with the link can add photos. They wait under the link and in Activity until you "
                "look at them.",
                "The password is not part of the link. Send it some other way."}));
  // Copying leaves the model as a signal that carries the address, so the spy stands in for
  // whoever fills the clipboard.
  QSignalSpy copies(model, &ShareLinkModel::copyWanted);
  model->copyLink();
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies[0][0].toString(), model->address());
}

TEST_F(ShareLinkModelTest, OptionsFollowTheSwitchesAndTheBucket) {
  auto model = open();
  EXPECT_EQ(model->title(), "Photos");
  // Uploads from a page were never tried here: the switch stays off and the test is offered.
  model->setAdd(true);
  EXPECT_FALSE(model->addShown());
  EXPECT_TRUE(model->showTestBucket());
  EXPECT_EQ(model->addNote(),
            "Not tried on this bucket yet. Test this bucket finds out whether a page can upload here.");
  // The place depends on the details: it was switched on, but with details off the options carry
  // neither.
  model->setIncludePlace(true);
  model->setShowDetails(false);
  auto options = model->options();
  EXPECT_FALSE(options.add);
  EXPECT_FALSE(options.details);
  EXPECT_FALSE(options.place);
  EXPECT_EQ(options.password, std::nullopt);

  // The bucket test stores that pages may upload: the switch can now be on.
  links::LinkAccess access{.base = "https://b.test", .postUpload = true};
  // The same setAdd() call that had no effect above works now, because postUpload is true in the
  // new state.
  model->setBucketState({access, std::nullopt});
  model->setAdd(true);
  EXPECT_TRUE(model->addShown());
  EXPECT_TRUE(model->options().add);
  // A state without access takes the switch off again, even though the user had turned it on.
  model->setBucketState({});
  EXPECT_FALSE(model->addShown());

  // The title is judged after trimming, so three spaces count as no title and block creation, and
  // the options carry Trip without its spaces.
  model->setTitle("   ");
  EXPECT_FALSE(model->canCreate());
  model->setTitle("  Trip ");
  EXPECT_EQ(model->options().title, "Trip");
  model->setRequirePassword(true);
  // The edge of the password rule: seven characters are refused and eight are enough.
  model->setPassword("1234567");
  EXPECT_FALSE(model->canCreate());
  model->setPassword("12345678");
  EXPECT_TRUE(model->canCreate());
}

TEST_F(ShareLinkModelTest, APickedDateExpiresAtItsEndAndItsLabelShowsIt) {
  // The end of a day depends on the local zone, so the zone is fixed to give the same timestamp on
  // every machine.
  testing::ScopedTimeZone zone("Europe/Berlin");
  auto model = open();
  QSignalSpy asked(model, &ShareLinkModel::dateWanted);
  // Index 3 is the picked date. Choosing it does not set an expiry; it sends a signal with three
  // times, which lie 1, 14 and 3650 days after now.
  model->chooseExpiry(3);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toLongLong(), nowMs_ + 86'400'000);
  EXPECT_EQ(asked[0][1].toLongLong(), nowMs_ + 14 * 86'400'000LL);
  EXPECT_EQ(asked[0][2].toLongLong(), nowMs_ + 3650 * 86'400'000LL);
  // Until a day is picked nothing changes.
  EXPECT_EQ(model->expiryIndex(), 0);
  model->pickedDate(2024, 3, 5);
  EXPECT_EQ(model->expiryIndex(), 3);
  EXPECT_EQ(model->expiryLabels().at(3), "5 Mar 2024");
  // This is 22:59 UTC, and Berlin is one hour ahead in winter. The link therefore lasts through
  // the picked day there and does not end at its first minute.
  EXPECT_EQ(model->options().expiresMs, 1709679540000);  // 23:59 in Berlin
}

TEST_F(ShareLinkModelTest, APolicyIsOfferedAppliedAndThenTheLinkIsMade) {
  // With ACLs ignored, a bucket policy is the way left to make the objects public, so create()
  // stops to ask for it.
  rig_.store.setPublicSwitches(Switches{.acl = Switches::Acl::ignored});
  auto model = open();
  model->create();
  ASSERT_TRUE(reaches(*model, "policy"));
  EXPECT_EQ(model->dialogTitle(), "One change to your bucket");
  EXPECT_TRUE(model->policyText().contains("OmbrelPublicLinks"));
  model->applyPolicy();
  ASSERT_TRUE(reaches(*model, "done"));
  // Reaching done takes both: the policy stands on the bucket and exactly one link was recorded.
  EXPECT_TRUE(rig_.store.getBucketPolicy().has_value());
  EXPECT_EQ(rig_.records->records().size(), 1u);
}

TEST_F(ShareLinkModelTest, APolicyThatDoesNotWorkYetCanBeTakenBack) {
  // Without a delay value the store accepts the policy but it does not take effect, which leads to
  // pending instead of done.
  rig_.store.setPublicSwitches(Switches{.acl = Switches::Acl::ignored, .policyDelayMs = std::nullopt});
  auto model = open();
  model->setBucketFacts(false, "photos");
  model->create();
  ASSERT_TRUE(reaches(*model, "policy"));
  model->applyPolicy();
  ASSERT_TRUE(reaches(*model, "pending"));
  EXPECT_EQ(model->dialogTitle(), "The policy is on the bucket and not working yet");
  EXPECT_TRUE(model->problemText().endsWith(" No link was made. Share again once that time has passed."));
  QSignalSpy closing(model, &ShareLinkModel::closeRequested);
  // Taking back runs asynchronously and asks to close when it has finished, so the test waits for
  // that signal before it looks at the bucket. Afterwards neither the policy nor a link remains.
  model->takeBack();
  ASSERT_TRUE(testing::spinUntil([&] { return closing.size() == 1; }));
  EXPECT_EQ(rig_.store.getBucketPolicy(), std::nullopt);
  EXPECT_TRUE(rig_.records->records().empty());
}

TEST_F(ShareLinkModelTest, ARefusingBucketSaysWhyAndMakesNothing) {
  // The refusal concerns the copy itself, which no policy would cure. Hence the model goes to
  // refused, offers no policy example and records no link.
  rig_.store.setPublicSwitches(Switches{.copyRefused = true});
  auto model = open();
  model->setBucketFacts(false, "photos");
  model->create();
  ASSERT_TRUE(reaches(*model, "refused"));
  EXPECT_EQ(model->dialogTitle(), "This provider refused to copy inside the bucket");
  EXPECT_TRUE(model->policyExample().isEmpty());
  EXPECT_TRUE(rig_.records->records().empty());
}

TEST_F(ShareLinkModelTest, AFailureSaysWhatHappenedAndTheLinkFinishesLater) {
  // Stored access gets the creation past the question of how to publish, so that the unreachable
  // library is what fails.
  rig_.storeAccess(16);
  rig_.library.unreachable = true;
  auto model = open();
  model->create();
  ASSERT_TRUE(reaches(*model, "failed"));
  EXPECT_TRUE(model->failedText().startsWith("That did not work. "));
  EXPECT_TRUE(
      model->failedText().endsWith(" If the link got as far as your list, it finishes on its own at the "
                                   "next sync."));
  // The link was stored before its publication failed; a pass finishes it.
  EXPECT_EQ(rig_.records->records().size(), 1u);
}

TEST_F(ShareLinkModelTest, ClosingDuringTheCopiesLeavesTheLinkToFinish) {
  rig_.storeAccess(16);
  // The creation waits until the test lets it go.
  auto gate = std::make_shared<QPromise<void>>();
  // A promise has to be started before finish() can complete its future.
  gate->start();
  auto released = std::make_shared<bool>(false);
  auto work = shareLinkWorkOf(rig_.service);
  // Taken before the member is replaced, so that the wrapper calls the real creation and not
  // itself.
  auto create = work.create;
  // Waits at the gate and then passes everything on to the real creation. The coroutine reads its
  // captures after the wait, so the closure that holds them has to live until it finishes; the
  // model stays in opened_ for that long.
  work.create = [gate, released, create](
                    LinkTarget target, ShareOptions options, links::LinkAccess access,
                    std::function<void(links::LinkProgress)> onProgress) -> QCoro::Task<LinkCreated> {
    if (!*released) co_await gate->future();
    co_return co_await create(std::move(target), std::move(options), std::move(access),
                              std::move(onProgress));
  };
  // Built without open() because the work is altered here. canCreate() turning true shows that the
  // model is ready.
  auto* model = opened_.emplace_back(std::make_unique<ShareLinkModel>(SelectionShare{{"f1"}}, work)).get();
  ASSERT_TRUE(testing::spinUntil([&] { return model->canCreate(); }));
  model->create();
  ASSERT_TRUE(reaches(*model, "copying"));
  // Closed while the creation still hangs at the gate, so that its progress and result arrive
  // after closing. Opening the gate first would let the link finish in an open dialog.
  model->closed();
  *released = true;
  gate->finish();
  ASSERT_TRUE(testing::spinUntil([&] { return model->idle(); }));
  // Closing does not cancel the creation: the link is recorded all the same.
  EXPECT_EQ(rig_.records->records().size(), 1u);
  // Its results no longer reach the dialog.
  EXPECT_EQ(model->stage(), "copying");
}

}  // namespace ombrel::share_link_model_test
