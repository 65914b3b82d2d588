/*
 * Checks the decisions behind enhancing or pasting adjustments on many photos. For one file's
 * metadata, enhanceChangeOf and pasteChangeOf give either a patch with the values to restore, a
 * reason to leave the file alone, or neither when there is nothing to write. The outcomes are
 * counted by kind, and the summaries turn the counts into the text shown at the end. Edits are
 * merged into the stored JSON rather than rebuilt, so keys this code does not know survive.
 */
#include "features/edit/model/enhance_rules.h"

#include <gtest/gtest.h>

namespace ombrel::edit {
namespace {

using O = EnhanceOutcome;

// Fills in just the outcomes a case names. If one is listed twice, the later number replaces the
// earlier.
EnhanceCounts rulesCounts(std::initializer_list<std::pair<O, int>> values, bool stopped = false) {
  EnhanceCounts c;
  for (auto [o, n] : values)
    c[o] = n;
  c.stopped = stopped;
  return c;
}

// The number of written photos is named even when it is 0, while other outcomes appear when they
// occurred. Wording changes between one and several, as in "1 video left as it is" and "3 videos
// left as they are".
TEST(EnhanceRules, Summaries) {
  struct Case {
    EnhanceCounts counts;
    std::string summary;
    bool error;
  } cases[] = {
      {rulesCounts({{O::written, 1}, {O::video, 1}, {O::handMade, 1}}),
       "1 photo enhanced. 1 video left as it is. 1 photo with its own tone left as it is.", false},
      {rulesCounts({}), "0 photos enhanced.", false},
      {rulesCounts({{O::written, 10}}, true), "Stopped. 10 photos enhanced.", false},
      {rulesCounts({{O::same, 2}, {O::video, 3}, {O::handMade, 2}}),
       "0 photos enhanced. 2 needed no change. 3 videos left as they are. 2 photos with their own tone left "
       "as "
       "they are.",
       false},
      {rulesCounts({{O::written, 2}, {O::tooNew, 1}, {O::unavailable, 1}, {O::failed, 1}}),
       "2 photos enhanced. 1 left alone, a newer app version wrote them. 1 not available yet. 1 could not be "
       "enhanced.",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enhanceSummary(c.counts), c.summary);
    EXPECT_EQ(enhanceSummaryIsError(c.counts), c.error) << c.summary;
  }
  EXPECT_EQ(enhanceSubject(1), "1 photo");
  EXPECT_EQ(enhanceSubject(7), "7 photos");
}

// An automatic tone at half strength, with exposure 0.15 and the automatic mark that separates it
// from a hand-set tone.
media::PhotoTone rulesAuto() {
  media::PhotoTone t;
  t.exposure = 0.3;
  t.autoTone = true;
  return t.scaled(0.5);
}

TEST(EnhanceRules, TheToggleAndTheEditItBuilds) {
  const media::PhotoEdit automatic({}, 0, 0, rulesAuto());
  // The toggle removes an automatic tone and otherwise adds one. A hand-set exposure does not
  // count as enhanced.
  EXPECT_TRUE(removesEnhancement(automatic));
  EXPECT_FALSE(removesEnhancement(std::nullopt));
  EXPECT_FALSE(removesEnhancement(media::PhotoEdit({}, 0, 0, media::PhotoTone{.exposure = 0.1})));
  // Removing an only-automatic edit leaves nothing to store.
  EXPECT_FALSE(withEnhanceTone(automatic, media::PhotoTone{}));
  const media::PhotoEdit cropped({0.1, 0, 1, 1}, 2, 0, rulesAuto());
  const auto kept = withEnhanceTone(cropped, media::PhotoTone{});
  ASSERT_TRUE(kept);
  // Crop and angle are not part of the enhancement, so they keep the edit alive once its tone is
  // gone.
  EXPECT_EQ(kept->crop(), cropped.crop());
  EXPECT_EQ(kept->angle(), 2);
  EXPECT_EQ(withEnhanceTone(std::nullopt, rulesAuto())->tone(), rulesAuto());
}

TEST(EnhanceRules, TheBatchChangeOfOneFile) {
  const media::PhotoTone tone = rulesAuto();
  Json plain = Json::parse(R"({"kind":"photo"})");
  auto change = enhanceChangeOf(plain, tone);
  ASSERT_TRUE(change.patch);
  EXPECT_EQ(media::PhotoEdit::fromJson((*change.patch)["edit"])->tone(), tone);
  EXPECT_TRUE(change.before["edit"].is_null()) << "no edit before: undo writes null";

  // The stored edit's unknown keys and crop stay.
  Json cropped = Json::parse(R"({"kind":"photo","edit":{"crop":[0.1,0,1,1],"later":{"x":1}}})");
  change = enhanceChangeOf(cropped, tone);
  ASSERT_TRUE(change.patch);
  EXPECT_EQ((*change.patch)["edit"]["later"], Json::parse(R"({"x":1})"));
  // The old edit is handed back whole, so undoing the batch can restore what was there, including
  // its crop and unknown keys.
  EXPECT_EQ(change.before["edit"], cropped["edit"]);

  struct Case {
    const char* metadata;
    std::optional<O> leftAlone;
  } cases[] = {
      {R"({"kind":"video"})", O::video},
      {R"({"kind":"photo","edit":{"v":2,"tone":{"exposure":0.5}}})", O::tooNew},
      {R"({"kind":"photo","edit":{"tone":{"contrast":0.4}}})", O::handMade},
      {R"({"kind":"photo","edit":"garbage"})", std::nullopt},
      {R"({"kind":"photo","edit":{"tone":{"exposure":0.2,"auto":true}}})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(enhanceChangeOf(Json::parse(c.metadata), tone).leftAlone, c.leftAlone) << c.metadata;
}

}  // namespace
}  // namespace ombrel::edit

namespace ombrel::edit {
namespace {

TEST(LookPasteRules, SummaryAndChanges) {
  EXPECT_EQ(
      pasteSummary(rulesCounts({{O::written, 1}, {O::video, 1}, {O::tooNew, 1}})),
      "Adjustments pasted on 1 photo. 1 video left as it is. 1 left alone, a newer app version wrote them.");
  // Photos that already had the look are reported separately, so a run that wrote nothing still
  // explains itself.
  EXPECT_EQ(
      pasteSummary(rulesCounts({{O::same, 2}, {O::video, 2}, {O::unavailable, 1}, {O::failed, 3}})),
      "Adjustments pasted on 0 photos. 2 had them already. 2 videos left as they are. 1 not available yet. 3 "
      "could not be changed.");

  media::PhotoTone automatic;
  automatic.exposure = 0.3;
  automatic.faceLight = 0.5;
  automatic.faces = {{0.1, 0.1, 0.2, 0.2}};
  automatic.autoTone = true;
  // The source tone is automatic and carries faces and face light. The checks below show that none
  // of these travel with the copied look.
  const media::CopiedLook look{automatic.scaled(0.5), 0.1};
  const Json target = Json::parse(R"({"kind":"photo","edit":{"crop":[0.1,0,1,1],"angle":3,"x":1}})");
  auto change = pasteChangeOf(target, look);
  ASSERT_TRUE(change.patch);
  const auto pasted = media::PhotoEdit::fromJson((*change.patch)["edit"]);
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(pasted->tone().faces.empty());
  EXPECT_EQ(pasted->tone().faceLight, 0);
  EXPECT_FALSE(pasted->tone().autoTone);
  // Angle and the unknown key come from the target, while brightness 0.1 comes from the look.
  EXPECT_EQ(pasted->angle(), 3);
  EXPECT_EQ(pasted->brightness(), 0.1);
  EXPECT_EQ((*change.patch)["edit"]["x"], 1);

  // The same look again has nothing to write.
  Json again = target;
  again["edit"] = (*change.patch)["edit"];
  change = pasteChangeOf(again, look);
  // With neither a patch nor a reason, the file already has this look. A caller has to handle this
  // third result and not read a missing patch as a refusal.
  EXPECT_FALSE(change.patch);
  EXPECT_FALSE(change.leftAlone);

  // A neutral look on a photo with only a tone takes the edit away.
  change = pasteChangeOf(Json::parse(R"({"kind":"photo","edit":{"tone":{"contrast":0.2}}})"), {{}, 0});
  ASSERT_TRUE(change.patch);
  EXPECT_TRUE((*change.patch)["edit"].is_null());
  EXPECT_EQ(pasteChangeOf(Json::parse(R"({"kind":"video"})"), look).leftAlone, O::video);
  EXPECT_EQ(pasteChangeOf(Json::parse(R"({"edit":{"v":2}})"), look).leftAlone, O::tooNew);
}

}  // namespace
}  // namespace ombrel::edit
