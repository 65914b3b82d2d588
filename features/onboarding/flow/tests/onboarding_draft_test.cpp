#include "features/onboarding/flow/onboarding_draft.h"

#include <gtest/gtest.h>

#include "core/router/redirect.h"
#include "core/shell/session_shell.h"
#include "core_storage/src/common/url.h"

namespace ombrel {
namespace {

storage::S3Config bucket() {
  return storage::S3Config(*storage::parseUrl("https://s3.example.com"), "eu-central-1", "photos", "AKID",
                           "secret");
}

HomeStore folder() {
  return HomeStore(StoreKind::webdav,
                   Json{{"baseUrl", "https://dav.example.com/"}, {"user", "u"}, {"password", "p"}}, "Folder");
}

TEST(OnboardingDraft, StorageChoicesReplaceEachOther) {
  ProviderContainer container;
  auto& draft = container.notifier(onboardingDraftProvider);
  const auto& state = [&]() -> const OnboardingDraft& { return container.read(onboardingDraftProvider); };
  EXPECT_FALSE(state().mode);
  EXPECT_FALSE(state().store());
  EXPECT_EQ(draftStoreWord(state()), "bucket");

  draft.setMode(OnboardingMode::create);
  draft.setS3(bucket(), "hetzner");
  ASSERT_TRUE(state().store());
  EXPECT_EQ(state().store()->kind(), StoreKind::s3);
  EXPECT_EQ(state().mode, OnboardingMode::create);
  EXPECT_EQ(state().optionSlug, "hetzner");

  std::string phrase = "alpha bravo charlie";
  draft.setMnemonic(std::move(phrase));
  draft.setMode(OnboardingMode::join);
  EXPECT_EQ(state().store()->kind(), StoreKind::s3);  // mode and phrase change no storage
  EXPECT_EQ(state().mnemonic->text(), "alpha bravo charlie");

  draft.setStore(folder(), "nextcloud");
  EXPECT_FALSE(state().s3);
  EXPECT_EQ(state().store(), folder());
  EXPECT_EQ(state().mode, OnboardingMode::join);
  EXPECT_TRUE(state().hasMnemonic());
  EXPECT_EQ(draftStoreWord(state()), "folder");

  draft.setS3(bucket(), std::nullopt);
  EXPECT_FALSE(state().homeStore);
  EXPECT_FALSE(state().optionSlug);
}

TEST(OnboardingDraft, ThePhraseIsWipedWhenTheFlowEnds) {
  ProviderContainer container;
  auto& draft = container.notifier(onboardingDraftProvider);
  std::string phrase = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima";
  draft.setMnemonic(std::move(phrase));
  EXPECT_TRUE(phrase.empty());
  // A copy held elsewhere shares the buffer, so clearing the draft wipes it there too.
  OnboardingDraft held = container.read(onboardingDraftProvider);
  ASSERT_TRUE(held.hasMnemonic());
  draft.clear();
  EXPECT_FALSE(held.hasMnemonic());
  EXPECT_TRUE(held.mnemonic->text().empty());
  EXPECT_FALSE(container.read(onboardingDraftProvider).mnemonic);
  EXPECT_FALSE(container.read(onboardingDraftProvider).mode);

  auto replaced = held.copyWith(OnboardingMode::create, std::shared_ptr<SecretPhrase>());
  EXPECT_EQ(replaced.mode, OnboardingMode::create);
  EXPECT_FALSE(replaced.mnemonic);
}

// Every onboarding location under every session state, with and without a flow under way.
TEST(OnboardingDraft, TheRouterFollowsTheDraftsMode) {
  const char* const locations[] = {"/onboarding",
                                   "/onboarding/storage",
                                   "/onboarding/storage/s3",
                                   "/onboarding/storage/webdav/nextcloud",
                                   "/onboarding/passphrase",
                                   "/onboarding/recovery",
                                   "/onboarding/join",
                                   "/unlock"};
  using enum SessionStateKind;
  for (const char* location : locations) {
    const bool onboarding = std::string_view(location).starts_with("/onboarding");
    for (bool modeSet : {false, true}) {
      SCOPED_TRACE(std::string(location) + (modeSet ? " mode set" : ""));
      EXPECT_EQ(sessionRedirect(std::nullopt, modeSet, location), "/splash");
      EXPECT_EQ(sessionRedirect(NeedsSetup, modeSet, location),
                onboarding ? std::nullopt : std::optional<std::string>("/onboarding"));
      EXPECT_EQ(sessionRedirect(Locked, modeSet, location),
                onboarding ? std::optional<std::string>("/unlock") : std::nullopt);
      EXPECT_EQ(sessionRedirect(Unlocked, modeSet, location),
                onboarding && modeSet ? std::nullopt : std::optional<std::string>("/"));
    }
  }

  // The draft drives the shell's flag through the provider the feature supplies.
  ProviderContainer container({onboardingUnderwayOverride()});
  std::vector<bool> seen;
  auto subscription =
      container.listen(onboardingUnderwayProvider, [&](bool underway) { seen.push_back(underway); });
  container.notifier(onboardingDraftProvider).setMode(OnboardingMode::create);
  container.notifier(onboardingDraftProvider).clear();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace ombrel
