/*
 * Runs the dialogs, service calls and toasts behind the uses and changes of one published link.
 * The LinkActions methods at the end are thin: they hand copies of the environment and the record
 * to the coroutines above them. Those ask through the prompts where they need an answer, do
 * blocking service work through onService, and report with a toast back on the UI thread. Whatever
 * needs the link's address goes through addressOf, which already explains a missing one. A change
 * that is stored here but not yet published arrives as LinkChangePending and is told apart from a
 * plain failure.
 */
#include "features/links/actions/link_actions.h"

#include <qcoro/qcorosignal.h>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QTime>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/date_pick.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_links/src/formats/link_address.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/actions/link_handoff.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

const ScopedLog kActionsLog("links.actions");
// A 64-bit constant keeps the day arithmetic out of int: 30 days are 2,592,000,000 ms, past the
// 2,147,483,647 a 32-bit int can hold.
constexpr int64_t kActionDayMs = 86400000;

void infoToast(const std::string& text) {
  showToast(text, std::nullopt, ToastKind::info);
}
void errorToast(const std::string& text) {
  showToast(text, std::nullopt, ToastKind::error);
}

// Blocking service work on the pool; the passes it asked for are scheduled back on the UI thread.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> onService(std::shared_ptr<LinkService> service, F work) {
  using R = std::invoke_result_t<F&>;
  // A void result can't be held in an optional, so it gets its own branch; both branches settle
  // the service's asks once, after success and after failure alike.
  if constexpr (std::is_void_v<R>) {
    try {
      co_await onWorker(std::move(work));
    } catch (...) {
      service->settleAsks();
      throw;
    }
    // Outside the try, so that an exception from this call isn't caught above and the asks settled
    // a second time.
    service->settleAsks();
  } else {
    std::optional<R> value;
    try {
      value.emplace(co_await onWorker(std::move(work)));
    } catch (...) {
      // Work that failed may have asked for passes before it threw, so they are settled before the
      // error goes on to the caller.
      service->settleAsks();
      throw;
    }
    service->settleAsks();
    co_return std::move(*value);
  }
}

QCoro::Task<std::optional<links::LinkAccess>> accessOf(std::shared_ptr<LinkService> service) {
  co_return co_await onService(service, [service] { return service->storedAccess(); });
}

// Empty means the toast has already been shown, so callers just stop without a message of their
// own. The address is built from the given config, which lets a caller pass a changed config
// instead of the one it started with.
QCoro::Task<std::optional<std::string>> addressOf(std::shared_ptr<LinkService> service,
                                                  links::LinkConfig config) {
  auto access = co_await accessOf(service);
  if (!access) {
    infoToast(kNoAddressText);
    co_return std::nullopt;
  }
  co_return links::linkAddress(config, *access);
}

// The new address after a change that made a new link, in its dialog.
QCoro::Task<> showNewAddress(LinkActionsEnv env, links::LinkConfig config, bool hadPassword, bool pending) {
  auto address = co_await addressOf(env.service, config);
  if (!address) co_return;
  co_await env.prompts->showNewLinkDialog(*address, config.salt.has_value(), hadPassword, pending);
}

// Fills one side of the target by the link's kind: an album link names its collection and leaves
// fileIds empty, anything else lists its files.
LinkTarget targetOf(const links::LinkConfig& config) {
  LinkTarget target;
  if (config.kind == links::LinkKind::album)
    target.collectionId = config.collectionId;
  else
    target.fileIds = config.fileIds;
  return target;
}

// A change saved but not yet published says so; other failures say what went wrong.
void changeFailed(std::exception_ptr error, const char* pendingLog, const std::string& pendingToast,
                  const char* failedLog, const std::string& action) {
  // Rethrowing lets one place sort the error by type. Callers catch std::exception, so
  // LinkChangePending is one as well and has to be caught first, or a saved change would be
  // reported as failed.
  try {
    std::rethrow_exception(error);
  } catch (const LinkChangePending&) {
    kActionsLog.w(pendingLog, error);
    infoToast(pendingToast);
  } catch (const std::exception&) {
    kActionsLog.w(failedLog, error);
    errorToast(storage::errorMessage(error, action));
  }
}

QCoro::Task<> copyOf(LinkActionsEnv env, links::LinkConfig config) {
  auto address = co_await addressOf(env.service, config);
  if (address) copyLink(*address);
}

