#include "features/onboarding/flow/pasted_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrel {
namespace {

struct EndpointCase {
  std::string text;
  // The endpoint as text; empty when nothing is recognised.
  std::string endpoint;
  bool known = false;
  std::optional<std::string> bucket;
  std::optional<std::string> region;
};

TEST(ParsePastedEndpoint, RecognisesProviderAddresses) {
  const std::string r2Account = "0123456789abcdef0123456789abcdef";
  const EndpointCase cases[] = {
      // Hetzner: virtual-host style and path style give the same endpoint.
      {"https://photos.fsn1.your-objectstorage.com", "https://fsn1.your-objectstorage.com", true, "photos",
       "fsn1"},
      {"https://fsn1.your-objectstorage.com/photos", "https://fsn1.your-objectstorage.com", true, "photos",
       "fsn1"},
      {"fsn1.your-objectstorage.com", "https://fsn1.your-objectstorage.com", true, std::nullopt, "fsn1"},
      {"  HTTPS://Photos.NBG1.Your-ObjectStorage.com/  ", "https://nbg1.your-objectstorage.com", true,
       "photos", "nbg1"},
      // A bucket name with dots stays whole.
      {"my.photos.hel1.your-objectstorage.com", "https://hel1.your-objectstorage.com", true, "my.photos",
       "hel1"},
      // Backblaze B2, with a port kept.
      {"https://s3.us-west-004.backblazeb2.com:8443/b", "https://s3.us-west-004.backblazeb2.com:8443", true,
       "b", "us-west-004"},
      {"pics.s3.eu-central-003.backblazeb2.com", "https://s3.eu-central-003.backblazeb2.com", true, "pics",
       "eu-central-003"},
      // IDrive e2: a region only for codes of the regional form.
      {"https://s3.us-west-1.idrivee2.com", "https://s3.us-west-1.idrivee2.com", true, std::nullopt,
       "us-west-1"},
      {"https://bkt.s3.x5y7.idrivee2.com", "https://s3.x5y7.idrivee2.com", true, "bkt", std::nullopt},
      // Amazon: the hyphen form becomes the dot form; no region is us-east-1.
      {"https://bkt.s3-eu-west-1.amazonaws.com", "https://s3.eu-west-1.amazonaws.com", true, "bkt",
       "eu-west-1"},
      {"https://s3.eu-central-1.amazonaws.com/bkt/some/key", "https://s3.eu-central-1.amazonaws.com", true,
       "bkt", "eu-central-1"},
      {"https://bkt.s3.amazonaws.com", "https://s3.amazonaws.com", true, "bkt", "us-east-1"},
      // Cloudflare R2, with and without a jurisdiction.
      {"https://" + r2Account + ".r2.cloudflarestorage.com/photos",
       "https://" + r2Account + ".r2.cloudflarestorage.com", true, "photos", "auto"},
      {"https://" + r2Account + ".eu.r2.cloudflarestorage.com",
       "https://" + r2Account + ".eu.r2.cloudflarestorage.com", true, std::nullopt, "auto"},
      {"https://" + r2Account.substr(1) + ".r2.cloudflarestorage.com",
       "https://" + r2Account.substr(1) + ".r2.cloudflarestorage.com", false, std::nullopt, std::nullopt},
      // Other services: one segment is the bucket, two or more stay the endpoint's path.
      {"https://minio.example.org:9000/photos", "https://minio.example.org:9000", false, "photos",
       std::nullopt},
      {"https://minio.example.org/s3/photos", "https://minio.example.org/s3/photos", false, std::nullopt,
       std::nullopt},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000", false, std::nullopt, std::nullopt},
      {"http://[::1]:9000/b", "http://[::1]:9000", false, "b", std::nullopt},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto pasted = parsePastedEndpoint(c.text);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->endpoint.toString(), c.endpoint);
    EXPECT_EQ(pasted->known, c.known);
    EXPECT_EQ(pasted->bucket, c.bucket);
    EXPECT_EQ(pasted->region, c.region);
  }
}

