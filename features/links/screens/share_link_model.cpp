/*
 * Runs the making of one share link as a sequence of stages, and builds every text and flag the
 * dialog binds to from the same state. Creating freezes the form, then uses the stored access or
 * probes the bucket, and ends in a link, a policy to confirm, a wait, a refusal or an error. Two
 * things are shared by all asynchronous steps: a token that expires when the dialog closes, and a
 * count of the work in flight. A step checks the token after waiting and before it shows anything,
 * and the owner may drop the model only once it is closed and the count is zero.
 */
#include "features/links/screens/share_link_model.h"

#include <QDateTime>
#include <QMetaObject>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "core_links/src/access/link_access_service.h"
#include "core_links/src/access/links_policy.h"
#include "core_links/src/formats/link_address.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/contrib/auto_batch.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

const ScopedLog kDialogLog("links.dialog");

// 24 * 60 * 60 * 1000. The 64-bit type matters: 3650 of these make 315360000000, far beyond a
// 32-bit int.
constexpr int64_t kDayMs = 86400000;

}  // namespace

// Every closure here holds its own share of the service, so a call under way keeps the service
// alive after the dialog and its model are gone.
ShareLinkWork shareLinkWorkOf(std::shared_ptr<LinkService> service) {
  ShareLinkWork work;
  // The passes a blocking call asked for are scheduled back on the UI thread.
  auto settled = [service]<class F>(F f) -> QCoro::Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    // A void call needs its own branch because there is no std::optional<void> to park a result
    // in.
    if constexpr (std::is_void_v<R>) {
      try {
        co_await onWorker(std::move(f));
      } catch (...) {
        // Settled on failure too, since a call can ask for passes before it throws. The error then
        // goes on to the caller.
        service->settleAsks();
        throw;
      }
      service->settleAsks();
    } else {
      // Holding the result outside the try lets settleAsks() run between the end of the call and
      // the return, without needing R to be default constructible.
      std::optional<R> value;
      try {
        value.emplace(co_await onWorker(std::move(f)));
      } catch (...) {
        service->settleAsks();
        throw;
      }
      service->settleAsks();
      co_return std::move(*value);
    }
  };
  work.summary = [service, settled](LinkTarget target, bool subAlbums) {
    return settled([service, target, subAlbums] { return service->summary(target, subAlbums); });
  };
  work.storedAccess = [service, settled] { return settled([service] { return service->storedAccess(); }); };
  work.probe = [service, settled] { return settled([service] { return service->probe(); }); };
  work.applyPolicy = [service, settled](links::LinkProbeNeedsPolicy needs) {
    return settled([service, needs] { return service->applyPolicy(needs); });
  };
  work.takeBackPolicy = [service, settled] { return settled([service] { service->takeBackPolicy(); }); };
  work.create = [service, settled](LinkTarget target, ShareOptions options, links::LinkAccess access,
                                   std::function<void(links::LinkProgress)> onProgress) {
    // Reports come from the worker; the dialog hears them on the UI thread, while it is there.
    auto report = std::make_shared<QObject>();
    QPointer<QObject> guard = report.get();
    links::LinkProgressFn relay = [guard, onProgress](const links::LinkProgress& progress) {
      QObject* target = guard.data();
      if (!target) return;
      QMetaObject::invokeMethod(
          target,
          [guard, onProgress, progress] {
            if (guard) onProgress(progress);
          },
          Qt::QueuedConnection);
    };
    // Everything is handed over as parameters, not captures: parameters are kept in the
    // coroutine's frame, while this temporary lambda and its captures are gone at the first
    // suspension.
    return [](auto settledFn, std::shared_ptr<LinkService> service, LinkTarget target, ShareOptions options,
              links::LinkAccess access, links::LinkProgressFn relay,
              std::shared_ptr<QObject> report) -> QCoro::Task<LinkCreated> {
      // The reports were queued on the UI thread before the end was, so they all arrive before it; `report`
      // lives until then.
      co_return co_await settledFn([service, target, options, access, relay] {
        return service->create(target, options, access, relay);
      });
    }(settled, service, std::move(target), std::move(options), std::move(access), std::move(relay),
                                               std::move(report));
  };
  work.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  return work;
}

ShareLinkModel::ShareLinkModel(ShareTarget target, ShareLinkWork work, QObject* parent)
    : QObject(parent), target_(std::move(target)), work_(std::move(work)) {
  if (const auto* album = std::get_if<AlbumShare>(&target_))
    form_.title = album->title;
  else
    form_.title = "Photos";
  // Starts at construction and is not awaited, so the form first appears without counts. It counts
  // as work in flight, which means even a dialog closed at once may have to wait for wentIdle.
  loadSummary();
}

