#include "core_storage/src/common/oauth_session.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_storage/src/common/store_errors.h"
#include "testing/src/fake_clock.h"
#include "testing/src/oauth_token_stand_in.h"
#include "testing/src/store_failure.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::FakeClock;
using ombrel::testing::OAuthTokenStandIn;
using Form = std::vector<std::pair<std::string, std::string>>;

// Two entries, so that the separator between them shows in the form that is sent.
const std::vector<std::string> kOneDriveScopes{"Files.ReadWrite.AppFolder", "offline_access"};

// Wires a session to its own server, clock and client. The session starts with the server's
// current refresh token and no access token, so the first accessToken() call has to send a
// request.
struct OAuthFixture {
  // `options` is moved into the server first; the session then reads the client id and refresh
  // token back from there. Both sides thus agree whatever a test passes in.
  explicit OAuthFixture(OAuthTokenStandIn::Options options = {},
                        std::optional<std::vector<std::string>> scopes = std::nullopt)
      : server(std::move(options)),
        session(
            server.tokenUrl(), server.options().clientId, std::move(scopes),
            [this](const std::string& token) { reported.push_back(token); }, client, clock,
            server.options().refreshToken) {}

  // The order of these members matters: they are built from top to bottom, and the session uses
  // all those above it. It is also destroyed first, while they still exist.
  OAuthTokenStandIn server;
  FakeClock clock;
  HttpClient client{clock};
  // Refresh tokens handed to the session's callback, in the order they came; a real caller would
  // have to store these.
  std::vector<std::string> reported;
  OAuthSession session;
};

using Failure = ombrel::testing::StoreFailure;
using ombrel::testing::failureOf;