QCoro::Task<> shareOf(LinkActionsEnv env, links::LinkConfig config) {
  auto address = co_await addressOf(env.service, config);
  if (!address) co_return;
  // shareLink throws when the host answers with an error; here that ends in the same toast as a
  // host that took nothing.
  try {
    co_await shareLink(env.handoff, *address);
  } catch (const std::exception&) {
    kActionsLog.w("sharing the link failed", std::current_exception());
    infoToast(kNothingTakesLinkText);
  }
}

QCoro::Task<> openOf(LinkActionsEnv env, links::LinkConfig config) {
  auto address = co_await addressOf(env.service, config);
  if (address) co_await openInBrowser(env.handoff, *address);
}

QCoro::Task<> qrOf(LinkActionsEnv env, links::LinkConfig config) {
  auto address = co_await addressOf(env.service, config);
  if (address) co_await env.prompts->showQr(config.title, *address);
}

QCoro::Task<bool> withdrawOf(LinkActionsEnv env, links::LinkRecord record) {
  // The waiting function may be left empty in the environment; the question then counts no photos
  // or videos.
  auto [photos, videos] = env.waiting ? env.waiting(record.config.id) : std::pair<int64_t, int64_t>{0, 0};
  bool confirmed =
      co_await env.prompts->confirm({"Withdraw this link?", withdrawText(photos, videos), "Withdraw", true});
  if (!confirmed) co_return false;
  // The service answers by callback, and this signal object turns that into something to await.
  // The callback can outlast this coroutine, hence the guarded pointer to the answer and the
  // shared result instead of a reference into the frame.
  auto answer = std::make_unique<PickAnswer>();
  auto result = std::make_shared<std::optional<bool>>();
  QPointer<PickAnswer> guard = answer.get();
  // The result is written before finish signals, so the value is already there when the wait below
  // resumes.
  env.service->withdraw(record, [guard, result](bool removed) {
    *result = removed;
    if (guard) guard->finish(removed);
  });
  // The service may answer at once; otherwise later, on the UI thread, after this waits.
  if (!result->has_value()) co_await qCoro(answer.get(), &PickAnswer::answered);
  if (result->value_or(false))
    infoToast("Link withdrawn");
  else
    infoToast(
        "Withdrawn here. The bucket did not take all of it just now, and the app keeps at it until the link "
        "and its copies are gone.");
  co_return true;
}

QCoro::Task<> expiryOf(LinkActionsEnv env, links::LinkRecord record) {
  auto choice = co_await env.prompts->chooseExpiry();
  if (!choice) co_return;
  std::optional<int64_t> expiresMs;
  if (choice->days && *choice->days < 0) {
    // Today in the device's time zone, which endOfDayMs uses too. The earliest day offered is
    // tomorrow, so a picked expiry lies ahead of now.
    const QDate today = QDateTime::fromMSecsSinceEpoch(env.nowMs()).date();
    auto day = co_await env.prompts->pickDate(today.addDays(1), today.addDays(14), today.addDays(3650));
    if (!day) co_return;
    expiresMs = endOfDayMs(*day);
  } else if (choice->days) {
    // Counts exact 24-hour days from the moment of the answer, not to the end of a day: 7 days
    // from 1,700,000,000,000 give 1,700,604,800,000.
    expiresMs = env.nowMs() + *choice->days * kActionDayMs;
  }
  auto service = env.service;
  try {
    co_await onService(service, [service, record, expiresMs] { service->setExpiry(record, expiresMs); });
    infoToast("Expiry changed");
  } catch (const std::exception&) {
    changeFailed(std::current_exception(), "expiry saved, page not updated yet",
                 "Expiry saved. The bucket did not take it just now, so the page still shows the old date "
                 "until the app gets it through. The copies go on the new date either way.",
                 "expiry change failed", "change the expiry");
  }
}

QCoro::Task<> titleOf(LinkActionsEnv env, links::LinkRecord record) {
  std::optional<std::string> answer = co_await env.prompts->askTitle(record.config.title);
  // Closing the dialog and confirming the same title both end here, without a service call or a
  // toast. An empty title that differs from the current one passes.
  if (!answer || *answer == record.config.title) co_return;
  auto service = env.service;
  const std::string title = *answer;
  try {
    co_await onService(service, [service, record, title] { service->setTitle(record, title); });
    infoToast("Title changed. People see it the next time they open the link.");
  } catch (const std::exception&) {
    changeFailed(std::current_exception(), "title saved, page not updated yet",
                 "Title saved. The bucket did not take it just now, so people still see the old one until "
                 "the app gets it through.",
                 "title change failed", "change the title");
  }
}