// The stages are options, checking, policy, pending, refused, copying, done and failed. Nothing
// sets "options" again, so one model makes at most one link. Fields that a stage shows must be set
// before this call, because changed() makes the dialog read them.
void ShareLinkModel::setStage(const char* stage) {
  stage_ = QString::fromLatin1(stage);
  Q_EMIT changed();
}

// Fills either the collection or the file ids, never both. A new alternative in ShareTarget needs
// its own branch, or std::get throws here.
LinkTarget ShareLinkModel::linkTarget() const {
  LinkTarget out;
  if (const auto* album = std::get_if<AlbumShare>(&target_))
    out.collectionId = album->collectionId;
  else
    out.fileIds = std::get<SelectionShare>(target_).fileIds;
  return out;
}

// Pairs with each ++inFlight_. If the dialog closes with two steps running, the first end takes
// the count from 2 to 1 silently and the second reaches 0 and signals. Call it last, since a
// listener may let go of the model.
void ShareLinkModel::leave() {
  if (--inFlight_ == 0 && !open_) Q_EMIT wentIdle();
}

QCoro::Task<> ShareLinkModel::loadSummary() {
  std::weak_ptr<bool> open = open_;
  // Numbers the requests so that only the newest answer counts. Switching sub-albums off and on
  // quickly starts requests 2 and 3; if 2 answers last, it no longer equals summaryRequest_ and is
  // dropped.
  int request = ++summaryRequest_;
  ++inFlight_;
  try {
    auto summary = co_await work_.summary(linkTarget(), subAlbums_);
    auto access = co_await work_.storedAccess();
    if (!open.expired() && request == summaryRequest_) {
      form_.summary = summary;
      partCopy_ = access ? access->partCopy : std::nullopt;
      Q_EMIT changed();
    }
  } catch (const std::exception&) {
    // A failed summary is only logged. The form keeps the one it had, or none, and the dialog
    // stays usable at its current stage.
    kDialogLog.w("summary failed", std::current_exception());
  }
  leave();
}

void ShareLinkModel::setBucketState(const LinkBucketState& state) {
  bucket_ = state;
  Q_EMIT changed();
}

void ShareLinkModel::setBucketFacts(bool onHetzner, std::optional<std::string> bucketName) {
  onHetzner_ = onHetzner;
  bucketName_ = std::move(bucketName);
  Q_EMIT changed();
}

// Stages without a title of their own, such as options, checking, copying and failed, fall through
// to the general one.
QString ShareLinkModel::dialogTitle() const {
  if (stage_ == QLatin1String("done")) return QStringLiteral("Link ready");
  if (stage_ == QLatin1String("policy")) return QStringLiteral("One change to your bucket");
  if (stage_ == QLatin1String("refused") && refused_)
    return qtext(linkProblemText(links::linkProblemOf(refused_->refusal), onHetzner_, bucketName_).title);
  if (stage_ == QLatin1String("pending"))
    return qtext(linkProblemText(links::LinkProblem::policyPending, onHetzner_, bucketName_).title);
  return QStringLiteral("Share link");
}

void ShareLinkModel::setTitle(const QString& title) {
  form_.title = title.toStdString();
  Q_EMIT changed();
}

QString ShareLinkModel::summaryLine() const {
  if (!form_.summary) return {};
  if (form_.summary->photos + form_.summary->videos == 0)
    return QStringLiteral("Nothing here can be shared.");
  return qtext(photosAndVideosText(form_.summary->photos, form_.summary->videos));
}

QString ShareLinkModel::hiddenLine() const {
  if (!form_.summary || form_.summary->hidden < 1) return {};
  if (form_.summary->hidden == 1) return QStringLiteral("1 hidden file is left out.");
  return QStringLiteral("%1 hidden files are left out.").arg(form_.summary->hidden);
}

// A selection never offers sub-albums, and an album does so only once its summary has arrived with
// at least one. subAlbumsNote() relies on this check before it reads the summary.
bool ShareLinkModel::showSubAlbums() const {
  return std::holds_alternative<AlbumShare>(target_) && form_.summary && form_.summary->subAlbums > 0;
}

QString ShareLinkModel::subAlbumsNote() const {
  if (!showSubAlbums()) return {};
  if (form_.summary->subAlbums == 1) return QStringLiteral("As a section below the photos of this album.");
  return QStringLiteral("%1 of them, as sections.").arg(form_.summary->subAlbums);
}

