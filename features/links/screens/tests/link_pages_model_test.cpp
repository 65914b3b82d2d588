// The shared links page and one link's page, without a window: the first over hand-made records, the
// second over the real link service and the real link actions with answered dialogs.

#include <gtest/gtest.h>

#include "core/async/worker.h"
#include "features/links/actions/tests/answering_prompts.h"
#include "features/links/screens/link_detail_model.h"
#include "features/links/screens/shared_links_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_pages_model_test {

using link_rig::AnsweringPrompts;
using link_rig::LinkRig;

// A fixed time in milliseconds, so that expiry and date texts do not depend on the day the tests
// run.
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 86'400'000;

// The plainest live link: one item of 2,000,000 bytes, shown as "2.0 MB", with no expiry,
// password, sync or error. Tests add what they need.
links::LinkRecord linkRecord(const std::string& id, int64_t createdMs) {
  links::LinkRecord record;
  record.config.id = id;
  record.config.title = "Title " + id;
  record.config.kind = links::LinkKind::selection;
  record.config.fileIds = {"f1"};
  record.config.createdMs = createdMs;
  record.items = 1;
  record.bytes = 2'000'000;
  return record;
}

SharedLinks linksOf(std::vector<links::LinkRecord> records) {
  return std::make_shared<const std::vector<links::LinkRecord>>(std::move(records));
}

// Gives each line as "tone: text", so that a comparison covers the colour role as well as the
// words.
QStringList linesOf(const QVariant& row) {
  QStringList out;
  for (const auto& line : row.toMap().value("lines").toList())
    out << line.toMap().value("tone").toString() + ": " + line.toMap().value("text").toString();
  return out;
}

// Each handler writes a pair to one list, the link id or problem code and then what was asked, so
// tests can compare the whole course of calls. retry is left empty, which the model allows. The
// lambdas touch acted_ only when called, after it has been constructed.
class SharedLinksModelTest : public ::testing::Test {
 protected:
  SharedLinksModel model_{
      SharedLinksHandlers{.act = [this](const links::LinkRecord& r,
                                        const std::string& a) { acted_.emplace_back(r.config.id, a); },
                          .openDetails = [this](const std::string& id) { acted_.emplace_back(id, "open"); },
                          .testBucket = [this] { acted_.emplace_back("", "test"); },
                          .troubleTest =
                              [this](links::LinkProblem, std::optional<std::string> code) {
                                acted_.emplace_back(code.value_or(""), "trouble");
                              },
                          .retry = {},
                          .nowMs = [] { return kNow; }}};
  std::vector<std::pair<std::string, std::string>> acted_;
};

