// The blank S3 form's view object: its checks, the quick fills, and Test connection and Continue against the
// S3 stand-in.
#include <gtest/gtest.h>

#include "features/onboarding/screens/s3_form_model.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "testing/src/s3_stand_in.h"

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
  EXPECT_EQ(form.problemOf("endpoint"), "Required");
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
      {"http://s3.example.com", "S3 needs https, or http to this computer."},
      {"memory://photos", "Enter the service's address, like https://s3.example.com"},
      {"file:///home/anna", "Enter the service's address, like https://s3.example.com"},
      {"javascript:alert(1)", "Enter the service's address, like https://s3.example.com"},
      {"https://anna:secret@s3.example.com", "Enter the service's address, like https://s3.example.com"},
      {"https://s3 .example.com", "Enter the service's address, like https://s3.example.com"},
      {"https://<accountid>.r2.cloudflarestorage.com",
       "Replace the part in angle brackets with your own value."},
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
