#include "features/onboarding/flow/storage_guides.h"

#include <gtest/gtest.h>

#include "features/onboarding/flow/webdav_presets.h"

namespace ombrel {
namespace {

std::vector<std::string> shownTitles(const StorageGuide& guide, bool join) {
  std::vector<std::string> titles;
  for (const GuideStep* s : guide.steps(join))
    titles.push_back(s->shownTitle(join));
  return titles;
}

TEST(StorageGuides, JoiningShowsOnlyWhatTheFirstDeviceSetUp) {
  const StorageGuide& hetzner = *storageGuideFor(StorageOptionId::hetzner);
  EXPECT_EQ(hetzner.steps(false).size(), 5u);
  EXPECT_EQ(shownTitles(hetzner, true),
            (std::vector<std::string>{"The location of the bucket", "The bucket your first device uses",
                                      "**Security** › **S3 Credentials** › **Generate credentials**"}));
  const GuideStep& bucketStep = *hetzner.steps(true)[1];
  EXPECT_FALSE(bucketStep.shownDetail(true));  // a join title without a join detail has none
  EXPECT_TRUE(bucketStep.shownDetail(false));
  EXPECT_EQ(storageGuideFor(StorageOptionId::idriveE2)->steps(true).size(), 5u);
  EXPECT_EQ(storageGuideFor(StorageOptionId::backblazeB2)->steps(true).size(), 4u);
  EXPECT_EQ(storageGuideFor(StorageOptionId::synology)->steps(true).size(), 3u);
  EXPECT_EQ(storageGuideFor(StorageOptionId::seafile)->steps(true).size(), 3u);
  EXPECT_EQ(shownTitles(*storageGuideFor(StorageOptionId::mailboxOrg), true).front(),
            "Sign in to mailbox.org");
  EXPECT_EQ(shownTitles(*storageGuideFor(StorageOptionId::mailboxOrg), true).back(),
            "The folder your first device uses");
  EXPECT_EQ(storageGuideFor(StorageOptionId::otherS3), nullptr);
  EXPECT_EQ(webDavGuideFor("other-webdav"), nullptr);
}

TEST(StorageGuides, EveryWebDavGuideAsksOnlyForItsPresetsFields) {
  for (const std::string& slug : webDavOptionSlugs()) {
    const StorageGuide* guide = webDavGuideFor(slug);
    const WebDavPreset* preset = webDavPresetFor(slug);
    EXPECT_EQ(guide != nullptr, preset != nullptr) << slug;
    if (!guide) continue;
    for (const GuideStep& s : guide->allSteps) {
      for (const GuideInput& in : s.inputs) {
        if (in.kind == GuideInputKind::field) {
          EXPECT_TRUE(preset->field(*in.key)) << slug << " " << *in.key;
        }
      }
    }
  }
  // The two mail portals differ only in their brand.
  const StorageGuide& gmx = *storageGuideFor(StorageOptionId::gmx);
  const StorageGuide& webDe = *storageGuideFor(StorageOptionId::webDe);
  ASSERT_EQ(gmx.allSteps.size(), webDe.allSteps.size());
  EXPECT_EQ(gmx.allSteps[0].title, "Sign in to GMX in the browser");
  EXPECT_EQ(webDe.allSteps[0].title, "Sign in to WEB.DE in the browser");
}

TEST(StorageGuides, TitlesSplitIntoTextLabelsAndSeparators) {
  using P = TitlePart;
  EXPECT_EQ(
      titleParts("A **Name/URL** of your own"),
      (std::vector<P>{{P::Kind::text, "A "}, {P::Kind::label, "Name/URL"}, {P::Kind::text, " of your own"}}));
  EXPECT_EQ(titleParts("Your avatar › **Einstellungen**"),
            (std::vector<P>{{P::Kind::text, "Your avatar "},
                            {P::Kind::separator, "›"},
                            {P::Kind::text, " "},
                            {P::Kind::label, "Einstellungen"}}));
  EXPECT_EQ(titleParts("›x"), (std::vector<P>{{P::Kind::separator, "›"}, {P::Kind::text, "x"}}));
  EXPECT_EQ(titleParts("plain"), (std::vector<P>{{P::Kind::text, "plain"}}));
}

}  // namespace
}  // namespace ombrel
