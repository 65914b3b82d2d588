// The unreviewed sheet's decisions over files that joined a link's album without asking, with the
// question and the service answered by the test.

#include "features/links/screens/unreviewed_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/ui/toast_state.h"
#include "testing/src/spin_until.h"

namespace ombrel::unreviewed_model_test {

const std::string kLinkId = "0123456789abcdef0123456789abcdef";

// The handlers note what they are called with and answer from confirm_ and fails_, so a test
// steers the model through these two flags and reads the outcome from the lists.
class UnreviewedModelTest : public ::testing::Test {
 protected:
  UnreviewedModelTest() {
    links::LinkRecord record;
    record.config.id = kLinkId;
    record.config.title = "Summer";
    UnreviewedHandlers handlers;
    handlers.confirm = [this](LinkQuestion question) -> QCoro::Task<bool> {
      asked_.push_back(question.title);
      const bool answer = confirm_;
      co_return answer;
    };
    // Throws before it notes the ids, so a failed keep leaves no trace in kept_.
    handlers.keep = [this](std::vector<std::string> ids) -> QCoro::Task<int64_t> {
      if (fails_) throw std::runtime_error("disk gone");
      kept_.push_back(ids);
      co_return static_cast<int64_t>(ids.size());
    };
    handlers.remove = [this](std::vector<std::string> ids) -> QCoro::Task<> {
      removed_.push_back(ids);
      co_return;
    };
    model_ = std::make_unique<UnreviewedModel>(record, std::move(handlers));
    // The second entry belongs to another link and must not show up in this model.
    model_->setUnreviewed({{kLinkId, {"f3", "f2", "f1"}}, {"other", {"x"}}});
  }
  bool idle() {
    return testing::spinUntil([&] { return !model_->busy(); });
  }

  std::unique_ptr<UnreviewedModel> model_;
  std::vector<std::string> asked_;
  std::vector<std::vector<std::string>> kept_;
  std::vector<std::vector<std::string>> removed_;
  bool confirm_ = true;
  bool fails_ = false;
  std::vector<std::string> shown_;
  // The callback writes to shown_, which is therefore declared first. It also runs when no toast
  // is current, hence the check before the message is noted.
  ToastHostState toasts_{[this] {
    if (toasts_.current()) shown_.push_back(toasts_.current()->message);
  }};
};

TEST_F(UnreviewedModelTest, KeepAllAsksNothingAndTheSheetStaysUntilTheFilesDropOut) {
  EXPECT_EQ(model_->headline(), "3 photos joined \"Summer\" without asking");
  EXPECT_EQ(model_->keepLabel(), "Keep all");
  EXPECT_EQ(model_->removeLabel(), "Remove all");
  ASSERT_EQ(model_->tiles().size(), 3);
  EXPECT_EQ(model_->tiles()[0].toMap().value("id").toString(), "f3");
  model_->keep();
  ASSERT_TRUE(testing::spinUntil([&] { return kept_.size() == 1; }));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(kept_[0], (std::vector<std::string>{"f3", "f2", "f1"}));
  // Keeping does not take files off the list. They leave when setUnreviewed() brings a list
  // without them, as on the next line.
  EXPECT_FALSE(model_->empty());
  model_->setUnreviewed({{"other", {"x"}}});
  EXPECT_TRUE(model_->empty());
  EXPECT_EQ(model_->headline(), "Nothing here to look at any more.");
  EXPECT_EQ(model_->explanation(), "");
}

TEST_F(UnreviewedModelTest, RemovingAsksFirstAndTakesTheChosenOnes) {
  model_->toggle("f1");
  model_->toggle("f3");
  EXPECT_EQ(model_->keepLabel(), "Keep 2");
  EXPECT_EQ(model_->removeLabel(), "Remove 2");
  // A declined question changes nothing: no ids reach the remove handler, and the two picks stay
  // for the next try.
  confirm_ = false;
  model_->remove();
  ASSERT_TRUE(testing::spinUntil([&] { return asked_.size() == 1; }));
  EXPECT_EQ(asked_[0], "Remove 2?");
  EXPECT_TRUE(removed_.empty());
  EXPECT_EQ(model_->removeLabel(), "Remove 2");
  confirm_ = true;
  model_->remove();
  ASSERT_TRUE(testing::spinUntil([&] { return removed_.size() == 1; }));
  ASSERT_TRUE(idle());
  // The order is that of the list, f3 before f1, although f1 was picked first.
  EXPECT_EQ(removed_[0], (std::vector<std::string>{"f3", "f1"}));
  EXPECT_EQ(model_->removeLabel(), "Remove all");
  // One file is left and none is picked, so the choice is that single file and the question takes
  // its singular form. It is the third question, after the declined and the confirmed one.
  model_->setUnreviewed({{kLinkId, {"f2"}}});
  model_->remove();
  ASSERT_TRUE(testing::spinUntil([&] { return asked_.size() == 3; }));
  EXPECT_EQ(asked_.back(), "Remove this one?");
}

TEST_F(UnreviewedModelTest, AFailureKeepsTheSelectionAndSaysSo) {
  model_->toggle("f2");
  fails_ = true;
  model_->keep();
  ASSERT_TRUE(testing::spinUntil([&] { return !shown_.empty(); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(shown_.back(), "Could not keep them.");
  // The pick of f2 survives the failure, so the user can try again without choosing anew.
  EXPECT_EQ(model_->keepLabel(), "Keep 1");
  // The selection forgets what is no longer marked.
  model_->setUnreviewed({{kLinkId, {"f3", "f1"}}});
  EXPECT_EQ(model_->keepLabel(), "Keep all");
}

}  // namespace ombrel::unreviewed_model_test
