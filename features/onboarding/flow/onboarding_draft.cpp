/*
 * Keeps the onboarding's choices in one draft that the notifier replaces as a whole on each
 * change. Copies of the draft share one SecretPhrase through a pointer, so a wipe through one copy
 * empties it for all. A new storage choice starts from an empty draft and carries over just the
 * mode and the phrase.
 */
#include "features/onboarding/flow/onboarding_draft.h"

#include <sodium.h>

#include "core/shell/session_shell.h"

namespace ombrel {

void wipeText(std::string& text) {
  // sodium_memzero is not optimized away as a plain memset before a release can be. It has to run
  // before clear(), while size() still covers the text.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

SecretPhrase::SecretPhrase(std::string&& text) {
  // A fresh buffer of our own: the moved-from string may keep its storage (short strings live inline).
  text_.assign(text.data(), text.size());
  wipeText(text);
}

SecretPhrase::~SecretPhrase() {
  wipe();
}

void SecretPhrase::wipe() {
  wipeText(text_);
}

std::optional<HomeStore> OnboardingDraft::store() const {
  if (homeStore) return homeStore;
  if (s3) return HomeStore::fromS3Config(*s3);
  return std::nullopt;
}

OnboardingDraft OnboardingDraft::copyWith(std::optional<OnboardingMode> newMode,
                                          std::optional<std::shared_ptr<SecretPhrase>> newMnemonic) const {
  OnboardingDraft copy = *this;
  if (newMode) copy.mode = newMode;
  // The nested optional has two kinds of nothing: nullopt keeps the phrase, a contained null
  // pointer drops it.
  if (newMnemonic) copy.mnemonic = *newMnemonic;
  return copy;
}

void OnboardingDraftNotifier::clear() {
  // Wiped before the state is replaced, because other copies of the draft may still share the
  // phrase and would keep it readable.
  if (hasState() && state().mnemonic) state().mnemonic->wipe();
  setState(OnboardingDraft{});
}

void OnboardingDraftNotifier::setMode(OnboardingMode mode) {
  setState(state().copyWith(mode));
}

void OnboardingDraftNotifier::setS3(storage::S3Config config, std::optional<std::string> optionSlug) {
  // Starting empty drops a former homeStore, which store() would otherwise prefer to the new S3
  // settings.
  OnboardingDraft next;
  next.mode = state().mode;
  next.mnemonic = state().mnemonic;
  next.s3 = std::move(config);
  next.optionSlug = std::move(optionSlug);
  setState(std::move(next));
}

void OnboardingDraftNotifier::setStore(HomeStore store, std::optional<std::string> optionSlug) {
  OnboardingDraft next;
  next.mode = state().mode;
  next.mnemonic = state().mnemonic;
  next.homeStore = std::move(store);
  next.optionSlug = std::move(optionSlug);
  setState(std::move(next));
}

void OnboardingDraftNotifier::setMnemonic(std::string&& phrase) {
  setState(state().copyWith(std::nullopt, std::make_shared<SecretPhrase>(std::move(phrase))));
}

const NotifierProvider<OnboardingDraftNotifier> onboardingDraftProvider("onboardingDraftProvider",
                                                                        Lifetime::keep);

ProviderOverride onboardingUnderwayOverride() {
  return onboardingUnderwayProvider.overrideWith(
      [](Ref& ref) { return ref.watch(onboardingDraftProvider).mode.has_value(); });
}

std::string draftStoreWord(const OnboardingDraft& draft) {
  auto store = draft.store();
  return storeWordOf(store ? std::optional(store->kind()) : std::nullopt);
}

}  // namespace ombrel