TEST(ParsePastedEndpoint, RecognisesNothingInGarbage) {
  const std::string cases[] = {
      "",
      "   \t\n",
      "https://fsn1.your-objectstorage.com/my photos",
      "my\xc2\xa0"
      "bucket",
      "https://host.example\x01/b",
      "javascript:alert(1)",
      "https://host.example:70000",
      "https://host.example:-1",
      "https://",
      "https:///path",
      // Credentials never belong in an endpoint, and are not kept.
      "https://user:secret@s3.amazonaws.com",
      "https://" + std::string(300, 'a') + ".example",
      std::string(10 * 1024, 'x') + ".your-objectstorage.com",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_FALSE(parsePastedEndpoint(text).has_value());
  }
}

TEST(ParsePastedEndpoint, TakesOtherSchemesAsTheyAre) {
  // Which schemes a field takes is the field's own check; the reader only reads.
  auto file = parsePastedEndpoint("file://host.example/etc/passwd");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->endpoint.scheme, "file");
  EXPECT_FALSE(file->known);
}

TEST(NormalizeWebDavUrl, PutsHttpsInFrontAndDropsALoneSlash) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  dav.example.org/  ", "https://dav.example.org"},
      {"http://localhost:8080/dav/", "http://localhost:8080/dav/"},
      {"https://dav.example.org/remote.php/dav/files/me", "https://dav.example.org/remote.php/dav/files/me"},
      {"", std::nullopt},
      {"https://", std::nullopt},
      {"https://me:pw@dav.example.org/", std::nullopt},
      {"https://dav.example.org:99999/", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto url = normalizeWebDavUrl(text);
    EXPECT_EQ(url ? std::optional<std::string>(url->toString()) : std::nullopt, expected);
  }
}

TEST(HasWhitespace, LooksInsideTheTrimmedText) {
  EXPECT_FALSE(hasWhitespace("  abc \n"));
  EXPECT_TRUE(hasWhitespace("a b"));
  EXPECT_TRUE(hasWhitespace("a\tb"));
  EXPECT_TRUE(
      hasWhitespace("a\xe2\x80\x83"
                    "b"));
  EXPECT_FALSE(hasWhitespace("caf\xc3\xa9"));
}

TEST(KeyChecks, TellWhatIsWrong) {
  const std::string onlyName = "Only the name goes here, not the address.";
  const std::pair<std::string, std::optional<std::string>> buckets[] = {
      {"", "Required"},
      {"   ", "Required"},
      {"my photos", "A bucket name has no spaces."},
      {"https://minio.example.org/photos", onlyName},
      {"photos.fsn1.your-objectstorage.com", onlyName},
      {"my-photos-2026", std::nullopt},
      {"  my-photos  ", std::nullopt},
      {"my.photos", std::nullopt},
  };
  for (const auto& [value, message] : buckets) {
    SCOPED_TRACE(value);
    EXPECT_EQ(bucketProblem(value), message);
  }

  EXPECT_EQ(secretKeyProblem(""), "Required");
  EXPECT_EQ(secretKeyProblem("abc def"), "Remove the spaces from the key.");
  EXPECT_EQ(secretKeyProblem("  wJalrXUtnFEMI/K7MDENG  "), std::nullopt);

  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  const std::string sameValue = "The same value is in both key fields.";
  const std::string looksSecret =
      "This looks like the secret key. The access key ID is the shorter of the two.";
  struct AccessCase {
    std::string value;
    std::string secret;
    bool strict;
    std::optional<std::string> message;
  };
  const AccessCase accessCases[] = {
      {"", secret, true, "Required"},
      {"AKIA EXAMPLE", secret, true, "Remove the spaces from the key."},
      {"AKIAIOSFODNN7EXAMPLE", secret, true, std::nullopt},
      {" " + secret + " ", secret, true, sameValue},
      {secret, secret, false, std::nullopt},
      {secret, "AKIAIOSFODNN7EXAMPLE", true, looksSecret},
      {secret, "AKIAIOSFODNN7EXAMPLE", false, std::nullopt},
      {"abc+def", "", true, looksSecret},
      {"abcdef=", "longer-than-this-one", true, looksSecret},
      {"AKIAIOSFODNN7EXAMPLE", "", true, std::nullopt},
  };
  for (const AccessCase& c : accessCases) {
    SCOPED_TRACE(c.value + " | " + c.secret);
    EXPECT_EQ(accessKeyProblem(c.value, c.secret, c.strict), c.message);
  }
}

}  // namespace
}  // namespace ombrel
