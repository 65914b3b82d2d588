// The blank S3 form's view object: its checks, the quick fills, and Test connection and Continue against the
// S3 stand-in.
#include <gtest/gtest.h>

#include "core_storage/src/common/close_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/onboarding/screens/s3_form_model.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/hostile_http_server.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/s3rver_launcher.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;

void start(OnboardingRig& rig, OnboardingMode mode) {
  rig.device.start();
  rig.draft().clear();
  rig.draft().setMode(mode);
}

void fillFrom(S3FormModel& form, const S3StandIn& server) {
  form.setEndpoint(QString::fromStdString(server.endpoint()));
  form.setRegion(QString::fromStdString(server.options().region));
  form.setBucket(QString::fromStdString(server.options().bucket));
  form.setAccessKey(QString::fromStdString(server.options().accessKey));
  form.setSecretKey(QString::fromStdString(server.options().secretKey));
}

std::optional<storage::S3Config> draftedConfig(OnboardingRig& rig) {
  const auto& store = rig.draftState().homeStore;
  return store ? store->s3Config() : std::nullopt;
}

TEST(S3Form, StartsBlankAndTakesQuickFills) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  EXPECT_EQ(form.region(), "auto");
  EXPECT_TRUE(form.pathStyle());
  ASSERT_EQ(form.quickFills().size(), 4);
  EXPECT_EQ(form.quickFills()[2].toMap()["label"], "MinIO (local)");

  form.quickFill("aws");
  EXPECT_EQ(form.endpoint(), "https://s3.eu-central-1.amazonaws.com");
  EXPECT_EQ(form.region(), "eu-central-1");
  EXPECT_FALSE(form.pathStyle());
  form.quickFill("minio");
  EXPECT_EQ(form.endpoint(), "http://127.0.0.1:9000");
  EXPECT_EQ(form.region(), "us-east-1");
  EXPECT_TRUE(form.pathStyle());
}

TEST(S3Form, ShowsTheChecksOnlyOnceTriedAndStoresNothingWhileOneFails) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  EXPECT_EQ(form.problemOf("endpoint"), "");
  form.submit();
  EXPECT_EQ(form.problemOf("endpoint"), "Enter the full endpoint URL.");
  EXPECT_NE(form.problemOf("bucket"), "");
  EXPECT_NE(form.problemOf("accessKey"), "");
  EXPECT_NE(form.problemOf("secretKey"), "");
  EXPECT_EQ(rig.lastWent(), "");
  EXPECT_FALSE(rig.draftState().homeStore.has_value());

  struct Case {
    const char* endpoint;
    const char* problem;
  };
  const Case cases[] = {
      {"https://s3.example.com", ""},
      {"http://127.0.0.1:9000", ""},
      {"s3.example.com", ""},  // https is put in front
      {"http://s3.example.com",
       "http:// only works for a bucket on your own network. Use https:// for this one."},
      {"memory://photos", "The endpoint has to start with https:// or http://."},
      {"file:///home/anna", "Enter the full endpoint URL."},
      {"javascript:alert(1)", "Enter the full endpoint URL."},
      {"https://anna:secret@s3.example.com", "Enter the full endpoint URL."},
      {"https://s3 .example.com", "Remove the spaces from the address."},
      {"https://<accountid>.r2.cloudflarestorage.com", "Replace the placeholder in the URL."},
  };
  for (const Case& c : cases) {
    form.setEndpoint(c.endpoint);
    EXPECT_EQ(form.problemOf("endpoint"), c.problem) << c.endpoint;
  }
  form.setEndpoint(QString(10000, QChar('a')));
  EXPECT_NE(form.problemOf("endpoint"), "");
}