QCoro::Task<> passwordOf(LinkActionsEnv env, links::LinkRecord record) {
  const bool hadPassword = record.config.salt.has_value();
  auto password = co_await env.prompts->askPassword(hadPassword);
  if (!password) co_return;
  auto service = env.service;
  std::optional<links::LinkConfig> changed;
  bool pending = false;
  try {
    const std::string typed = *password;
    changed = co_await onService(
        service, [service, config = record.config, typed] { return service->setPassword(config, typed); });
    if (!changed) {
      infoToast(kNoAddressText);
      co_return;
    }
  } catch (const LinkChangePending& error) {
    // Pending still yields a usable config: it is stored here, so the new address is shown, with a
    // flag that the bucket lags behind. changeFailed would only show a toast, so it isn't used
    // here.
    kActionsLog.w("password saved, link not updated yet", error.error());
    changed = error.stored();
    pending = true;
  } catch (const std::exception&) {
    kActionsLog.w("password change failed", std::current_exception());
    errorToast(storage::errorMessage(std::current_exception(), "change the password"));
    co_return;
  }
  // Every password makes a new key, so the address always changes.
  co_await showNewAddress(env, *changed, hadPassword, pending);
}

QCoro::Task<> removePasswordOf(LinkActionsEnv env, links::LinkRecord record) {
  bool confirmed = co_await env.prompts->confirm(
      {"Remove the password?",
       "This makes a new link that opens without a password, and anyone who has it can see what it shares. "
       "The current link stops working, since it asks for the password. Nothing is copied again.",
       "Remove password", false});
  if (!confirmed) co_return;
  auto service = env.service;
  std::optional<links::LinkConfig> changed;
  bool pending = false;
  try {
    changed = co_await onService(
        service, [service, config = record.config] { return service->removePassword(config); });
    if (!changed) {
      infoToast(kNoAddressText);
      co_return;
    }
  } catch (const LinkChangePending& error) {
    kActionsLog.w("password removed, old lock not gone yet", error.error());
    changed = error.stored();
    pending = true;
  } catch (const std::exception&) {
    kActionsLog.w("password removal failed", std::current_exception());
    errorToast(storage::errorMessage(std::current_exception(), "remove the password"));
    co_return;
  }
  // The address comes from the changed config, not from the record, whose salt is that of the
  // replaced link.
  co_await showNewAddress(env, *changed, true, pending);
}

QCoro::Task<links::LinkOutcome> runOriginals(std::shared_ptr<LinkService> service, links::LinkRecord record,
                                             bool on, std::function<void(links::LinkProgress)> onProgress) {
  // Reports come from the worker; the dialog hears them on the UI thread while it is there.
  auto relayTarget = std::make_shared<QObject>();
  QPointer<QObject> guard = relayTarget.get();
  // Called on the worker, so it may not touch the dialog itself: it queues the call to
  // relayTarget, which was made on the UI thread and so has its events run there. relayTarget
  // lives in this coroutine's frame; reports still queued when it ends are dropped with it and
  // never reach onProgress.
  links::LinkProgressFn relay = [guard, onProgress](const links::LinkProgress& progress) {
    if (QObject* target = guard.data())
      QMetaObject::invokeMethod(
          target,
          [guard, onProgress, progress] {
            if (guard) onProgress(progress);
          },
          Qt::QueuedConnection);
  };
  auto outcome = co_await onService(
      service, [service, record, on, relay] { return service->setOriginals(record, on, relay); });
  // An empty outcome has to become an error: LinkSwitchRun must yield an outcome, and runSwitch
  // gives none for a run that failed.
  if (!outcome) throw std::runtime_error("no link address for this bucket yet");
  co_return *outcome;
}

