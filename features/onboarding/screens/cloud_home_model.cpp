/*
 * Takes a person from a Dropbox sign-in to a checked app folder, kept as the library's home in the
 * onboarding draft. One coroutine, run, goes through it in order: the browser sign-in, a look into
 * the folder on a worker, then the draft and the next page. The busy text doubles as the busy
 * flag, and the abort signal is present only while the browser part runs. The model may be
 * destroyed during either wait, so run works on copies and checks a guarded pointer after each.
 */
#include "features/onboarding/screens/cloud_home_model.h"

#include <QPointer>
#include <mutex>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/dropbox/dropbox_config.h"
#include "features/onboarding/flow/home_folder_check.h"
#include "features/onboarding/flow/onboarding_draft.h"

namespace ombrel {
namespace {

const ScopedLog cloudHomeLog("onboarding.home");

// What the look into the app folder found, and the newest refresh token the store was handed meanwhile.
struct FolderLook {
  std::optional<std::string> problem;
  std::optional<std::string> newerRefreshToken;
  // Set when opening or checking the folder threw; problem stays empty then.
  std::exception_ptr failure;
};

}  // namespace

CloudHomeModel::CloudHomeModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// When run resumes after this, it finds its pointer null and touches no member.
CloudHomeModel::~CloudHomeModel() {
  if (running_) running_->abort();
}

bool CloudHomeModel::joining() const {
  return services_.container->read(onboardingDraftProvider).mode == OnboardingMode::join;
}

QString CloudHomeModel::intro() const {
  if (joining()) return QStringLiteral("The library lives in an app folder of your first device's Dropbox.");
  return QStringLiteral(
      "The library goes into an app folder of its own in your Dropbox, under Apps. Ombrel sees nothing else "
      "there. Shared links need an S3 bucket, which you can add later.");
}

QStringList CloudHomeModel::steps() const {
  return {QStringLiteral("Your browser opens Dropbox's sign-in page."),
          joining() ? QStringLiteral("Sign in with the account your first device uses, and allow Ombrel.")
                    : QStringLiteral("Allow Ombrel there. It asks for a folder of its own, nothing more."),
          QStringLiteral("Come back here. The app looks into that folder.")};
}

// Replaces both texts at once. An empty busy text ends the busy state, so each way out of run
// after its first status passes one, unless the model is gone.
void CloudHomeModel::setStatus(const QString& busyText, const QString& errorText) {
  busyText_ = busyText;
  errorText_ = errorText;
  Q_EMIT changed();
}

void CloudHomeModel::signIn() {
  if (busy()) return;
  run();
}

// Changes no status itself: run does that once the sign-in task ends, and shows no error for a
// cancel.
void CloudHomeModel::cancelSignIn() {
  if (running_) running_->abort();
}

QCoro::Task<> CloudHomeModel::run() {
  if (busy()) co_return;
  QPointer<CloudHomeModel> self(this);
  OnboardingServices services = services_;
  const bool joiningLibrary = joining();
  storage::AbortSignal signal;
  // Set before the status goes out, because changed makes the screen read signingIn and canLeave:
  // leaving is allowed in this phase and refused while the folder is looked into.
  running_ = signal;
  setStatus(QStringLiteral("Waiting for the browser. Finish the sign-in there, then come back here."), {});

  std::optional<SignedIn> signedIn;
  std::exception_ptr failure;
  if (!services.signIn) {
    failure = std::make_exception_ptr(SignInFailure(SignInProblem::noBrowser));
  } else {
    // Errors are caught around the awaited task, never across the await inside a try block.
    auto signing = [](auto signIn, storage::AbortSignal abort)
        -> QCoro::Task<std::pair<std::optional<SignedIn>, std::exception_ptr>> {
      try {
        co_return std::pair(std::optional(co_await signIn(CloudProvider::dropbox, abort)),
                            std::exception_ptr());
      } catch (...) {
        co_return std::pair(std::optional<SignedIn>(), std::current_exception());
      }
    }(services.signIn, signal);
    auto outcome = co_await std::move(signing);
    signedIn = std::move(outcome.first);
    failure = outcome.second;
  }
  if (!self) co_return;
  running_.reset();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const SignInFailure& problem) {
      setStatus({}, problem.problem() == SignInProblem::cancelled
                        ? QString()
                        : QString::fromStdString(problem.message()));
    } catch (const std::exception& error) {
      cloudHomeLog.w("home sign-in failed: " + std::string(typeid(error).name()));
      setStatus({}, QString::fromStdString(storage::errorMessage(failure, "reach the app folder")));
    } catch (...) {
      setStatus({}, QString::fromStdString(storage::errorMessage(failure, "reach the app folder")));
    }
    co_return;
  }

  setStatus(QStringLiteral("Signed in. Looking into the app folder."), {});
  const storage::DropboxConfig config(signedIn->clientId, signedIn->refreshToken, signedIn->accountId);
  // The worker gets copies and not the model, which may be gone before the look ends.
  auto looking = onWorker([openStore = services.openStore, json = config.toJson(), joiningLibrary] {
    FolderLook look;
    // The callback owns a share of this pair, so the pair stays valid however long the store holds
    // on to the callback; the lock covers a call from another thread.
    auto newest = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
    std::shared_ptr<storage::ObjectStore> store;
    try {
      store = openStore(StoreKind::dropbox, json, [newest](const std::string& token) {
        std::lock_guard lock(newest->first);
        newest->second = token;
      });
      look.problem = checkHomeFolder(*store, joiningLibrary, "Dropbox folder");
    } catch (...) {
      look.failure = std::current_exception();
    }
    // Closed also when the check threw; the pointer is null when opening threw. The token is read
    // after closing, so one handed over during the close still counts.
    if (store) closeOpenedStore(store);
    std::lock_guard lock(newest->first);
    look.newerRefreshToken = newest->second;
    return look;
  });
  FolderLook look = co_await std::move(looking);
  if (!self) co_return;
  if (look.failure) {
    try {
      // Rethrown just to log the type; the text shown comes from the exception pointer.
      std::rethrow_exception(look.failure);
    } catch (const std::exception& error) {
      cloudHomeLog.w("home sign-in failed: " + std::string(typeid(error).name()));
    } catch (...) {
    }
    setStatus({}, QString::fromStdString(storage::errorMessage(look.failure, "reach the app folder")));
    co_return;
  }
  if (look.problem) {
    setStatus({}, QString::fromStdString(*look.problem));
    co_return;
  }
  // With token A from the sign-in and B handed over during the look, the draft keeps B; with none
  // handed over it keeps A.
  const storage::DropboxConfig kept(config.clientId(), look.newerRefreshToken.value_or(config.refreshToken()),
                                    config.accountId());
  services.container->notifier(onboardingDraftProvider)
      .setStore(HomeStore(StoreKind::dropbox, kept.toJson(), "Dropbox"), std::string("dropbox"));
  setStatus({}, {});
  services.push(joiningLibrary ? "/onboarding/join" : "/onboarding/passphrase");
}

}  // namespace ombrel
