/*
 * Turns the upload status, the list of imports and the review counts into what the activity view
 * shows. The free functions word the headline, the pause button and the review tile, and choose
 * which imports get a row. UploadDetailsModel keeps the latest inputs; a new status or new facts
 * from a setter run refresh(), which works everything out again and then emits changed(). Taps go
 * the other way, to the hub or out as signals, and those for an import count only while its row is
 * shown.
 */
#include "features/upload/screens/upload_details.h"

#include <algorithm>
#include <array>

#include "core/log/log.h"
#include "features/upload/screens/operation_files.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel {
namespace {

constexpr size_t kLinesShown = 8;
const ScopedLog kDetailsLog("upload.operations");

// Keeps the dot and lowers the case, so IMG.JPG gives .jpg. A dot that belongs to a folder, as in
// a.b/c, gives an empty string.
std::string lowerExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

QVariantMap lineRow(const UploadFileLine& line) {
  std::vector<std::string> right{line.detail};
  if (line.timeLeft) right.push_back(*line.timeLeft);
  return {{"id", qint64(line.id)},
          {"name", QString::fromStdString(line.name)},
          {"label", QString::fromStdString(line.label)},
          {"detail", QString::fromStdString(joinedNonEmpty(right))},
          {"fraction", line.fraction},
          {"muted", !line.sending || line.phase == InFlightPhase::retrying},
          {"icon", QString::fromStdString(fileKindIcon(line.mediaKind, line.name))}};
}

}  // namespace

// The first matching title wins, so files left outrank a finished run, and that outranks reading.
// 12 pending and 3 active files count as 15; without any, the activity "Zipping Holiday" gives the
// title "Zipping".
DetailsHeadline detailsHeadline(const UploadStatusView& v) {
  DetailsHeadline h;
  const int64_t inFlight = v.pending + v.active;
  if (inFlight > 0)
    h.title = fileCountLabel(inFlight) + " left";
  else if (v.justFinished)
    h.title = "All uploaded";
  else if (!v.activity.empty())
    h.title = v.activity.front().substr(0, v.activity.front().find(' '));
  else if (!v.sources.empty())
    h.title = "Reading";
  else
    h.title = "Nothing waiting";
  h.rateLine = joinedNonEmpty({v.rateText.value_or(""), v.timeLeft.value_or("")});
  if (!v.activity.empty())
    h.readingLine = joinedNonEmpty(v.activity);
  else if (v.sources.size() == 1)
    h.readingLine = "Reading " + v.sources.front();
  else if (v.sources.size() > 1)
    h.readingLine = "Reading " + uploadCount(int64_t(v.sources.size())) + " folders";
  h.showProgress = v.busy || v.pending >= 1 || v.justFinished;
  // A paused queue keeps its fraction, so its progress does not fall back to zero. The full 1.0 of
  // a finished run applies only when nothing is busy or pending.
  h.progress = v.busy || v.pending > 0 ? v.fraction : v.justFinished ? 1.0 : 0.0;
  h.progressMuted = !v.busy || v.pausing;
  // The icon for a lost connection depends on the hint containing exactly "No connection", capital
  // included; any other wording gets the clock.
  if (v.hint) {
    // Only the person's own pause draws the pause sign.
    if (v.pausing || (v.paused && !v.busy))
      h.hintIcon = "pausedCircle";
    else if (v.hint->find("No connection") != std::string::npos)
      h.hintIcon = "cloudOff";
    else
      h.hintIcon = "clock";
  }
  return h;
}

PauseButtonState pauseButtonState(const UploadStatusView& v) {
  // Pausing is tested before busy because a view can be both while active files finish; the other
  // way round the button would still say "Pause".
  if (v.pausing)
    return {"pausing", v.active < 1 ? "Pausing" : "Pausing, " + std::to_string(v.active) + " finishing"};
  if (v.busy) return {"pause", "Pause"};
  // Resume undoes the person's pause; a queue that waits for another reason has nothing to resume.
  if (v.paused && v.pending >= 1) return {"resume", "Resume"};
  return {};
}

// Failed files do not hold an import open: 0 pending, 0 working and 3 failed is finished. A
// cancelled import never counts as finished, so it cannot be dismissed.
bool operationFinished(const UploadOperationSummary& s, const std::set<std::string>& scanning) {
  const bool reading = s.bookmarkId && scanning.contains(*s.bookmarkId);
  return !s.cancelled && !reading && s.pending + s.working < 1;
}

// A finished import with failed files passes this filter, so it keeps its row until it is
// dismissed. One with nothing pending, working or failed drops out unless it is cancelled or still
// reading.
std::vector<UploadOperationSummary> operationsShown(const std::vector<UploadOperationSummary>& all,
                                                    const std::set<std::string>& scanning) {
  std::vector<UploadOperationSummary> shown;
  for (const auto& s : all) {
    const bool reading = s.bookmarkId && scanning.contains(*s.bookmarkId);
    if (s.pending + s.working + s.failed < 1 && !s.cancelled && !reading) continue;
    shown.push_back(s);
  }
  return shown;
}

