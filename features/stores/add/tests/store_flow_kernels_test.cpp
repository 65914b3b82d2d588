// The add-store flow's steps, names, colours, validators and sentences.

#include <gtest/gtest.h>

#include "core/container/provider_container.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/s3/s3_config.h"
#include "features/stores/add/store_flow_kernels.h"
#include "features/stores/mirror/mirror_controller.h"

namespace ombrel::stores::store_flow_kernels_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;

TEST(FlowSteps, OffersOnlyForKindsThatHaveThem) {
  using S = FlowStep;
  EXPECT_EQ(flowSteps(StoreKind::s3),
            (std::vector{S::kind, S::provider, S::connect, S::name, S::holds, S::contents}));
  EXPECT_EQ(flowSteps(StoreKind::webdav).size(), 6u);
  EXPECT_EQ(flowSteps(StoreKind::dropbox),
            (std::vector{S::kind, S::connect, S::name, S::holds, S::contents}));
  EXPECT_EQ(flowSteps(std::nullopt), (std::vector{S::kind, S::connect, S::name, S::holds, S::contents}));
}

TEST(StepHeading, CountsStepsAndNamesThem) {
  const StepContext s3{StoreKind::s3, false, "", "photos-b", StoreRole::photos};
  EXPECT_EQ(
      stepHeading(FlowStep::kind, s3, false),
      (StepHeading{"Which service?",
                   "Where the photos should go. Each store gets a folder or a bucket of its own.", 1, 6}));
  EXPECT_EQ(stepHeading(FlowStep::provider, s3, false).title, "Which S3 service?");
  EXPECT_EQ(stepHeading(FlowStep::connect, s3, false).title, "Connect the bucket");
  EXPECT_EQ(stepHeading(FlowStep::connect, s3, true).subtitle,
            "Ombrel writes a test file to check what you enter.");
  EXPECT_EQ(
      stepHeading(FlowStep::contents, s3, false),
      (StepHeading{"What goes there?",
                   "Tick albums and folders to copy to photos-b. They stay where they are now, too.", 6, 6}));

  const StepContext dropbox{StoreKind::dropbox, false, "", "Dropbox", StoreRole::library};
  EXPECT_EQ(stepHeading(FlowStep::connect, dropbox, false).title, "Sign in to Dropbox");
  EXPECT_EQ(stepHeading(FlowStep::connect, dropbox, false).step, 2);
  EXPECT_EQ(stepHeading(FlowStep::holds, dropbox, false).steps, 5);
  EXPECT_EQ(stepHeading(FlowStep::contents, dropbox, false).subtitle, std::nullopt);

  // A change shows its one step without a number, and never the guide's subtitle.
  const StepContext edit{StoreKind::webdav, true, "Attic", "Attic", StoreRole::photos};
  const auto heading = stepHeading(FlowStep::connect, edit, true);
  EXPECT_EQ(heading.title, "Change Attic");
  EXPECT_EQ(heading.step, std::nullopt);
  EXPECT_EQ(heading.subtitle,
            "The address, the user and an app password. Ombrel writes a test file to check them.");
}