// Unlike the other switches this one changes what is counted, so it loads a new summary. The early
// return avoids a needless load when the value is set again unchanged.
void ShareLinkModel::setIncludeSubAlbums(bool on) {
  if (subAlbums_ == on) return;
  subAlbums_ = on;
  Q_EMIT changed();
  loadSummary();
}

void ShareLinkModel::setIncludeOriginals(bool on) {
  originals_ = on;
  Q_EMIT changed();
}

QString ShareLinkModel::originalsNotes() const {
  if (!originals_ || !form_.summary) return {};
  QStringList notes;
  if (auto note = largeOriginalsNote(form_.summary->largeOriginals, partCopy_)) notes << qtext(*note);
  if (auto note = elsewhereNote(form_.summary->elsewhereOriginals)) notes << qtext(*note);
  return notes.join(QStringLiteral("\n\n"));
}

void ShareLinkModel::setShowDetails(bool on) {
  details_ = on;
  Q_EMIT changed();
}

void ShareLinkModel::setIncludePlace(bool on) {
  place_ = on;
  Q_EMIT changed();
}

// postUpload has three states: yes, no and not tried. Only a definite yes counts, so an untested
// bucket behaves like one that cannot take uploads.
bool ShareLinkModel::canAdd() const {
  return bucket_.access && bucket_.access->postUpload == true;
}

// Switching off always works. A choice made earlier stays in add_ if the bucket state changes, but
// addShown() and options() combine it with canAdd(), so it has no effect while uploads are
// impossible.
void ShareLinkModel::setAdd(bool on) {
  if (on && !canAdd()) return;
  add_ = on;
  Q_EMIT changed();
}

QString ShareLinkModel::addNote() const {
  std::optional<bool> may = bucket_.access ? bucket_.access->postUpload : std::nullopt;
  if (may == true)
    return QStringLiteral(
        "Anyone with the link can upload photos and videos to you, and none of them joins the album until "
        "you "
        "say so.");
  if (may == false)
    return QStringLiteral(
        "This provider does not take uploads from a page, so this cannot be turned on here.");
  return QStringLiteral(
      "Not tried on this bucket yet. Test this bucket finds out whether a page can upload here.");
}

bool ShareLinkModel::showTestBucket() const {
  return !canAdd();
}

void ShareLinkModel::setRequirePassword(bool on) {
  form_.requirePassword = on;
  Q_EMIT changed();
}

void ShareLinkModel::setPassword(const QString& password) {
  form_.password = password.toStdString();
  Q_EMIT changed();
}

// The order must match the values of ShareExpiry: expiryIndex() casts the enum to a position in
// this list, and chooseExpiry() casts a position back.
QStringList ShareLinkModel::expiryLabels() const {
  QString date = QStringLiteral("On a date...");
  if (form_.dateMs) date = qtext(linkDateText(*form_.dateMs));
  return {QStringLiteral("Never"), QStringLiteral("In 7 days"), QStringLiteral("In 30 days"), date};
}

QString ShareLinkModel::expiryNote() const {
  if (form_.expiry == ShareExpiry::never) return {};
  return QStringLiteral(
      "The copies are deleted when one of your devices is online after that date. The page refuses from that "
      "date "
      "on either way.");
}

QString ShareLinkModel::estimateLine() const {
  if (!form_.summary || form_.summary->photos + form_.summary->videos <= 0) return {};
  return QStringLiteral("Adds %1 to your bucket. Copied inside it, so nothing is uploaded.")
      .arg(qtext(formatBytes(shareBytesAdded(*form_.summary, originals_, partCopy_))));
}

// The qualified name is needed, as the member would otherwise hide the free function that checks
// the form.
bool ShareLinkModel::canCreate() const {
  return stage_ == QLatin1String("options") && ombrel::canCreate(form_);
}

void ShareLinkModel::chooseExpiry(int index) {
  if (index < 0 || index > 3) return;
  // Asking for a date leaves the expiry as it was; only pickedDate() changes it. Cancelling the
  // date picker therefore keeps the earlier choice. The range offered runs from one day to 3650
  // days ahead, starting at the date picked before or else at 14 days.
  if (index == 3) {
    int64_t now = work_.nowMs();
    Q_EMIT dateWanted(now + kDayMs, form_.dateMs.value_or(now + 14 * kDayMs), now + 3650 * kDayMs);
    return;
  }
  form_.expiry = static_cast<ShareExpiry>(index);
  Q_EMIT changed();
}

