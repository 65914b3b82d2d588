#include "core_storage/src/common/store_errors.h"

#include "core_crypto/src/crypto_failure.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ombrel::storage {
namespace {

TEST(StoreErrors, TextForms) {
  StoreException plain("request failed");
  EXPECT_EQ(plain.toString(), "StoreException(request failed)");
  EXPECT_EQ(StoreUnavailable("busy", 500, "X").toString(), "StoreUnavailable(busy, status 500, X)");
  EXPECT_EQ(StoreUnavailable("busy", 503).brief(), "StoreUnavailable (503)");
  EXPECT_STREQ(WriteAborted().what(), "WriteAborted");
  EXPECT_STREQ(CopyStopped().what(), "CopyStopped");
  EXPECT_TRUE(StoreNetworkFailure("x").retryable());
  EXPECT_FALSE(objectNotFound().retryable());
}

TEST(StoreErrors, HttpMappingTable) {
  struct Case {
    int status;
    bool key;
    std::optional<std::string> code;
    std::string expected;
  };
  std::vector<Case> cases = {
      {401, true, std::nullopt, "StoreAuthFailure(the server refused the credentials, status 401, Http401)"},
      {404, false, std::nullopt, "StoreException(request failed, status 404, Http404)"},
      {404, true, std::nullopt, "ObjectNotFound(object not found, status 404, NoSuchKey)"},
      {412, true, std::nullopt, "PreconditionFailed(precondition failed, status 412, PreconditionFailed)"},
      {412, false, std::nullopt, "StoreException(request failed, status 412, Http412)"},
      {423, true, std::nullopt, "StoreUnavailable(the server asked to try again, status 423, Http423)"},
      {507, true, std::nullopt, "StoreFull(not enough space, status 507, Http507)"},
      {400, true, "X", "StoreException(request failed, status 400, X)"},
  };
  for (const auto& c : cases) {
    auto key = c.key ? std::optional<std::string>("k") : std::nullopt;
    EXPECT_EQ(httpStoreError(c.status, key, c.code)->toString(), c.expected) << c.status;
  }
  EXPECT_THROW(httpStoreError(503, std::nullopt)->raise(), StoreUnavailable);
}

TEST(StoreErrors, OneDriveMapping) {
  auto body = [](const char* code) { return toBytes(std::string(R"({"error":{"code":")") + code + "\"}}"); };
  EXPECT_EQ(oneDriveError(409, {}, "k", true)->toString(),
            "PreconditionFailed(precondition failed, status 412, PreconditionFailed)");
  EXPECT_EQ(oneDriveError(409, {}, "k", false)->toString(),
            "StoreException(request failed, status 409, Http409)");
  EXPECT_EQ(oneDriveError(403, body("quotaLimitReached"), "k")->className(), std::string("StoreAuthFailure"));
  EXPECT_EQ(oneDriveError(400, body("quotaLimitReached"), "k")->toString(),
            "StoreFull(not enough space, status 400, quotaLimitReached)");
  EXPECT_EQ(oneDriveError(400, toBytes("\xff{"), "k")->code(), "Http400");
}

TEST(StoreErrors, StoreSentences) {
  struct Case {
    std::unique_ptr<StoreException> error;
    std::string sentence;
  };
  std::vector<Case> cases;
  cases.push_back(
      {std::make_unique<StoreAuthFailure>("x", 403, "RequestTimeTooSkewed"),
       "This device's clock is too far off for the storage to accept it. Set the date and time to "
       "automatic, then try again."});
  cases.push_back(
      {std::make_unique<StoreAuthFailure>("x", 403, "SignatureDoesNotMatch"),
       "The storage did not accept the access key or the secret key. If they were changed or revoked "
       "at the provider, this needs the new ones."});
  cases.push_back(
      {std::make_unique<OAuthRefused>("x", 401),
       "The storage did not accept the sign-in or the password. If it was revoked or changed at the "
       "provider, this needs a new one."});
  cases.push_back(
      {std::make_unique<StoreAuthFailure>("x", 403),
       "The storage refused access. The keys may lack a permission this needs, or a policy on the "
       "bucket blocks it."});
  cases.push_back({std::make_unique<StoreFull>("x"),
                   "The storage is full. Make room there or raise its limit, then try again."});
  cases.push_back({std::make_unique<StoreUnavailable>("x"),
                   "The storage is busy or having trouble right now. Try again in a few minutes."});
  cases.push_back({std::make_unique<StoreNetworkFailure>("x"),
                   "The storage could not be reached. Check the connection and try again."});
  cases.push_back(
      {std::make_unique<UnsupportedCondition>("x"),
       "This storage cannot make sure nothing changed in between before it writes, which this needs. "
       "Nothing was written."});
  cases.push_back(
      {std::make_unique<PreconditionFailed>(preconditionFailed()),
       "This changed in the storage at the same moment, probably on another device, so nothing was "
       "written over it. Try again."});
  cases.push_back({std::make_unique<ObjectNotFound>(objectNotFound()),
                   "The storage no longer has what this needs. Another device may have just removed it; try "
                   "again after a sync."});
  cases.push_back({std::make_unique<StoreException>("x", 404, "NoSuchBucket"),
                   "The bucket does not exist. Check the bucket name and the region."});
  cases.push_back({std::make_unique<StoreException>("x", std::nullopt, "ProbeListFailed"),
                   "These keys cannot list the bucket. Check the keys, the bucket name and the region."});
  cases.push_back({std::make_unique<StoreException>("x", std::nullopt, "ProbeWriteFailed"),
                   "These keys can list the bucket but not write to it. Check that they may write."});
  cases.push_back({std::make_unique<StoreException>("x", 413), "The storage refused this as too large."});
  cases.push_back({std::make_unique<StoreException>("x", 501), "The storage does not do what this needs."});
  cases.push_back(
      {std::make_unique<StoreException>("x"),
       "The storage did not answer the way the app needs. The log under Settings has the details."});
  cases.push_back({std::make_unique<StoreException>("x", 400, "Other"),
                   "The storage refused this. The log under Settings has its answer."});
  for (const auto& c : cases)
    EXPECT_EQ(errorMessage(*c.error), c.sentence) << c.error->toString();
}

// An error of another subsystem that names itself.
class FakeDifferentLibrary : public std::exception, public ClassifiedError {
 public:
  KnownError knownError() const override { return {KnownErrorKind::differentLibrary, "bucket"}; }
};

TEST(StoreErrors, KnownErrorsOfOtherSubsystems) {
  EXPECT_EQ(errorMessage(FakeDifferentLibrary()),
            "That unlocks a different library in the bucket. To move this device to it, use \"Switch this "
            "device to the library in the bucket\" in Settings.");
  EXPECT_EQ(errorMessage(std::invalid_argument("x")), "The input is not valid.");
  EXPECT_EQ(errorMessage(FormatError("x")), "The input is not valid.");
  try {
    auto parsed = nlohmann::json::parse("{");
    (void)parsed;
  } catch (const std::exception& e) {
    EXPECT_EQ(errorMessage(e), "The input is not valid.");
  }
  EXPECT_EQ(errorMessage(std::runtime_error("x"), std::string("save the album")),
            "Could not save the album.");
  EXPECT_EQ(errorMessage(std::runtime_error("x")), "That did not work.");
}

TEST(StoreErrors, CryptoErrorsAndWrappers) {
  EXPECT_EQ(errorMessage(crypto::WrongPassphrase()), "Wrong passphrase.");
  EXPECT_EQ(errorMessage(crypto::InvalidRecoveryKey("recovery key must have 24 words")),
            errorMessage(crypto::InvalidRecoveryKey("recovery key checksum does not match")));
  EXPECT_NE(errorMessage(crypto::KdfMemoryUnavailable()), errorMessage(crypto::CryptoFailure("x")));
  try {
    try {
      throw StoreFull("full");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("provider failed"));
    }
  } catch (...) {
    EXPECT_EQ(errorMessage(std::current_exception()),
              "The storage is full. Make room there or raise its limit, then try again.");
  }
}

}  // namespace
}  // namespace ombrel::storage
