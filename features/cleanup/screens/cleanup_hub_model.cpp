/*
 * Gathers the figures of the Clean up page and turns them into the map the page reads. The setters
 * store what they are given and call refresh(), which also pulls phase, progress and safe totals
 * from the Check files controller, works out each folder's figure, rebuilds view_ through
 * cleanupHubView() and emits changed. A row value that is still missing is passed on as an invalid
 * QVariant, so unknown stays apart from zero. Dropped files go the other way: they open the Check
 * files route and start a check there.
 */
#include "features/cleanup/screens/cleanup_hub_model.h"

#include <QUrl>

#include "features/cleanup/screens/check_files_controller.h"

namespace ombrel::cleanup {
namespace {

// An invalid QVariant stands for "no text", which a reader of the map can tell apart from an empty
// string.
QVariant textOrNull(const std::optional<std::string>& text) {
  return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariantMap rowOf(const char* icon, const std::string& title, const std::optional<std::string>& value,
                  const std::string& route, const char* name) {
  return {{"icon", QString::fromUtf8(icon)},
          {"title", QString::fromStdString(title)},
          {"value", textOrNull(value)},
          {"route", QString::fromStdString(route)},
          {"name", QString::fromUtf8(name)}};
}

const char* toneOf(ShareTone tone) {
  switch (tone) {
    case ShareTone::safe:
      return "safe";
    case ShareTone::attention:
      return "attention";
    case ShareTone::other:
      break;
  }
  return "other";
}

}  // namespace

QVariantMap cleanupHubView(const HubFacts& facts) {
  const auto summary = hubSummary(facts);
  QVariantList segments;
  for (const auto& segment : summary.segments)
    segments.push_back(QVariantMap{{"label", QString::fromStdString(segment.label)},
                                   {"weight", static_cast<double>(segment.weight)},
                                   {"tone", QString::fromUtf8(toneOf(segment.tone))}});
  QVariantList device;
  device.push_back(rowOf("delete_sweep", "Removed from the library", removedValue(facts),
                         "/settings/cleanup/removed", "removedRow"));
  QVariantList folders;
  // The section's first row is shared. A phone then gets its own row and no folder rows, while a
  // computer gets Check files and one row per watched folder.
  if (facts.onPhone) {
    device.push_back(
        rowOf("smartphone", "Free up this phone", phoneValue(facts), "/settings/cleanup/phone", "phoneRow"));
  } else {
    device.push_back(rowOf("fact_check", "Check files", checkFilesValue(facts), "/settings/cleanup/check",
                           "checkFilesRow"));
    for (const auto& folder : facts.folders)
      folders.push_back(rowOf("folder", folder.name, folderValue(folder.freeable),
                              "/settings/folders/free/" + folder.id, "watchedFolderRow"));
  }
  QVariantList library{
      rowOf("compare", "Near duplicates", nearValue(facts), "/duplicates", "nearRow"),
      rowOf("data_usage", "Largest files", largestValue(facts), "/settings/storage", "largestRow")};
  const char* form = summary.form == HubSummary::Form::looking ? "looking"
                     : summary.form == HubSummary::Form::total ? "total"
                                                               : "nothing";
  // noFolders is true only on a computer with an empty folder list; a phone's folderRows are empty
  // too, but that must not read as "no folders set up".
  return {{"form", QString::fromUtf8(form)},
          {"headline", QString::fromStdString(summary.headline)},
          {"line", textOrNull(summary.line)},
          {"segments", segments},
          {"deviceRows", device},
          {"folderRows", folders},
          {"onPhone", facts.onPhone},
          {"noFolders", !facts.onPhone && facts.folders.empty()},
          {"libraryRows", library}};
}

CleanupHubModel::CleanupHubModel(CheckFilesController* check, Actions actions)
    : check_(check), actions_(std::move(actions)) {
  // check_ may be null, and refresh() then leaves the check figures as they are. It is a plain
  // pointer, so a controller that is passed in has to outlive its use here.
  if (check_) connect(check_, &CheckFilesController::stateChanged, this, &CleanupHubModel::refresh);
  refresh();
}

QString CleanupHubModel::rowSubtitle() const {
  const auto text = cleanupRowSubtitle(facts_.removedCount);
  return text ? QString::fromStdString(*text) : QString();
}

void CleanupHubModel::setOnPhone(bool onPhone) {
  facts_.onPhone = onPhone;
  refresh();
}

void CleanupHubModel::setRemoved(std::optional<int64_t> count, std::optional<int64_t> bytes) {
  facts_.removedCount = count;
  facts_.removedBytes = bytes;
  refresh();
}

void CleanupHubModel::setFreeable(std::optional<int64_t> total, std::map<std::string, int64_t> byFolder) {
  facts_.freeableBytes = total;
  // Without a total the per-folder figures are dropped too, which makes every folder unknown. With
  // a total and a map of {a: 500}, folder a shows 500 and a folder b that the map lacks shows 0.
  if (total)
    byFolder_ = std::move(byFolder);
  else
    byFolder_.reset();
  refresh();
}

void CleanupHubModel::setFolders(std::vector<HubFolder> folders) {
  facts_.folders = std::move(folders);
  refresh();
}

void CleanupHubModel::setNear(std::optional<int64_t> groups, std::optional<int64_t> bytes) {
  facts_.nearGroups = groups;
  facts_.nearBytes = bytes;
  refresh();
}

void CleanupHubModel::setLargest(std::optional<int64_t> bytes) {
  facts_.largestFile = bytes;
  refresh();
}

void CleanupHubModel::open(const QString& route) {
  if (actions_.open) actions_.open(route.toStdString());
}

bool CleanupHubModel::claimActive() const {
  return actions_.claimActive && actions_.claimActive();
}

void CleanupHubModel::dropUrls(const QVariantList& urls) {
  // A drop is ignored unless the page says it is in front; with no claimActive action set, that
  // counts as not in front.
  if (!claimActive() || !check_) return;
  std::vector<std::string> paths;
  for (const auto& value : urls) {
    const QUrl url = value.toUrl();
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  if (paths.empty()) return;
  open(QStringLiteral("/settings/cleanup/check"));
  // QCoro starts the task at once and lets it run on after the Task object is dropped, so nothing
  // waits for it here.
  auto task = check_->check(std::move(paths));
  (void)task;
}

void CleanupHubModel::refresh() {
  if (check_) {
    const auto& state = check_->state();
    facts_.checkPhase = state.phase;
    facts_.checkDone = state.progress.done;
    facts_.checkTotal = state.progress.total;
    facts_.safeCount = state.book ? state.book->countOf(CheckClass::safe) : 0;
    facts_.safeBytes = state.book ? state.book->bytesOf(CheckClass::safe) : 0;
  }
  // Worked out anew on each refresh from byFolder_, so setFolders() and setFreeable() may come in
  // either order.
  for (auto& folder : facts_.folders) {
    folder.freeable.reset();
    if (byFolder_) {
      auto it = byFolder_->find(folder.id);
      folder.freeable = it == byFolder_->end() ? 0 : it->second;
    }
  }
  view_ = cleanupHubView(facts_);
  Q_EMIT changed();
}

}  // namespace ombrel::cleanup
