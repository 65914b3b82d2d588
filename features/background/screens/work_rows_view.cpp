/*
 * Builds the list of scan rows from the scanners' snapshots and routes button presses back to the
 * scanners. Each watched scanner calls rebuild(), which makes up to four rows, updates the model
 * and emits changed() if something differs. Buttons name a scan by its row key: pause and resume
 * store a flag through the setFlag action and then wake the scanner, while retry goes to the
 * scanner directly. The battery button wakes every scanner present.
 */
#include "features/background/screens/work_rows_view.h"

#include <QStringList>
#include <QVariantMap>

namespace ombrel::background {
namespace {

std::optional<ScanSnapshot> snapshotOf(const std::shared_ptr<LibraryScanner>& scanner) {
  return scanner ? std::optional(scanner->snapshot()) : std::nullopt;
}

QString buttonName(WorkButton button) {
  switch (button) {
    case WorkButton::runOnBattery:
      return QStringLiteral("battery");
    case WorkButton::pause:
      return QStringLiteral("pause");
    case WorkButton::review:
      return QStringLiteral("review");
  }
  return {};
}

QString formName(PauseForm form) {
  switch (form) {
    case PauseForm::tryAgain:
      return QStringLiteral("retry");
    case PauseForm::resume:
      return QStringLiteral("resume");
    case PauseForm::pause:
      return QStringLiteral("pause");
    case PauseForm::none:
      break;
  }
  return {};
}

// The switch each pausable scan keeps in the index.
std::string flagOf(const QString& key) {
  // A stored flag means the scan is off, so pausing sets it and resuming deletes it. Any other
  // key, "near" included, gives an empty string, which switchScan() takes as no switch.
  if (key == QLatin1String("faces")) return "faceScan.off";
  if (key == QLatin1String("text")) return "textScan.off";
  if (key == QLatin1String("clip")) return "clipScan.paused";
  return {};
}

QVariantMap rowMap(const WorkRow& row, const std::optional<std::string>& timeLeft) {
  QStringList trailing;
  for (auto button : row.trailing)
    trailing << buttonName(button);
  // These are the same fourteen names given to model_ in the constructor; change both together.
  return {
      {QStringLiteral("id"), qint64(row.scan)},
      {QStringLiteral("key"), QString::fromStdString(workScanKey(row.scan))},
      {QStringLiteral("title"), QString::fromStdString(row.title)},
      {QStringLiteral("state"), QString::fromStdString(workStateName(row.state))},
      {QStringLiteral("status"), QString::fromStdString(row.status)},
      {QStringLiteral("failed"), row.state == WorkState::failed},
      {QStringLiteral("progress"), workProgress(row)},
      {QStringLiteral("showProgress"), row.state != WorkState::done},
      {QStringLiteral("running"), row.state == WorkState::running},
      {QStringLiteral("footer"), QString::fromStdString(workFooter(row, timeLeft))},
      {QStringLiteral("trailing"), trailing},
      {QStringLiteral("pauseForm"), formName(pauseForm(row.state))},
      {QStringLiteral("location"), QString::fromStdString(row.location)},
      {QStringLiteral("push"), row.push},
  };
}

}  // namespace

// A given timers object is held by reference and must outlive the view.
WorkRowsView::WorkRowsView(Actions actions, UiTimers* timers, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      timers_(timers ? *timers : UiTimers::system()),
      model_({"id", "key", "title", "state", "status", "failed", "progress", "showProgress", "running",
              "footer", "trailing", "pauseForm", "location", "push"}) {}

WorkRowsView::~WorkRowsView() = default;

void WorkRowsView::setScanners(Scanners scanners) {
  // Compares the pointers, so the same scanners keep their watches and nothing is rebuilt.
  if (scanners == scanners_) return;
  watches_.clear();
  scanners_ = std::move(scanners);
  for (const auto& scanner : {scanners_.face, scanners_.text, scanners_.clip, scanners_.near}) {
    if (!scanner) continue;
    // Dropping a handle stops its calls: none reaches this view once it let the scanner go.
    watches_.push_back(scanner->watch([this] { rebuild(); }));
  }
  rebuild();
}

void WorkRowsView::rebuild() {
  // Taken once and used for both the face and the near row, so the two agree on the state of the
  // face scan.
  const auto face = snapshotOf(scanners_.face);
  const std::array<std::optional<WorkRow>, 4> built{
      faceWorkRow(face), textWorkRow(snapshotOf(scanners_.text)), clipWorkRow(snapshotOf(scanners_.clip)),
      nearWorkRow(snapshotOf(scanners_.near), face)};
  const int64_t now = timers_.steadyMs();
  std::vector<WorkRow> shown;
  QList<QVariantMap> rows;
  // starts_ goes by the place in built, not in the shown list: with faces shown and text missing,
  // clip is the second row but still uses starts_[2].
  for (size_t at = 0; at < built.size(); ++at) {
    if (!built[at]) {
      // A row that went has no estimate to carry.
      starts_[at] = {};
      continue;
    }
    const auto timeLeft = workTimeLeft(*built[at], now, starts_[at]);
    rows << rowMap(*built[at], timeLeft);
    shown.push_back(*built[at]);
  }
  // Compared before either is replaced. The maps are checked too, because a footer's time left can
  // change while its WorkRow stays equal.
  const bool same = shown == shown_ && rows == model_.rows();
  shown_ = std::move(shown);
  model_.setRows(rows);
  if (!same) Q_EMIT changed();
}

std::shared_ptr<LibraryScanner> WorkRowsView::scannerOf(const QString& key) const {
  if (key == QLatin1String("faces")) return scanners_.face;
  if (key == QLatin1String("text")) return scanners_.text;
  if (key == QLatin1String("clip")) return scanners_.clip;
  if (key == QLatin1String("near")) return scanners_.near;
  return nullptr;
}

void WorkRowsView::switchScan(const QString& key, bool set) {
  const std::string flag = flagOf(key);
  auto scanner = scannerOf(key);
  if (flag.empty() || !scanner || !actions_.setFlag) return;
  // The scanner reads its switch when it wakes: the wake follows the write.
  actions_.setFlag(flag, set, [scanner] { scanner->wake(); });
}

void WorkRowsView::pause(const QString& key) {
  // For "text" this sets textScan.off and then wakes the text scanner.
  switchScan(key, true);
}

void WorkRowsView::resume(const QString& key) {
  switchScan(key, false);
}

void WorkRowsView::retry(const QString& key) {
  // The near-duplicate row offers no retry.
  if (key == QLatin1String("near")) return;
  if (auto scanner = scannerOf(key)) scanner->retry();
}

void WorkRowsView::runOnBattery() {
  // The permission comes first, so that the woken scanners find it given.
  if (actions_.allowOnBattery) actions_.allowOnBattery();
  for (const auto& scanner : {scanners_.face, scanners_.text, scanners_.clip, scanners_.near})
    if (scanner) scanner->wake();
}

}  // namespace ombrel::background
