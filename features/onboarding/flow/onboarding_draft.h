#pragma once

// The choices made on the way to a library, in memory only: nothing of it is ever written to disk.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel {

enum class OnboardingMode { create, join };

// The recovery phrase between its creation and its confirmation. One buffer shared by every copy of the
// draft; wiped when the last copy goes or when the onboarding ends, whichever comes first. It has no
// text form, so it cannot end up in a log line by accident.
class SecretPhrase {
 public:
  // Takes the text over and wipes the caller's buffer.
  explicit SecretPhrase(std::string&& text);
  ~SecretPhrase();
  SecretPhrase(const SecretPhrase&) = delete;
  SecretPhrase& operator=(const SecretPhrase&) = delete;

  std::string_view text() const { return text_; }
  bool wiped() const { return text_.empty(); }
  void wipe();

 private:
  std::string text_;
};

// Wipes a buffer that held a secret, then empties it.
void wipeText(std::string& text);

struct OnboardingDraft {
  // Where a screen reads it, no mode counts as create.
  std::optional<OnboardingMode> mode;
  std::optional<storage::S3Config> s3;
  std::optional<std::string> optionSlug;
  std::shared_ptr<SecretPhrase> mnemonic;
  std::optional<HomeStore> homeStore;

  // The storage picked: the home store, else one made of the S3 settings.
  std::optional<HomeStore> store() const;
  bool hasMnemonic() const { return mnemonic && !mnemonic->wiped(); }
  // The mode replaced when one is given; the phrase replaced when a replacement (also none) is given.
  OnboardingDraft copyWith(std::optional<OnboardingMode> newMode,
                           std::optional<std::shared_ptr<SecretPhrase>> newMnemonic = std::nullopt) const;
};

class OnboardingDraftNotifier : public Notifier<OnboardingDraft> {
 public:
  OnboardingDraft build(Ref&) override { return {}; }
  // The empty draft; the phrase it held is wiped at once.
  void clear();
  void setMode(OnboardingMode mode);
  // The S3 settings replace any home store.
  void setS3(storage::S3Config config, std::optional<std::string> optionSlug);
  // The home store replaces any S3 settings.
  void setStore(HomeStore store, std::optional<std::string> optionSlug);
  // Takes the phrase over and wipes the caller's buffer.
  void setMnemonic(std::string&& phrase);
};

// Kept while the app runs, so the choices survive going back and forth between the screens.
extern const NotifierProvider<OnboardingDraftNotifier> onboardingDraftProvider;

// Tells the shell that a flow is under way while the draft has a mode.
ProviderOverride onboardingUnderwayOverride();

// The word the screens use for the draft's storage: "bucket" when none is chosen.
std::string draftStoreWord(const OnboardingDraft& draft);

}  // namespace ombrel
