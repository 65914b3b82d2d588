// The bucket test dialog's stages against the real link service over the memory store's public side.

#include "features/links/screens/bucket_test_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/links/screens/tests/link_rig.h"
#include "testing/src/spin_until.h"

namespace ombrel::bucket_test_model_test {

using link_rig::LinkRig;
using Switches = storage::MemoryObjectStore::PublicSwitches;

// Keeps each opened model until the end, so one test can hold several dialogs. The models are held
// by pointer, so those returned by open() stay valid as the vector grows, and they are destroyed
// before the rig they work on.
class BucketTestModelTest : public ::testing::Test {
 protected:
  // Every model has to become idle while the rig still stands, as its work runs on the rig's
  // service.
  void TearDown() override {
    for (auto& model : opened_) {
      model->closed();
      EXPECT_TRUE(testing::spinUntil([&] { return model->idle(); }));
    }
  }
  // Without a problem the model starts testing at once; with one it shows that problem. The work
  // is copied when given, so the caller's object can be a local; null means the rig's real
  // service.
  BucketTestModel* open(std::optional<links::LinkProblem> problem = std::nullopt,
                        std::optional<std::string> detail = std::nullopt, BucketTestWork* work = nullptr) {
    return opened_
        .emplace_back(std::make_unique<BucketTestModel>(work ? *work : bucketTestWorkOf(rig_.service), false,
                                                        "photos", problem, detail))
        .get();
  }
  static bool reaches(BucketTestModel& model, const char* stage) {
    return testing::spinUntil([&] { return model.stage() == QLatin1String(stage); });
  }
  // The stored access is dereferenced unchecked, so rig_.storeAccess() must have run before this.
  void addLink() {
    auto access = *rig_.records->linkAccess(rig_.store.bucketId());
    rig_.service->create(LinkTarget{.fileIds = {"f1"}}, ShareOptions{.title = "One"}, access);
  }

