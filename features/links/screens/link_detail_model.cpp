/*
 * Turns the watched links, names, bucket state and waiting files into the texts and switches of
 * one link's page, and starts the link's actions. Setters store a value and emit changed; pick
 * first copies the matching live record out of the list, and most texts start from that copy. A
 * switch shows what switches_ makes of the stored flag, and a new stored flag arrives only through
 * setLinks. The actions are coroutines started from plain calls: failures are logged here rather
 * than thrown, and those that touch the model afterwards first test alive and self.
 */
#include "features/links/screens/link_detail_model.h"

#include <QPointer>
#include <QVariantMap>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {

namespace {

const ScopedLog kPageLog("links.page");

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

QVariantMap checkLine(const char* mark, const std::string& text, const char* tone = "normal") {
  return {{QStringLiteral("mark"), QString::fromLatin1(mark)},
          {QStringLiteral("text"), qs(text)},
          {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

// No value means the step has no answer, which is shown as a dash rather than a failure.
const char* markOf(std::optional<bool> value) {
  if (!value) return "dash";
  return *value ? "tick" : "cross";
}

}  // namespace

LinkDetailModel::LinkDetailModel(LinkDetailHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

void LinkDetailModel::setLinks(std::optional<SharedLinks> links) {
  links_ = std::move(links);
  pick();
}

void LinkDetailModel::setLinkId(const QString& id) {
  if (id.toStdString() == linkId_) return;
  linkId_ = id.toStdString();
  // What was found about the previous link is dropped before the new one is picked.
  check_.reset();
  checkError_.clear();
  checked_.reset();
  pick();
}

// record_ is a copy, so a later list cannot leave it dangling. It stays empty when the list is
// missing, the id is not in it or the link is not live; with links_ set, gone() then turns true.
void LinkDetailModel::pick() {
  record_.reset();
  if (links_ && *links_)
    for (const auto& record : **links_)
      if (record.config.id == linkId_) {
        // A withdrawn or removed link shows as gone.
        if (record.state == links::LinkState::live) record_ = record;
        break;
      }
  dropStaleCheck();
  Q_EMIT changed();
}

// Only key and salt are compared, so a changed title or expiry keeps the result, while a password
// added or removed drops it. Without a live record or a noted check there is nothing to compare
// and everything stays.
void LinkDetailModel::dropStaleCheck() {
  if (!record_ || !checked_ || *checked_ == checkedOf(record_->config)) return;
  check_.reset();
  checkError_.clear();
  checked_.reset();
}

void LinkDetailModel::setAlbumNames(AlbumNames names) {
  names_ = std::move(names);
  Q_EMIT changed();
}

void LinkDetailModel::setBucketState(const LinkBucketState& state) {
  bucket_ = state;
  Q_EMIT changed();
}

void LinkDetailModel::setBucketFacts(bool onHetzner, std::optional<std::string> bucketName) {
  onHetzner_ = onHetzner;
  bucketName_ = std::move(bucketName);
  Q_EMIT changed();
}

void LinkDetailModel::setUnreviewed(UnreviewedFiles files) {
  unreviewed_ = std::move(files);
  Q_EMIT changed();
}

void LinkDetailModel::setWaiting(std::map<std::string, ContribBatch> pending) {
  waiting_ = std::move(pending);
  Q_EMIT changed();
}

QString LinkDetailModel::title() const {
  return record_ ? qs(record_->config.title) : QStringLiteral("Link");
}
QString LinkDetailModel::scopeText() const {
  return record_ ? qs(linkScopeText(record_->config, names_)) : QString();
}
QString LinkDetailModel::factsText() const {
  return record_ ? qs(linkFactsText(*record_)) : QString();
}
QString LinkDetailModel::skippedText() const {
  if (!record_) return {};
  return qs(skippedOriginalsText(record_->report).value_or(""));
}

// Reads what the record says, not what a running change shows. A missing add part counts as off,
// auto asks autoAddInEffect instead of a plain field, and an unknown key gives false.
bool LinkDetailModel::storedFlag(const std::string& key) const {
  if (!record_) return false;
  const auto& config = record_->config;
  if (key == "originals") return config.originals;
  if (key == "details") return config.details;
  if (key == "place") return config.place;
  if (key == "add") return config.add && config.add->on;
  if (key == "auto") return autoAddInEffect(config);
  return false;
}

bool LinkDetailModel::originalsShown() const {
  // The key is the one switchOriginals passes to switches_.begin; another spelling would miss the
  // running change and read false from storedFlag.
  return switches_.shown("originals", storedFlag("originals"));
}
QString LinkDetailModel::originalsNote() const {
  return qs(switches_.note("originals", originalsShown() ? "With originals" : "Previews only"));
}
QString LinkDetailModel::expiryText() const {
  if (!record_) return {};
  // The ombrel:: prefix reaches the free function, since the member of the same name hides it
  // here. Without a clock handler the time is 0.
  return qs(ombrel::expiryText(*record_, handlers_.nowMs ? handlers_.nowMs() : 0));
}
bool LinkDetailModel::detailsShown() const {
  return switches_.shown("details", storedFlag("details"));
}
QString LinkDetailModel::detailsNote() const {
  return qs(
      switches_.note("details",
                     "Date and time with the time zone, camera, lens and exposure, in an info panel next "
                     "to each photo."));
}
bool LinkDetailModel::placeShown() const {
  return switches_.shown("place", storedFlag("place"));
}
bool LinkDetailModel::placeEnabled() const {
  // Place is part of the details: it needs details stored as on, not merely shown so by a change
  // still running.
  return !busy() && storedFlag("details");
}
QString LinkDetailModel::placeNote() const {
  return qs(
      switches_.note("place", "The name of the nearest town, as the app names it. Never the coordinates."));
}
bool LinkDetailModel::addShown() const {
  return switches_.shown("add", storedFlag("add"));
}
bool LinkDetailModel::addEnabled() const {
  // Three cases: true, false, and empty when the bucket was not tried. Comparing the optional with
  // true or false fails for empty, so an untried bucket counts as neither.
  const auto postUpload = bucket_.access ? bucket_.access->postUpload : std::nullopt;
  // A link whose bucket refuses page uploads can still be turned off.
  return !busy() && (postUpload == true || storedFlag("add"));
}
QString LinkDetailModel::addNote() const {
  const auto postUpload = bucket_.access ? bucket_.access->postUpload : std::nullopt;
  std::string own;
  if (postUpload == true)
    own =
        "Anyone with the link can upload photos and videos to you, and none of them joins the album until "
        "you say so.";
  else if (postUpload == false)
    own = "This provider does not take uploads from a page, so this cannot be turned on here.";
  else
    own = "Not tried on this bucket yet. Test this bucket finds out whether a page can upload here.";
  return qs(switches_.note("add", own));
}
bool LinkDetailModel::testBucketShown() const {
  // Stays shown for an untried bucket and for one that refused, and hides only once page uploads
  // are known to work.
  return !(bucket_.access && bucket_.access->postUpload == true);
}
bool LinkDetailModel::autoShown() const {
  return addShown();
}
bool LinkDetailModel::autoEnabled() const {
  return record_ && !busy() && !autoAddBlockedReason(record_->config);
}
QString LinkDetailModel::autoNote() const {
  if (!record_) return {};
  auto blocked = autoAddBlockedReason(record_->config);
  return qs(switches_.note(
      "auto", blocked.value_or("What arrives goes into the album at the next collection, marked with the "
                               "sender's name and \"New from a link\", and you can remove it again.")));
}
QString LinkDetailModel::contribText() const {
  if (!record_) return {};
  auto found = waiting_.find(record_->config.id);
  if (found == waiting_.end() || found->second.items.empty()) return {};
  return qs(contribBatchText(found->second));
}

QString LinkDetailModel::unreviewedLine() const {
  if (!record_) return {};
  auto found = unreviewed_.find(record_->config.id);
  if (found == unreviewed_.end() || found->second.empty()) return {};
  return qs(unreviewedText(static_cast<int64_t>(found->second.size()), record_->config.title));
}

QString LinkDetailModel::contribNote() const {
  if (!record_) return {};
  return autoAddInEffect(record_->config) ? QStringLiteral("These wait for a look after all")
                                          : QStringLiteral("Look at them before they join the album");
}

QVariantList LinkDetailModel::checkLines() const {
  QVariantList lines;
  // No lines before a check, during one or after one that threw; that last case speaks through
  // checkError_.
  if (!check_) return lines;
  const auto& result = *check_;
  lines.append(checkLine(markOf(result.page), "The page opens as a page"));
  // Empty adds no line, and false gives a dash instead of a cross.
  if (result.noCache) {
    if (*result.noCache)
      lines.append(checkLine("tick", "Browsers are told to fetch the page fresh each time"));
    else
      lines.append(checkLine(
          "dash", "The provider drops the header that keeps browsers from holding on to an older page"));
  }
  if (hasPassword()) lines.append(checkLine(markOf(result.lock), "The password file can be read"));
  // With items at 12 the line reads "The list of files opens, 12 items"; without a count it names
  // the step only.
  lines.append(checkLine(markOf(result.manifest),
                         result.items ? "The list of files opens, " + std::to_string(*result.items) + " items"
                                      : "The list of files can be read and opened"));
  lines.append(checkLine(markOf(result.preview), "A preview can be read"));
  if (!result.problem) {
    lines.append(checkLine("",
                           "Everything answered without a key. A phone's browser is the one thing this does "
                           "not try.",
                           "note"));
  } else {
    auto text = linkProblemText(*result.problem, onHetzner_, bucketName_);
    lines.append(checkLine("", text.title, "error"));
    lines.append(checkLine("", text.text, "normal"));
    if (result.providerSaid) lines.append(checkLine("", "Provider said: " + *result.providerSaid, "note"));
  }
  return lines;
}

bool LinkDetailModel::checkOffersPolicy() const {
  // linkProblemText gets the same three values as in checkLines, so the offer matches the text
  // shown.
  return check_ && check_->problem && linkProblemText(*check_->problem, onHetzner_, bucketName_).offersPolicy;
}

QString LinkDetailModel::syncText() const {
  return record_ ? qs(lastSyncText(*record_)) : QString();
}
QString LinkDetailModel::lastTryLine() const {
  if (!record_ || !record_->report.error) return {};
  return qs(lastTryText(*record_->report.error));
}

// Runs an action of the shown link that needs no busy mark; the page may go meanwhile.
void LinkDetailModel::detached(std::function<QCoro::Task<>(LinkActions)> action) {
  if (!record_ || !handlers_.actionsFor) return;
  // The lambda captures nothing: the closure dies with this statement while the coroutine may
  // still wait, and only its parameters live on in the frame. The model is not touched afterwards,
  // so no alive flag is passed.
  [](std::function<QCoro::Task<>(LinkActions)> action, LinkActions actions) -> QCoro::Task<> {
    try {
      co_await action(std::move(actions));
    } catch (const std::exception&) {
      kPageLog.w("link action failed", std::current_exception());
    }
  }(std::move(action), handlers_.actionsFor(*record_));
}

void LinkDetailModel::switchChange(const std::string& key, bool value,
                                   std::function<QCoro::Task<>(LinkActions)> change) {
  // begin comes last because it marks the key as running; if a later test failed, nothing would
  // call end. False from it means no change starts.
  if (!record_ || !handlers_.actionsFor || !switches_.begin(key, value)) return;
  Q_EMIT changed();
  [](QPointer<LinkDetailModel> self, std::shared_ptr<bool> alive, std::string key,
     std::function<QCoro::Task<>(LinkActions)> change, LinkActions actions) -> QCoro::Task<> {
    try {
      co_await change(std::move(actions));
    } catch (const std::exception&) {
      // The failure is logged and swallowed so that end below is reached; otherwise the switch
      // would stay marked as running.
      kPageLog.w("link change failed", std::current_exception());
    }
    // The page can close while the change runs: alive turns false in the model's destructor, and
    // the QPointer clears with the QObject.
    if (!*alive || !self) co_return;
    self->switches_.end(key);
    Q_EMIT self->changed();
  }(this, alive_, key, std::move(change), handlers_.actionsFor(*record_));
}

void LinkDetailModel::changeTitle() {
  detached([](LinkActions a) { return a.changeTitle(); });
}
void LinkDetailModel::openLink() {
  detached([](LinkActions a) { return a.open(); });
}
void LinkDetailModel::copyLink() {
  detached([](LinkActions a) { return a.copy(); });
}
void LinkDetailModel::shareLink() {
  detached([](LinkActions a) { return a.share(); });
}
void LinkDetailModel::showQr() {
  detached([](LinkActions a) { return a.showQr(); });
}
void LinkDetailModel::changePassword() {
  detached([](LinkActions a) { return a.changePassword(); });
}
void LinkDetailModel::removePassword() {
  detached([](LinkActions a) { return a.removePassword(); });
}
void LinkDetailModel::changeExpiry() {
  detached([](LinkActions a) { return a.changeExpiry(); });
}
void LinkDetailModel::switchOriginals(bool on) {
  switchChange("originals", on, [on](LinkActions a) { return a.switchOriginals(on); });
}
void LinkDetailModel::switchDetails(bool on) {
  // setDetails takes both flags, so the stored place is read now and sent along unchanged.
  const bool place = storedFlag("place");
  switchChange("details", on, [on, place](LinkActions a) { return a.setDetails(on, place); });
}
void LinkDetailModel::switchPlace(bool on) {
  if (!storedFlag("details")) return;
  // Details are on here by the test above, hence the fixed true.
  switchChange("place", on, [on](LinkActions a) { return a.setDetails(true, on); });
}
void LinkDetailModel::switchAdd(bool on) {
  // Tested again here, since an invokable can be called whatever the switch shows.
  if (!addEnabled()) return;
  switchChange("add", on, [on](LinkActions a) { return a.setAdd(on); });
}
void LinkDetailModel::switchAuto(bool on) {
  if (!autoEnabled()) return;
  switchChange("auto", on, [on](LinkActions a) { return a.setAutoAdd(on); });
}

void LinkDetailModel::testBucket() {
  // Two empty values start a plain test; showPolicy passes the problem found and the provider's
  // words to the same handler.
  if (handlers_.testBucket) handlers_.testBucket(std::nullopt, std::nullopt);
}

void LinkDetailModel::showPolicy() {
  if (check_ && check_->problem && handlers_.testBucket)
    handlers_.testBucket(check_->problem, check_->providerSaid);
}

void LinkDetailModel::reviewUnreviewed() {
  if (record_ && handlers_.reviewUnreviewed) handlers_.reviewUnreviewed(*record_);
}

void LinkDetailModel::review() {
  if (record_ && handlers_.review) handlers_.review(record_->config.id);
}

void LinkDetailModel::runCheck() {
  // checking_ allows one check at a time, and stays set until the answer or an exception has come.
  if (!record_ || checking_ || !handlers_.check) return;
  checking_ = true;
  check_.reset();
  checkError_.clear();
  // Noted now from the config handed to the check, so that a later record can be compared with it.
  checked_ = checkedOf(record_->config);
  Q_EMIT changed();
  [](QPointer<LinkDetailModel> self, std::shared_ptr<bool> alive,
     QCoro::Task<links::LinkCheckResult> checking) -> QCoro::Task<> {
    std::optional<links::LinkCheckResult> result;
    std::string error;
    try {
      result = co_await std::move(checking);
    } catch (const std::exception&) {
      kPageLog.w("link check failed", std::current_exception());
      // The check did not finish: result stays empty and only this text is kept. A problem the
      // check itself found comes in result.problem instead.
      error = storage::errorMessage(std::current_exception(), "reach the bucket");
    }
    if (!*alive || !self) co_return;
    self->check_ = result;
    self->checkError_ = error;
    self->checking_ = false;
    // The link changed while it was checked: the answer is about the link before.
    self->dropStaleCheck();
    Q_EMIT self->changed();
  }(this, alive_, handlers_.check(record_->config));
}

void LinkDetailModel::syncNow() {
  // Like switchChange, with beginSync last and endSync after a failure too.
  if (!record_ || !handlers_.actionsFor || !switches_.beginSync()) return;
  Q_EMIT changed();
  [](QPointer<LinkDetailModel> self, std::shared_ptr<bool> alive, LinkActions actions) -> QCoro::Task<> {
    try {
      co_await actions.syncNow();
    } catch (const std::exception&) {
      kPageLog.w("link sync failed", std::current_exception());
    }
    if (!*alive || !self) co_return;
    self->switches_.endSync();
    Q_EMIT self->changed();
  }(this, alive_, handlers_.actionsFor(*record_));
}

void LinkDetailModel::withdraw() {
  if (!record_ || !handlers_.actionsFor) return;
  [](QPointer<LinkDetailModel> self, std::shared_ptr<bool> alive, LinkActions actions) -> QCoro::Task<> {
    // Stays false when withdraw throws or reports that nothing was withdrawn, and the page then
    // stays open.
    bool withdrawn = false;
    try {
      withdrawn = co_await actions.withdraw();
    } catch (const std::exception&) {
      kPageLog.w("withdrawing failed", std::current_exception());
    }
    if (withdrawn && *alive && self) Q_EMIT self->closeWanted();
  }(this, alive_, handlers_.actionsFor(*record_));
}

}  // namespace ombrel