// Photos waiting outrank photos being checked. With neither, the title stays empty, which hides
// the tile even though the subtitle is still filled.
ReviewTileText reviewTileText(const ReviewCounts& c) {
  ReviewTileText t;
  if (c.waiting == 1)
    t.title = "1 photo is not in the library yet";
  else if (c.waiting > 1)
    t.title = uploadCount(c.waiting) + " photos are not in the library yet";
  else if (c.checking > 0)
    t.title = "Checking " + uploadCount(c.checking) + " photos against the library";
  t.subtitle = c.waiting > 0 ? "Have a look before they go up"
                             : "Those the library has already are skipped without asking";
  t.dot = c.waiting > 0;
  return t;
}

// A known media kind wins over the name. A missing or unknown one falls through to the extension,
// since an empty optional equals no string.
std::string fileKindIcon(const std::optional<std::string>& mediaKind, const std::string& name) {
  if (mediaKind == "video") return "video";
  if (mediaKind == "image" || mediaKind == "raw") return "image";
  static const std::array<const char*, 8> videos{".mp4", ".mov",  ".avi", ".mkv",
                                                 ".m4v", ".webm", ".mts", ".3gp"};
  static const std::array<const char*, 15> images{".jpg", ".jpeg", ".heic", ".heif", ".png",
                                                  ".gif", ".webp", ".tif",  ".tiff", ".dng",
                                                  ".cr2", ".cr3",  ".nef",  ".arw",  ".raf"};
  const std::string ext = lowerExtension(name);
  if (std::find(videos.begin(), videos.end(), ext) != videos.end()) return "video";
  if (std::find(images.begin(), images.end(), ext) != images.end()) return "image";
  return "file";
}

bool uploadsOpenAsSheet(double windowWidth) {
  return windowWidth >= 700;
}

// Leaves 56 of the window uncovered until the sheet reaches its full 560: a width of 600 gives
// 544, and from 616 up it stays 560.
double uploadSideSheetWidth(double windowWidth) {
  return std::min(windowWidth - 56, 560.0);
}

UploadDetailsModel::UploadDetailsModel(UploadStatusHub& hub, std::function<int64_t()> nowMs,
                                       std::function<void()> retryFailed, QObject* parent)
    : QObject(parent),
      hub_(hub),
      nowMs_(std::move(nowMs)),
      retryFailed_(std::move(retryFailed)),
      lines_({"id", "name", "label", "detail", "fraction", "muted", "icon"}),
      operations_({"id", "name", "description", "cancelled", "finished"}) {
  connect(&hub_, &UploadStatusHub::changed, this, &UploadDetailsModel::refresh);
  refresh();
}

void UploadDetailsModel::setOperations(std::optional<std::vector<UploadOperationSummary>> operations) {
  allOperations_ = std::move(operations);
  refresh();
}

void UploadDetailsModel::setImport(ImportFacts facts) {
  import_ = std::move(facts);
  refresh();
}

void UploadDetailsModel::setReviewCounts(ReviewCounts counts) {
  counts_ = counts;
  refresh();
}

void UploadDetailsModel::setLongSync(bool longSync) {
  longSync_ = longSync;
  refresh();
}

bool UploadDetailsModel::showHeadline() const {
  return view_.visible() || view_.done >= 1 || view_.failed >= 1 || view_.problemCount >= 1;
}

QString UploadDetailsModel::pendingValue() const {
  return q(uploadCount(view_.pending + view_.active));
}
QString UploadDetailsModel::doneValue() const {
  return q(uploadCount(view_.done));
}
QString UploadDetailsModel::duplicatesValue() const {
  return q(uploadCount(view_.duplicates));
}
QString UploadDetailsModel::failedValue() const {
  return q(uploadCount(view_.failed));
}

QString UploadDetailsModel::moreLines() const {
  // The early return also keeps the unsigned subtraction below from wrapping. 11 lines give "and 3
  // more".
  if (view_.lines.size() <= kLinesShown) return {};
  return q("and " + uploadCount(int64_t(view_.lines.size() - kLinesShown)) + " more");
}

QString UploadDetailsModel::problemsText() const {
  const int64_t n = view_.problemCount;
  if (n < 1) return {};
  return q(n == 1 ? "1 item of the last drop was not imported"
                  : uploadCount(n) + " items of the last drop were not imported");
}

// There is no refresh, since nothing drawn depends on these; they are used when a files sheet or
// cancel dialog asks. The model does not own the two pointers, so both objects must outlive their
// use here.
void UploadDetailsModel::setOperationSeams(OperationFilesReads* files, UploadOperationCanceller* canceller,
                                           std::function<std::string(const std::string&)> failure) {
  filesReads_ = files;
  canceller_ = canceller;
  failure_ = std::move(failure);
}

