/*
 * Chooses the text and action of the key bundle card from the session state, and checks what the
 * bundle dialog was given. The card is picked by a chain of tests in which each later one relies
 * on the earlier ones having failed, so their order matters. Nothing here performs an action; the
 * face only names it.
 */
#include "features/settings/screens/bundle_card.h"

#include <QString>

#include "core_crypto/src/key_bundle.h"
#include "features/onboarding/flow/recovery_check.h"

namespace ombrel::settings {

std::optional<BundleCardFace> bundleCardFace(const SessionState* state, bool remembersOlder,
                                             const std::string& place) {
  const auto* unlocked = state ? std::get_if<Unlocked>(state) : nullptr;
  // Without an unlocked session there is no comparison to show, and a null state counts the same.
  if (!unlocked) return std::nullopt;
  const std::string p = place;
  if (unlocked->bucketStatus == BucketBundleStatus::missing)
    return BundleCardFace{
        "The " + p + " holds no key bundle",
        "Without it no other device can join or unlock the library. This device still has its copy "
        "and can write it back.",
        BundleAction::restore, "Restore key bundle to the " + p, "cloud_off"};
  // Past this line the two copies are known to differ, and the rest sorts out how.
  if (unlocked->bucketStatus != BucketBundleStatus::differs) return std::nullopt;
  const auto& theirs = unlocked->bucketBundle;
  const auto& ours = unlocked->bundle;
  // Tested before the generations, because write numbers of two different libraries say nothing
  // about each other. It needs both bundles; if the bucket's is absent, the next test takes over.
  if (theirs && ours && theirs->libraryId() != ours->libraryId())
    return BundleCardFace{"The " + p + " holds a different library",
                          "The key bundle in the " + p +
                              " belongs to another library than the one on this device. This device keeps "
                              "its own library until you "
                              "switch. Switching keeps a copy of this device's bundle and key, then empties "
                              "the local index, the upload "
                              "queue and anything not uploaded yet, and rebuilds it from the " +
                              p + ". It needs the passphrase or the recovery phrase of that library.",
                          BundleAction::switchLibrary, "Switch this device to the library in the " + p,
                          "swap_horiz"};
  // The bucket is marked as different, yet no bundle came with it. With nothing to compare or
  // accept, the card has no action.
  if (!theirs)
    return BundleCardFace{
        "The key bundle in the " + p + " could not be read",
        "This device keeps using its own copy. Check again once the " + p +
            " is reachable; if the bundle stays unreadable, restore it from another device.",
        BundleAction::none, "", "sync_problem"};
  // With write 3 in the bucket and write 5 here, this card offers to write the device's copy back,
  // provided the session remembers the older one. If it does not, the same numbers fall through to
  // the last card.
  if (ours && theirs->generation() < ours->generation() && remembersOlder)
    return BundleCardFace{
        "The key bundle in the " + p + " is older than this device's copy",
        "The " + p + " holds write " + std::to_string(theirs->generation()) +
            " of this library's bundle, this device has seen write " + std::to_string(ours->generation()) +
            ". The app never writes an older one, so a backup was restored or someone with access "
            "to the " +
            p +
            " put it back. An old passphrase works against that copy, so this device ignores it. "
            "Writing this device's copy back replaces it for every device.",
        BundleAction::restore, "Write this device's copy to the " + p, "history"};
  // What remains is a readable bundle that was neither of another library nor a remembered older
  // write. It also covers a device without a bundle of its own, since the tests above need one.
  return BundleCardFace{
      "The key bundle in the " + p + " does not open with this key",
      "The " + p +
          " holds a bundle for this library that this device's key does not unwrap. A passphrase "
          "change on another device keeps the key, so the app did not write this. Check who can "
          "write to the " +
          p +
          " before taking it over; taking it over needs the passphrase or the recovery phrase "
          "that unlocks it.",
      BundleAction::accept, "Use the bundle from the " + p, "sync_problem"};
}

// Exactly one member of a returned secret is set, and the field that was not chosen is ignored
// even if it holds text.
std::optional<BundleSecret> bundleSecretOf(bool mnemonic, const std::string& passphrase,
                                           const std::string& phrase) {
  if (!mnemonic) {
    // The passphrase is taken as typed, so one made of spaces counts as given.
    if (passphrase.empty()) return std::nullopt;
    return BundleSecret{passphrase, std::nullopt, std::nullopt};
  }
  // Checks the number of words, not whether they form a valid phrase: 23 words give the error, and
  // so does an empty field. A phrase that passes is handed on as typed, not as the split words.
  if (splitMnemonic(QString::fromStdString(phrase)).size() != 24)
    return BundleSecret{std::nullopt, std::nullopt, std::string("The recovery phrase has 24 words.")};
  return BundleSecret{std::nullopt, phrase, std::nullopt};
}

}  // namespace ombrel::settings
