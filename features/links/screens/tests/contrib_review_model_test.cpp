// The review sheet's decisions over what visitors sent, with the album picker, the import and the
// settling answered by the test.

#include "features/links/screens/contrib_review_model.h"

#include <gtest/gtest.h>

#include "core/ui/toast_state.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "testing/src/spin_until.h"

namespace ombrel::contrib_review_model_test {

// The record, the items and the batch's map key all use this id, which is how the model finds its
// own batch.
const std::string kLinkId = "linkAAAAAAAAAAAAAAAAAA";

// The object name identifies an item: toggling, settling and the tiles go by it. An empty sender
// stands for a visitor who gave no name.
ContribItem sent(const std::string& object, const std::string& from, const std::string& kind = "image") {
  return ContribItem{
      .linkId = kLinkId, .object = object, .path = "/inbox/" + object + "/p.jpg", .from = from, .kind = kind};
}

// An id makes an album link, no id a selection's link. Only "c1" gets a name in open(), so another
// id acts as a deleted album.
links::LinkRecord linkTo(std::optional<std::string> album) {
  links::LinkRecord record;
  record.config.id = kLinkId;
  record.config.title = "Summer";
  record.config.kind = album ? links::LinkKind::album : links::LinkKind::selection;
  record.config.collectionId = album;
  return record;
}

// The test plays the rest of the app: the fields below hold the answers the handlers give and
// record what they were asked. Set the answers before calling the model.
class ContribReviewModelTest : public ::testing::Test {
 protected:
  void open(std::optional<std::string> album, std::vector<ContribItem> items) {
    // The handlers are coroutine lambdas, whose captures live in the lambda object and not in the
    // coroutine's frame. The model owns them after the move, so it has to stay alive while a call
    // runs.
    ContribReviewHandlers handlers;
    handlers.confirm = [this](LinkQuestion question) -> QCoro::Task<bool> {
      asked_.push_back(question.title);
      const bool answer = confirm_;
      co_return answer;
    };
    handlers.pickAlbum = [this]() -> QCoro::Task<std::optional<std::string>> {
      ++picked_;
      auto answer = pick_;
      co_return answer;
    };
    handlers.importItems = [this](std::vector<ContribItem> items,
                                  std::string albumId) -> QCoro::Task<int64_t> {
      // Recorded before the failure is thrown, so a failed import still counts as one that was
      // asked for.
      imported_.emplace_back(albumId, items.size());
      if (importFails_) throw folder_import::ScanFailure("That album is gone. Pick another one.");
      // A short import reports one less than it was given: 1 for two items. The model compares
      // this count with what it sent before it settles anything.
      const int64_t queued =
          short_ ? static_cast<int64_t>(items.size()) - 1 : static_cast<int64_t>(items.size());
      co_return queued;
    };
    // Stands in for the deletion: drops the items from what waits, then pushes the rest back, so
    // the model sees the smaller batch before settle returns.
    handlers.settle = [this](std::vector<ContribItem> items) -> QCoro::Task<> {
      for (const auto& item : items)
        std::erase_if(waiting_, [&](const ContribItem& w) { return w.object == item.object; });
      settled_ += items.size();
      model_->setPending({{kLinkId, ContribBatch{kLinkId, waiting_}}});
      co_return;
    };
    // Also the list that settle shrinks, so it must be filled before the first setPending() below.
    // Calling open() again replaces the model and this list but keeps the counters.
    waiting_ = std::move(items);
    model_ = std::make_unique<ContribReviewModel>(kLinkId, std::move(handlers));
    QObject::connect(model_.get(), &ContribReviewModel::closeWanted, [this] { closed_ = true; });
    model_->setLinks(std::make_shared<const std::vector<links::LinkRecord>>(
        std::vector<links::LinkRecord>{linkTo(album)}));
    model_->setAlbumNames(std::map<std::string, std::string>{{"c1", "Lisbon"}});
    model_->setPending({{kLinkId, ContribBatch{kLinkId, waiting_}}});
  }
  bool idle() {
    return testing::spinUntil([&] { return !model_->busy(); });
  }
  // Returns the latest message and forgets all of them, so a later call cannot pass on an old
  // toast.
  std::string toast() {
    std::string last = shown_.empty() ? "" : shown_.back();
    shown_.clear();
    return last;
  }

