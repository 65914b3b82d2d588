#include "features/stores/signin/store_sign_in.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

#include "core/tests/core_test_support.h"
#include "testing/src/oauth_token_stand_in.h"

namespace ombrel {
namespace {

using testing::await;

// Port 0 lets the system choose. The probe is closed again so that the listener under test can
// bind the same number.
uint16_t freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const uint16_t port = probe.serverPort();
  probe.close();
  return port;
}

// Padding fails this check, as '=' is not in the list; so does an empty text.
bool isBase64Url(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

struct Answer {
  int status = 0;
  QByteArray body;
};

// One request as a browser makes it, answered while this loop runs the listener.
Answer request(const QByteArray& verb, const QString& url) {
  QNetworkAccessManager network;
  QNetworkRequest asked{QUrl(url)};
  QNetworkReply* reply = network.sendCustomRequest(asked, verb);
  // The nested loop lets the listener, which lives on this thread, read the request and reply.
  // Blocking here instead would leave both sides waiting.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  reply->deleteLater();
  return answer;
}

QString redirectTo(const QString& address, const QString& query) {
  const QUrlQuery authorize{QUrl(address)};
  return authorize.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) + "?" + query;
}

// A browser that signs in at once: the code is made known to the token endpoint with the page's challenge,
// then the redirect comes back with the page's state. `before` runs first with the authorize address.
struct TestBrowser {
  // May stay null; then no code is announced to a token endpoint.
  testing::OAuthTokenStandIn* tokens = nullptr;
  // The query of the redirect. Tests replace it to answer with an error or to send other requests
  // first.
  std::function<QString(const QString& address, const QString& state)> redirectQuery =
      [](const QString&, const QString& state) { return "code=the-code&state=" + state; };
  std::vector<Answer> answers;
  QString lastAddress;
  bool opens = true;

  StoreSignIn::BrowserOpener opener() {
    // Captures this, so the browser must stay in place for as long as the opener is used.
    return [this](std::string address) -> QCoro::Task<bool> {
      lastAddress = QString::fromStdString(address);
      const QUrlQuery query{QUrl(lastAddress)};
      if (tokens) {
        tokens->addAuthorizationCode("the-code",
                                     query.queryItemValue(QStringLiteral("code_challenge")).toStdString());
      }
      const QString state = query.queryItemValue(QStringLiteral("state"));
      if (opens) {
        // Sent from the event loop rather than from here, so the opener can return first, as it
        // does with a real browser.
        QTimer::singleShot(0, [this, state] {
          answers.push_back(request("GET", redirectTo(lastAddress, redirectQuery(lastAddress, state))));
        });
      }
      co_return opens;
    };
  }
};

// The browser points at the tokens member and the opener points at the browser, so a rig must not
// be moved or copied while a sign-in runs.
struct SignInRig {
  testing::OAuthTokenStandIn tokens;
  uint16_t port = freePort();
  TestBrowser browser;
  std::chrono::milliseconds timeout = std::chrono::minutes(10);

  SignInRig() { browser.tokens = &tokens; }

  StoreSignIn signIn() {
    const std::string tokenUrl = tokens.tokenUrl();
    const std::string clientId = tokens.options().clientId;
    // Copied along with the token address and the client identifier, so those lambdas hold values
    // and not a pointer to the rig.
    const uint16_t listenOn = port;
    return StoreSignIn(
        browser.opener(), [listenOn] { return LoopbackRedirect::open(listenOn); }, timeout,
        [tokenUrl, clientId](CloudProvider provider) {
          OAuthProviderSettings settings = OAuthProviderSettings::forProvider(provider);
          settings.endpoints.token = tokenUrl;
          // Only Dropbox gets an identifier; OneDrive keeps its built settings, which the
          // notConfigured case relies on.
          if (provider == CloudProvider::dropbox) settings.clientId = clientId;
          return settings;
        });
  }