TEST(StoreNames, ADefaultNameTakenByAnotherStoreSaysWhereTheNewOnePoints) {
  EXPECT_EQ(storePlaceName(StoreKind::webdav, "", "", " http://127.0.0.1:8080/dav/photos/ "),
            "127.0.0.1/dav/photos");
  EXPECT_EQ(storePlaceName(StoreKind::webdav, "", "", "http://127.0.0.1/"), "127.0.0.1");
  EXPECT_EQ(storePlaceName(StoreKind::s3, " photos ", "nbg1.your-objectstorage.com", ""),
            "photos on nbg1.your-objectstorage.com");
  EXPECT_EQ(storePlaceName(StoreKind::s3, "photos", "https://s3.example.org:9000", ""),
            "photos on s3.example.org");
  EXPECT_EQ(storePlaceName(StoreKind::dropbox, "", "", ""), "");
  EXPECT_EQ(storePlaceName(std::nullopt, "b", "e", "a"), "");

  struct Case {
    const char* name;
    const char* place;
    std::vector<std::string> taken;
    const char* expected;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1/dav/photos", {"Attic"}, "127.0.0.1"},
      {"127.0.0.1", "127.0.0.1/dav/photos", {"127.0.0.1"}, "127.0.0.1/dav/photos"},
      {"127.0.0.1", "127.0.0.1/dav/photos", {" 127.0.0.1 ", "127.0.0.1/DAV/photos"}, "127.0.0.1 2"},
      {"127.0.0.1", "127.0.0.1", {"127.0.0.1", "127.0.0.1 2"}, "127.0.0.1 3"},
      {"Dropbox", "", {"dropbox"}, "Dropbox 2"},
      {"", "127.0.0.1", {""}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(distinctStoreName(c.name, c.place, c.taken), c.expected) << c.expected;
}

TEST(StoreNames, DefaultAndFinalNames) {
  struct Case {
    std::optional<StoreKind> kind;
    const char* bucket;
    const char* address;
    const char* expected;
  };
  const Case cases[] = {
      {StoreKind::s3, "  photos-b ", "", "photos-b"},
      {StoreKind::webdav, "", " https://dav.example.org/remote.php/dav/ ", "dav.example.org"},
      {StoreKind::webdav, "", "not an address", ""},
      {StoreKind::dropbox, "x", "y", "Dropbox"},
      {StoreKind::onedrive, "", "", "OneDrive"},
      {std::nullopt, "x", "y", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(defaultStoreName(c.kind, c.bucket, c.address), c.expected) << c.expected;
  EXPECT_EQ(finalStoreName("  Attic ", "dav.example.org"), "Attic");
  EXPECT_EQ(finalStoreName("   ", "dav.example.org"), "dav.example.org");
  EXPECT_EQ(finalStoreName("", ""), "Store");
}

TEST(StoreRoles, EachKindStartsWithItsRole) {
  EXPECT_EQ(startingRole(StoreKind::s3), StoreRole::library);
  EXPECT_EQ(startingRole(StoreKind::webdav), StoreRole::photos);
  EXPECT_EQ(startingRole(StoreKind::dropbox), StoreRole::photos);
  EXPECT_EQ(kindLabel(std::nullopt), "store");
  EXPECT_EQ(kindLabel(StoreKind::s3), "S3 bucket");
}

storage::StoreRecord recordOf(const std::string& id, std::optional<int> colour) {
  storage::StoreRecord record(id, "webdav", id, "photos", Json::object(), 1);
  return colour ? record.withColor(*colour) : record;
}

TEST(NewStoreColour, TwoNewStoresGetDifferentColours) {
  std::vector<StoreListEntry> list{{"a", recordOf("a", 1)}};
  const int first = newStoreColour("home", list, {"b", std::nullopt});
  EXPECT_NE(first, 1);
  list.push_back({"b", recordOf("b", first)});
  const int second = newStoreColour("home", list, {"c", std::nullopt});
  EXPECT_NE(second, 1);
  EXPECT_NE(second, first);

  const auto saved =
      finalRecord(recordOf("c", std::nullopt), "  ", "dav.example.org", StoreRole::library, second);
  EXPECT_EQ(saved.name(), "dav.example.org");
  EXPECT_EQ(saved.roleName(), "library");
  EXPECT_EQ(saved.extra().at("color"), second);
}

TEST(ProviderFamily, ListedDomainsAndOtherHosts) {
  struct Case {
    const char* host;
    const char* family;
  };
  const Case cases[] = {
      {"fsn1.your-objectstorage.com", "your-objectstorage.com"},
      {"bucket.nbg1.your-objectstorage.com", "your-objectstorage.com"},
      {"ACCOUNT.r2.cloudflarestorage.com", "r2.cloudflarestorage.com"},
      {"s3.eu-central-003.backblazeb2.com", "backblazeb2.com"},
      {"evilbackblazeb2.com", "evilbackblazeb2.com"},  // no dot before the domain: not the provider
      {"192.168.1.20", "192.168.1.20"},
      {"minio.lan:9000", "minio.lan:9000"},
      {"example.org", "example.org"},
      {"s3.storage.example.org", "example.org"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(providerFamily(c.host), c.family) << c.host;
}

storage::S3Config s3At(const std::string& endpoint, const std::string& bucket) {
  return storage::S3Config(*storage::parseUrl(endpoint), "auto", bucket, "AK", "SK", true);
}

TEST(ProviderFamily, BucketsOfOneProvider) {
  EXPECT_TRUE(sameProviderFamily(s3At("https://fsn1.your-objectstorage.com", "a"),
                                 s3At("https://hel1.your-objectstorage.com", "b")));
  EXPECT_TRUE(
      sameProviderFamily(s3At("http://192.168.1.20:9000", "a"), s3At("http://192.168.1.20:9000", "b")));
  EXPECT_FALSE(
      sameProviderFamily(s3At("http://192.168.1.20:9000", "a"), s3At("http://192.168.1.21:9000", "b")));
}

TEST(FormValidators, SecretsAndKeys) {
  EXPECT_EQ(secretProblemFor(StoreKind::s3, false, ""), "Required");
  EXPECT_EQ(secretProblemFor(StoreKind::s3, false, "ab cd"), "Remove the spaces from the key.");
  EXPECT_EQ(secretProblemFor(StoreKind::s3, true, ""), std::nullopt);
  EXPECT_EQ(secretProblemFor(StoreKind::s3, true, "ab cd"), "Remove the spaces from the key.");
  EXPECT_EQ(secretProblemFor(StoreKind::webdav, false, ""), "Required");
  EXPECT_EQ(secretProblemFor(StoreKind::webdav, false, " pa ss "), std::nullopt);
  EXPECT_EQ(secretProblemFor(StoreKind::webdav, true, ""), std::nullopt);

  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  EXPECT_EQ(accessKeyProblemFor(secret, "AKIAEXAMPLE", "", false, true),
            "This looks like the secret key. The access key ID is the shorter of the two.");
  EXPECT_EQ(accessKeyProblemFor(secret, "AKIAEXAMPLE", "", false, false), std::nullopt);
  EXPECT_EQ(accessKeyProblemFor("AKIA", " AKIA ", "", false, true), "The same value is in both key fields.");
  // Changing a store with the secret left empty compares against the stored one.
  EXPECT_EQ(accessKeyProblemFor("AKIA", "", "AKIA", true, true), "The same value is in both key fields.");
}

TEST(FormValidators, Addresses) {
  struct Case {
    StoreKind kind;
    std::string value;
    std::optional<std::string> problem;
  };
  const std::string full = "Enter the full address, with https://";
  const std::string insecure = "WebDAV needs https, or http to this computer.";
  const Case cases[] = {
      {StoreKind::webdav, "https://dav.example.org/photos", std::nullopt},
      {StoreKind::webdav, "http://127.0.0.1:8080/dav", std::nullopt},
      {StoreKind::webdav, "http://localhost/dav", std::nullopt},
      {StoreKind::webdav, "http://192.168.1.5/dav", insecure},
      {StoreKind::webdav, "javascript:alert(1)", full},
      {StoreKind::webdav, "file:///etc/passwd", full},
      {StoreKind::webdav, "dav.example.org", full},
      {StoreKind::webdav, "https://me:secret@dav.example.org/",
       "The user and the password go into their own fields, not into the address."},
      {StoreKind::webdav, "https://dav.example.org:99999/", full},
      {StoreKind::webdav, "https://dav.\x01.org/", full},
      {StoreKind::webdav, std::string(10240, 'a'), full},
      {StoreKind::s3, "http://minio.example.org:9000", std::nullopt},
      {StoreKind::s3, "https://[::1]:9000", std::nullopt},
      {StoreKind::s3, "memory://bucket", "The endpoint has to start with https:// or http://."},
      {StoreKind::webdav, "memory://folder/", insecure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addressProblemFor(c.kind, c.value), c.problem) << c.value.substr(0, 60);
}

TEST(CandidateSecret, APasswordIsKeptAsTyped) {
  EXPECT_EQ(candidateSecret(StoreKind::webdav, " pa ss ", false, ""), " pa ss ");
  EXPECT_EQ(candidateSecret(StoreKind::s3, " KEY ", false, ""), "KEY");
  EXPECT_EQ(candidateSecret(StoreKind::webdav, "", true, "stored"), "stored");
  EXPECT_EQ(candidateSecret(StoreKind::s3, "  ", true, "stored"), "stored");
  EXPECT_EQ(candidateSecret(StoreKind::webdav, "", false, "stored"), "");
}

TEST(FlowSentences, AChangeRefusedWhileAFullCopyRunsSaysSo) {
  struct Case {
    std::exception_ptr error;
    std::string text;
  } cases[] = {
      {std::make_exception_ptr(StateError(kPassRunning)), kCopyRunningText},
      {std::make_exception_ptr(StateError("no container")),
       storage::errorMessage(std::make_exception_ptr(StateError("no container")),
                             std::string("check the store"))},
      {std::make_exception_ptr(storage::StoreUnavailable("busy", 503)),
       storage::errorMessage(std::make_exception_ptr(storage::StoreUnavailable("busy", 503)),
                             std::string("check the store"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(changeFailedText(c.error), c.text);
  EXPECT_NE(changeFailedText(cases[1].error), kCopyRunningText);
}

TEST(FlowSentences, LinksFitButtonsAndToasts) {
  EXPECT_EQ(
      linksBlockingText(1),
      "A shared link is made here. It keeps working in this bucket when the store points at another, and "
      "the app could not take it down any more. Withdraw it under Shared links first, and try again once "
      "it is gone from there.");
  EXPECT_TRUE(linksBlockingText(3).starts_with("3 shared links are made here. They keep"));
  EXPECT_TRUE(linksBlockingText(3).ends_with("once they are gone from there."));

  EXPECT_EQ(fitText(std::nullopt, std::nullopt), (FitText{"It reports no limit.", false}));
  EXPECT_FALSE(fitText(1000, 5000).warns);
  EXPECT_TRUE(fitText(1000, 5000).text.starts_with("The library is "));
  EXPECT_TRUE(fitText(5000000000, 1000000000).warns);
  EXPECT_TRUE(fitText(5000000000, 1000000000).text.starts_with("Too small for everything: the library is "));

  EXPECT_EQ(addButtonLabel(true, StoreRole::photos, 3), "Adding");
  EXPECT_EQ(addButtonLabel(false, StoreRole::photos, 3), "Add and send 3");
  EXPECT_EQ(addButtonLabel(false, StoreRole::library, 3), "Add");
  EXPECT_EQ(addButtonLabel(false, StoreRole::photos, 0), "Add");

  EXPECT_EQ(addedToast("Attic", StoreRole::photos, 2),
            "Attic added. 2 albums and folders start moving there.");
  EXPECT_EQ(addedToast("Attic", StoreRole::photos, 1), "Attic added. One album starts moving there.");
  EXPECT_EQ(addedToast("Attic", StoreRole::photos, 0), "Attic added.");
  EXPECT_EQ(addedToast("B", StoreRole::library, 0),
            "B added. The copy starts in a moment; Activity shows how far.");
}

}  // namespace
}  // namespace ombrel::stores::store_flow_kernels_test
