/*
 * Runs one sign-in as a coroutine. It binds the loopback listener, opens the authorize address in
 * the browser, waits for a single outcome and trades the returned code for tokens on a worker. The
 * redirect, the cancel and the time-out all report to one SignInWait, where the first wins. The
 * listener must be ready before the browser opens, as the redirect can come back before the opener
 * has finished.
 */
#include "features/stores/signin/store_sign_in.h"

#include <qcoro/qcorosignal.h>

#include <QTimer>
#include <QUrlQuery>
#include <optional>
#include <variant>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {
namespace {

const ScopedLog signInLog("stores.signin");

// The one outcome of the wait for the browser: the first of the redirect, the cancel and the time-out.
class SignInWait : public QObject {
  Q_OBJECT
 public:
  bool open() const { return !outcome_.has_value(); }
  void finish(std::variant<QUrl, SignInProblem> outcome) {
    // Later outcomes are dropped, so a redirect that arrives after the time-out changes nothing
    // and ended fires at most once.
    if (outcome_) return;
    // Stored before the signal goes out, because the coroutine it resumes reads outcome().
    outcome_ = std::move(outcome);
    Q_EMIT ended();
  }
  // Valid only once finish has run; before that the optional is empty.
  const std::variant<QUrl, SignInProblem>& outcome() const { return *outcome_; }

 Q_SIGNALS:
  void ended();

 private:
  std::optional<std::variant<QUrl, SignInProblem>> outcome_;
};

// Closes the listener on every way out.
struct ListenerCloser {
  LoopbackRedirect* listener;
  ~ListenerCloser() { listener->close(); }
};

}  // namespace

StoreSignIn::StoreSignIn(BrowserOpener browser, ListenerOpener listener, std::chrono::milliseconds timeout,
                         SettingsFor settingsFor)
    : browser_(std::move(browser)),
      listener_(std::move(listener)),
      timeout_(timeout),
      settingsFor_(std::move(settingsFor)) {}

// The coroutine calls through this object's members, so the StoreSignIn must outlive the task.
QCoro::Task<SignedIn> StoreSignIn::signIn(CloudProvider provider, storage::AbortSignal signal) {
  const OAuthProviderSettings settings = settingsFor_(provider);
  // Checked first, so an unconfigured provider neither binds the port nor opens a browser.
  if (!settings.isConfigured()) throw SignInFailure(SignInProblem::notConfigured);
  std::unique_ptr<LoopbackRedirect> listener;
  try {
    listener = listener_();
  } catch (const LoopbackUnavailable&) {
    signInLog.w("sign-in: the loopback port is taken");
    throw SignInFailure(SignInProblem::portInUse);
  }
  // Declared after the listener and so destroyed before it, which means close() still has a live
  // object on each return and throw below.
  ListenerCloser closer{listener.get()};

  const storage::PkcePair pair = makePkcePair();
  const std::string state = newOAuthState();
  const std::string redirectUri = listener->redirectUri();
  const std::string address = settings.authorizeUri(pair.challenge, redirectUri, state);

  auto wait = std::make_unique<SignInWait>();
  // Becomes null when the wait is destroyed, so a callback that runs late does nothing.
  QPointer<SignInWait> waitGuard(wait.get());
  const QString wantedState = QString::fromStdString(state);
  listener->next(
      [wantedState](const QUrl& url) {
        // The random state ties the redirect to this attempt; an address with another state is not
        // accepted and the wait goes on.
        return QUrlQuery(url).queryItemValue(QStringLiteral("state")) == wantedState;
      },
      [waitGuard](const QUrl& url) {
        if (waitGuard) waitGuard->finish(url);
      });

  auto opening = browser_(address);
  const bool opened = co_await std::move(opening);
  if (!opened) throw SignInFailure(SignInProblem::noBrowser);

  // Abort listeners run on the aborting thread: hand the cancel to this one.
  std::function<void()> stopListening = signal.listen([waitGuard] {
    // Queued, so the cancel is handled in a later turn of the event loop.
    QMetaObject::invokeMethod(
        waitGuard.data(),
        [waitGuard] {
          if (waitGuard) waitGuard->finish(SignInProblem::cancelled);
        },
        Qt::QueuedConnection);
  });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, wait.get(), [&wait] { wait->finish(SignInProblem::timedOut); });
  // Starts only now, so the time the opener took does not count.
  timer.start(timeout_);
  // The redirect may have come while the opener was awaited. Its signal has then already fired,
  // and awaiting it would never resume: even the time-out could not help, since finish ignores a
  // second outcome.
  if (wait->open()) {
    auto ending = qCoro(wait.get(), &SignInWait::ended);
    co_await std::move(ending);
  }
  timer.stop();
  if (stopListening) stopListening();

  if (const auto* problem = std::get_if<SignInProblem>(&wait->outcome())) throw SignInFailure(*problem);
  const QUrlQuery query(std::get<QUrl>(wait->outcome()));
  // An error takes precedence over a code: "error=access_denied" ends as denied, with that word as
  // the detail.
  if (query.hasQueryItem(QStringLiteral("error"))) {
    const std::string error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).toStdString();
    signInLog.i("sign-in: " + toString(provider) + " answered " + error);
    throw SignInFailure(SignInProblem::denied, error);
  }
  const std::string code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toStdString();

  std::optional<std::vector<std::string>> scopes;
  if (settings.scopeAtExchange) scopes = settings.scopes;
  std::variant<storage::OAuthTokens, SignInFailure> exchanged = SignInFailure(SignInProblem::network);
  // Refusals and store errors come back as values and are thrown again on the coroutine's side.
  // The settings are captured by reference, so this coroutine's frame must stay alive until the
  // worker is done.
  auto exchanging = onWorker([&settings, code, verifier = pair.verifier, redirectUri, scopes,
                              provider]() -> std::variant<storage::OAuthTokens, SignInFailure> {
    try {
      return exchangeAuthorizationCode(settings.clientId, code, verifier, redirectUri, scopes,
                                       settings.endpoints.token);
    } catch (const storage::OAuthRefused& refused) {
      const std::string errorCode = refused.code().value_or("");
      signInLog.w("sign-in: " + toString(provider) + " refused the code (" + errorCode + ")");
      return SignInFailure(SignInProblem::refused,
                           errorCode.empty() ? std::nullopt : std::optional(errorCode));
    } catch (const storage::StoreException& error) {
      signInLog.w("sign-in: token endpoint unreachable (" + std::string(error.className()) + ")");
      return SignInFailure(SignInProblem::network);
    }
  });
  exchanged = co_await std::move(exchanging);
  if (const auto* failure = std::get_if<SignInFailure>(&exchanged)) throw *failure;
  const auto& tokens = std::get<storage::OAuthTokens>(exchanged);
  // Tokens without a refresh token count as a failure, because the refresh token is what the
  // caller keeps.
  if (!tokens.refreshToken || tokens.refreshToken->empty()) {
    throw SignInFailure(SignInProblem::refused, "no_refresh_token");
  }
  signInLog.i("sign-in: " + toString(provider) + " done");
  co_return SignedIn{provider, settings.clientId, *tokens.refreshToken, tokens.accountId};
}

}  // namespace ombrel

#include "store_sign_in.moc"
