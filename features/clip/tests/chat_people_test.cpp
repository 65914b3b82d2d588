/*
 * Builds small ChatPeople values and checks that labels count from one, that a person without a
 * key gives an empty id, and that inconsistent input throws.
 */
#include "features/clip/model/chat_people.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ChatPeople, LabelsNameOneBasedPeopleAndHiddenPeopleHaveNoKey) {
  ChatPeople people({1, 1, 2}, {{0.1f}, {0.2f}, {0.3f}}, {std::string("anna"), std::nullopt});
  EXPECT_EQ(people.labels(), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(people.ids()[1], std::nullopt);
  EXPECT_FALSE(people.isEmpty());
  EXPECT_TRUE(ChatPeople::empty().isEmpty());
  EXPECT_TRUE(ChatPeople::empty().ids().empty());

  // In turn: a label without its vector, a label below 1, and label 2 where only one id is given.
  EXPECT_THROW(ChatPeople({1}, {}, {std::string("a")}), std::invalid_argument);
  EXPECT_THROW(ChatPeople({0}, {{1.0f}}, {std::string("a")}), std::invalid_argument);
  EXPECT_THROW(ChatPeople({2}, {{1.0f}}, {std::string("a")}), std::invalid_argument);
}

}  // namespace
}  // namespace ombrel