void ShareLinkModel::pickedDate(int year, int month, int day) {
  form_.expiry = ShareExpiry::date;
  form_.dateMs = endOfDayMs(year, month, day);
  Q_EMIT changed();
}

ShareOptions ShareLinkModel::options() const {
  ShareOptions out;
  auto first = form_.title.find_first_not_of(" \t\r\n");
  auto last = form_.title.find_last_not_of(" \t\r\n");
  // Trims the ends only: "  Summer trip " becomes "Summer trip". A title of nothing but whitespace
  // finds no first character and becomes empty.
  out.title = first == std::string::npos ? "" : form_.title.substr(first, last - first + 1);
  out.originals = originals_;
  out.subAlbums = subAlbums_;
  // Text typed before the password switch was turned off stays in the form but is not handed over.
  if (form_.requirePassword) out.password = form_.password;
  out.expiresMs = expiryMs(form_.expiry, form_.dateMs, work_.nowMs());
  out.add = add_ && canAdd();
  out.details = details_;
  // The place depends on the details. With details off and place on this gives false, while place_
  // keeps its value for when details come back.
  out.place = details_ && place_;
  return out;
}

// Taking the step by value keeps its closure, and so its captures, in this coroutine's frame for
// as long as the step is suspended.
QCoro::Task<> ShareLinkModel::run(std::function<QCoro::Task<>()> step) {
  // The model stays until the steps it started have ended (wentIdle), so they may touch it; what they
  // show they show only while the dialog is open.
  std::weak_ptr<bool> open = open_;
  ++inFlight_;
  try {
    co_await step();
  } catch (const std::exception&) {
    auto error = std::current_exception();
    kDialogLog.w("share link failed", error);
    if (!open.expired()) {
      error_ = storage::errorMessage(error, std::string("create the link"));
      setStage("failed");
    }
  }
  leave();
}

void ShareLinkModel::create() {
  if (!canCreate()) return;
  // Frozen here, so form edits during the check or the copies change neither the link nor the
  // texts in doneLines().
  chosen_ = options();
  // The stage leaves the form at once, so a second press finds nothing to do.
  setStage("checking");
  run([this]() -> QCoro::Task<> {
    std::weak_ptr<bool> open = open_;
    // What the link needs is copied first: once it was asked for it is made, even after the dialog went.
    auto work = work_;
    auto access = co_await work.storedAccess();
    // A stored access means the bucket was settled before, so the probe is skipped and the copies
    // start directly.
    if (access) {
      co_await makeLink(*access);
      co_return;
    }
    // Nothing has been made yet at this point, so closing the dialog ends the attempt here.
    if (open.expired()) co_return;
    auto result = co_await work.probe();
    if (open.expired()) co_return;
    co_await routeProbe(std::move(result));
  });
}

// Shared by create() and applyPolicy(), so a policy that was just applied can lead on to the link,
// or to pending, refused or the policy stage again.
QCoro::Task<> ShareLinkModel::routeProbe(links::LinkProbeResult result) {
  if (auto* ready = std::get_if<links::LinkProbeReady>(&result)) {
    co_await makeLink(ready->access);
  } else if (auto* needs = std::get_if<links::LinkProbeNeedsPolicy>(&result)) {
    needs_ = *needs;
    setStage("policy");
  } else if (std::holds_alternative<links::LinkProbePending>(result)) {
    setStage("pending");
  } else {
    refused_ = std::get<links::LinkProbeRefused>(result);
    setStage("refused");
  }
}

QCoro::Task<> ShareLinkModel::makeLink(links::LinkAccess access) {
  // This model may be gone when the creation ends: nothing of it is touched unless the dialog is open.
  std::weak_ptr<bool> open = open_;
  auto work = work_;
  auto target = linkTarget();
  // Needs create() to have run. That holds on both ways here, as applyPolicy() works only in the
  // policy stage, which follows a create().
  auto options = *chosen_;
  if (!open.expired()) setStage("copying");
  auto created = co_await work.create(target, options, access, [this, open](links::LinkProgress progress) {
    if (open.expired()) return;
    progress_ = progress;
    Q_EMIT changed();
  });
  if (open.expired()) co_return;
  // The address reads the stored access, which the creation may have moved on.
  auto stored = co_await work.storedAccess();
  if (open.expired()) co_return;
  // Falls back to the access the link was made with if none is stored.
  address_ = links::linkAddress(created.config, stored.value_or(access));
  outcome_ = created.outcome;
  setStage("done");
}

