#include "features/stores/problems/webdav_problem.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/onboarding/flow/webdav_presets.h"

namespace ombrel {
namespace {

using storage::StoreException;

template <typename E>
std::exception_ptr thrown(E error) {
  return std::make_exception_ptr(std::move(error));
}

std::exception_ptr network(const std::string& kind) {
  return thrown(storage::StoreNetworkFailure("request failed", thrown(storage::TransportError(kind, kind))));
}

TEST(WebDavProblem, StoreErrorsSortIntoProblemsFirstRuleFirst) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<bool> dav;
    WebDavProblem expected;
  };
  const Case cases[] = {
      {"tls handshake", network("tls"), std::nullopt, WebDavProblem::untrustedCertificate},
      {"refused connection", network("connection"), std::nullopt, WebDavProblem::unreachable},
      {"401", thrown(storage::StoreAuthFailure("auth", 401)), false, WebDavProblem::loginRefused},
      {"403 beats a missing dav header", thrown(storage::StoreAuthFailure("auth", 403)), false,
       WebDavProblem::writeRefused},
      {"unavailable", thrown(storage::StoreUnavailable("busy", 503)), std::nullopt,
       WebDavProblem::unavailable},
      {"no dav header before BaseMissing", thrown(StoreException("missing", 404, "BaseMissing")), false,
       WebDavProblem::notWebDav},
      {"BaseMissing", thrown(StoreException("missing", 404, "BaseMissing")), true,
       WebDavProblem::addressNotFound},
      {"NotWebDav code", thrown(StoreException("odd", 200, "NotWebDav")), std::nullopt,
       WebDavProblem::notWebDav},
      {"full", thrown(storage::StoreFull("full", 507)), std::nullopt, WebDavProblem::full},
      {"409", thrown(StoreException("conflict", 409)), std::nullopt, WebDavProblem::addressNotFound},
      {"redirect", thrown(StoreException("moved", 302)), std::nullopt, WebDavProblem::notWebDav},
      {"501", thrown(StoreException("no", 501)), std::nullopt, WebDavProblem::notWebDav},
      {"405", thrown(StoreException("no", 405)), std::nullopt, WebDavProblem::writeRefused},
      {"MkcolFailed", thrown(StoreException("no", 500, "MkcolFailed")), std::nullopt,
       WebDavProblem::writeRefused},
      {"500", thrown(StoreException("no", 500)), std::nullopt, WebDavProblem::other},
      {"no store error", thrown(std::runtime_error("parse")), std::nullopt, WebDavProblem::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webDavProblemOfError(c.error, c.dav), c.expected) << c.name;
  }
}

TEST(WebDavProblem, ErrorThenProbeThenPlaceCheckDecide) {
  storage::WebDavProbe failed;
  failed.dav = false;
  failed.errorPtr = thrown(StoreException("missing", 404, "BaseMissing"));
  storage::WebDavProbe passed;
  passed.ok = true;
  storage::WebDavProbe silent;  // failed without an error

  EXPECT_EQ(webDavProblemOf(std::nullopt, nullptr, &failed), WebDavProblem::notWebDav);
  EXPECT_EQ(webDavProblemOf(std::nullopt, nullptr, &silent), WebDavProblem::other);
  EXPECT_EQ(webDavProblemOf(MirrorRejection::notEmpty, nullptr, &passed), WebDavProblem::holdsOtherFiles);
  EXPECT_EQ(webDavProblemOf(MirrorRejection::otherLibrary, nullptr, nullptr), WebDavProblem::otherLibrary);
  EXPECT_EQ(webDavProblemOf(MirrorRejection::sameBucket, nullptr, nullptr), WebDavProblem::other);
  EXPECT_EQ(webDavProblemOf(std::nullopt, thrown(std::runtime_error("x")), &passed), WebDavProblem::other);
  EXPECT_EQ(webDavProblemOf(std::nullopt, nullptr, &passed), std::nullopt);
  EXPECT_EQ(webDavProblemOf(std::nullopt, nullptr, nullptr), std::nullopt);
}

TEST(WebDavProblem, TextsTakeTheOffersNameAndPreset) {
  const WebDavOffer nextcloud{"Nextcloud", webDavPresetFor("nextcloud")};
  const WebDavOffer magenta{"MagentaCLOUD", webDavPresetFor("magentacloud")};
  const WebDavOffer storageBox{"Hetzner Storage Box", webDavPresetFor("hetzner-storage-box")};
  ASSERT_NE(nextcloud.preset, nullptr);
  ASSERT_NE(magenta.preset, nullptr);
  ASSERT_NE(storageBox.preset, nullptr);

  EXPECT_EQ(describeWebDavProblem(WebDavProblem::addressNotFound, nextcloud),
            "Nothing is at this address. The app makes the folder, but what is above it has to exist. Check "
            "Server and User name.");
  // Only a folder field: the letter-by-letter text.
  EXPECT_EQ(describeWebDavProblem(WebDavProblem::addressNotFound, magenta),
            describeWebDavProblem(WebDavProblem::addressNotFound, std::nullopt));
  EXPECT_EQ(describeWebDavProblem(WebDavProblem::notWebDav, nextcloud),
            "The server answered, but not as WebDAV. At Nextcloud the address looks like this: "
            "https://cloud.example.com/remote.php/dav/files/anna/Ombrel/");
  EXPECT_EQ(describeWebDavProblem(WebDavProblem::loginRefused, nextcloud),
            "The server refused the user or the password. The user is your Nextcloud user name, as in the "
            "address. With two-factor sign-in on, it takes an app password, made under Personal settings > "
            "Security, at the very bottom.");
  EXPECT_EQ(
      describeWebDavProblem(WebDavProblem::loginRefused, magenta),
      "The server refused the user or the password. The user is the email address of your Telekom login. "
      "MagentaCLOUD takes an app password here, not the account password, made under Einstellungen > "
      "Geräte und Sitzungen.");
  EXPECT_EQ(
      describeWebDavProblem(WebDavProblem::loginRefused, storageBox),
      "The server refused the user or the password. The user is the Storage Box user, such as u123456.");
  EXPECT_EQ(describeWebDavProblem(WebDavProblem::loginRefused, std::nullopt),
            "The server refused the user or the password. If two-factor sign-in is on, try an app password.");
  EXPECT_EQ(
      describeWebDavProblem(WebDavProblem::other, nextcloud),
      "The server did not take a test file in this folder. Check the address, the user and the password.");
}

TEST(WebDavProblem, TheFlowsTextNeverStaysSilent) {
  const std::string other =
      "The server did not take a test file in this folder. Check the address, the user and the password.";
  EXPECT_EQ(webDavProblemText(std::nullopt, std::nullopt), other);
  EXPECT_EQ(webDavProblemText(WebDavProblem::full, std::nullopt),
            "The server has no room left, not even for a test file.");
}

}  // namespace
}  // namespace ombrel