TEST(OAuthSession, EndpointsOfTheTwoProviders) {
  auto dropbox = OAuthEndpoints::dropbox();
  EXPECT_EQ(dropbox.authorize, "https://www.dropbox.com/oauth2/authorize");
  EXPECT_EQ(dropbox.token, "https://api.dropboxapi.com/oauth2/token");
  auto microsoft = OAuthEndpoints::microsoftConsumers();
  EXPECT_EQ(microsoft.authorize, "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize");
  EXPECT_EQ(microsoft.token, "https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
  // The first argument replaces the web host, the second the API host, and the token endpoint
  // follows the second.
  EXPECT_EQ(OAuthEndpoints::dropbox("web.example", "api.example").token, "https://api.example/oauth2/token");
}

TEST(OAuthSession, ReadsTokenAnswers) {
  const int64_t sent = 1'000'000;
  struct Case {
    std::string body;
    int64_t lifetimeS;
  };
  // A whole number counts even inside a string. A missing, fractional or unreadable one gives 3600
  // s. Huge values are cut to 316,224,000 s, which is 3660 days, up to the largest unsigned 64-bit
  // number; a number beyond that falls back to 3600. A negative one gives 0.
  for (const auto& c :
       std::vector<Case>{{R"({"access_token":"a","expires_in":"1800"})", 1800},
                         {R"({"access_token":"a","expires_in":1800.5})", 3600},
                         {R"({"access_token":"a"})", 3600},
                         {R"({"access_token":"a","expires_in":"soon"})", 3600},
                         {R"({"access_token":"a","expires_in":9223372036854775807})", 316224000},
                         {R"({"access_token":"a","expires_in":18446744073709551615})", 316224000},
                         {R"({"access_token":"a","expires_in":99999999999999999999})", 3600},
                         {R"({"access_token":"a","expires_in":-5})", 0},
                         {R"({"access_token":"a","expires_in":60})", 60}}) {
    auto tokens = readOAuthTokens(200, asBytes(c.body), sent);
    // The lifetime counts from the moment of sending: 1800 s after 1,000,000 ms gives 2,800,000
    // ms.
    EXPECT_EQ(tokens.expiresAtMs, sent + c.lifetimeS * 1000) << c.body;
  }
  auto full = readOAuthTokens(
      200, asBytes(R"({"access_token":"a","refresh_token":"r2","account_id":"dbid:1","expires_in":10})"), 0);
  EXPECT_EQ(full.accessToken, "a");
  EXPECT_EQ(full.refreshToken, "r2");
  EXPECT_EQ(full.accountId, "dbid:1");
  // An empty refresh token and an account id that is not a string are read as absent, and the
  // answer is still accepted.
  auto bare = readOAuthTokens(200, asBytes(R"({"access_token":"a","refresh_token":"","account_id":7})"), 0);
  EXPECT_EQ(bare.refreshToken, std::nullopt);
  EXPECT_EQ(bare.accountId, std::nullopt);
}

TEST(OAuthSession, TokenAnswerFailures) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // Status 429 and 503 mean "try later" whatever the body says; the other rows are refusals. The
  // code in the text comes from a string field "error", otherwise it is token_error, or
  // no_access_token when readable JSON with status 200 lacks a usable token.
  for (const auto& c : std::vector<Case>{
           {400, R"({"error":"invalid_grant"})",
            "OAuthRefused(the provider refused the sign-in, status 400, invalid_grant)"},
           {401, "", "OAuthRefused(the provider refused the sign-in, status 401, token_error)"},
           {400, R"({"error":{"x":1}})",
            "OAuthRefused(the provider refused the sign-in, status 400, token_error)"},
           {200, R"({"access_token":""})",
            "OAuthRefused(the provider refused the sign-in, status 200, no_access_token)"},
           {200, R"({"token":"a"})",
            "OAuthRefused(the provider refused the sign-in, status 200, no_access_token)"},
           {200, "not json", "OAuthRefused(the provider refused the sign-in, status 200, token_error)"},
           {200, "\xff\xfe", "OAuthRefused(the provider refused the sign-in, status 200, token_error)"},
           {503, R"({"error":"x"})", "StoreUnavailable(token endpoint unavailable, status 503)"},
           {429, "", "StoreUnavailable(token endpoint unavailable, status 429)"},
       }) {
    auto e = failureOf([&] { readOAuthTokens(c.status, asBytes(c.body), 0); });
    EXPECT_EQ(e.toString(), c.text) << c.body;
  }
  // A refusal can also be caught as the general StoreAuthFailure, and an empty body must not break
  // the reading.
  EXPECT_THROW(readOAuthTokens(400, {}, 0), StoreAuthFailure);
}

TEST(OAuthSession, TextFormsShowNoSecrets) {
  OAuthTokens tokens{"secret-access", 0, "secret-refresh", "acct"};
  EXPECT_EQ(tokens.toString(), "OAuthTokens(<redacted>, expires 1970-01-01T00:00:00.000Z)");
  EXPECT_EQ((PkcePair{"verifier", "challenge"}).toString(), "PkcePair(<redacted>)");
  FakeClock clock;
  HttpClient client(clock);
  // Neither scopes nor a callback are needed to build a session, and no request goes out here.
  OAuthSession session("https://t.example/token", "app", std::nullopt, nullptr, client, clock, "secret");
  EXPECT_EQ(session.toString(), "OAuthSession(https://t.example/token, <redacted>)");
}

