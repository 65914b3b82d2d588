/*
 * Checks how the statement that opens a bucket's links folder to public reading is added to a
 * bucket policy, found in it and taken out again. Policies go in and come out as text, and the
 * tests parse them to compare single statements. Whatever else a policy holds must come through
 * unchanged.
 */
#include <gtest/gtest.h>

#include "core_base/src/json.h"
#include "core_links/src/access/links_policy.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {
namespace {

// Stands for a rule the bucket's owner already had. It must come through exactly as written.
const char* kForeign =
    R"({"Sid":"DenyOld","Effect":"Deny","Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::b/old/*"})";

// The statement expected for the bucket "photos": anyone may read objects under links/, and
// nothing else is granted.
Json ourStatement() {
  return Json{{"Sid", "OmbrelPublicLinks"},
              {"Effect", "Allow"},
              {"Principal", "*"},
              {"Action", "s3:GetObject"},
              {"Resource", "arn:aws:s3:::photos/links/*"}};
}

TEST(LinksPolicyTest, BucketWithoutPolicyGetsOneStatementIndentedByTwoSpaces) {
  // A missing policy and one of only white space are treated alike.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("  \n")}) {
    std::string text = linksPolicy("photos", none);
    EXPECT_EQ(*parseJson(text),
              (Json{{"Version", "2012-10-17"}, {"Statement", Json::array({ourStatement()})}}));
    EXPECT_EQ(text, parseJson(text)->dump(2));
    // Version comes first because keys keep the order they were added in. Sorted keys would put
    // Statement first.
    EXPECT_TRUE(text.starts_with("{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [\n    {\n"));
  }
}

TEST(LinksPolicyTest, OtherStatementsAndKeysSurviveAddingAndTakingBack) {
  const std::string current =
      std::string(R"({"Id":"mine","Version":"2012-10-17","Statement":[)") + kForeign + "]}";
  std::string applied = linksPolicy("photos", current);
  Json json = *parseJson(applied);
  EXPECT_EQ(json["Id"], "mine");
  ASSERT_EQ(json["Statement"].size(), 2u);
  EXPECT_EQ(json["Statement"][0], *parseJson(kForeign));
  EXPECT_EQ(json["Statement"][1], ourStatement());
  // Applying twice changes nothing, down to the text.
  EXPECT_EQ(linksPolicy("photos", applied), applied);
  EXPECT_TRUE(hasLinksStatement(applied));
  EXPECT_FALSE(hasLinksStatement(current));
  EXPECT_FALSE(hasLinksStatement(std::nullopt));

  // A statement added by someone else after ours was applied stays when ours is taken back.
  Json changed = json;
  // Taking back must edit the policy as it is now. Restoring the text from before would lose this
  // statement.
  changed["Statement"].push_back(
      *parseJson(R"({"Sid":"Later","Effect":"Deny","Principal":"*","Action":"s3:*"})"));
  auto back = withoutLinksStatement(changed.dump());
  ASSERT_TRUE(back);
  Json backJson = *parseJson(*back);
  ASSERT_EQ(backJson["Statement"].size(), 2u);
  EXPECT_EQ(backJson["Statement"][0]["Sid"], "DenyOld");
  EXPECT_EQ(backJson["Statement"][1]["Sid"], "Later");
  EXPECT_FALSE(hasLinksStatement(*back));
}

TEST(LinksPolicyTest, SingleStatementBecomesAListAndOnlyOursLeavesNoPolicy) {
  // A policy may hold a lone statement object instead of a list. It is wrapped in a list first,
  // and ours makes two.
  Json single = *parseJson(
      linksPolicy("photos", std::string(R"({"Version":"2012-10-17","Statement":)") + kForeign + "}"));
  ASSERT_TRUE(single["Statement"].is_array());
  EXPECT_EQ(single["Statement"].size(), 2u);
  // With our statement gone none is left, so the result is no policy and not one with an empty
  // list.
  EXPECT_FALSE(withoutLinksStatement(linksPolicy("photos", std::nullopt)));
  // Two copies of our statement are reduced to one.
  Json twice = *parseJson(linksPolicy("photos", std::string(R"({"Statement":[)") + ourStatement().dump() +
                                                    "," + ourStatement().dump() + "]}"));
  EXPECT_EQ(twice["Statement"].size(), 1u);
}

TEST(LinksPolicyTest, TextThatIsNoJsonObjectIsNotUnderstood) {
  // Valid JSON that is not an object is refused just like broken text, both when adding and when
  // taking back.
  for (const char* bad : {"[]", "not json", "\"Statement\"", "{\"Statement\":"}) {
    EXPECT_THROW(linksPolicy("photos", std::string(bad)), storage::FormatError) << bad;
    EXPECT_THROW(withoutLinksStatement(bad), storage::FormatError) << bad;
  }
}

}  // namespace
}  // namespace ombrel::links
