/*
 * Runs the steps of a bucket test as coroutines and turns their results into a stage name and
 * texts for a dialog. A step goes through guarded(), which shows the "working" stage, catches
 * errors and counts steps in flight; show() then maps a probe result to the next stage. The
 * blocking calls happen on a worker, and the state here is touched only after they return.
 * closed() drops open_, whose weak copies tell a resumed step to leave the state alone, and
 * wentIdle() reports when the last step is over.
 */
#include "features/links/screens/bucket_test_model.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "core_links/src/access/link_access_service.h"
#include "core_links/src/access/links_policy.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

const ScopedLog kTestLog("links.test");

}  // namespace

// Each callback holds the service by shared pointer, so a call under way keeps it alive after the
// dialog is gone.
BucketTestWork bucketTestWorkOf(std::shared_ptr<LinkService> service) {
  // The passes a blocking call asked for are scheduled back on the UI thread, also after a failure.
  auto settled = [service]<class F>(F f) -> QCoro::Task<std::invoke_result_t<F&>> {
    // settle lives in the coroutine's frame with its own copy of service, so its destructor runs
    // once the worker is done, whether that returned or threw, and does not need the closure to
    // exist by then.
    struct Settle {
      std::shared_ptr<LinkService> service;
      ~Settle() { service->settleAsks(); }
    } settle{service};
    co_return co_await onWorker(std::move(f));
  };
  BucketTestWork work;
  work.test = [service, settled] { return settled([service] { return service->testBucket(); }); };
  work.applyPolicy = [service, settled](links::LinkProbeNeedsPolicy needs) {
    return settled([service, needs] { return service->applyPolicy(needs); });
  };
  work.policyNeed = [service, settled] { return settled([service] { return service->policyNeed(); }); };
  work.takeBackPolicy = [service, settled] { return settled([service] { service->takeBackPolicy(); }); };
  return work;
}

BucketTestModel::BucketTestModel(BucketTestWork work, bool onHetzner, std::optional<std::string> bucketName,
                                 std::optional<links::LinkProblem> problem, std::optional<std::string> detail,
                                 QObject* parent)
    : QObject(parent), work_(std::move(work)), onHetzner_(onHetzner), bucketName_(std::move(bucketName)) {
  // A known problem sets the stage directly, with no changed() signal, since nothing can be
  // connected during construction.
  if (problem) {
    problem_ = problem;
    detail_ = std::move(detail);
    stage_ =
        *problem == links::LinkProblem::policyPending ? QStringLiteral("pending") : QStringLiteral("problem");
    return;
  }
  run();
}

// Call this last, after the fields that belong to the stage are set: changed() makes the dialog
// read every property again.
void BucketTestModel::setStage(const char* stage) {
  stage_ = QString::fromLatin1(stage);
  Q_EMIT changed();
}

// step is taken by value and so stays in this coroutine's frame; a lambda that is itself a
// coroutine needs its captures alive until it ends. After closing, an error is still logged but no
// longer shown.
QCoro::Task<> BucketTestModel::guarded(const char* working, std::function<QCoro::Task<>()> step) {
  std::weak_ptr<bool> open = open_;
  ++inFlight_;
  workingText_ = QString::fromLatin1(working);
  setStage("working");
  try {
    co_await step();
  } catch (const std::exception&) {
    auto error = std::current_exception();
    kTestLog.w("bucket test failed", error);
    if (!open.expired()) {
      error_ = storage::errorMessage(error, std::string("reach the bucket"));
      setStage("failed");
    }
  }
  // With two steps running when the dialog closes, the first brings the count from 2 to 1 and
  // stays silent, and the second reaches 0 and emits. If none is running, closed() emits instead.
  if (--inFlight_ == 0 && !open_) Q_EMIT wentIdle();
}