  std::unique_ptr<ContribReviewModel> model_;
  std::vector<ContribItem> waiting_;
  std::vector<std::string> asked_;
  std::vector<std::pair<std::string, size_t>> imported_;
  std::optional<std::string> pick_;
  int picked_ = 0;
  bool confirm_ = true;
  bool short_ = false;
  bool importFails_ = false;
  size_t settled_ = 0;
  bool closed_ = false;
  std::vector<std::string> shown_;
  // Declared after shown_, which its callback writes to. The callback may also run with no current
  // toast, and then records nothing.
  ToastHostState toasts_{[this] {
    if (toasts_.current()) shown_.push_back(toasts_.current()->message);
  }};
};

// The link's album has a known name, so the files go there and the picker stays closed. Both are
// settled, which empties the batch and closes the sheet.
TEST_F(ContribReviewModelTest, AddAllGoesIntoTheLinksAlbumWithoutAsking) {
  open("c1", {sent("o1", "Ann"), sent("o2", "Ben", "video")});
  EXPECT_EQ(model_->addLabel(), "Add all");
  EXPECT_EQ(model_->throughText(), "Through \"Summer\". Tap to pick some, or decide for all of them.");
  model_->add();
  ASSERT_TRUE(testing::spinUntil([&] { return closed_; }));
  EXPECT_EQ(picked_, 0);
  ASSERT_EQ(imported_.size(), 1u);
  EXPECT_EQ(imported_[0], (std::pair<std::string, size_t>{"c1", 2}));
  EXPECT_EQ(toast(), "Added to Lisbon. They upload like any import.");
  EXPECT_TRUE(model_->empty());
  EXPECT_EQ(model_->headline(), "Nothing waits here any more.");
}

TEST_F(ContribReviewModelTest, WithoutTheLinksAlbumThePickerDecides) {
  // In the first two cases the picker is closed without a choice, so nothing is imported. In the
  // third the picked album takes the import.
  struct Case {
    std::optional<std::string> linkAlbum;
    std::optional<std::string> pick;
    size_t imports;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},  // a selection's link: closing the picker changes nothing
      {"gone", std::nullopt, 0},        // the link's album was deleted
      {std::nullopt, "c1", 1},
  };
  for (const auto& c : cases) {
    imported_.clear();
    picked_ = 0;
    pick_ = c.pick;
    open(c.linkAlbum, {sent("o1", "")});
    model_->add();
    // Waits for the picker first, since the model being idle would not show that it had been
    // asked.
    ASSERT_TRUE(testing::spinUntil([&] { return picked_ == 1; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(imported_.size(), c.imports);
  }
}

TEST_F(ContribReviewModelTest, AShortImportDeletesNothing) {
  open("c1", {sent("o1", "Ann"), sent("o2", "Ann")});
  // One of two is queued. Settling would then delete a file that was never copied, so settled_
  // must stay 0.
  short_ = true;
  model_->add();
  ASSERT_TRUE(testing::spinUntil([&] { return !imported_.empty(); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(settled_, 0u);
  EXPECT_EQ(toast(), "Not all of them could be copied for upload. Nothing was deleted, try again.");
  // Now the import throws. Its message reaches the toast unchanged, and both tiles remain for
  // another try.
  importFails_ = true;
  short_ = false;
  model_->add();
  ASSERT_TRUE(testing::spinUntil([&] { return imported_.size() == 2; }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(toast(), "That album is gone. Pick another one.");
  EXPECT_EQ(model_->tiles().size(), 2);
  EXPECT_FALSE(closed_);
}

TEST_F(ContribReviewModelTest, DiscardingSomeKeepsTheRest) {
  open("c1", {sent("o1", "Ann"), sent("o2", "Ben"), sent("o3", "")});
  // Two of three are picked, so the labels give the number instead of "all".
  model_->toggle("o1");
  model_->toggle("o3");
  EXPECT_EQ(model_->discardLabel(), "Discard 2");
  EXPECT_EQ(model_->addLabel(), "Add 2");
  // A refused question must change nothing. The second discard() then still acts on the same two
  // items, which shows the selection was kept.
  confirm_ = false;
  model_->discard();
  ASSERT_TRUE(testing::spinUntil([&] { return asked_.size() == 1; }));
  EXPECT_EQ(asked_[0], "Discard 2?");
  EXPECT_EQ(settled_, 0u);
  confirm_ = true;
  model_->discard();
  ASSERT_TRUE(testing::spinUntil([&] { return settled_ == 2; }));
  ASSERT_TRUE(idle());
  // One item still waits, so the sheet stays open. The settled items have left the selection, and
  // the labels say "all" again.
  EXPECT_FALSE(closed_);
  ASSERT_EQ(model_->tiles().size(), 1);
  EXPECT_EQ(model_->tiles()[0].toMap().value("object").toString(), "o2");
  EXPECT_EQ(model_->discardLabel(), "Discard all");
  model_->discard();
  ASSERT_TRUE(testing::spinUntil([&] { return closed_; }));
  // With a single item left the button still says "all", but the question speaks of one.
  EXPECT_EQ(asked_.back(), "Discard this one?");
}

TEST_F(ContribReviewModelTest, ALinkThatEndedStillShowsWhatWaits) {
  open("c1", {sent("o1", "Ann")});
  // An empty list is loaded and lacks this link, so the link has ended; what its visitors sent is
  // still offered.
  model_->setLinks(std::make_shared<const std::vector<links::LinkRecord>>());
  EXPECT_EQ(model_->throughText(), "Through a link that ended. Tap to pick some, or decide for all of them.");
  // The selection forgets what no longer waits.
  model_->toggle("o1");
  model_->setPending({});
  EXPECT_TRUE(model_->empty());
  // If the selection still held "o1", the label would be "Add 1".
  EXPECT_EQ(model_->addLabel(), "Add all");
}

}  // namespace ombrel::contrib_review_model_test