TEST_F(SharedLinksModelTest, TheBodyFollowsTheListAndTheHost) {
  // A record in this state is not listed, so a list holding only this one must act like an empty
  // list.
  links::LinkRecord gone = linkRecord("g", 1);
  gone.state = links::LinkState::gone;
  struct Case {
    std::optional<SharedLinks> links;
    bool failed;
    bool hasHost;
    const char* body;
  } cases[] = {
      {linksOf({}), false, false, "needsBucket"},
      {linksOf({gone}), false, false, "needsBucket"},
      {linksOf({}), false, true, "empty"},
      {std::nullopt, false, true, "loading"},
      {std::nullopt, true, true, "error"},
      // Links made earlier stay listed when the host store is gone.
      {linksOf({linkRecord("a", 1)}), false, false, "list"},
  };
  for (const auto& c : cases) {
    // One model serves all cases. setLinks() clears the failure of the case before, which is why
    // the failure is set after it.
    model_.setHasHost(c.hasHost);
    model_.setLinks(c.links);
    if (c.failed) model_.setLinksFailed(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(model_.body().toStdString(), c.body);
  }
}

TEST_F(SharedLinksModelTest, RowsSayWhatIsWrongWithEachLink) {
  // The expected lines contain dates, which would shift with the machine's time zone.
  testing::ScopedTimeZone zone("UTC");
  links::LinkRecord fresh = linkRecord("fresh", 3);
  // A salt is what marks a link as having a password, so the facts line ends in "password".
  fresh.config.salt = Bytes(16, 1);
  fresh.config.originals = true;
  fresh.report.error = "403";
  links::LinkRecord expired = linkRecord("old", 2);
  // Expired one day before the fixed clock. It has synced, yet the line speaks of the expiry
  // alone.
  expired.config.expiresMs = kNow - kDay;
  expired.report.syncedMs = kNow - 2 * kDay;
  links::LinkRecord removing = linkRecord("w", 1);
  removing.state = links::LinkState::withdrawn;
  model_.setLinks(linksOf({fresh, expired, removing}));
  // The trouble belongs to the bucket, but it adds a line to each live link that has not expired:
  // here to "fresh" and not to "old".
  model_.setBucketState({std::nullopt, links::LinkTrouble{links::LinkProblem::pageRefused, kNow, "403"}});
  ContribBatch batch{"fresh", {ContribItem{.linkId = "fresh", .from = "Ann"}}};
  model_.setWaiting({{"fresh", batch}});

  const auto rows = model_.rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(
      linesOf(rows[0]),
      (QStringList{
          "normal: 1 item, 2.0 MB, with originals, password", "normal: No expiry, not synced yet",
          "error: The provider refused the last try (HTTP 403).", "error: People cannot open it right now",
          QString::fromStdString("primary: " + contribBatchText(batch) + ". They wait under Details.")}));
  // An expired link says so and nothing about the bucket's trouble.
  EXPECT_EQ(linesOf(rows[1]),
            (QStringList{"normal: 1 item, 2.0 MB, previews only",
                         "error: Expired " + QString::fromStdString(linkDateText(kNow - kDay))}));
  EXPECT_EQ(rows[2].toMap().value("subtitle").toString(), "Removing");
  EXPECT_TRUE(linesOf(rows[2]).isEmpty());
  EXPECT_TRUE(model_.troubleShown());
  EXPECT_EQ(model_.troubleSubtitle().toStdString(), "Found " + whenText(kNow) + ". Tap for what to do.");

  model_.setBucketState({});
  EXPECT_FALSE(model_.troubleShown());
  // Five lines before, less the one about the bucket. The link's own error and the waiting files
  // stay.
  EXPECT_EQ(linesOf(model_.rows()[0]).size(), 4);
}

TEST_F(SharedLinksModelTest, TapsAndMenusRunTheLinksActions) {
  links::LinkRecord expired = linkRecord("old", 2);
  // Expiring exactly now already counts as expired, so the tap must ask for "expiry" and not copy
  // the address.
  expired.config.expiresMs = kNow;
  links::LinkRecord removing = linkRecord("w", 1);
  removing.state = links::LinkState::withdrawn;
  model_.setLinks(linksOf({linkRecord("a", 3), expired, removing}));
  model_.setBucketState(
      {std::nullopt, links::LinkTrouble{links::LinkProblem::lockRefused, kNow, "AccessDenied"}});
  // Eight calls leave six entries: the tap and the menu on the withdrawn "w" do nothing.
  model_.tapRow("a");
  model_.tapRow("old");
  model_.tapRow("w");
  model_.act("a", "details");
  model_.act("a", "withdraw");
  model_.act("w", "copy");
  model_.tapTrouble();
  model_.testBucket();
  EXPECT_EQ(acted_, (std::vector<std::pair<std::string, std::string>>{{"a", "copy"},
                                                                      {"old", "expiry"},
                                                                      {"a", "open"},
                                                                      {"a", "withdraw"},
                                                                      {"AccessDenied", "trouble"},
                                                                      {"", "test"}}));
}

// Links are made and changed through the rig's real service, while prompts_ answers the dialogs.
// The model does not see the records change by itself, so a test calls follow() after each change
// it wants to look at. The rig is declared first and so outlives the model.
class LinkDetailModelTest : public ::testing::Test {
 protected:
  // Needs rig_.storeAccess() first, since the stored access is dereferenced unchecked. Returns the
  // new link's id.
  std::string makeLink(ShareOptions options = {.title = "Summer"}) {
    auto access = *rig_.records->linkAccess(rig_.store.bucketId());
    return rig_.service->create(LinkTarget{.fileIds = {"f1", "f2"}}, options, access).config.id;
  }
  // The page follows the records as the watched value would deliver them.
  void follow() {
    auto records = rig_.records->records();
    model_->setLinks(linksOf(records));
    model_->setBucketState({rig_.records->linkAccess(rig_.store.bucketId()), std::nullopt});
  }
  void open(const std::string& id) {
    LinkDetailHandlers handlers;
    handlers.review = [this](const std::string& linkId) { reviewed_.push_back("wait " + linkId); };
    handlers.reviewUnreviewed = [this](const links::LinkRecord& record) {
      reviewed_.push_back("new " + record.config.id);
    };
    // Actions are built for the record handed in, with the fixed clock and the answering prompts.
    handlers.actionsFor = [this](const links::LinkRecord& record) {
      return LinkActions({rig_.service, prompts_, nullptr, [] { return kNow; }, {}}, record);
    };
    // The config is taken by value, so the coroutine keeps its own copy while it runs, even if the
    // records are replaced meanwhile.
    handlers.check = [this](links::LinkConfig config) -> QCoro::Task<links::LinkCheckResult> {
      co_return rig_.service->check(config);
    };
    handlers.nowMs = [] { return kNow; };
    model_ = std::make_unique<LinkDetailModel>(std::move(handlers));
    // The id comes before the records, so the first push already finds the page's link.
    model_->setLinkId(QString::fromStdString(id));
    follow();
  }

  LinkRig rig_;
  std::shared_ptr<AnsweringPrompts> prompts_ = std::make_shared<AnsweringPrompts>();
  std::unique_ptr<LinkDetailModel> model_;
  std::vector<std::string> reviewed_;
};

// The first link has files that joined unasked and the second has files that wait. Each page must
// show its own row and leave the other's empty, and the handlers must get the id of the link on
// show.
TEST_F(LinkDetailModelTest, TheContributionRowsAreThoseOfThePagesLink) {
  rig_.storeAccess(16, true);
  auto first = makeLink({.title = "First"});
  rig_.timers.advance(std::chrono::milliseconds(1000));
  auto second = makeLink({.title = "Second"});
  open(first);
  ContribBatch batch{second, {ContribItem{.linkId = second, .from = "Ann"}}};
  model_->setWaiting({{second, batch}});
  model_->setUnreviewed({{first, {"f1", "f2"}}});
  EXPECT_EQ(model_->unreviewedLine(), "2 photos joined \"First\" without asking");
  EXPECT_EQ(model_->contribText(), "");
  model_->reviewUnreviewed();
  model_->setLinkId(QString::fromStdString(second));
  EXPECT_EQ(model_->unreviewedLine(), "");
  EXPECT_EQ(model_->contribText(), QString::fromStdString(contribBatchText(batch)));
  model_->review();
  EXPECT_EQ(reviewed_, (std::vector<std::string>{"new " + first, "wait " + second}));
}

TEST_F(LinkDetailModelTest, ARunningSwitchShowsItsValueAndHoldsTheOthers) {
  rig_.storeAccess(16, true);
  auto id = makeLink();
  open(id);
  EXPECT_FALSE(model_->originalsShown());
  // Holds the action at its prompt, so the state in between can be checked without a race.
  PickAnswer gate;
  prompts_->gate = &gate;
  prompts_->confirms = {true};
  model_->switchOriginals(true);
  // The record still says no originals; the switch shows the value asked for while the change
  // runs.
  EXPECT_TRUE(model_->originalsShown());
  EXPECT_EQ(model_->originalsNote(), QString::fromUtf8("Updating the link\u2026"));
  EXPECT_TRUE(model_->busy());
  EXPECT_FALSE(model_->addEnabled());
  EXPECT_FALSE(model_->placeEnabled());
  EXPECT_EQ(model_->detailsNote().left(13), "Date and time");
  // A second change waits for none: it does not start.
  model_->switchDetails(false);
  EXPECT_TRUE(model_->detailsShown());

  // The prompts hold a plain pointer to this local gate. It is taken away before finishing, so a
  // later prompt does not wait on it.
  prompts_->gate = nullptr;
  gate.finish({});
  ASSERT_TRUE(testing::spinUntil([&] { return !model_->busy(); }));
  // Without this push the model would go on showing the record from before the change.
  follow();
  EXPECT_TRUE(model_->originalsShown());
  EXPECT_EQ(model_->originalsNote(), "With originals");
  EXPECT_TRUE(rig_.records->byId(id)->config.originals);
  // The change refused while busy was dropped and not queued: the stored record still has its
  // details.
  EXPECT_TRUE(rig_.records->byId(id)->config.details);
}

TEST_F(LinkDetailModelTest, UploadsFollowWhatTheBucketTakes) {
  // Adding is enabled if the bucket takes page uploads or the link already has it on. The bucket
  // test is offered unless uploads are known to work, so an untried bucket shows it as well as a
  // refusing one.
  struct Case {
    std::optional<bool> postUpload;
    bool addOn;
    bool enabled;
    bool testShown;
    const char* notePrefix;
  } cases[] = {
      {std::nullopt, false, false, true, "Not tried on this bucket yet."},
      // A link whose bucket refuses page uploads can still be turned off.
      {false, true, true, true, "This provider does not take uploads"},
      {false, false, false, true, "This provider does not take uploads"},
      {true, false, true, false, "Anyone with the link can upload"},
  };
  for (const auto& c : cases) {
    // Replaces the access stored by the case before, so the link made next is judged by this
    // case's answer about uploads.
    rig_.storeAccess(16, c.postUpload);
    auto id = makeLink({.title = "T", .add = c.addOn});
    open(id);
    EXPECT_EQ(model_->addEnabled(), c.enabled);
    EXPECT_EQ(model_->testBucketShown(), c.testShown);
    EXPECT_TRUE(model_->addNote().startsWith(QString::fromLatin1(c.notePrefix)))
        << model_->addNote().toStdString();
    // Without a password nothing may join the album unasked.
    EXPECT_FALSE(model_->autoEnabled());
    EXPECT_TRUE(model_->autoNote().startsWith("Needs a password on the link"));
  }
}

TEST_F(LinkDetailModelTest, TheCheckListsWhatABrowserGets) {
  // No page written yet: the new link puts it out.
  rig_.storeAccess(0, true);
  auto id = makeLink();
  open(id);
  model_->runCheck();
  // Relies on runCheck() raising checking() before it returns; otherwise this wait would end
  // before the check had begun.
  ASSERT_TRUE(testing::spinUntil([&] { return !model_->checking(); }));
  EXPECT_EQ(model_->checkError(), "");
  QStringList texts;
  for (const auto& line : model_->checkLines())
    texts << line.toMap().value("text").toString();
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.front(), "The page opens as a page");
  // This link has no password, so there is no such file to read and the list must not mention one.
  EXPECT_FALSE(texts.contains("The password file can be read"));
  EXPECT_EQ(texts.back().toStdString(),
            "Everything answered without a key. A phone's browser is the one thing this does not try.");
}

