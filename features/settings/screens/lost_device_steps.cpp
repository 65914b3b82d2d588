/*
 * Builds the numbered plan shown to someone who lost a device, as plain data that a page can list.
 * lostDeviceSteps adds the steps in a fixed order; steps 2 and 3 depend on the kind of the home
 * store, and the others read the same for each kind but for one noun in step 5. For an S3 home the
 * offer names the provider, and its guide supplies the console hint and the link. Nothing is
 * stored here, so the plan has to be built again when the home changes.
 */
#include "features/settings/screens/lost_device_steps.h"

#include "core/home_store/home_store.h"
#include "features/onboarding/flow/storage_guides.h"

namespace ombrel::settings {
namespace {

using storage::StoreKind;

// Each search starts again where the last pair was cut, because the text behind it has moved up to
// that place. "**a**" becomes "a**" with the search still at 0, then "a". A single "*" stays, so
// "***" leaves one.
std::string withoutMarkers(std::string text) {
  for (size_t at = text.find("**"); at != std::string::npos; at = text.find("**", at))
    text.erase(at, 2);
  return text;
}

}  // namespace

// Hands over to the shared store wording, so the noun here is the same one the bundle card gets
// for its place.
std::string lostDeviceStorageNoun(std::optional<StoreKind> kind) {
  return storeWordOf(kind);
}

// The first step with the key icon decides, later ones are not looked at. A null guide and a guide
// without such a step both end in the general sentence. A title "Open **API keys**" gives "In its
// console: Open API keys.", ready to close the text of step 2.
std::string consoleHint(const StorageGuide* guide) {
  if (guide)
    for (const GuideStep& step : guide->allSteps)
      if (step.icon == GuideIcon::key) return "In its console: " + withoutMarkers(step.title) + ".";
  return "In its console, where the access keys are.";
}

std::vector<LostDeviceStep> lostDeviceSteps(std::optional<StoreKind> kind,
                                            const std::optional<LostDeviceOffer>& offer) {
  // An unknown home gets the S3 steps. Steps 2 and 3 must both go by `home`, not by `kind`, or an
  // unknown home could get new keys in one step and a new sign-in in the next.
  const StoreKind home = kind.value_or(StoreKind::s3);
  std::vector<LostDeviceStep> steps;
  steps.push_back(
      {1, "Remove it",
       "In Devices, open it and choose Remove for good. Once is enough, from any device you still trust.",
       "Devices", "/settings/devices", std::nullopt});

  // Starts with a space because it is joined straight to "Until then" in the Dropbox and OneDrive
  // texts. S3 and WebDAV word the same warning themselves, so a change of meaning here has to be
  // made there too.
  const std::string lateTail =
      " it can read and change everything in the library's folder, also what is added later, and it can join "
      "again "
      "under a new name. Do it right after the removal.";
  // Each case adds exactly one step, numbered 2. The numbers are written out and not counted, so a
  // kind without a case would make the list jump from 1 to 3.
  switch (home) {
    case StoreKind::s3: {
      // The offer and its guide can be missing separately: without an offer the title says "your
      // storage provider", and an offer with a null guide still gives its name but gets the
      // general hint.
      LostDeviceStep step{
          2,
          "New storage keys at " + (offer ? offer->name : std::string("your storage provider")),
          "Make a new key pair for the bucket, then delete the old pair: the lost device has it. Until "
          "the old pair is gone, that device can read and change everything in the bucket, also what "
          "is added later, and it can join again under a new name. Do it right after the removal. " +
              consoleHint(offer ? offer->guide : nullptr),
          "",
          std::nullopt,
          std::nullopt};
      // Button and address are set together or not at all: an empty button means none, and an
      // address alone would have nothing to open it.
      if (offer && offer->guide) {
        step.button = offer->guide->linkTitle;
        step.address = offer->guide->signInUrl;
      }
      steps.push_back(std::move(step));
      break;
    }
    case StoreKind::webdav:
      steps.push_back(
          {2, "A new password for the WebDAV server",
           "Make a new app password at your WebDAV provider, or change the password, and delete the old "
           "one: the lost device has it. Until then it can read and change everything in the folder, also "
           "what is added later, and it can join again under a new name. Do it right after the removal.",
           "", std::nullopt, std::nullopt});
      break;
    case StoreKind::dropbox:
      steps.push_back(
          {2, "End every sign-in at Dropbox",
           "In Dropbox's settings, under Connected apps, disconnect Ombrel. That signs out every device, "
           "the lost one too. Until then" +
               lateTail,
           "", std::nullopt, std::nullopt});
      break;
    case StoreKind::onedrive:
      steps.push_back(
          {2, "End every sign-in at Microsoft",
           "In your Microsoft account, on the list of apps that can access your data, remove Ombrel. That "
           "signs out every device, the lost one too. Until then" +
               lateTail,
           "", std::nullopt, std::nullopt});
      break;
  }

  // S3 keys can be entered in place on their own page, so the step links there. The other kinds
  // have no such page and need a sign-out and a new join, where only WebDAV speaks of a password.
  if (home == StoreKind::s3)
    steps.push_back(
        {3, "Enter the new keys on every device you keep",
         "Settings, Security, Storage keys, on each of them. The keys do not travel through the library, "
         "because the lost device could read them there. A device without them stops syncing until you "
         "enter them.",
         "Enter them here", "/settings/storage-keys", std::nullopt});
  else
    steps.push_back(
        {3, "Sign in again on every device you keep",
         "The home's sign-in is kept on each device and never in the library, where the lost device could "
         "read it, and the app cannot swap it in place. On each of them: Settings, Sign out of this "
         "device, then join again with the passphrase and " +
             std::string(home == StoreKind::webdav ? "the new password" : "a new sign-in") +
             ". The library stays where it is.",
         "", std::nullopt, std::nullopt});

  // The order in this text matters: new sign-ins travel in the library, so the lost device could
  // read them for as long as one store still takes its old keys.
  steps.push_back(
      {4, "Other stores, if the library has any",
       "A second bucket, Dropbox, OneDrive or WebDAV: make new keys or a new app password at each provider "
       "and delete or disconnect the old ones first, everywhere. Only then change the sign-in on each "
       "store's page, from one device. Those travel in the library, which the lost device can no longer "
       "read once no store takes its old keys.",
       "", std::nullopt, std::nullopt});
  steps.push_back(
      {5, "Change the passphrase if it could be on that device",
       "In a password manager or a note, say. This does not lock the device out: it holds the library's "
       "key itself, and the passphrase only unlocks a copy of that key in the " +
           lostDeviceStorageNoun(kind) + ".",
       "Change passphrase", "/settings/change-passphrase", std::nullopt});
  steps.push_back(
      {6, "What stays readable on it",
       "Everything it had synced: thumbnails and photos it kept, the index with names, dates and places. "
       "Nothing in the app can take that back. A new library key would mean encrypting every photo again "
       "and uploading all of it, and the app does not offer that.",
       "", std::nullopt, std::nullopt});
  steps.push_back(
      {7, "If it turns up again",
       "It stays removed. To use it again, sign out on it and join again with the passphrase; your other "
       "devices then show it as a new device.",
       "", std::nullopt, std::nullopt});
  return steps;
}

}  // namespace ombrel::settings