TEST(S3Form, TestConnectionShowsWhatTheBucketCanDoAndContinueKeepsIt) {
  S3StandIn server({.conditionalWrites = false});
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  fillFrom(form, server);
  form.setPathStyle(true);
  await(form.probe());
  EXPECT_FALSE(form.probing());
  EXPECT_EQ(form.errorText(), "");
  ASSERT_TRUE(form.probed());
  const QVariantList rows = form.probeRows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[0].toMap()["on"].toBool());
  EXPECT_TRUE(rows[1].toMap()["on"].toBool());
  EXPECT_TRUE(rows[2].toMap()["on"].toBool());
  EXPECT_FALSE(rows[3].toMap()["on"].toBool());
  EXPECT_TRUE(rows[3].toMap()["optional"].toBool());
  EXPECT_TRUE(form.probeNote().startsWith("Without it the app checks first and then writes"));

  form.submit();
  EXPECT_EQ(rig.lastWent(), "push /onboarding/passphrase");
  auto stored = draftedConfig(rig);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->bucket(), server.options().bucket);
  EXPECT_EQ(stored->secretKey(), server.options().secretKey);
  EXPECT_FALSE(stored->supportsConditionalWrites());
}

TEST(S3Form, FindingsOfAnotherBucketAreNotKept) {
  S3StandIn server({.conditionalWrites = false});
  OnboardingRig rig;
  start(rig, OnboardingMode::join);
  S3FormModel form(rig.services());
  fillFrom(form, server);
  await(form.probe());
  ASSERT_TRUE(form.probed());
  form.setBucket("other-bucket");
  form.submit();
  EXPECT_EQ(rig.lastWent(), "push /onboarding/join");
  auto stored = draftedConfig(rig);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->bucket(), "other-bucket");
  EXPECT_TRUE(stored->supportsConditionalWrites());
  EXPECT_TRUE(stored->supportsIfMatch());

  // The form opened again shows what was stored.
  S3FormModel again(rig.services());
  EXPECT_EQ(again.bucket(), "other-bucket");
  EXPECT_EQ(again.endpoint().toStdString(), server.endpoint());
}

TEST(S3Form, RefusedKeysTurnIntoFindingsNotIntoAFailure) {
  S3StandIn server;
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  fillFrom(form, server);
  form.setSecretKey("a-wrong-secret-key-of-some-length");
  await(form.probe());
  ASSERT_TRUE(form.probed());
  EXPECT_EQ(form.probeTitle(), "");
  EXPECT_FALSE(form.probeRows()[0].toMap()["on"].toBool());
  EXPECT_NE(form.probeNote(), "");
  EXPECT_FALSE(rig.draftState().homeStore.has_value());
}

TEST(S3Form, OffersToMendAPastedAddress) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  EXPECT_EQ(form.endpointOfferAction(), "");
  form.setEndpoint("https://minio.example.org:9000/photos");
  EXPECT_EQ(form.endpointOfferNote(), "Is photos the bucket? Most services want the address without it.");
  EXPECT_EQ(form.endpointOfferAction(), "Move photos to Bucket");

  // A provider's bucket address needs no question.
  form.setEndpoint("https://photos.fsn1.your-objectstorage.com");
  EXPECT_EQ(form.endpointOfferNote(), "");
  form.moveBucketFromEndpoint();
  EXPECT_EQ(form.endpoint(), "https://fsn1.your-objectstorage.com");
  EXPECT_EQ(form.bucket(), "photos");
  EXPECT_EQ(form.region(), "fsn1");
  EXPECT_EQ(form.endpointOfferAction(), "");

  // A whole address in Bucket: an empty endpoint takes the service over, a typed one stays.
  form.setEndpoint("");
  form.setBucket("https://bkt.s3-eu-west-1.amazonaws.com");
  EXPECT_EQ(form.bucketOfferAction(), "Keep only bkt");
  form.keepOnlyBucket();
  EXPECT_EQ(form.bucket(), "bkt");
  EXPECT_EQ(form.endpoint(), "https://s3.eu-west-1.amazonaws.com");
  EXPECT_EQ(form.region(), "eu-west-1");
  form.setEndpoint("https://s3.example.com");
  form.setBucket("https://other.s3.eu-central-1.amazonaws.com");
  form.keepOnlyBucket();
  EXPECT_EQ(form.bucket(), "other");
  EXPECT_EQ(form.endpoint(), "https://s3.example.com");
  // An unknown service's address in Bucket is not taken apart.
  form.setBucket("https://minio.example.org:9000/photos");
  EXPECT_EQ(form.bucketOfferAction(), "");
}