TEST(OAuthSession, SendsTheRefreshFormAndRotatesTheRefreshToken) {
  OAuthFixture f;
  EXPECT_EQ(f.session.accessToken(), "access-1");
  // The field order is part of the check. Without scopes the form has no scope field at all.
  EXPECT_EQ(f.server.lastForm(), (Form{{"grant_type", "refresh_token"},
                                       {"client_id", "standin-client"},
                                       {"refresh_token", "refresh-0"}}));
  EXPECT_EQ(f.server.lastHeader("accept"), "application/json");
  EXPECT_TRUE(f.server.lastHeader("content-type").starts_with("application/x-www-form-urlencoded"));
  EXPECT_EQ(f.reported, (std::vector<std::string>{"refresh-1"}));
  EXPECT_EQ(f.session.refreshToken(), "refresh-1");
  // `true` forces a renewal although access-1 is still valid. The request uses up refresh-1 and
  // brings refresh-2.
  EXPECT_EQ(f.session.accessToken(true), "access-2");
  EXPECT_EQ(f.reported, (std::vector<std::string>{"refresh-1", "refresh-2"}));
  // The same refresh token again, or an empty one, changes nothing.
  f.server.answerNext(200, R"({"access_token":"a3","refresh_token":"refresh-2"})");
  f.server.answerNext(200, R"({"access_token":"a4","refresh_token":""})");
  EXPECT_EQ(f.session.accessToken(true), "a3");
  EXPECT_EQ(f.session.accessToken(true), "a4");
  EXPECT_EQ(f.reported.size(), 2u);
  EXPECT_EQ(f.session.refreshToken(), "refresh-2");
}

TEST(OAuthSession, ScopesAreSentJoinedByOneBlank) {
  // Without rotation the server sends no new refresh token, so the callback must stay silent.
  OAuthFixture f({.rotate = false}, kOneDriveScopes);
  f.session.accessToken();
  EXPECT_EQ(f.server.lastForm().back(),
            (std::pair<std::string, std::string>{"scope", "Files.ReadWrite.AppFolder offline_access"}));
  EXPECT_TRUE(f.reported.empty());
}

TEST(OAuthSession, RenewsFiveMinutesBeforeExpiry) {
  OAuthFixture f({.expiresIn = 1000});
  EXPECT_EQ(f.session.accessToken(), "access-1");
  // 699 of the 1000 seconds have passed and 301 remain, one more than the margin of 300, so the
  // old token is still handed out.
  f.clock.advance(std::chrono::seconds(1000 - 301));
  EXPECT_EQ(f.session.accessToken(), "access-1");
  EXPECT_EQ(f.server.requestCount(), 1);
  // Now exactly 300 seconds remain, which already counts as due.
  f.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(f.session.accessToken(), "access-2");
  EXPECT_EQ(f.server.requestCount(), 2);
  // The new lifetime counts from the moved clock, not from the first answer.
  EXPECT_EQ(f.session.tokens()->expiresAtMs, f.clock.nowMs() + 1'000'000);
}

TEST(OAuthSession, ConcurrentCallersShareOneRefresh) {
  OAuthFixture f;
  // Keeps the first refresh open, so that callers arriving meanwhile have something to join.
  f.server.holdAnswers();
  std::vector<std::string> got(10);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&, i] { got[i] = f.session.accessToken(); });
  // Waiting for one request is enough. A thread that comes after the release finds the fresh token
  // and sends nothing either, so the count stays 1.
  ASSERT_TRUE(f.server.waitForRequests(1));
  f.server.release();
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(f.server.requestCount(), 1);
  for (const auto& token : got)
    EXPECT_EQ(token, "access-1");
  EXPECT_FALSE(f.session.refreshPending());
}

TEST(OAuthSession, ForcedRenewalJoinsThePendingOne) {
  OAuthFixture f;
  f.server.holdAnswers();
  std::string first, forced;
  std::thread a([&] { first = f.session.accessToken(); });
  ASSERT_TRUE(f.server.waitForRequests(1));
  std::thread b([&] { forced = f.session.accessToken(true); });
  // Both callers must be waiting before the release, the first one included in the count. A forced
  // call arriving later would start its own renewal and get access-2.
  while (f.session.waitingCallers() < 2)
    std::this_thread::yield();
  f.server.release();
  a.join();
  b.join();
  EXPECT_EQ(f.server.requestCount(), 1);
  EXPECT_EQ(first, "access-1");
  EXPECT_EQ(forced, "access-1");
}