QCoro::Task<> originalsOf(LinkActionsEnv env, links::LinkRecord record, bool on) {
  auto service = env.service;
  ShareSummary summary;
  std::optional<links::LinkAccess> access;
  try {
    auto target = targetOf(record.config);
    const bool subAlbums = record.config.subAlbums;
    // Both reads come before the question, because its text names the size and depends on
    // partCopy.
    summary = co_await onService(
        service, [service, target, subAlbums] { return service->summary(target, subAlbums); });
    access = co_await accessOf(service);
  } catch (const std::exception&) {
    kActionsLog.w("summary failed", std::current_exception());
    errorToast(storage::errorMessage(std::current_exception(), "read what the link shares"));
    co_return;
  }
  const std::optional<bool> partCopy = access ? access->partCopy : std::nullopt;
  int64_t bytes = summary.originalBytes - summary.elsewhereBytes;
  // Only a known false takes the large originals out; an unset partCopy does not equal false, so
  // they still count. With 9 GB of originals, 1 GB elsewhere and 6 GB large, false gives 2 GB and
  // unset gives 8 GB.
  if (partCopy == false) bytes -= summary.largeBytes;
  // Deductions that exceed the total show as zero rather than as a negative size.
  const std::string size = formatBytes(std::max<int64_t>(bytes, 0));
  LinkQuestion question;
  if (on) {
    question = {
        "Include originals?",
        "Adds " + size +
            " to your bucket. Copied inside it, so nothing is uploaded, and your provider counts it as "
            "storage. Originals carry their EXIF, including location, and anyone with the link can "
            "download them.",
        "Include originals", false};
    if (auto note = largeOriginalsNote(summary.largeOriginals, partCopy)) question.text += "\n\n" + *note;
    if (auto note = elsewhereNote(summary.elsewhereOriginals)) question.text += "\n\n" + *note;
  } else {
    question = {
        "Previews only?",
        "Deletes the copies of the originals from this link, which takes " + size +
            " off your bucket. Your library keeps them. People with the link get previews of 1600 px, "
            "and videos show only a still. What they already downloaded stays with them.",
        "Previews only", false};
  }
  if (!co_await env.prompts->confirm(question)) co_return;
  // Captures copies and passes them on as arguments to runOriginals, so the running task doesn't
  // depend on this lambda, which a closed dialog may drop while the work goes on.
  LinkSwitchRun run = [service, record, on](std::function<void(links::LinkProgress)> onProgress) {
    return runOriginals(service, record, on, std::move(onProgress));
  };
  auto outcome = co_await env.prompts->runSwitch(on, std::move(run));
  // A closed dialog and a failed run both end without a toast here. That alone doesn't say the
  // switch was left undone, since the work may continue after closing.
  if (!outcome) co_return;
  if (auto skipped = skippedOriginalsText(outcome->skipped, outcome->skipReason, outcome->skipCode))
    infoToast(*skipped);
  else
    infoToast(on ? "Originals are in the link" : "Previews only now");
}

QCoro::Task<> detailsOf(LinkActionsEnv env, links::LinkRecord record, bool details, bool place) {
  auto service = env.service;
  try {
    co_await onService(service,
                       [service, record, details, place] { service->setDetails(record, details, place); });
    infoToast(details ? "People see the details the next time they open the link."
                      : "Details are off. What people already opened stays with them.");
  } catch (const std::exception&) {
    changeFailed(std::current_exception(), "details saved, page not updated yet",
                 "Saved. The bucket did not take it just now, so the page shows the old choice until the app "
                 "gets it through.",
                 "details change failed", "change the link");
  }
}

QCoro::Task<> addOf(LinkActionsEnv env, links::LinkRecord record, bool on) {
  auto service = env.service;
  try {
    auto outcome = co_await onService(service, [service, record, on] { return service->setAdd(record, on); });
    if (!outcome) {
      infoToast(kNoAddressText);
      co_return;
    }
    infoToast(on ? "People with the link can add photos now. They wait under the link until you look at them."
                 : "Off. A page opened in the last 3 days can still send, and what it sends is deleted "
                   "unopened.");
  } catch (const LinkInboxNotCollected& error) {
    // This handler has to stand before the general one, which would report a failed switch-off as
    // off, while here adding photos is still on.
    kActionsLog.w("adding photos stays on: the inbox was not collected");
    errorToast(error.tooMuchWaiting()
                   ? "Still on. More was sent than this device opens before you have looked at it. Add or "
                     "discard what waits under the link, then turn it off."
                   : "Still on. What friends already sent could not be collected first, and turning it off "
                     "would delete it unopened. Try again in a moment.");
  } catch (const std::exception&) {
    auto error = std::current_exception();
    kActionsLog.w("switching adding photos failed", error);
    // A failure means different things by direction: switching on hasn't taken effect and is an
    // error, while switching off is reported as done, with only the page lagging behind.
    if (on)
      errorToast("Still off: the link could not be updated. " +
                 storage::knownErrorMessage(error).value_or("Try again."));
    else
      infoToast(
          "Off. The link's page keeps offering uploads until a sync gets through to the bucket, and what "
          "arrives meanwhile is deleted unopened.");
  }
}