// The last check's lines tell of the address it asked: a change that makes a new link (a password added,
// changed or removed) takes them away, one that keeps the address (a title) leaves them.
TEST_F(LinkDetailModelTest, AChangeThatMakesANewLinkTakesTheLastChecksLinesAway) {
  rig_.storeAccess(0, true);
  auto id = makeLink();
  open(id);
  // Reports success only if the check ended and left lines. Without them a case that expects the
  // lines to go would pass for nothing.
  const auto check = [&] {
    model_->runCheck();
    return testing::spinUntil([&] { return !model_->checking(); }) && !model_->checkLines().isEmpty();
  };
  // The cases build on each other and must stay in this order: a password is added, then changed,
  // then removed. The count of new links therefore grows 1, 2, 3, while the title makes none.
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<bool()> done;
    bool linesStay;
  } cases[] = {
      {"a new title",
       [&] {
         prompts_->title = "Autumn";
         model_->changeTitle();
       },
       [&] { return rig_.records->byId(id)->config.title == "Autumn"; }, true},
      {"a password added",
       [&] {
         prompts_->password = "a long enough password";
         model_->changePassword();
       },
       [&] { return prompts_->newLinks.size() == 1; }, false},
      {"the password changed",
       [&] {
         prompts_->password = "another long password";
         model_->changePassword();
       },
       [&] { return prompts_->newLinks.size() == 2; }, false},
      {"the password removed",
       [&] {
         prompts_->confirms = {true};
         model_->removePassword();
       },
       [&] { return prompts_->newLinks.size() == 3; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(check());
    // Read before the change, to compare with the page afterwards.
    const bool withPassword = model_->hasPassword();
    c.change();
    // The action ends with its work on the pool: nothing of it runs on once the rig is gone.
    ASSERT_TRUE(testing::spinUntil([&] { return c.done() && blockingPool().activeThreadCount() == 0; }));
    // The lines are judged after the page has seen the new record, as they would be in use.
    follow();
    EXPECT_EQ(model_->checkLines().isEmpty(), !c.linesStay);
    // Lines that stay were drawn for the password the check saw.
    if (c.linesStay) EXPECT_EQ(model_->hasPassword(), withPassword);
  }
  EXPECT_FALSE(rig_.records->byId(id)->config.salt.has_value());
}

TEST_F(LinkDetailModelTest, AProblemIsNamedWithTheProvidersWords) {
  // The stored access says the page is out, but it is not in the bucket.
  rig_.storeAccess(16, true);
  // Because the stored access claims the page is there, making the link does not write it. The
  // check then asks for a page the store lacks and is told 403.
  auto id = makeLink();
  open(id);
  model_->runCheck();
  ASSERT_TRUE(testing::spinUntil([&] { return !model_->checking(); }));
  QStringList lines;
  for (const auto& line : model_->checkLines())
    lines << line.toMap().value("tone").toString() + ": " + line.toMap().value("text").toString();
  // The expected title comes from the function that words the problem, so rewording it does not
  // break the test.
  auto problem = linkProblemText(links::LinkProblem::pageMissing, false, std::nullopt);
  EXPECT_TRUE(lines.contains(QString::fromStdString("error: " + problem.title)));
  EXPECT_EQ(lines.back(), "note: Provider said: 403");
  // A missing page is not a question of access rights, so a policy would not help and is not
  // offered.
  EXPECT_FALSE(model_->checkOffersPolicy());
}

TEST_F(LinkDetailModelTest, AWithdrawnLinkClosesThePageAndShowsAsGone) {
  rig_.storeAccess(16, true);
  auto id = makeLink();
  open(id);
  EXPECT_FALSE(model_->gone());
  bool closed = false;
  QObject::connect(model_.get(), &LinkDetailModel::closeWanted, [&] { closed = true; });
  // Answers the question before withdrawing; without a yes the link would stay.
  prompts_->confirms = {true};
  model_->withdraw();
  ASSERT_TRUE(testing::spinUntil([&] { return closed; }));
  // The close signal comes from the action, but gone() follows the records, so they have to be
  // pushed first. The title then falls back to a general word.
  follow();
  EXPECT_TRUE(model_->gone());
  EXPECT_EQ(model_->title(), "Link");
}

}  // namespace ombrel::link_pages_model_test