TEST(OAuthSession, AFailedRefreshReachesEveryWaiterAndTheNextCallTriesAgain) {
  OAuthFixture f;
  // Queued before the answers are held, so the one shared request receives this refusal.
  f.server.answerNext(400, R"({"error":"invalid_grant"})");
  f.server.holdAnswers();
  std::vector<std::string> errors(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      try {
        f.session.accessToken();
      } catch (const OAuthRefused& e) {
        errors[i] = e.toString();
      }
    });
  }
  ASSERT_TRUE(f.server.waitForRequests(1));
  // All three must have joined before the release. A latecomer would start a new refresh, succeed,
  // and leave its error text empty.
  while (f.session.waitingCallers() < 3)
    std::this_thread::yield();
  f.server.release();
  for (auto& t : threads)
    t.join();
  for (const auto& e : errors)
    EXPECT_EQ(e, "OAuthRefused(the provider refused the sign-in, status 400, invalid_grant)");
  EXPECT_FALSE(f.session.refreshPending());
  // A refusal leaves the refresh token in place, so the next call can try again with it.
  EXPECT_EQ(f.session.refreshToken(), "refresh-0");
  // Taken as a base because the failed request has already been counted; exactly one more is
  // expected.
  int before = f.server.requestCount();
  EXPECT_EQ(f.session.accessToken(), "access-1");
  EXPECT_EQ(f.server.requestCount(), before + 1);
}

TEST(OAuthSession, CodeExchangeWithoutAClient) {
  // A verifier and its S256 challenge (base64url of SHA-256, worked out apart from this code): the server
  // hashes the verifier it is sent and compares it with the challenge it stored.
  const std::string verifier = "dBjftJeZ4CVP-mJ92K9QGR7JhEpvePSQvDyIU1hA8kM";
  const std::string challenge = "zYNCSYYdITzVWtRjPCKAxa-V4ZxRvXB33qv3EMboBWU";
  OAuthTokenStandIn server;
  server.addAuthorizationCode("code-1", challenge);
  // Sends the challenge where the verifier belongs. Its hash does not match the stored challenge,
  // so the server refuses.
  Form wrong{{"grant_type", "authorization_code"},
             {"client_id", "standin-client"},
             {"code", "code-1"},
             {"code_verifier", challenge},
             {"redirect_uri", "http://127.0.0.1:47815/callback"}};
  EXPECT_EQ(failureOf([&] { requestOAuthTokens(server.tokenUrl(), wrong); }).code(), "invalid_grant");
  Form form{{"grant_type", "authorization_code"},
            {"client_id", "standin-client"},
            {"code", "code-1"},
            {"code_verifier", verifier},
            {"redirect_uri", "http://127.0.0.1:47815/callback"}};
  // The refused attempt did not use up the code: the same code works now that the verifier is
  // right.
  auto tokens = requestOAuthTokens(server.tokenUrl(), form);
  EXPECT_EQ(tokens.accessToken, "access-1");
  EXPECT_EQ(tokens.accountId, "dbid:standin-account");
  EXPECT_EQ(server.lastForm(), form);
  // The code is used up.
  EXPECT_EQ(failureOf([&] { requestOAuthTokens(server.tokenUrl(), form); }).code(), "invalid_grant");
}

TEST(OAuthSession, UnreachableEndpointIsANetworkFailure) {
  std::string url;
  {
    // The server lives only inside this block. Its address is kept, but nothing answers there when
    // the request is made.
    OAuthTokenStandIn closed;
    url = closed.tokenUrl();
  }
  auto e = failureOf([&] { requestOAuthTokens(url, {{"grant_type", "refresh_token"}}); });
  EXPECT_EQ(e.className(), std::string("StoreNetworkFailure"));
  EXPECT_EQ(e.message(), "token request failed (connection)");
  // A blank becomes "+", reserved signs and the slash are escaped, and é is escaped as its two
  // UTF-8 bytes C3 A9. An empty value keeps its "=".
  EXPECT_EQ(encodeOAuthForm({{"a b", "x&y=z/é"}, {"c", ""}}), "a+b=x%26y%3Dz%2F%C3%A9&c=");
}

}  // namespace
}  // namespace ombrel::storage