TEST(S3Form, GoingBackKeepsWhatWasTypedOnceThereIsABucket) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  {
    S3FormModel form(rig.services());
    form.setEndpoint("s3.example.com");
    form.saveOnBack();  // no bucket yet
    EXPECT_FALSE(rig.draftState().homeStore.has_value());
    form.setEndpoint("memory://photos");
    form.setBucket("photos");
    form.saveOnBack();
    EXPECT_FALSE(rig.draftState().homeStore.has_value());
    form.setEndpoint(" s3.example.com ");
    form.setAccessKey("AKIA EXAMPLE");  // unchecked on the way back
    form.saveOnBack();
  }
  auto stored = draftedConfig(rig);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->endpoint().toString(), "https://s3.example.com");
  EXPECT_EQ(stored->bucket(), "photos");
  EXPECT_EQ(stored->region(), "auto");
  EXPECT_EQ(rig.lastWent(), "");
  S3FormModel again(rig.services());
  EXPECT_EQ(again.endpoint(), "https://s3.example.com");
  EXPECT_EQ(again.accessKey(), "AKIA EXAMPLE");
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

using namespace ::ombrel::testing;

storage::S3Config bucketAtEndpoint(const std::string& endpoint) {
  return storage::S3Config(*storage::parseUrl(endpoint), "auto", "photos", "AKIAEXAMPLE",
                           "secret/key+example");
}

TEST(S3GuidedForm, StartsFromThePresetAndTakesOverOnlyItsOwnDraft) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel hetzner(rig.services(), "hetzner");
  EXPECT_TRUE(hetzner.guided());
  EXPECT_EQ(hetzner.title(), "Hetzner Object Storage");
  EXPECT_EQ(hetzner.region(), "");
  EXPECT_FALSE(hetzner.pathStyle());
  EXPECT_TRUE(hetzner.regionChips());
  EXPECT_EQ(hetzner.guideSteps().size(), 5);

  rig.draft().setStore(HomeStore::fromS3Config(bucketAtEndpoint("https://s3.eu-west-4.idrivee2.com")), "s3");
  EXPECT_EQ(S3FormModel(rig.services(), "idrive-e2").bucket(), "photos");
  EXPECT_EQ(S3FormModel(rig.services(), "hetzner").bucket(), "");
  rig.draft().setStore(HomeStore::fromS3Config(bucketAtEndpoint("https://s3.example.com")), "idrive-e2");
  EXPECT_EQ(S3FormModel(rig.services(), "idrive-e2").bucket(), "photos");  // the slug says it was this form
  S3FormModel blank(rig.services(), "s3");
  EXPECT_FALSE(blank.guided());
  EXPECT_EQ(blank.title(), "Storage");
}

