/*
 * Repeats the browser sign-in for an existing store and saves the new refresh token once the
 * account has passed a check. start() launches run(), which signs in, asks verifyAccount() for a
 * reason to refuse, reads the store's record again, saves it with the new token and emits
 * closed(). Database and store calls go through onWorker, and show() publishes the stage that the
 * properties report. The three std::function members make the outside calls and can be replaced
 * through setters. life_ tells a resumed run() whether the model still exists.
 */
#include "features/stores/add/sign_in_again_model.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <mutex>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/signin/sign_in_provider.h"
#include "features/stores/signin/store_sign_in.h"

namespace ombrel::stores {

namespace {

const ScopedLog kSignInLog("stores.signin");

// The task moves into this coroutine's own frame, so the caller can drop the returned handle while
// the work goes on.
QCoro::Task<> detachedRun(QCoro::Task<> task) {
  co_await std::move(task);
}

}  // namespace

// Works on copies of both maps, so the record passed in stays as it is. verifyAccount() passes 0
// as the time because its candidate only opens the store and is not saved.
storage::StoreRecord recordWithSignIn(const storage::StoreRecord& record, const std::string& refreshToken,
                                      int64_t signedInMs) {
  Json config = record.config();
  config["refreshToken"] = refreshToken;
  Json extra = record.extra();
  extra["signedInMs"] = signedInMs;
  return record.copyWith(config, extra);
}

SignInAgainModel::SignInAgainModel(ProviderContainer* container, StoreEntry entry, QObject* parent)
    : QObject(parent), container_(container), entry_(std::move(entry)) {
  opener_ = [](const storage::StoreRecord& record, std::function<void(const std::string&)> onRefreshToken) {
    auto kind = storage::storeKindByName(record.kind());
    if (!kind) throw storage::FormatError("store kind");
    return openStore(*kind, record.config(), std::move(onRefreshToken));
  };
  if (container_) {
    signIn_ = [container = container_](CloudProvider provider,
                                       storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
      auto signer = container->read(storeSignInProvider);
      co_return co_await signer->signIn(provider, std::move(signal));
    };
    // One file found is enough for verifyAccount(), so the limit of 3 bounds the lookups when none
    // of them exist.
    filesIn_ = [container = container_](std::string storeId) -> QCoro::Task<std::vector<std::string>> {
      auto db = container->read(databaseProvider);
      co_return co_await onWorker([db, storeId] {
        return db->call([storeId](sync::db::DbContext& context) {
          std::vector<std::string> ids;
          for (const auto& row :
               context.select("SELECT file_id FROM file_stores WHERE store_id = ? AND present = 1 LIMIT 3",
                              {sync::db::DbValue(storeId)}))
            ids.push_back(std::get<std::string>(row.at(0)));
          return ids;
        });
      });
    };
  }
}

// Stops a sign-in that still waits for the browser. life_ goes with the members, so run() finds
// its weak pointer expired when it resumes later.
SignInAgainModel::~SignInAgainModel() {
  if (abort_) abort_->abort();
}

// Derived from two fields: a busy text with waiting_ is "waiting", a busy text alone is
// "checking", and without a busy text waiting_ does not count.
QString SignInAgainModel::phase() const {
  if (busy_ && waiting_) return QStringLiteral("waiting");
  if (busy_) return QStringLiteral("checking");
  return QStringLiteral("idle");
}

// Replaces all three status fields before the one signal, so a new stage also clears the error of
// the last one.
void SignInAgainModel::show(std::optional<std::string> busy, std::optional<std::string> error, bool waiting) {
  busy_ = std::move(busy);
  error_ = std::move(error);
  waiting_ = waiting;
  Q_EMIT changed();
}

void SignInAgainModel::start() {
  // run() sets busy_ before its first await, so a second call returns here while a sign-in runs.
  if (busy_ || !signIn_) return;
  (void)detachedRun(run());
}

// abort_ is emptied when the browser sign-in ends, so a cancel during the account check has no
// effect.
void SignInAgainModel::cancel() {
  if (abort_) abort_->abort();
}

QCoro::Task<> SignInAgainModel::run() {
  // A weak pointer, because a strong one would keep the flag alive and hide the model's
  // destruction.
  std::weak_ptr<bool> life = life_;
  storage::AbortSignal signal;
  abort_ = signal;
  show("Waiting for the browser. Finish the sign-in there, then come back here.", std::nullopt, true);
  const bool dropbox = entry_.kind == storage::StoreKind::dropbox;
  const std::string provider = dropbox ? "dropbox" : "oneDrive";
  try {
    auto signedIn = co_await signIn_(dropbox ? CloudProvider::dropbox : CloudProvider::oneDrive, signal);
    if (life.expired()) co_return;
    abort_.reset();
    // A token left by an earlier attempt would otherwise be preferred to the one just received.
    rotated_.reset();
    show("Signed in. Checking that this account holds the store.", std::nullopt, false);
    auto reason = co_await verifyAccount(signedIn);
    if (life.expired()) co_return;
    if (reason) {
      show(std::nullopt, *reason, false);
      co_return;
    }
    auto records = container_->read(storeRecordsProvider);
    const std::string id = entry_.id;
    // The browser step can take long, so the record is read again to keep what was changed
    // meanwhile. The record in entry_ serves when the id is not listed or has no record.
    auto all = co_await onWorker([records] { return records->all(); });
    if (life.expired()) co_return;
    storage::StoreRecord current = *entry_.record;
    for (const auto& listed : all)
      if (listed.id == id && listed.record) {
        current = *listed.record;
        break;
      }
    // Using the store during the check may have brought a newer refresh token, which then replaces
    // the one from the sign-in.
    auto updated = recordWithSignIn(current, rotated_.value_or(signedIn.refreshToken),
                                    QDateTime::currentMSecsSinceEpoch());
    // Fills in an account id the record lacks, so that a later sign-in can be compared by id. An
    // id already there is kept.
    if (dropbox && signedIn.accountId && !updated.config().contains("accountId")) {
      Json config = updated.config();
      config["accountId"] = *signedIn.accountId;
      updated = updated.copyWith(config);
    }
    co_await saveStoreRecord(*container_, updated);
    kSignInLog.i("a " + provider + " store was signed in again");
    if (life.expired()) co_return;
    Q_EMIT closed();
    showToast("Signed in to " + entry_.name + " again.");
  } catch (const SignInFailure& failure) {
    if (life.expired()) co_return;
    abort_.reset();
    if (failure.problem() == SignInProblem::cancelled) {
      show(std::nullopt, std::nullopt, false);
      Q_EMIT closed();
    } else {
      show(std::nullopt, failure.message(), false);
    }
  } catch (const std::exception& error) {
    if (life.expired()) co_return;
    abort_.reset();
    kSignInLog.w(std::string("signing in again failed: ") + typeid(error).name());
    show(std::nullopt, "That did not work. Nothing was changed.", false);
  }
}

// Gives the reason to refuse the account, or nothing when it may be used. The account id is
// compared first because that needs no request. A store without listed files offers nothing to
// look for and is accepted.
QCoro::Task<std::optional<std::string>> SignInAgainModel::verifyAccount(const SignedIn& signedIn) {
  const auto& record = *entry_.record;
  const std::string& name = entry_.name;
  if (entry_.kind == storage::StoreKind::dropbox && record.config().contains("accountId") &&
      record.config()["accountId"].is_string() && signedIn.accountId &&
      record.config()["accountId"].get<std::string>() != *signedIn.accountId)
    co_return "That is another Dropbox account than the one " + name +
        " lives in. Sign in with the account it was added with. Nothing was changed.";
  std::vector<std::string> files;
  if (filesIn_) files = co_await filesIn_(entry_.id);
  if (files.empty()) co_return std::nullopt;
  const auto candidate = recordWithSignIn(record, signedIn.refreshToken, 0);
  // Shared with the token callback, which may run on the worker's thread; the mutex guards the
  // token and the shared pointer keeps both alive for either side.
  auto rotated = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  const std::string label = storeKindLabel(entry_.kind);
  auto opener = opener_;
  auto outcome =
      co_await onWorker([candidate, files, rotated, opener, label, name]() -> std::optional<std::string> {
        std::shared_ptr<storage::ObjectStore> store;
        try {
          store = opener(candidate, [rotated](const std::string& token) {
            std::lock_guard lock(rotated->first);
            rotated->second = token;
          });
          // Starts as the refusal and is cleared by the first hit. With files a, b and c of which
          // b exists, a and b are looked up and c is skipped.
          std::optional<std::string> reason = "None of the originals the library keeps in " + name +
                                              " are in this account. Sign in with the account " + name +
                                              " was added with. Nothing was changed.";
          for (const auto& id : files) {
            if (store->head("files/" + id + "/original")) {
              reason.reset();
              break;
            }
          }
          closeOpenedStore(store);
          return reason;
        } catch (const storage::StoreAuthFailure&) {
          closeOpenedStore(store);
          return label + " still refused the sign-in. Nothing was changed.";
        } catch (const storage::StoreException&) {
          closeOpenedStore(store);
          return name + " could not be reached, so the sign-in was not saved. Try again in a moment.";
        }
      });
  {
    std::lock_guard lock(rotated->first);
    if (rotated->second) rotated_ = rotated->second;
  }
  co_return outcome;
}

}  // namespace ombrel::stores
