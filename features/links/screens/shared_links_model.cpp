/*
 * Turns link records, bucket state and album names into the strings and row maps the page reads.
 * Each setter stores its value and emits changed(), which every property shares as its notify
 * signal, so one push makes the page read them all again. The rows, titles and body are worked out
 * from the stored values on each read. Taps go the other way: the id is looked up in the current
 * records and, if the link is live, the matching handler runs. Handlers may be left empty, so each
 * is tested before its call.
 */
#include "features/links/screens/shared_links_model.h"

#include <QVariantMap>

#include "core_storage/src/common/store_errors.h"

namespace ombrel {

namespace {

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

QVariantMap line(const std::string& text, const char* tone) {
  return {{QStringLiteral("text"), qText(text)}, {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

}  // namespace

SharedLinksModel::SharedLinksModel(SharedLinksHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

// Passing no value returns the page to loading. A push also ends an earlier failure, so
// setLinksFailed() has to come after it for the error to show.
void SharedLinksModel::setLinks(std::optional<SharedLinks> links) {
  links_ = std::move(links);
  failed_ = false;
  errorText_.clear();
  Q_EMIT changed();
}

// The last list is kept: rows() still returns it, while body() answers "error" before it gets to
// "list". An error without a known message leaves errorText empty.
void SharedLinksModel::setLinksFailed(std::exception_ptr error) {
  failed_ = true;
  errorText_ = qText(storage::knownErrorMessage(error).value_or(""));
  Q_EMIT changed();
}

void SharedLinksModel::setHasHost(bool hasHost) {
  hasHost_ = hasHost;
  Q_EMIT changed();
}

void SharedLinksModel::setBucketState(const LinkBucketState& state) {
  bucket_ = state;
  Q_EMIT changed();
}

void SharedLinksModel::setBucketFacts(bool onHetzner, std::optional<std::string> bucketName) {
  onHetzner_ = onHetzner;
  bucketName_ = std::move(bucketName);
  Q_EMIT changed();
}

void SharedLinksModel::setAlbumNames(AlbumNames names) {
  names_ = std::move(names);
  Q_EMIT changed();
}

void SharedLinksModel::setWaiting(std::map<std::string, ContribBatch> waiting) {
  waiting_ = std::move(waiting);
  Q_EMIT changed();
}

QString SharedLinksModel::body() const {
  // Both an empty optional and a null list count as not loaded, so the list is dereferenced only
  // past this test.
  const bool loaded = links_ && *links_;
  size_t listed = 0;
  if (loaded)
    for (const auto& record : **links_)
      if (record.state != links::LinkState::gone) ++listed;
  // This comes before the failure test: a loaded list with nothing to show and no host asks for a
  // bucket even after a failed reload. One withdrawn record makes listed 1 and skips it, since
  // such a link still has a row.
  if (loaded && listed == 0 && !hasHost_) return QStringLiteral("needsBucket");
  if (failed_) return QStringLiteral("error");
  if (!loaded) return QStringLiteral("loading");
  if (listed == 0) return QStringLiteral("empty");
  return QStringLiteral("list");
}

QVariantList SharedLinksModel::rows() const {
  QVariantList out;
  if (!links_ || !*links_) return out;
  // Read once, so that all rows are judged against the same moment.
  const int64_t now = handlers_.nowMs ? handlers_.nowMs() : 0;
  for (const auto& record : **links_) {
    if (record.state == links::LinkState::gone) continue;
    QVariantMap row;
    row[QStringLiteral("id")] = qText(record.config.id);
    row[QStringLiteral("title")] = qText(record.config.title);
    // A link being removed has no facts to show, and its row carries no "expired" key. The empty
    // "lines" list is still set, so a reader can loop over it.
    if (record.state == links::LinkState::withdrawn) {
      row[QStringLiteral("subtitle")] = QStringLiteral("Removing");
      row[QStringLiteral("withdrawn")] = true;
      row[QStringLiteral("lines")] = QVariantList();
      out.append(row);
      continue;
    }
    const bool expired = isExpired(record.config, now);
    row[QStringLiteral("subtitle")] = qText(linkScopeText(record.config, names_));
    row[QStringLiteral("withdrawn")] = false;
    row[QStringLiteral("expired")] = expired;
    QVariantList lines;
    lines.append(line(linkFactsLine(record), "normal"));
    lines.append(line(linkExpiryLine(record, expired), expired ? "error" : "normal"));
    if (auto skipped = skippedOriginalsText(record.report)) lines.append(line(*skipped, "normal"));
    if (record.report.error) lines.append(line(lastTryText(*record.report.error), "error"));
    // An expired link already has its error line and opens for nobody, so the bucket's trouble is
    // left out there.
    if (bucket_.trouble && !expired) lines.append(line("People cannot open it right now", "error"));
    if (auto batch = waiting_.find(record.config.id); batch != waiting_.end() && !batch->second.items.empty())
      lines.append(line(contribBatchText(batch->second) + ". They wait under Details.", "primary"));
    row[QStringLiteral("lines")] = lines;
    out.append(row);
  }
  return out;
}

QString SharedLinksModel::troubleTitle() const {
  if (!bucket_.trouble) return {};
  return qText(linkProblemText(bucket_.trouble->problem, onHetzner_, bucketName_).title);
}

QString SharedLinksModel::troubleSubtitle() const {
  if (!bucket_.trouble) return {};
  return qText("Found " + whenText(bucket_.trouble->ms) + ". Tap for what to do.");
}

QString SharedLinksModel::bucketTitle() const {
  return QStringLiteral("Test this bucket again");
}

QString SharedLinksModel::bucketSubtitle() const {
  if (!bucket_.access) return QStringLiteral("For when a provider changes its rules");
  return qText("Last passed " + whenText(bucket_.access->probedMs) + ", " +
               (bucket_.access->mode == links::LinkAccessMode::acl ? "public flags" : "bucket policy"));
}

// The result points into the list that links_ shares, so use it at once and do not keep it past a
// setLinks(). It is null while loading and for an unknown id; callers check the state themselves.
const links::LinkRecord* SharedLinksModel::recordOf(const QString& id) const {
  if (!links_ || !*links_) return nullptr;
  const std::string wanted = id.toStdString();
  for (const auto& record : **links_)
    if (record.config.id == wanted) return &record;
  return nullptr;
}

// A menu opened before the link was withdrawn may still call this, and then nothing happens. Apart
// from "details", the action name is passed on unchecked.
void SharedLinksModel::act(const QString& linkId, const QString& action) {
  const auto* record = recordOf(linkId);
  if (!record || record->state != links::LinkState::live) return;
  if (action == QLatin1String("details")) {
    if (handlers_.openDetails) handlers_.openDetails(record->config.id);
    return;
  }
  if (handlers_.act) handlers_.act(*record, action.toStdString());
}

void SharedLinksModel::tapRow(const QString& linkId) {
  const auto* record = recordOf(linkId);
  if (!record || record->state != links::LinkState::live) return;
  // The clock is read at the tap, so a link that expired after the rows were drawn already gets
  // "expiry".
  const int64_t now = handlers_.nowMs ? handlers_.nowMs() : 0;
  // An expired link's address opens nothing: the tap offers a new date instead.
  if (handlers_.act) handlers_.act(*record, isExpired(record->config, now) ? "expiry" : "copy");
}

void SharedLinksModel::tapTrouble() {
  if (bucket_.trouble && handlers_.troubleTest)
    handlers_.troubleTest(bucket_.trouble->problem, bucket_.trouble->code);
}

void SharedLinksModel::testBucket() {
  if (handlers_.testBucket) handlers_.testBucket();
}

void SharedLinksModel::retry() {
  if (handlers_.retry) handlers_.retry();
}

}  // namespace ombrel