QObject* UploadDetailsModel::filesOf(qint64 id) {
  const auto summary = operation(id);
  if (!summary || !filesReads_) return nullptr;
  auto failure = failure_ ? failure_ : [](const std::string& error) { return error; };
  return new OperationFilesModel(*summary, nowMs_ ? nowMs_() : 0, *filesReads_, failure);
}

QVariantMap UploadDetailsModel::cancelText(qint64 id) const {
  const auto summary = operation(id);
  if (!summary) return {};
  const auto t = cancelDialogText(*summary);
  return {{"title", q(t.title)},
          {"first", q(t.first)},
          {"rescan", q(t.rescan.value_or(""))},
          {"uploaded", q(t.uploaded.value_or(""))},
          {"removeTitle", q(t.removeTitle.value_or(""))}};
}

void UploadDetailsModel::cancelImport(qint64 id, bool removeUploaded) {
  if (!canceller_ || !operation(id)) return;
  // The callback captures nothing, so it does not depend on the model still being there when the
  // cancel ends.
  canceller_->cancelOperation(id, removeUploaded, [](std::exception_ptr error) {
    if (error) kDetailsLog.w("cancelling an import failed", error);
  });
}

void UploadDetailsModel::pause() {
  hub_.pause();
}

void UploadDetailsModel::resume() {
  hub_.resume();
}

void UploadDetailsModel::retryFailed() {
  if (retryFailed_) retryFailed_();
}

// One shown import opens its files directly, several scroll to the list, and with none the tap
// does nothing.
void UploadDetailsModel::tapPending() {
  if (shownOperations_.size() == 1)
    Q_EMIT operationFilesRequested(shownOperations_.front().operationId);
  else if (!shownOperations_.empty())
    Q_EMIT scrollToImportsRequested();
}

void UploadDetailsModel::tapFailed() {
  if (failedTappable()) Q_EMIT failedRequested();
}

void UploadDetailsModel::openOperation(qint64 id) {
  if (operation(id)) Q_EMIT operationFilesRequested(id);
}

// Only emits the request; the canceller itself is called from cancelImport().
void UploadDetailsModel::cancelOperation(qint64 id) {
  if (auto s = operation(id); s && !s->cancelled && !operationFinished(*s, import_.scanning))
    Q_EMIT cancelRequested(id);
}

void UploadDetailsModel::dismissOperation(qint64 id) {
  auto s = operation(id);
  if (!s || !operationFinished(*s, import_.scanning)) return;
  // Remembers how many files had failed: dismissed at 3, the finished import stays hidden while
  // the count is 3 and returns when it becomes 4.
  dismissed_[id] = s->failed;
  refresh();
}

// Searches the shown imports only, so a tap on a row that has just gone finds nothing. The result
// is a copy, which stays valid when refresh() rebuilds the vector.
std::optional<UploadOperationSummary> UploadDetailsModel::operation(int64_t id) const {
  for (const auto& s : shownOperations_)
    if (s.operationId == id) return s;
  return std::nullopt;
}

// The order matters: view_ and shownOperations_ are set before the texts and rows that read them,
// and changed() comes last so that the getters already give the new state.
void UploadDetailsModel::refresh() {
  view_ = hub_.view();
  headline_ = detailsHeadline(view_);
  pause_ = pauseButtonState(view_);
  review_ = reviewTileText(counts_);
  shownOperations_.clear();
  for (auto& s : allOperations_ ? operationsShown(*allOperations_, import_.scanning)
                                : std::vector<UploadOperationSummary>{}) {
    const auto gone = dismissed_.find(s.operationId);
    if (gone != dismissed_.end() && gone->second == s.failed && operationFinished(s, import_.scanning))
      continue;
    // s is a copy made by operationsShown, so moving it leaves allOperations_ whole for the next
    // refresh.
    shownOperations_.push_back(std::move(s));
  }
  QList<QVariantMap> lineRows;
  for (size_t i = 0; i < view_.lines.size() && i < kLinesShown; ++i)
    lineRows.push_back(lineRow(view_.lines[i]));
  lines_.setRows(lineRows);
  QList<QVariantMap> operationRows;
  const int64_t now = nowMs_ ? nowMs_() : 0;
  for (const auto& s : shownOperations_) {
    const bool reading = s.bookmarkId && import_.scanning.contains(*s.bookmarkId);
    operationRows.push_back({{"id", qint64(s.operationId)},
                             {"name", QString::fromStdString(s.name)},
                             {"description", QString::fromStdString(describeOperation(s, reading, now))},
                             {"cancelled", s.cancelled},
                             {"finished", operationFinished(s, import_.scanning)}});
  }
  operations_.setRows(operationRows);
  Q_EMIT changed();
}

}  // namespace ombrel
