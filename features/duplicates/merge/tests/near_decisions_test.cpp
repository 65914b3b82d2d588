/*
 * Checks how pairs marked as different are stored and forgotten, and when moving files to the
 * trash needs a question. The pair test works on a test index and builds on its own earlier calls,
 * so their order matters. The trash test replaces the library check with a settable count and the
 * dialog with a recorder that returns a preset answer.
 */
#include "features/duplicates/merge/near_decisions.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_sync/tests/query_fixtures.h"
#include "features/trash/confirm/permanent_delete.h"

namespace ombrel::duplicates::decisions_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(RememberAsDifferent, EveryPairOnceInTheOrderFound) {
  sync::db::fixtures::TestIndex index;
  // Pairs follow the group as given (c with a, c with b, a with b), while the ids inside a pair
  // are sorted.
  EXPECT_EQ(rememberAsDifferent(*index, {{"c", "a", "b"}}), (Pairs{{"a", "c"}, {"b", "c"}, {"a", "b"}}));
  // Only newly stored pairs are returned, so the same three ids in another order give none.
  EXPECT_EQ(rememberAsDifferent(*index, {{"a", "b", "c"}}), Pairs{});
  EXPECT_EQ(rememberAsDifferent(*index, {{"d", "e"}, {"e", "d", "f"}}),
            (Pairs{{"d", "e"}, {"e", "f"}, {"d", "f"}}));
  forgetDifferent(*index, {{"d", "e"}});
  EXPECT_EQ(rememberAsDifferent(*index, {{"e", "d"}}), (Pairs{{"d", "e"}}));
}

struct RecordedQuestion final : library::HandoffQuestion {
  std::vector<ActionQuestion> asked;
  bool answer = true;
  QCoro::Task<bool> confirm(QObject*, ActionQuestion question) override {
    asked.push_back(std::move(question));
    co_return answer;
  }
};

struct ConfirmRig {
  // The override reads this through `this` at call time, so a test can change it after the
  // container is built; the rig must stay where it was constructed.
  int64_t onlyHere = 0;
  ProviderContainer container{{trash::onlyInLibraryProvider.overrideWithValue(
      trash::OnlyInLibraryCheck([this](std::vector<std::string>) -> QCoro::Task<trash::OnlyInLibraryCount> {
        co_return trash::OnlyInLibraryCount{onlyHere, onlyHere > 0 ? 30 : 0};
      }))}};
  RecordedQuestion question;
  QObject screen;

  bool ask(std::vector<std::string> ids, QObject* context) {
    return QCoro::waitFor(confirmTrash(container, context, std::move(ids), question));
  }
};

TEST(ConfirmTrash, AsksOnlyForFilesThatExistOnlyInTheLibrary) {
  ConfirmRig rig;
  EXPECT_TRUE(rig.ask({"a", "b"}, &rig.screen));
  EXPECT_TRUE(rig.question.asked.empty());

  rig.onlyHere = 1;
  rig.question.answer = false;
  EXPECT_FALSE(rig.ask({"a"}, &rig.screen));
  ASSERT_EQ(rig.question.asked.size(), 1u);
  EXPECT_EQ(rig.question.asked[0].title, "Move to trash?");
  EXPECT_EQ(rig.question.asked[0].text,
            "It is only in your library. After 30 days in the trash it is gone for good.");
  EXPECT_EQ(rig.question.asked[0].confirmLabel, "Move to trash");
  EXPECT_EQ(rig.question.asked[0].cancelLabel, "Cancel");

  rig.question.answer = true;
  // The title counts the 1,234 ids passed in, not the one file the check reports.
  EXPECT_TRUE(rig.ask(std::vector<std::string>(1234, "x"), &rig.screen));
  EXPECT_EQ(rig.question.asked.back().title, "Move 1,234 items to trash?");

  // The screen that asked is gone: no question, no.
  const auto asked = rig.question.asked.size();
  EXPECT_FALSE(rig.ask({"a"}, nullptr));
  EXPECT_EQ(rig.question.asked.size(), asked);
}

}  // namespace ombrel::duplicates::decisions_test
