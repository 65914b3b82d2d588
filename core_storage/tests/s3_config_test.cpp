/*
 * Checks on plain values, without a server, how an endpoint, bucket and path style become hosts
 * and URLs, and how a configuration is read, written and shown as text. configOf fills in fixed
 * credentials, so a case states just what it varies. The last group takes a POST policy from its
 * build to the check of a filled-in form; the signing time is passed in, so the expected text is
 * the same on every run.
 */
#include "core_storage/src/s3/s3_config.h"

#include "core_base/src/base64.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/public_access.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {
namespace {

// An unset pathStyle leaves the choice to S3Config: true for s3.example.com, false for the
// amazonaws.com host below. The result of parseUrl is dereferenced untested, so the endpoint must
// parse.
S3Config configOf(const std::string& endpoint, std::optional<bool> pathStyle = std::nullopt,
                  std::string bucket = "photos", std::string accessKey = "AKIAEXAMPLE") {
  return S3Config(*parseUrl(endpoint), "eu-1", std::move(bucket), std::move(accessKey), "top-secret",
                  pathStyle);
}

TEST(S3Config, RequestHostsAndPaths) {
  // A port is left out where it is the scheme's default: 443 goes with https but stays with http,
  // whose default is 80.
  EXPECT_EQ(configOf("https://s3.example.com:443").requestHost(), "s3.example.com");
  EXPECT_EQ(configOf("http://nas:9000").requestHost(), "nas:9000");
  EXPECT_EQ(configOf("http://nas:443").requestHost(), "nas:443");
  EXPECT_EQ(configOf("https://[fd00::1]:9000").requestHost(), "[fd00::1]:9000");
  auto virtualHost = configOf("https://s3.eu-1.amazonaws.com/base/");
  EXPECT_FALSE(virtualHost.pathStyle());
  EXPECT_EQ(virtualHost.requestHost(), "photos.s3.eu-1.amazonaws.com");
  EXPECT_EQ(virtualHost.requestUrl("a b/c"), "https://photos.s3.eu-1.amazonaws.com/a%20b/c");
  EXPECT_EQ(virtualHost.locationLabel(), "s3.eu-1.amazonaws.com/base//photos");
  // With path style the bucket follows the endpoint's own path. The query is sorted by name, and
  // an empty value leaves the bare name, so uploads and prefix=a/ give prefix=a%2F&uploads.
  auto pathStyle = configOf("http://minio.lan:9000/s3/");
  EXPECT_EQ(pathStyle.requestUrl(std::nullopt, {{"uploads", ""}, {"prefix", "a/"}}),
            "http://minio.lan:9000/s3/photos?prefix=a%2F&uploads");
}

TEST(S3Config, PublicBaseUrls) {
  // An unset style with a host name gives both forms, the path form last. An IP address can't take
  // a bucket label in front, so it gets the path form alone.
  EXPECT_EQ(configOf("https://s3.example.com").publicBaseUrls(),
            (std::vector<std::string>{"https://photos.s3.example.com", "https://s3.example.com/photos"}));
  EXPECT_EQ(configOf("https://s3.example.com", false).publicBaseUrls(),
            (std::vector<std::string>{"https://photos.s3.example.com"}));
  EXPECT_EQ(configOf("http://[::1]:9000").publicBaseUrls(),
            (std::vector<std::string>{"http://[::1]:9000/photos"}));
  EXPECT_EQ(configOf("http://127.0.0.1:9000").publicBaseUrls(),
            (std::vector<std::string>{"http://127.0.0.1:9000/photos"}));
}

TEST(S3Config, JsonRoundTripAndDefaults) {
  Json json = Json::parse(R"({"endpoint":"https://s3.example.com","region":"r","bucket":"b","accessKey":"a",
                              "secretKey":"s"})");
  // The three optional settings are absent here. Writing the configuration out spells out the
  // chosen values, so reading it back gives an equal object.
  auto config = S3Config::fromJson(json);
  EXPECT_TRUE(config.pathStyle());
  EXPECT_TRUE(config.supportsConditionalWrites());
  EXPECT_EQ(
      compactJson(config.toJson()),
      R"({"endpoint":"https://s3.example.com","region":"r","bucket":"b","accessKey":"a","secretKey":"s",)"
      R"("pathStyle":true,"conditionalWrites":true,"ifMatch":true})");
  EXPECT_EQ(S3Config::fromJson(config.toJson()), config);
  // In order: no secretKey, an endpoint that is no URL, a number as region, a string as pathStyle.
  // A wrong type in an optional field is an error, not a reason to use the default.
  for (const char* bad :
       {R"({"endpoint":"https://x","region":"r","bucket":"b","accessKey":"a"})",
        R"({"endpoint":"nope","region":"r","bucket":"b","accessKey":"a","secretKey":"s"})",
        R"({"endpoint":"https://x","region":1,"bucket":"b","accessKey":"a","secretKey":"s"})",
        R"({"endpoint":"https://x","region":"r","bucket":"b","accessKey":"a","secretKey":"s",
                              "pathStyle":"yes"})"}) {
    EXPECT_THROW(S3Config::fromJson(Json::parse(bad)), FormatError) << bad;
  }
}

