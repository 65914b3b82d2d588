#include "features/onboarding/flow/storage_options.h"

#include <gtest/gtest.h>

#include "core_storage/src/s3/s3_config.h"
#include "features/onboarding/flow/onboarding_draft.h"

namespace ombrel {
namespace {

storage::S3Config bucketAt(const std::string& endpoint) {
  return storage::S3Config(*storage::parseUrl(endpoint), "auto", "photos", "AKID", "secret");
}

TEST(StorageOptions, ThePickerShowsSixOptionsAndOneDriveIsNotFound) {
  std::vector<std::string> names;
  for (const StorageOption* option : visibleStorageOptions())
    names.push_back(option->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Hetzner Object Storage", "IDrive e2", "Backblaze B2",
                                             "Another S3-compatible service", "Dropbox", "WebDAV"}));
  EXPECT_EQ(storageOptionBySlug("onedrive"), nullptr);
  EXPECT_EQ(storageOptionBySlug("nextcloud"), nullptr);
  EXPECT_EQ(storageOptionBySlug("idrive-e2")->id, StorageOptionId::idriveE2);
}

TEST(StorageOptions, PresetsMatchHostsRegionsAndEndpoints) {
  const S3Preset& hetzner = *storageOptionBySlug("hetzner")->s3Preset;
  const S3Preset& idrive = *storageOptionBySlug("idrive-e2")->s3Preset;
  const S3Preset& backblaze = *storageOptionBySlug("backblaze-b2")->s3Preset;
  EXPECT_TRUE(hetzner.matchesHost("https://YOUR-OBJECTSTORAGE.COM"));
  EXPECT_TRUE(hetzner.matchesHost("https://photos.nbg1.your-objectstorage.com"));
  EXPECT_FALSE(hetzner.matchesHost("https://notyour-objectstorage.com"));
  EXPECT_EQ(hetzner.region("NBG1"), nullptr);
  ASSERT_TRUE(hetzner.region("nbg1"));
  EXPECT_EQ(hetzner.region("nbg1")->label, "Nuremberg");
  EXPECT_EQ(idrive.regions.size(), 20u);
  EXPECT_EQ(idrive.endpointFor("eu-west-4"), "https://s3.eu-west-4.idrivee2.com");
  EXPECT_EQ(backblaze.endpointFor("eu-central-003"), std::nullopt);
  EXPECT_EQ(presetForEndpoint(*storage::parseUrl("https://fsn1.your-objectstorage.com")), &hetzner);
  EXPECT_EQ(presetForEndpoint(*storage::parseUrl("https://s3.example.com")), nullptr);
  EXPECT_EQ(hetznerLocationOf(" https://hel1.your-objectstorage.com "), "hel1");
  EXPECT_EQ(hetznerLocationOf("https://xyz1.your-objectstorage.com"), std::nullopt);
}

TEST(StorageOptions, LeadsBackToTheStorageScreenADraftCameFrom) {
  OnboardingDraft draft;
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/s3");
  draft.s3 = bucketAt("https://s3.eu-west-4.idrivee2.com");
  draft.optionSlug = "s3";
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/idrive-e2");
  draft.optionSlug = "hetzner";  // the slug wins whatever the endpoint
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/hetzner");
  draft.s3 = bucketAt("https://s3.example.com");
  draft.optionSlug.reset();
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/s3");
  draft.s3.reset();
  draft.homeStore = HomeStore(StoreKind::webdav, Json::object(), "Nextcloud");
  draft.optionSlug = "nextcloud";
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/webdav/nextcloud");
  draft.optionSlug = "hetzner";  // not a WebDAV option
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/webdav");
  draft.homeStore = HomeStore(StoreKind::dropbox, Json::object(), "Dropbox");
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/dropbox");
  draft.homeStore = HomeStore(StoreKind::onedrive, Json::object(), "OneDrive");
  EXPECT_EQ(storageRouteFor(draft), "/onboarding/storage/onedrive");
}

}  // namespace
}  // namespace ombrel