TEST(S3GuidedForm, RegionsSetTheEndpointAndTheChecksNameTheProvidersWords) {
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel idrive(rig.services(), "idrive-e2");
  EXPECT_FALSE(idrive.regionChips());  // twenty regions: a drop-down
  idrive.chooseRegion("eu-west-4");
  EXPECT_EQ(idrive.endpoint(), "https://s3.eu-west-4.idrivee2.com");
  EXPECT_EQ(idrive.selectedRegion(), "eu-west-4");
  EXPECT_TRUE(idrive.pathStyle());

  S3FormModel hetzner(rig.services(), "hetzner");
  hetzner.submit();
  EXPECT_EQ(hetzner.problemOf("region"), "Pick the location.");
  EXPECT_EQ(hetzner.problemOf("endpoint"), "Pick the location above.");
  EXPECT_EQ(rig.lastWent(), "");
  // A whole bucket address pasted into Bucket moves bucket, endpoint and location.
  hetzner.setBucket("https://photos.fsn1.your-objectstorage.com");
  EXPECT_EQ(hetzner.bucketOfferAction(), "Keep only photos");
  hetzner.keepOnlyBucket();
  EXPECT_EQ(hetzner.bucket(), "photos");
  EXPECT_EQ(hetzner.endpoint(), "https://fsn1.your-objectstorage.com");
  EXPECT_EQ(hetzner.selectedRegion(), "fsn1");
  EXPECT_EQ(hetzner.problemOf("region"), "");
  hetzner.setEndpoint("https://s3.example.com");
  EXPECT_EQ(hetzner.problemOf("endpoint"), "Hetzner Object Storage endpoints end in your-objectstorage.com.");

  // The blank form offers Hetzner's locations once the endpoint is on Hetzner's domain.
  S3FormModel blank(rig.services(), "s3");
  EXPECT_EQ(blank.hetznerLocation(), "");
  blank.setEndpoint("https://nbg1.your-objectstorage.com");
  EXPECT_EQ(blank.hetznerLocation(), "nbg1");
  blank.chooseHetznerLocation("hel1");
  EXPECT_EQ(blank.endpoint(), "https://hel1.your-objectstorage.com");
  EXPECT_EQ(blank.region(), "hel1");
}

TEST(S3GuidedForm, JoiningShowsTheShortGuideAndContinueKeepsTheOption) {
  OnboardingRig rig;
  start(rig, OnboardingMode::join);
  std::vector<std::string> opened;
  OnboardingServices services = rig.services();
  services.openUrl = [&opened](std::string address) -> QCoro::Task<bool> {
    opened.push_back(address);
    co_return false;
  };
  S3FormModel hetzner(services, "hetzner");
  const QVariantList steps = hetzner.guideSteps();
  ASSERT_EQ(steps.size(), 3);
  EXPECT_EQ(steps[0].toMap()["parts"].toList()[0].toMap()["text"], "The location of the bucket");
  EXPECT_TRUE(steps[2].toMap()["last"].toBool());
  EXPECT_NE(hetzner.joinIntro(), "");
  hetzner.openGuidePage();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://console.hetzner.com/"}));
  ASSERT_FALSE(rig.toasts.empty());
  EXPECT_EQ(rig.toasts.back().message, "No browser took the link.");

  hetzner.chooseRegion("nbg1");
  hetzner.setBucket("photos");
  hetzner.setAccessKey("AKIAEXAMPLE");
  hetzner.setSecretKey("secret/key+example");
  hetzner.submit();
  EXPECT_EQ(rig.lastWent(), "push /onboarding/join");
  EXPECT_EQ(rig.draftState().optionSlug, "hetzner");
  EXPECT_EQ(storageRouteFor(rig.draftState()), "/onboarding/storage/hetzner");
}

void fillFor(S3FormModel& form, const std::string& endpoint, const char* key, const char* secret) {
  form.setEndpoint(QString::fromStdString(endpoint));
  form.setRegion("us-east-1");
  form.setBucket("photos");
  form.setAccessKey(key);
  form.setSecretKey(secret);
  form.setPathStyle(true);
}

std::vector<bool> rowsOn(const S3FormModel& form) {
  std::vector<bool> on;
  for (const QVariant& row : form.probeRows())
    on.push_back(row.toMap()["on"].toBool());
  return on;
}