  LinkRig rig_;
  std::vector<std::unique_ptr<BucketTestModel>> opened_;
};

TEST_F(BucketTestModelTest, AReadyBucketSaysWhatItCanDoAndHowManyLinksAnswered) {
  // The first link puts the viewer page out.
  rig_.storeAccess(0);
  addLink();
  auto* model = open();
  // Checked without a wait: the test is already running when the constructor returns.
  EXPECT_EQ(model->workingText(), "Trying a small file on this bucket");
  ASSERT_TRUE(reaches(*model, "ready"));
  EXPECT_EQ(model->dialogTitle(), "This bucket can serve links");
  auto lines = model->readyLines();
  // Six lines with one link made: the first names how objects are opened, the third the large
  // files, the fifth the link that answered and the last the address.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "Opened by a public flag on each object under links/.");
  EXPECT_TRUE(lines[2].startsWith("Files of 5.4 GB or more: "));
  EXPECT_EQ(lines[4], "Your link answered as a browser needs.");
  EXPECT_EQ(lines[5], "Address: " + QString::fromStdString(storage::MemoryObjectStore::publicBaseUrl()));
}

TEST_F(BucketTestModelTest, APolicyIsAppliedAndTheWholeTestRunsAgain) {
  // The bucket ignores the public flag on objects, so the test cannot end in "ready" and asks for
  // a policy instead.
  rig_.store.setPublicSwitches(Switches{.acl = Switches::Acl::ignored});
  auto* model = open();
  ASSERT_TRUE(reaches(*model, "policy"));
  EXPECT_EQ(model->dialogTitle(), "One change to your bucket");
  // The bucket holds no policy yet, so there is no statement of ours to find.
  EXPECT_FALSE(model->statementThere());
  EXPECT_TRUE(model->policyText().contains("arn:aws:s3:::"));
  model->apply();
  EXPECT_EQ(model->workingText(), "Applying the policy. This can take up to 40 seconds.");
  // Reaching "ready" after apply() shows that the test ran again, now over the policy: the first
  // line changes from the public flag to the bucket policy.
  ASSERT_TRUE(reaches(*model, "ready"));
  EXPECT_EQ(model->readyLines().at(0), "Opened by a bucket policy on links/.");
  EXPECT_TRUE(rig_.store.getBucketPolicy().has_value());
}

// A test would write an object, so an unchanged putObject count over both dialogs shows that
// neither of them tried the bucket. The stages are also read straight after opening, without a
// wait.
TEST_F(BucketTestModelTest, AKnownProblemIsShownWithoutTesting) {
  auto probesBefore = rig_.store.callCount("putObject");
  auto* pending = open(links::LinkProblem::policyPending);
  EXPECT_EQ(pending->stage(), "pending");
  EXPECT_EQ(pending->dialogTitle(), "The policy is on the bucket and not working yet");
  auto* refused = open(links::LinkProblem::pageRefused, "403");
  EXPECT_EQ(refused->stage(), "problem");
  EXPECT_EQ(refused->providerSaid(), "Provider said: 403");
  EXPECT_TRUE(refused->offersPolicy());
  EXPECT_TRUE(refused->policyText().contains("OmbrelPublicLinks"));
  EXPECT_EQ(rig_.store.callCount("putObject"), probesBefore);
}

TEST_F(BucketTestModelTest, APolicyThatIsNoJsonObjectCannotBeMerged) {
  // Text that does not parse leaves nothing to merge the new statement into. Applying must then
  // fail and leave the stored text as it was, which the last check confirms.
  rig_.store.putBucketPolicy("not a policy");
  auto* model = open(links::LinkProblem::noPublicAccess);
  model->applyFromProblem();
  // The stage is "problem" from the start, so waiting for it alone would succeed before the work
  // had run. The provider's words appear only once it has failed.
  ASSERT_TRUE(
      testing::spinUntil([&] { return model->stage() == "problem" && !model->providerSaid().isEmpty(); }));
  EXPECT_EQ(model->problem(), links::LinkProblem::noPublicAccess);
  EXPECT_EQ(model->providerSaid(), "Provider said: policy not understood");
  EXPECT_EQ(rig_.store.getBucketPolicy(), "not a policy");
}

// A refused copy is not a matter of public access, so no policy is offered and its text stays
// empty.
TEST_F(BucketTestModelTest, ARefusingBucketShowsItsProblem) {
  rig_.store.setPublicSwitches(Switches{.copyRefused = true});
  auto* model = open();
  ASSERT_TRUE(reaches(*model, "problem"));
  EXPECT_EQ(model->dialogTitle(), "This provider refused to copy inside the bucket");
  EXPECT_FALSE(model->offersPolicy());
  EXPECT_TRUE(model->policyText().isEmpty());
}

TEST_F(BucketTestModelTest, TakingThePolicyBackClosesTheDialog) {
  // The policy holds our statement and no other, so taking it back leaves nothing and the whole
  // policy goes: the store then returns no value instead of an empty policy.
  rig_.store.putBucketPolicy(R"({"Version":"2012-10-17","Statement":[{"Sid":"OmbrelPublicLinks"}]})");
  auto* model = open(links::LinkProblem::policyPending);
  // Connected before takeBack(), so the signal is counted even if it comes early.
  QSignalSpy closing(model, &BucketTestModel::closeRequested);
  model->takeBack();
  ASSERT_TRUE(testing::spinUntil([&] { return closing.size() == 1; }));
  EXPECT_EQ(rig_.store.getBucketPolicy(), std::nullopt);
}

TEST_F(BucketTestModelTest, AFailureEndsInOneFullStop) {
  BucketTestWork work = bucketTestWorkOf(rig_.service);
  // This lambda has no co_await or co_return, so it is a plain function that throws at the call,
  // before there is a task to await. The model has to turn that into "failed" too.
  work.test = []() -> QCoro::Task<LinkBucketTest> { throw storage::StoreUnavailable("busy", 503); };
  auto* model = open(std::nullopt, std::nullopt, &work);
  ASSERT_TRUE(reaches(*model, "failed"));
  // The message is put together from a fixed opening and the error's own text. Whether or not that
  // text ends in a full stop, the result must end in exactly one.
  EXPECT_TRUE(model->bodyText().startsWith("That did not work: "));
  EXPECT_TRUE(model->bodyText().endsWith("."));
  EXPECT_FALSE(model->bodyText().endsWith(".."));
}

}  // namespace ombrel::bucket_test_model_test