void BucketTestModel::show(const links::LinkProbeResult& result) {
  if (const auto* ready = std::get_if<links::LinkProbeReady>(&result)) {
    access_ = ready->access;
    setStage("ready");
  } else if (const auto* needs = std::get_if<links::LinkProbeNeedsPolicy>(&result)) {
    needs_ = *needs;
    setStage("policy");
  } else if (std::holds_alternative<links::LinkProbePending>(result)) {
    problem_ = links::LinkProblem::policyPending;
    // Pending comes without a detail, so that of an earlier refusal must not linger.
    detail_.reset();
    setStage("pending");
  } else {
    const auto& refused = std::get<links::LinkProbeRefused>(result);
    problem_ = links::linkProblemOf(refused.refusal);
    detail_ = refused.detail;
    setStage("problem");
  }
}

QCoro::Task<> BucketTestModel::testNow() {
  std::weak_ptr<bool> open = open_;
  // The copy keeps the callbacks in this frame while the call is suspended.
  auto work = work_;
  auto answer = co_await work.test();
  if (open.expired()) co_return;
  // A problem found by the service outranks the probe, which is then not looked at.
  if (answer.problem) {
    problem_ = answer.problem;
    detail_ = answer.detail;
    setStage("problem");
    co_return;
  }
  checked_ = answer.checked;
  show(answer.probe);
}

void BucketTestModel::run() {
  // The returned task can be dropped, because a QCoro task starts at once and runs on without
  // being awaited.
  guarded("Trying a small file on this bucket", [this] { return testNow(); });
}

// needs_ must be set before this is called; both callers see to that.
QCoro::Task<> BucketTestModel::applyNeeds() {
  std::weak_ptr<bool> open = open_;
  auto work = work_;
  auto result = co_await work.applyPolicy(*needs_);
  if (open.expired()) co_return;
  // A working policy is tested in full, so that the ready screen has the links' answers too.
  if (std::holds_alternative<links::LinkProbeReady>(result)) {
    workingText_ = QStringLiteral("Trying a small file on this bucket");
    Q_EMIT changed();
    // Awaited directly instead of through run(), so it stays the same step: the count is not
    // raised again and an error reaches the guarded() already running.
    co_await testNow();
    co_return;
  }
  show(result);
}

void BucketTestModel::apply() {
  // guarded() sets the stage to "working" before it first suspends, so a second press finds
  // another stage and does nothing.
  if (stage_ != QLatin1String("policy") || !needs_) return;
  guarded("Applying the policy. This can take up to 40 seconds.", [this] { return applyNeeds(); });
}

void BucketTestModel::applyFromProblem() {
  if (stage_ != QLatin1String("problem") || !offersPolicy()) return;
  guarded("Applying the policy. This can take up to 40 seconds.", [this]() -> QCoro::Task<> {
    std::weak_ptr<bool> open = open_;
    auto work = work_;
    // A dialog opened on a known problem has no needs_ yet, so the policy is asked for first. If
    // the answer is anything but a needed policy, it is shown as the new result.
    auto need = co_await work.policyNeed();
    if (open.expired()) co_return;
    if (const auto* needs = std::get_if<links::LinkProbeNeedsPolicy>(&need)) {
      needs_ = *needs;
      co_await applyNeeds();
      co_return;
    }
    show(need);
  });
}

void BucketTestModel::takeBack() {
  guarded("Taking the policy back", [this]() -> QCoro::Task<> {
    std::weak_ptr<bool> open = open_;
    auto work = work_;
    co_await work.takeBackPolicy();
    if (!open.expired()) Q_EMIT closeRequested();
  });
}

// Only the first call has an effect. Resetting open_ expires the weak copies held by all running
// steps.
void BucketTestModel::closed() {
  if (!open_) return;
  open_.reset();
  if (inFlight_ == 0) Q_EMIT wentIdle();
}