// s3rver, a real S3 server: Test connection finds what it can do, and the bucket holds nothing afterwards.
TEST(S3Form, TestConnectionOnS3rverLeavesTheBucketAsItWas) {
  if (!S3rverLauncher::available()) GTEST_SKIP() << "s3rver is not installed";
  S3rverLauncher s3rver;
  OnboardingRig rig;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  fillFor(form, s3rver.endpoint(), S3rverLauncher::kAccessKey, S3rverLauncher::kSecretKey);
  await(form.probe());
  EXPECT_EQ(form.errorText(), "");
  ASSERT_TRUE(form.probed());
  EXPECT_EQ(form.probeTitle(), "This bucket can hold a library.");
  EXPECT_EQ(rowsOn(form), (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(form.probeNote().endsWith("Provider ignores If-None-Match; provider ignores If-Match"))
      << form.probeNote().toStdString();

  storage::S3Config config(*storage::parseUrl(s3rver.endpoint()), "us-east-1", s3rver.bucket(),
                           S3rverLauncher::kAccessKey, S3rverLauncher::kSecretKey);
  storage::S3ObjectStore bucket(config);
  EXPECT_TRUE(bucket.list("").objects.empty());
  storage::closeObjectStore(bucket);
}

// An endpoint that is no bucket, or never finishes an answer, gets its finding once one request's time
// limit has passed at most, is asked once and gets nothing written.
TEST(S3Form, AServerThatMisbehavesGetsItsFindingWithinOneTimeLimit) {
  using Kind = HostileHttpServer::Kind;
  struct Case {
    const char* name;
    Kind kind;
    bool holds;  // the first request waits for the time limit
    const char* note;
  };
  const Case cases[] = {
      {"a web page", Kind::webPage, false, "Listing failed: list response was not XML"},
      {"a body that never ends", Kind::endlessBody, false, "Listing failed: request failed (endless)"},
      {"a body that stops", Kind::stalledBody, true, "Listing failed: request failed (timeout)"},
      {"no answer at all", Kind::silent, true, "Listing failed: request failed (timeout)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileHttpServer server(c.kind);
    FakeClock clock;
    OnboardingRig rig;
    rig.storeClock = &clock;
    start(rig, OnboardingMode::create);
    S3FormModel form(rig.services());
    fillFor(form, server.baseUrl(), "AKIAEXAMPLEKEY", "an-example-secret-key-of-some-length");
    auto probing = form.probe();
    if (c.holds) {
      server.waitForRequests(1);
      clock.advance(std::chrono::milliseconds(60'001));
    }
    await(std::move(probing));
    ASSERT_TRUE(form.probed());
    EXPECT_EQ(form.probeNote().toStdString(), c.note);
    EXPECT_EQ(rowsOn(form), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(server.methods(), std::vector<std::string>{"GET"});
    EXPECT_LT(server.floodedBytes(), HostileHttpServer::kFloodLimit);
    EXPECT_TRUE(clock.sleeps().empty());
  }

  // A redirect to itself is a status: each step records it, and nothing is written.
  HostileHttpServer loop(Kind::redirectLoop);
  FakeClock clock;
  OnboardingRig rig;
  rig.storeClock = &clock;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  fillFor(form, loop.baseUrl(), "AKIAEXAMPLEKEY", "an-example-secret-key-of-some-length");
  await(form.probe());
  ASSERT_TRUE(form.probed());
  EXPECT_EQ(rowsOn(form), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(form.probeNote().startsWith("Listing failed: ")) << form.probeNote().toStdString();
  EXPECT_TRUE(form.probeNote().contains("status 302")) << form.probeNote().toStdString();
  EXPECT_TRUE(clock.sleeps().empty());
}

// Nothing listens: Test connection says so at once, without waiting to try again.
TEST(S3Form, ARefusedConnectionIsReportedWithoutRetries) {
  std::string endpoint;
  {
    HostileHttpServer gone(HostileHttpServer::Kind::silent);
    endpoint = gone.baseUrl();
  }
  FakeClock clock;
  OnboardingRig rig;
  rig.storeClock = &clock;
  start(rig, OnboardingMode::create);
  S3FormModel form(rig.services());
  fillFor(form, endpoint, "AKIAEXAMPLEKEY", "an-example-secret-key-of-some-length");
  await(form.probe());
  ASSERT_TRUE(form.probed());
  EXPECT_EQ(form.probeNote().toStdString(), "Listing failed: request failed (connection)");
  EXPECT_TRUE(clock.sleeps().empty()) << clock.sleeps().size() << " waits before trying again";
}

}  // namespace
}  // namespace ombrel