void ShareLinkModel::applyPolicy() {
  if (stage_ != QLatin1String("policy") || !needs_) return;
  // Leaving the policy stage before the work starts makes a second press a no-op.
  setStage("checking");
  run([this]() -> QCoro::Task<> {
    std::weak_ptr<bool> open = open_;
    auto result = co_await work_.applyPolicy(*needs_);
    if (open.expired()) co_return;
    co_await routeProbe(std::move(result));
  });
}

// Ends without a link: once the policy is taken back, the dialog is asked to close. If that fails,
// run() shows the failed stage instead.
void ShareLinkModel::takeBack() {
  if (stage_ != QLatin1String("pending")) return;
  setStage("checking");
  run([this]() -> QCoro::Task<> {
    std::weak_ptr<bool> open = open_;
    co_await work_.takeBackPolicy();
    if (open.expired()) co_return;
    Q_EMIT closeRequested();
  });
}

QString ShareLinkModel::progressText() const {
  if (stage_ == QLatin1String("checking")) return QStringLiteral("Checking what this bucket can do");
  if (!progress_) return QStringLiteral("Making the link");
  return QStringLiteral("Copying inside your bucket, %1 of %2").arg(progress_->done).arg(progress_->total);
}

// Returns -1 while no fraction is known, which also avoids dividing by a zero total. 3 of 12
// copies give 0.25.
double ShareLinkModel::progressValue() const {
  if (stage_ != QLatin1String("copying") || !progress_ || progress_->total <= 0) return -1;
  return static_cast<double>(progress_->done) / static_cast<double>(progress_->total);
}

QString ShareLinkModel::policyText() const {
  return needs_ ? qtext(needs_->policy) : QString();
}

QString ShareLinkModel::problemText() const {
  if (stage_ == QLatin1String("pending"))
    return qtext(linkProblemText(links::LinkProblem::policyPending, onHetzner_, bucketName_).text) +
           QStringLiteral(" No link was made. Share again once that time has passed.");
  if (!refused_) return {};
  return qtext(linkProblemText(links::linkProblemOf(refused_->refusal), onHetzner_, bucketName_).text);
}

QString ShareLinkModel::providerSaid() const {
  if (!refused_ || !refused_->detail || refused_->detail->empty()) return {};
  return QStringLiteral("Provider said: ") + qtext(*refused_->detail);
}

// Shown only when the bucket's name is known and the refusal is a problem that a policy could help
// with.
QString ShareLinkModel::policyExample() const {
  if (!refused_ || !bucketName_) return {};
  if (!linkProblemText(links::linkProblemOf(refused_->refusal), onHetzner_, bucketName_).offersPolicy)
    return {};
  return qtext(links::linksPolicy(*bucketName_, std::nullopt));
}

QStringList ShareLinkModel::doneLines() const {
  if (!form_.summary || !chosen_) return {};
  QStringList lines;
  lines << qtext(photosAndVideosText(form_.summary->photos, form_.summary->videos) + ", " +
                 (chosen_->originals ? "with originals" : "previews only") +
                 ". It stays in step with what you share. Settings, Shared links is where you withdraw it.");
  if (outcome_)
    if (auto skipped = skippedOriginalsText(outcome_->skipped, outcome_->skipReason, outcome_->skipCode))
      lines << qtext(*skipped);
  if (chosen_->add)
    lines << QStringLiteral(
        "People with the link can add photos. They wait under the link and in Activity until you look at "
        "them.");
  if (chosen_->password)
    lines << QStringLiteral("The password is not part of the link. Send it some other way.");
  return lines;
}

void ShareLinkModel::toggleQr() {
  qrShown_ = !qrShown_;
  Q_EMIT changed();
}

void ShareLinkModel::copyLink() {
  if (!address_.empty()) Q_EMIT copyWanted(address());
}

void ShareLinkModel::shareLink() {
  if (!address_.empty()) Q_EMIT shareWanted(address());
}

QString ShareLinkModel::failedText() const {
  return QStringLiteral("That did not work. ") + qtext(error_.value_or("No answer from the bucket.")) +
         QStringLiteral(" If the link got as far as your list, it finishes on its own at the next sync.");
}

// open_ is the only strong reference, so the reset expires the token in every running step at
// once. With nothing in flight the idle signal comes from here, otherwise from the last leave(). A
// second call does nothing.
void ShareLinkModel::closed() {
  if (!open_) return;
  open_.reset();
  if (inFlight_ == 0) Q_EMIT wentIdle();
}

}  // namespace ombrel