  // Expects the sign-in to fail. If it succeeds, the test is marked failed and the returned
  // network is a mere filler, so even a case that expects network cannot pass by accident.
  SignInProblem failure(CloudProvider provider = CloudProvider::dropbox,
                        storage::AbortSignal signal = storage::AbortSignal()) {
    StoreSignIn run = signIn();
    try {
      await(run.signIn(provider, signal));
    } catch (const SignInFailure& failure) {
      lastFailure = failure.message();
      return failure.problem();
    }
    ADD_FAILURE() << "the sign-in succeeded";
    return SignInProblem::network;
  }
  std::string lastFailure;

  // Binds the IPv4 loopback address as the listener would; the temporary server lets go of it on
  // return.
  bool portIsFree() {
    QTcpServer again;
    return again.listen(QHostAddress(QHostAddress::LocalHost), port);
  }
};

TEST(StoreSignIn, PkceStateAndTheAuthorizeAddressHaveTheirShapes) {
  const storage::PkcePair pair = makePkcePair();
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(pair.verifier.size(), 43u);
  EXPECT_EQ(pair.challenge.size(), 43u);
  EXPECT_TRUE(isBase64Url(pair.verifier));
  EXPECT_TRUE(isBase64Url(pair.challenge));
  // Two pairs must differ, so the verifier cannot be a fixed value.
  EXPECT_NE(makePkcePair().verifier, pair.verifier);
  // Known answer from another SHA-256 and base64url implementation.
  EXPECT_EQ(pkceChallengeFor("dBjftJeZ4CVP-mJ92K1PNt1jYyJ0-bJgLcyxfCnQ2bk"),
            "evJb2INWKUPo0EPfFrjLN-gzoJkl-D-vSl_vuJoiH5Y");
  const std::string state = newOAuthState();
  // 24 bytes are 192 bits, exactly 32 characters.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_TRUE(isBase64Url(state));

  // A copy, so the identifier set here does not reach the shared settings that other tests read.
  OAuthProviderSettings settings = OAuthProviderSettings::dropbox();
  settings.clientId = "abcdefghij12345";
  const QUrl address(
      QString::fromStdString(settings.authorizeUri("CH", "http://localhost:47815/oauth", "ST")));
  EXPECT_EQ(address.host().toStdString(), "www.dropbox.com");
  EXPECT_EQ(address.path().toStdString(), "/oauth2/authorize");
  QStringList keys;
  for (const auto& item : QUrlQuery(address).queryItems())
    keys << item.first;
  // Fixes the order too: the standard parameters first, then Dropbox's own token_access_type.
  EXPECT_EQ(keys.join(',').toStdString(),
            "client_id,response_type,redirect_uri,scope,state,code_challenge,code_challenge_method,"
            "token_access_type");
  // Looks at the encoded query, because decoding could hide how the space between two scopes was
  // written.
  EXPECT_NE(address.query(QUrl::FullyEncoded).indexOf("scope=account_info.read+files.metadata.read"), -1);
  EXPECT_FALSE(OAuthProviderSettings::oneDrive().isConfigured());
}

TEST(StoreSignIn, SignsInThroughTheBrowserWithPkce) {
  SignInRig rig;
  StoreSignIn run = rig.signIn();
  const SignedIn signedIn = await(run.signIn(CloudProvider::dropbox, storage::AbortSignal()));
  EXPECT_EQ(signedIn.clientId, "standin-client");
  EXPECT_FALSE(signedIn.refreshToken.empty());
  EXPECT_EQ(signedIn.accountId, "dbid:standin-account");
  // The printable form must not contain the refresh token, as it may end up in a log.
  EXPECT_EQ(signedIn.toString().find(signedIn.refreshToken), std::string::npos);
  ASSERT_EQ(rig.browser.answers.size(), 1u);
  EXPECT_EQ(rig.browser.answers[0].status, 200);
  EXPECT_NE(rig.browser.answers[0].body.indexOf("Signed in."), -1);
  // The coroutine has ended by now, and its closer must have released the port.
  EXPECT_TRUE(rig.portIsFree());
}

TEST(StoreSignIn, AnswersStrayRequestsAndKeepsWaitingForItsOwnState) {
  SignInRig rig;
  std::vector<Answer> stray;
  // The stray requests go out one after another before the real redirect is returned, so the
  // sign-in is still waiting while each is answered.
  rig.browser.redirectQuery = [&stray](const QString& address, const QString& state) {
    stray.push_back(request("GET", redirectTo(address, "code=x&state=someone-else")));
    stray.push_back(request("GET", redirectTo(address, "state=" + state)));  // neither code nor error
    QString icon = redirectTo(address, "");
    // Swaps the end of the address, so "/oauth?" becomes "/favicon.ico" on the same host and port.
    icon.replace("/oauth?", "/favicon.ico");
    stray.push_back(request("GET", icon));
    // Right path and right state, but only a GET may finish the sign-in.
    stray.push_back(request("POST", redirectTo(address, "code=x&state=" + state)));
    return "code=the-code&state=" + state;
  };
  StoreSignIn run = rig.signIn();
  await(run.signIn(CloudProvider::dropbox, storage::AbortSignal()));
  ASSERT_EQ(stray.size(), 4u);
  // A wrong state, like a right state with neither code nor error, gets 400; a wrong path or verb
  // gets 404.
  EXPECT_EQ(stray[0].status, 400);
  EXPECT_NE(stray[0].body.indexOf("This is not the sign-in Ombrel is waiting for."), -1);
  EXPECT_EQ(stray[1].status, 400);
  EXPECT_EQ(stray[2].status, 404);
  EXPECT_TRUE(stray[2].body.isEmpty());
  EXPECT_EQ(stray[3].status, 404);
}

TEST(StoreSignIn, EachFailureHasItsProblemAndText) {
  {
    SignInRig rig;  // no client identifier: nothing bound, no browser
    EXPECT_EQ(rig.failure(CloudProvider::oneDrive), SignInProblem::notConfigured);
    EXPECT_EQ(rig.lastFailure, "This build cannot sign in there yet.");
    // An empty address shows that the opener was never called.
    EXPECT_TRUE(rig.browser.lastAddress.isEmpty());
  }
  {
    SignInRig rig;
    rig.browser.redirectQuery = [](const QString&, const QString& state) {
      // The state is right, so the listener accepts this redirect; the error makes it a refusal by
      // the user, and the page says so.
      return "error=access_denied&state=" + state;
    };
    EXPECT_EQ(rig.failure(), SignInProblem::denied);
    EXPECT_EQ(rig.lastFailure, "The sign-in was declined.");
    EXPECT_NE(rig.browser.answers.at(0).body.indexOf("Sign-in cancelled."), -1);
  }
  {
    SignInRig rig;
    // The opener then answers false and schedules no redirect.
    rig.browser.opens = false;
    EXPECT_EQ(rig.failure(), SignInProblem::noBrowser);
    EXPECT_EQ(rig.lastFailure, "No browser opened the sign-in page.");
    EXPECT_TRUE(rig.portIsFree());
  }
  {
    SignInRig rig;
    // The provider's error word travels from the reply through the failure's detail into the
    // sentence.
    rig.tokens.answerNext(400, R"({"error":"invalid_grant"})");
    EXPECT_EQ(rig.failure(), SignInProblem::refused);
    EXPECT_EQ(rig.lastFailure, "The provider did not finish the sign-in (invalid_grant).");
  }
  {
    SignInRig rig;
    // A successful reply that lacks only the refresh token must still end as refused.
    rig.tokens.answerNext(200, R"({"access_token":"a","expires_in":3600,"token_type":"bearer"})");
    EXPECT_EQ(rig.failure(), SignInProblem::refused);
    EXPECT_EQ(rig.lastFailure, "The provider did not finish the sign-in (no_refresh_token).");
  }
  {
    SignInRig rig;
    // A busy server is reported as unreachable, not as a refusal of the code.
    rig.tokens.answerNext(503, "busy", 10);
    EXPECT_EQ(rig.failure(), SignInProblem::network);
    EXPECT_EQ(rig.lastFailure, "The provider could not be reached.");
  }
}

// A sign-in whose browser opens the page and then nobody signs in.
SignInProblem unansweredSignIn(uint16_t port, storage::AbortSignal signal, std::function<void()> onOpen,
                               std::chrono::milliseconds timeout = std::chrono::minutes(10)) {
  // Uses no rig browser, so no redirect is ever sent and only the signal or the time-out can end
  // the wait.
  StoreSignIn run(
      [onOpen](std::string) -> QCoro::Task<bool> {
        // Callers may pass nullptr when nothing should happen on opening.
        if (onOpen) onOpen();
        co_return true;
      },
      [port] { return LoopbackRedirect::open(port); }, timeout,
      [](CloudProvider) {
        OAuthProviderSettings settings = OAuthProviderSettings::dropbox();
        settings.clientId = "abcdefghij12345";
        return settings;
      });
  try {
    await(run.signIn(CloudProvider::dropbox, signal));
  } catch (const SignInFailure& failure) {
    return failure.problem();
  }
  ADD_FAILURE() << "the sign-in succeeded";
  return SignInProblem::network;
}

TEST(StoreSignIn, CancelTimeOutAndATakenPortEndTheWait) {
  {
    SignInRig rig;
    storage::AbortSignal signal;
    // The lambda aborts its own copy of the signal, so this also shows that copies share one
    // state. The default time-out of 10 minutes leaves the cancel to win.
    EXPECT_EQ(unansweredSignIn(rig.port, signal,
                               [signal] { QTimer::singleShot(10, [signal] { signal.abort(); }); }),
              SignInProblem::cancelled);
    EXPECT_TRUE(rig.portIsFree());
  }
  {
    SignInRig rig;  // aborted before the browser opened: cancelled right after it did
    storage::AbortSignal signal;
    signal.abort();
    EXPECT_EQ(unansweredSignIn(rig.port, signal, nullptr), SignInProblem::cancelled);
    EXPECT_EQ(SignInFailure(SignInProblem::cancelled).message(), "Sign-in cancelled.");
  }
  {
    SignInRig rig;
    // With 50 milliseconds and a signal that nobody aborts, the timer is the only way out.
    EXPECT_EQ(unansweredSignIn(rig.port, storage::AbortSignal(), nullptr, std::chrono::milliseconds(50)),
              SignInProblem::timedOut);
    EXPECT_EQ(SignInFailure(SignInProblem::timedOut).message(), "No answer from the browser in 10 minutes.");
    EXPECT_TRUE(rig.portIsFree());
  }
  {
    SignInRig rig;
    QTcpServer holder;
    // The holder keeps the port until the block ends, so the listener cannot bind it.
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), rig.port));
    EXPECT_EQ(rig.failure(), SignInProblem::portInUse);
    EXPECT_EQ(rig.lastFailure,
              "Another program uses port 47815, which the sign-in needs. Close it and try again.");
  }
  {
    SignInRig rig;
    QTcpServer holder;
    // GTEST_SKIP returns from the whole test, so this block has to stay last or the ones after it
    // would be skipped too.
    if (!holder.listen(QHostAddress(QHostAddress::LocalHostIPv6), rig.port))
      GTEST_SKIP() << "no IPv6 loopback";
    // Only the IPv6 side is taken, yet that alone must fail the sign-in: "localhost" in the
    // redirect address may lead to either one.
    EXPECT_EQ(rig.failure(), SignInProblem::portInUse);
    EXPECT_TRUE(rig.portIsFree());  // the IPv4 side was let go
  }
}

}  // namespace
}  // namespace ombrel
