#include "core_storage/src/s3/sigv4.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"

namespace ombrel::storage {
namespace {

constexpr char kAccess[] = "AKIAIOSFODNN7EXAMPLE";
constexpr char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr char kHost[] = "examplebucket.s3.amazonaws.com";

int64_t exampleTime() {
  return *parseIso8601("2013-05-24T00:00:00Z");
}

// The header-signed examples published with the S3 SigV4 documentation.
TEST(SigV4, PublishedHeaderExamples) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    QueryParams query;
    HeaderMap headers;
    std::string payload;
    const char* signature;
  };
  std::string welcome = sha256Hex(asBytes("Welcome to Amazon S3."));
  std::vector<Case> cases = {
      {"get object",
       "GET",
       "/test.txt",
       {},
       {{"Range", "bytes=0-9"}},
       std::string(kEmptySha256),
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"put object",
       "PUT",
       "/test$file.text",
       {},
       {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
       welcome,
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"get lifecycle",
       "GET",
       "",
       {{"lifecycle", ""}},
       {},
       std::string(kEmptySha256),
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"list objects",
       "GET",
       "",
       {{"prefix", "J"}, {"max-keys", "2"}},
       {},
       std::string(kEmptySha256),
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    SigV4Trace trace;
    auto result = signRequest(kAccess, c.headers, kHost, c.method, canonicalPath(c.path), c.payload, c.query,
                              "us-east-1", kSecret, exampleTime(), &trace);
    EXPECT_EQ(trace.signature, c.signature) << c.name << "\n" << trace.canonicalRequest;
    EXPECT_TRUE(result.headers.at("authorization").ends_with(std::string("Signature=") + c.signature))
        << c.name;
  }
}

TEST(SigV4, PublishedGetObjectPieces) {
  SigV4Trace trace;
  signRequest(kAccess, {{"Range", "bytes=0-9"}}, kHost, "GET", "/test.txt", kEmptySha256, {}, "us-east-1",
              kSecret, exampleTime(), &trace);
  EXPECT_EQ(trace.canonicalRequest,
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(trace.stringToSign,
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
}

TEST(SigV4, PublishedPresignedExample) {
  SigV4Trace trace;
  std::string url = presignUrl("https", kHost, "GET", "/test.txt", {}, kAccess, kSecret, "us-east-1",
                               exampleTime(), 86'400, &trace);
  EXPECT_EQ(trace.signature, "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_TRUE(
      url.starts_with("https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"));
  EXPECT_TRUE(
      url.ends_with("&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"));
}

TEST(SigV4, PublishedSigningKeyExample) {
  EXPECT_EQ(toHex(signingKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4, EncodingChoices) {
  EXPECT_EQ(canonicalPath("/my folder/caf\xC3\xA9.jpg"), "/my%20folder/caf%C3%A9.jpg");
  EXPECT_EQ(canonicalPath(""), "/");
  EXPECT_EQ(canonicalPath("a"), "/a");
  EXPECT_EQ(canonicalEncode("a/b"), "a%2Fb");
  EXPECT_EQ(canonicalQuery({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(queryText({{"uploads", ""}}), "uploads");
  EXPECT_EQ(queryText({{"b", "2"}, {"a", ""}, {"policy", ""}}), "a&b=2&policy");
  EXPECT_EQ(canonicalQuery({{"k", "2"}, {"k", "1"}}), "k=1&k=2");
}

TEST(SigV4, HeadersAreCanonicalAndSignerOwnsItsOwn) {
  auto result = signRequest("AK", {{"X-Custom", "  a  b\tc  "}, {"Host", "evil"}, {"X-Amz-Date", "x"}},
                            "h:9000", "put", "/b/k", kEmptySha256, {}, "r", "S", 0);
  EXPECT_EQ(result.headers.at("x-custom"), "a b\tc");
  EXPECT_EQ(result.headers.at("host"), "h:9000");
  EXPECT_EQ(result.headers.at("x-amz-date"), "19700101T000000Z");
  EXPECT_EQ(result.headers.at("x-amz-content-sha256"), kEmptySha256);
  EXPECT_NE(
      result.headers.at("authorization").find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-custom"),
      std::string::npos);
  PresignedRequest presigned{"PUT", "https://secret"};
  EXPECT_EQ(presigned.toString(), "PresignedRequest(PUT, <redacted>)");
}

}  // namespace
}  // namespace ombrel::storage