TEST(S3Config, MemoryEndpointsAreRefusedFromOutside) {
  Json json = Json::parse(R"({"endpoint":"memory://bucket","region":"r","bucket":"b","accessKey":"a",
                              "secretKey":"s"})");
  try {
    // FAIL records the failure and returns instead of throwing, so the catch below can't hide a
    // missing exception.
    S3Config::fromJson(json);
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos);
  }
}

TEST(S3Config, TextFormHidesSecrets) {
  // The access key keeps its first four characters: AKIAEXAMPLE has eleven, so seven stars follow.
  // A key of two characters is masked whole, as its prefix would be all of it.
  EXPECT_EQ(configOf("https://s3.example.com", std::nullopt, "b", "AKIAEXAMPLE").toString(),
            "S3Config(endpoint: https://s3.example.com, region: eu-1, bucket: b, accessKey: AKIA*******, "
            "secretKey: <redacted>, pathStyle: true, conditionalWrites: true, ifMatch: true)");
  EXPECT_EQ(maskAccessKey("AB"), "**");
}

TEST(S3Config, BucketIdentity) {
  // Letter case, a bucket label in the host, the default port and a trailing slash make no
  // difference to which bucket is meant; plain http instead of https does.
  auto a = configOf("https://Photos.s3.example.com", std::nullopt, "Photos");
  auto b = configOf("https://s3.example.com:443/", std::nullopt, "photos");
  EXPECT_TRUE(a.sameBucket(b));
  EXPECT_FALSE(a.sameBucket(configOf("http://s3.example.com", std::nullopt, "photos")));
  auto copy = a.copyWith("NEWKEY", std::nullopt, false);
  EXPECT_EQ(copy.accessKey(), "NEWKEY");
  EXPECT_FALSE(copy.supportsConditionalWrites());
  EXPECT_NE(copy, a);
}

TEST(S3Config, PresignedPut) {
  auto request = configOf("http://nas:9000").presign("a b/c", 0, {{"partNumber", "1"}, {"uploadId", "u"}});
  EXPECT_EQ(request.method, "PUT");
  EXPECT_TRUE(request.url.starts_with("http://nas:9000/photos/a%20b/c?X-Amz-Algorithm=AWS4-HMAC-SHA256&"));
  // The lifetime is in seconds: 518400 is six days, inside the seven that Signature Version 4
  // allows.
  EXPECT_NE(request.url.find("X-Amz-Expires=518400"), std::string::npos);
  EXPECT_NE(request.url.find("partNumber=1"), std::string::npos);
}