QCoro::Task<> autoAddOf(LinkActionsEnv env, links::LinkRecord record, bool on) {
  auto service = env.service;
  try {
    co_await onService(service, [service, record, on] { return service->setAutoAdd(record, on); });
    infoToast(on ? "On. What arrives joins the album at the next collection, marked \"New from a link\"."
                 : "Off. What arrives waits for you to look at it.");
  } catch (const std::exception&) {
    changeFailed(std::current_exception(), "add without asking saved, page not updated yet",
                 "Saved. The page says so once the app gets the change through to the bucket.",
                 "switching add without asking failed", "change the link");
  }
}

QCoro::Task<> syncOf(LinkActionsEnv env, links::LinkRecord record) {
  auto service = env.service;
  try {
    auto outcome = co_await onService(service, [service, record] { return service->syncLink(record); });
    if (!outcome) {
      infoToast(kNoAddressText);
      co_return;
    }
    infoToast(outcome->changed ? "Link brought in step" : "Already in step");
  } catch (const std::exception&) {
    kActionsLog.w("link sync failed", std::current_exception());
    errorToast(storage::errorMessage(std::current_exception(), "reach the bucket"));
  }
}

}  // namespace

// Seconds are zero, so the day's last minute isn't included. In Berlin, 17 November 2023 gives
// 22:59 UTC, which is 1,700,261,940,000.
int64_t endOfDayMs(QDate day) {
  return QDateTime(day, QTime(23, 59)).toMSecsSinceEpoch();
}

bool LinkActions::isExpired() const {
  // The qualified name is needed: inside the class, isExpired alone would find this method and not
  // the free function. The clock is read anew on each call.
  return ombrel::isExpired(record_.config, env_.nowMs());
}

// This and the methods below are plain functions, not coroutines: the copies are made as
// parameters of the helper before it first suspends, and no frame refers to this object. Using
// co_await here would keep a pointer to an object that may be gone, such as the temporary in
// actions(id).copy().
QCoro::Task<std::optional<std::string>> LinkActions::address() const {
  return addressOf(env_.service, record_.config);
}
QCoro::Task<> LinkActions::copy() const {
  return copyOf(env_, record_.config);
}
QCoro::Task<> LinkActions::share() const {
  return shareOf(env_, record_.config);
}
QCoro::Task<> LinkActions::open() const {
  return openOf(env_, record_.config);
}
QCoro::Task<> LinkActions::showQr() const {
  return qrOf(env_, record_.config);
}
QCoro::Task<bool> LinkActions::withdraw() const {
  return withdrawOf(env_, record_);
}
QCoro::Task<> LinkActions::changeExpiry() const {
  return expiryOf(env_, record_);
}
QCoro::Task<> LinkActions::changeTitle() const {
  return titleOf(env_, record_);
}
QCoro::Task<> LinkActions::changePassword() const {
  return passwordOf(env_, record_);
}
QCoro::Task<> LinkActions::removePassword() const {
  return removePasswordOf(env_, record_);
}
QCoro::Task<> LinkActions::switchOriginals(bool on) const {
  return originalsOf(env_, record_, on);
}
QCoro::Task<> LinkActions::setDetails(bool details, bool place) const {
  return detailsOf(env_, record_, details, place);
}
QCoro::Task<> LinkActions::setAdd(bool on) const {
  return addOf(env_, record_, on);
}
QCoro::Task<> LinkActions::setAutoAdd(bool on) const {
  return autoAddOf(env_, record_, on);
}
QCoro::Task<> LinkActions::syncNow() const {
  return syncOf(env_, record_);
}

}  // namespace ombrel
