/*
 * Pins down how the link records' text formats are read and written, feeding good and damaged text
 * to each reader. The readers fail in two ways: LinkAccess and LinkTrouble give nothing when a
 * field they need is missing or wrong, while LinkReport, LinkSize and linkStateOf fall back to
 * defaults. Writers are checked by exact text, so key order and left-out fields are part of the
 * format.
 */
#include <gtest/gtest.h>

#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_report.h"
#include "core_links/src/formats/link_state.h"
#include "core_links/src/formats/link_trouble.h"

namespace ombrel::links {
namespace {

// Only mode and base are required, and "v" may be missing. An optional field of the wrong type
// loses just its own value: "pages":3.5 reads as 0 and "partCopy":1 as unknown.
TEST(LinkAccessTest, ReaderTakesEachFieldByItsRule) {
  struct Case {
    const char* text;
    std::optional<LinkAccess> read;
  };
  const std::string base = "https://b.example/x";
  const Case cases[] = {
      {R"({"v":1,"mode":"acl","base":"https://b.example/x","probedMs":5})",
       LinkAccess{LinkAccessMode::acl, base, 5, {}, {}, 0}},
      {R"({"mode":"policy","base":"https://b.example/x","partCopy":false,"postUpload":true,"pages":16})",
       LinkAccess{LinkAccessMode::policy, base, 0, false, true, 16}},
      {R"({"mode":"acl","base":"https://b.example/x","probedMs":"5","partCopy":1,"postUpload":"yes","pages":3.5})",
       LinkAccess{LinkAccessMode::acl, base, 0, {}, {}, 0}},
      {R"({"mode":"public","base":"https://b.example/x"})", std::nullopt},
      {R"({"mode":"acl","base":7})", std::nullopt},
      {R"({"mode":"acl"})", std::nullopt},
      {R"(["acl"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinkAccess::fromText(c.text), c.read) << c.text;
}

TEST(LinkAccessTest, WriterRoundTripsAndKeepsUnknownsOut) {
  LinkAccess access{LinkAccessMode::policy, "https://b.example", 9, true, std::nullopt, 0};
  // The unset postUpload and the zero page count are left out, while a known partCopy is written.
  EXPECT_EQ(compactJson(access.toJson()),
            R"({"v":1,"mode":"policy","base":"https://b.example","probedMs":9,"partCopy":true})");
  auto paged = access.withPages(16);
  EXPECT_EQ(paged.pages, 16);
  EXPECT_EQ(LinkAccess::fromJson(paged.toJson()), paged);
  EXPECT_EQ(bucketHash("s3:bucket").size(), 64u);
  // Access settings are keyed by this hash, so two buckets must not share one.
  EXPECT_NE(bucketHash("s3:bucket"), bucketHash("s3:bucket2"));
}

TEST(LinkTroubleTest, ReaderKnowsTheFifteenProblemsOnly) {
  // Reading back equal needs a distinct name for each of the values 0 to 14. Odd numbers carry a
  // code and even ones none, so both shapes are covered.
  for (int n = 0; n < 15; ++n) {
    LinkTrouble trouble{static_cast<LinkProblem>(n), 42,
                        n % 2 ? std::optional<std::string>("403") : std::nullopt};
    EXPECT_EQ(LinkTrouble::fromText(trouble.toText()), trouble) << trouble.toText();
  }
  EXPECT_EQ((LinkTrouble{LinkProblem::policyPending, 0, std::nullopt}).toText(),
            R"({"v":1,"problem":"policyPending","ms":0})");
  EXPECT_EQ(LinkTrouble::fromText(R"({"problem":"noCopy","code":5})"),
            (LinkTrouble{LinkProblem::noCopy, 0, {}}));
  for (const char* bad : {"", "{", "[]", R"({"problem":"somethingElse"})", R"({"problem":3})"})
    EXPECT_FALSE(LinkTrouble::fromText(bad)) << bad;
}

TEST(LinkReportTest, ReaderGivesTheEmptyReportForWhatItCannotRead) {
  LinkReport full{100, 3, LinkSkipReason::elsewhere, "AccessDenied", "SlowDown", 200};
  EXPECT_EQ(
      full.toText(),
      R"({"v":1,"syncedMs":100,"skipped":3,"skipReason":"elsewhere","skipCode":"AccessDenied","error":"SlowDown","errorMs":200})");
  EXPECT_EQ(LinkReport::fromText(full.toText()), full);
  EXPECT_EQ(LinkReport{}.toText(), R"({"v":1})");
  for (const char* empty : {"", "nonsense", "[1]", "{}"})
    EXPECT_EQ(LinkReport::fromText(empty), LinkReport{}) << empty;
  // Each field is dropped for its own reason: a negative count, an unknown reason, a number as
  // error, text as time.
  auto odd = LinkReport::fromText(R"({"skipped":-4,"skipReason":"tooBig","error":7,"syncedMs":"x"})");
  EXPECT_EQ(odd, LinkReport{});
  for (int n = 0; n < 4; ++n) {
    LinkReport report;
    report.skipReason = static_cast<LinkSkipReason>(n);
    EXPECT_EQ(LinkReport::fromText(report.toText()), report);
  }
}

TEST(LinkStateTest, StateAndSizeSettingsRead) {
  EXPECT_EQ(linkStateOf("withdrawn"), LinkState::withdrawn);
  EXPECT_EQ(linkStateOf("gone"), LinkState::gone);
  // State names are case-sensitive, and an unknown or absent one means live.
  EXPECT_EQ(linkStateOf("Gone"), LinkState::live);
  EXPECT_EQ(linkStateOf(std::nullopt), LinkState::live);
  struct Case {
    const char* text;
    LinkSize size;
  };
  // The text must have exactly two parts, or both numbers are 0. With two parts each is read
  // alone, so "12,x" keeps its 12.
  const Case cases[] = {{"12,3400", {12, 3400}}, {"12", {0, 0}},    {"12,x", {12, 0}},
                        {"a,5", {0, 5}},         {"1,2,3", {0, 0}}, {"", {0, 0}}};
  for (const auto& c : cases)
    EXPECT_EQ(LinkSize::fromText(c.text), c.size) << c.text;
  EXPECT_EQ((LinkSize{7, 9}).toText(), "7,9");
  EXPECT_EQ(slotObjectName(LinkSlot::thumbS), "thumb_s");
  EXPECT_EQ(slotObjectName(LinkSlot::thumbL), "thumb_l");
  EXPECT_EQ(slotObjectName(LinkSlot::original), "original");
}

}  // namespace
}  // namespace ombrel::links