QString BucketTestModel::dialogTitle() const {
  if (stage_ == QLatin1String("ready")) return QStringLiteral("This bucket can serve links");
  if (stage_ == QLatin1String("policy"))
    return statementThere() ? QStringLiteral("The policy is there and not working yet")
                            : QStringLiteral("One change to your bucket");
  if ((stage_ == QLatin1String("problem") || stage_ == QLatin1String("pending")) && problem_)
    return qtext(linkProblemText(*problem_, onHetzner_, bucketName_).title);
  return QStringLiteral("Test this bucket");
}

QStringList BucketTestModel::readyLines() const {
  if (!access_) return {};
  QStringList lines;
  lines << (access_->mode == links::LinkAccessMode::acl
                ? QStringLiteral("Opened by a public flag on each object under links/.")
                : QStringLiteral("Opened by a bucket policy on links/."));
  lines << QStringLiteral("Nobody can list the bucket, and nothing outside links/ can be read.");
  QString large =
      QStringLiteral("Files of ") + qtext(formatBytes(kLargeOriginalBytes)) + QStringLiteral(" or more");
  // partCopy and postUpload have three states: yes, no, and unset when the test gave no answer.
  // Comparing with true and false keeps unset apart from no.
  if (access_->partCopy == true)
    large += QStringLiteral(": copied in parts.");
  else if (access_->partCopy == false)
    large += QStringLiteral(": stay previews-only, no part copy here.");
  else
    large += QStringLiteral(": part copy could not be tested.");
  lines << large;
  if (access_->postUpload == true)
    lines << QStringLiteral("Uploads from a link's page: taken, so friends can add photos.");
  else if (access_->postUpload == false)
    lines << QStringLiteral("Uploads from a link's page: refused, so friends cannot add photos here.");
  else
    lines << QStringLiteral("Uploads from a link's page: could not be tested.");
  // With no link checked, neither line is added.
  if (checked_ == 1)
    lines << QStringLiteral("Your link answered as a browser needs.");
  else if (checked_ > 1)
    lines << QStringLiteral("The %1 newest links answered as a browser needs.").arg(checked_);
  lines << QStringLiteral("Address: ") + qtext(access_->base);
  return lines;
}

QString BucketTestModel::bodyText() const {
  if (stage_ == QLatin1String("policy"))
    return statementThere()
               ? QStringLiteral(
                     "A test file still cannot be read without a key. If you applied this in the last 15 "
                     "minutes, wait and test again. Applying it again changes nothing else.")
               : QStringLiteral(
                     "This provider ignores public flags on single objects. Links can work with a bucket "
                     "policy that lets anyone read an object under links/ if they know its exact name. "
                     "Nobody can list the bucket, and nothing outside links/ becomes readable.");
  if (stage_ == QLatin1String("failed")) {
    if (!error_ || error_->empty()) return QStringLiteral("That did not work: no answer from the bucket.");
    std::string text = *error_;
    // Trailing dots are cut before one is added back, so "Timed out.." ends in a single dot.
    while (!text.empty() && text.back() == '.')
      text.pop_back();
    return QStringLiteral("That did not work: ") + qtext(text) + QStringLiteral(".");
  }
  if (problem_) return qtext(linkProblemText(*problem_, onHetzner_, bucketName_).text);
  return {};
}

QString BucketTestModel::providerSaid() const {
  if (stage_ != QLatin1String("problem") || !detail_ || detail_->empty()) return {};
  return QStringLiteral("Provider said: ") + qtext(*detail_);
}

bool BucketTestModel::offersPolicy() const {
  return problem_ && linkProblemText(*problem_, onHetzner_, bucketName_).offersPolicy;
}

QString BucketTestModel::policyText() const {
  if (stage_ == QLatin1String("policy") && needs_) return qtext(needs_->policy);
  if (stage_ == QLatin1String("problem") && offersPolicy() && bucketName_)
    return qtext(links::linksPolicy(*bucketName_, std::nullopt));
  return {};
}

// True when the bucket's current policy already has the links statement, which switches the title
// and body from proposing a change to advising a wait.
bool BucketTestModel::statementThere() const {
  return needs_ && links::hasLinksStatement(needs_->current);
}

}  // namespace ombrel