TEST(S3Config, OnboardingHelpers) {
  std::vector<StorageOffer> offers = {
      {"b2", "backblazeb2.com"}, {"webdav", std::nullopt}, {"r2", "r2.cloudflarestorage.com"}};
  auto config = configOf("https://s3.eu-central-003.backblazeb2.com");
  EXPECT_EQ(S3Config::storageOption(&config, offers)->id, "b2");
  EXPECT_EQ(S3Config::storageOption(nullptr, offers), std::nullopt);
  // r2 is taken as asked although the endpoint belongs to b2. webdav has no domain, so the
  // endpoint's match, b2, decides; with no match and an unknown name the path ends in s3.
  EXPECT_EQ(S3Config::onboardingPath(&config, "r2", offers), "/onboarding/storage/r2");
  EXPECT_EQ(S3Config::onboardingPath(&config, "webdav", offers), "/onboarding/storage/b2");
  auto other = configOf("https://nas.lan");
  EXPECT_EQ(S3Config::onboardingPath(&other, "none", offers), "/onboarding/storage/s3");
}

}  // namespace
}  // namespace ombrel::storage

namespace ombrel::storage {
namespace {

TEST(PostPolicies, UploadPrefixes) {
  // A prefix must end in a slash and must not overlap links/. The empty prefix would cover links/
  // too, while inbox fails for its missing slash alone.
  for (const char* good : {"inbox/", "inbox/link1/"})
    EXPECT_NO_THROW(checkUploadPrefix(good)) << good;
  for (const char* bad : {"", "inbox", "links/", "links/x/", "links"}) {
    try {
      checkUploadPrefix(bad);
      FAIL() << bad;
    } catch (const StoreException& e) {
      EXPECT_EQ(e.message(), "uploads may not reach links/");
      EXPECT_EQ(e.code(), "PublicUploadPrefix");
    }
  }
}

TEST(PostPolicies, DocumentAndFields) {
  S3Config config(*parseUrl("https://s3.example.com"), "eu-1", "photos", "AKIAEXAMPLE", "secret");
  int64_t signedAt = *parseIso8601("2024-03-05T07:08:09Z");
  // Times are in milliseconds. The expiry is one hour and 123 ms after signing, and the document
  // carries it cut to the whole second.
  auto policy = buildPostPolicy(config, signedAt + 3'600'123, "inbox/l/", 1024, signedAt);
  std::vector<std::string> names;
  for (const auto& [name, value] : policy.fields)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date",
                                             "x-amz-signature", "Content-Type"}));
  // The signature covers the encoded document, so its order and spacing are compared exactly. The
  // size range starts at 1, which shuts out an empty upload.
  EXPECT_EQ(
      toString(*base64Decode(*policy.field("policy"))),
      R"({"expiration":"2024-03-05T08:08:09.000Z","conditions":[{"bucket":"photos"},)"
      R"(["starts-with","$key","inbox/l/"],["content-length-range",1,1024],)"
      R"({"Content-Type":"application/octet-stream"},{"x-amz-algorithm":"AWS4-HMAC-SHA256"},)"
      R"({"x-amz-credential":"AKIAEXAMPLE/20240305/eu-1/s3/aws4_request"},{"x-amz-date":"20240305T070809Z"}]})");
  EXPECT_THROW(buildPostPolicy(config, signedAt, "inbox/", 0, signedAt), std::invalid_argument);
  // The policy's fields hold no key, so the form adds one under the signed prefix. A result of 0
  // means accepted, otherwise it is an HTTP status: 10 bytes fit 1 to 1024, but after two hours
  // the one-hour policy has run out.
  FormFields form = {{"key", "inbox/l/1"}};
  for (const auto& field : policy.fields)
    form.push_back(field);
  EXPECT_EQ(checkPostForm(config, form, 10, signedAt), 0);
  EXPECT_EQ(checkPostForm(config, form, 10, signedAt + 7'200'000), 403);
}

}  // namespace
}  // namespace ombrel::storage
