// The guided connect step's rules: the keyboard's way through a service's fields, the region picker's
// check, the labels, and a pasted address spread over the fields while typing never is.

#include <gtest/gtest.h>

#include "features/onboarding/flow/storage_options.h"
#include "features/onboarding/flow/webdav_presets.h"
#include "features/stores/add/guided_form.h"

namespace ombrel::stores::guided_form_test {
namespace {

const StorageOption& option(StorageOptionId id) {
  return *storageOptionById(id);
}

TEST(GuidedFocusOrder, FollowsTheGuideAndSkipsWhatIsNoTextField) {
  struct Case {
    std::string slug;  // a WebDAV slug, or empty for an S3 option
    StorageOptionId id;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      // The region is picked, never typed.
      {"", StorageOptionId::hetzner, {"bucket", "accessKey", "secret"}},
      {"", StorageOptionId::backblazeB2, {"bucket", "endpoint", "accessKey", "secret"}},
      // The user is part of the address, so it has no field of its own.
      {"nextcloud", StorageOptionId::nextcloud, {"dav.server", "dav.user", "secret", "dav.folder"}},
      {"mailbox-org", StorageOptionId::mailboxOrg, {"user", "dav.name", "secret", "dav.folder"}},
  };
  for (const auto& c : cases) {
    const StorageGuide* guide = c.slug.empty() ? storageGuideFor(c.id) : webDavGuideFor(c.slug);
    ASSERT_NE(guide, nullptr) << c.slug;
    const WebDavPreset* preset = c.slug.empty() ? nullptr : webDavPresetFor(c.slug);
    EXPECT_EQ(guidedFocusOrder(*guide, preset), c.order) << option(c.id).name;
  }
  const std::vector<std::string> order = {"bucket", "accessKey", "secret"};
  EXPECT_EQ(nextInFocusOrder(order, "bucket"), "accessKey");
  EXPECT_EQ(nextInFocusOrder(order, "secret"), std::nullopt);
  EXPECT_EQ(nextInFocusOrder(order, "endpoint"), std::nullopt);
}

TEST(GuidedRegion, APickOfTheOffersRegionsAndItsEndpoint) {
  const auto& hetzner = option(StorageOptionId::hetzner);
  EXPECT_EQ(regionPickProblem(hetzner, "", false, ""), "Pick the location.");
  EXPECT_EQ(regionPickProblem(hetzner, "us-east-1", false, "https://s3.amazonaws.com"), "Pick the location.");
  EXPECT_EQ(regionPickProblem(hetzner, "nbg1", false, "https://nbg1.your-objectstorage.com"), std::nullopt);
  // Without an endpoint field of its own, the pick's endpoint is what gets checked.
  EXPECT_EQ(regionPickProblem(hetzner, "nbg1", false, "https://s3.eu-central-003.backblazeb2.com"),
            "Hetzner Object Storage endpoints end in your-objectstorage.com.");
  EXPECT_EQ(regionPickProblem(hetzner, "nbg1", true, "https://s3.eu-central-003.backblazeb2.com"),
            std::nullopt);
  EXPECT_EQ(hetzner.s3Preset->endpointFor("hel1"), "https://hel1.your-objectstorage.com");

  EXPECT_EQ(regionOfPastedEndpoint("https://s3.eu-central-003.backblazeb2.com"), "eu-central-003");
  EXPECT_EQ(regionOfPastedEndpoint("https://photos.s3.eu-central-003.backblazeb2.com"), std::nullopt);
  EXPECT_EQ(regionOfPastedEndpoint("not an address"), std::nullopt);
}

TEST(GuidedLabels, UserPasswordChoiceAndLargestFile) {
  EXPECT_EQ(guidedUserLabel(WebDavUser::email), "Email address");
  EXPECT_EQ(guidedUserLabel(WebDavUser::accountName), "User name");
  EXPECT_EQ(guidedPasswordLabel(WebDavAppPassword::never), "Password");
  EXPECT_EQ(guidedPasswordLabel(WebDavAppPassword::withTwoFactor), "App password");
  EXPECT_EQ(guidedPasswordLabel(WebDavAppPassword::always), "App password");
  EXPECT_EQ(choiceProblem(""), "Pick one");
  EXPECT_EQ(choiceProblem("de"), std::nullopt);
  EXPECT_EQ(largestFileLine("mailbox.org", 1'000'000'000),
            "mailbox.org takes files up to 1.0 GB. Larger ones stay where they are.");
}

TEST(PastedAddress, SpreadsOverTheFieldsButTypingNever) {
  const WebDavPreset& nextcloud = *webDavPresetFor("nextcloud");
  const std::string address = "https://cloud.example.com/remote.php/dav/files/anna/Fotos/";
  auto spread = spreadPastedAddress(nextcloud, "", address);
  ASSERT_TRUE(spread);
  EXPECT_EQ(spread->at("server"), "cloud.example.com");
  EXPECT_EQ(spread->at("user"), "anna");
  EXPECT_EQ(spread->at("folder"), "Fotos");

  // Letter by letter the text grows by one: never a paste, even once it reads as an address.
  EXPECT_EQ(spreadPastedAddress(nextcloud, address.substr(0, address.size() - 1), address), std::nullopt);
  // One typed "ö" is two bytes and still one character.
  const std::string typed = "https://cloud.example.com/remote.php/dav/files/anna/Fot";
  EXPECT_EQ(spreadPastedAddress(nextcloud, typed, typed + "\xc3\xb6"), std::nullopt);
  // No "://": a server name pasted on its own stays in its field.
  EXPECT_EQ(spreadPastedAddress(nextcloud, "", "cloud.example.com"), std::nullopt);
  // An address the service does not read.
  EXPECT_EQ(spreadPastedAddress(nextcloud, "", "https://example.org/dav/"), std::nullopt);
  // Only the parts the address names: a field it leaves empty keeps what the user typed there.
  auto partial = spreadPastedAddress(nextcloud, "", "https://cloud.example.com/remote.php/webdav/");
  if (partial) {
    for (const auto& [key, value] : *partial)
      EXPECT_FALSE(value.empty()) << key;
  }
}

}  // namespace
}  // namespace ombrel::stores::guided_form_test
