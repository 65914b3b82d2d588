#include "features/stores/problems/s3_endpoint_check.h"

#include <gtest/gtest.h>

#include "features/onboarding/flow/storage_options.h"

namespace ombrel {
namespace {

TEST(S3EndpointCheck, FirstRuleThatAppliesSpeaks) {
  const StorageOption* hetzner = storageOptionBySlug("hetzner");
  const StorageOption* backblaze = storageOptionBySlug("backblaze-b2");
  const StorageOption* idrive = storageOptionBySlug("idrive-e2");
  ASSERT_TRUE(hetzner && backblaze && idrive);
  struct Case {
    const char* text;
    const StorageOption* offer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  ", hetzner, "Pick the location above."},
      {"", backblaze, "Paste the endpoint the bucket shows."},
      {"", nullptr, "Enter the full endpoint URL."},
      {"https://s3 .example.com", nullptr, "Remove the spaces from the address."},
      {"https://<accountid>.r2.cloudflarestorage.com", nullptr, "Replace the placeholder in the URL."},
      {"https://", nullptr, "Enter the full endpoint URL."},
      {"https://anna:secret@s3.example.com", nullptr, "Enter the full endpoint URL."},
      {"memory://photos", nullptr, "The endpoint has to start with https:// or http://."},
      {"ftp://s3.example.com", nullptr, "The endpoint has to start with https:// or http://."},
      {"javascript:alert(1)", nullptr, "Enter the full endpoint URL."},
      {"http://s3.example.com", nullptr,
       "http:// only works for a bucket on your own network. Use https:// for this one."},
      {"http://127.0.0.1:9000", nullptr, std::nullopt},
      {"https://photos.nbg1.your-objectstorage.com", hetzner, "The bucket name is part of this address."},
      {"https://s3.example.com", hetzner, "Hetzner Object Storage endpoints end in your-objectstorage.com."},
      {"https://s3.example.com", idrive, std::nullopt},  // IDrive lets other endpoints through
      {"https://NBG1.Your-ObjectStorage.com", hetzner, std::nullopt},
      {"s3.eu-central-003.backblazeb2.com", backblaze, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkEndpointText(c.text, c.offer), c.expected) << c.text;
  }
  EXPECT_TRUE(checkEndpointText(std::string(10'000, 'a'), nullptr));
}

}  // namespace
}  // namespace ombrel
