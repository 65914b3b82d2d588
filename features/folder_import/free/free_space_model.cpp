/*
 * Turns the controller's state into the texts, numbers and lists the screen draws, and hands
 * button presses back to the controller. freeSpaceView builds its whole map anew from the state on
 * each read, so the model itself remembers just the folder it was opened for. A stateChanged from
 * the controller is passed on as changed, which makes QML read the view again. listsOf feeds both
 * the drawn lists and copyList, so an index from the screen finds the same list as long as the
 * state has not changed in between.
 */
#include "features/folder_import/free/free_space_model.h"

#include <QLocale>
#include <QVariantList>
#include <map>

#include "core/ui/count_format.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"

namespace ombrel::folder_import {
namespace {

using cleanup::FreeOutcome;
using library::FreeReason;

int64_t sizeOf(const std::vector<FreeItem>& items) {
  int64_t bytes = 0;
  for (const auto& item : items)
    bytes += item.size;
  return bytes;
}

// Cuts the folder off for display. The prefix ends in a slash so that a sibling with a longer name
// keeps its full path: with folder "/a/Pics", "/a/Pics/x/1.jpg" becomes "x/1.jpg", while
// "/a/Pics2/1.jpg" stays whole.
std::string relativeTo(const std::string& path, const std::string& folder) {
  std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

QVariantList rowListsOf(const std::vector<FreeRowListView>& lists) {
  QVariantList out;
  for (const auto& list : lists) {
    QStringList shown;
    for (size_t i = 0; i < list.lines.size() && i < kShownRows; ++i)
      shown << qtext(list.lines[i]);
    // Lines are joined into one text, so the screen draws a single block per list and not a row
    // per path.
    QVariantMap row{
        {"title", qtext(list.title)}, {"subtitle", qtext(list.subtitle)}, {"text", shown.join('\n')}};
    // The cut is counted in entries: with 305 lines the screen gets 300 and a note about the other
    // 5. "more" is set to an empty string otherwise, so the key exists in each row.
    if (list.lines.size() > kShownRows)
      row["more"] = qtext("and " + formatCount(static_cast<int64_t>(list.lines.size() - kShownRows)) +
                          " more. Copy list has all of them.");
    else
      row["more"] = QString();
    out << row;
  }
  return out;
}

// Each place becomes one entry holding a line break, so the count in the title and the cut at
// kShownRows go by files, not by lines of text. A file without a known Trash path reads "in the
// Trash".
FreeRowListView movedList(const std::string& title,
                          const std::vector<std::pair<std::string, std::optional<std::string>>>& places) {
  FreeRowListView list{title + " (" + formatCount(static_cast<int64_t>(places.size())) + ")",
                       "Original location, then where the Trash put it.",
                       {}};
  for (const auto& [path, trash] : places)
    list.lines.push_back(path + "\n  in " + trash.value_or("the Trash"));
  return list;
}

// Picks the lists by phase. The phases that fall to the default have none, since no result is on
// show in them.
std::vector<FreeRowListView> listsOf(const FreeSpaceState& state) {
  std::vector<FreeRowListView> lists;
  std::vector<FreeOutcome> reasons;
  // Wraps the survey's refusals as outcomes so that reasonRows can group them together with those
  // of a check. Items without a reason are freeable and are left out.
  const auto addItems = [&reasons](const std::vector<FreeItem>& items) {
    for (const auto& item : items)
      if (item.reason) reasons.push_back({.item = item, .reason = item.reason});
  };
  switch (state.phase) {
    case FreePhase::review: {
      addItems(itemsInScope(state));
      lists = reasonRows(reasons, false);
      auto freed = freedEarlierInScope(state);
      if (!freed.empty()) {
        std::vector<std::pair<std::string, std::optional<std::string>>> places;
        for (const auto& record : freed)
          places.emplace_back(record.path, record.trashPath);
        lists.push_back(movedList("Moved to the Trash earlier", places));
      }
      break;
    }
    case FreePhase::checked:
      addItems(itemsInScope(state));
      // Refusals from the survey and from the check go into the same vector, so a reason that
      // occurs in both gives one list, not two.
      if (state.check)
        for (const auto& outcome : state.check->outcomes)
          if (outcome.reason && inScope(outcome.item.path, state.scope)) reasons.push_back(outcome);
      lists = reasonRows(reasons, false);
      break;
    case FreePhase::finished:
      if (state.move) {
        std::vector<std::pair<std::string, std::optional<std::string>>> places;
        for (const auto& outcome : state.move->outcomes) {
          // An outcome with a reason counts as stayed even if its moved flag is set. freeSpaceView
          // sums by the same two tests, so its summary agrees with these lists; change them
          // together.
          if (outcome.moved && !outcome.reason) places.emplace_back(outcome.item.path, outcome.trashPath);
          if (outcome.reason) reasons.push_back(outcome);
        }
        if (!places.empty()) lists.push_back(movedList("Moved", places));
        auto stayed = reasonRows(reasons, true);
        lists.insert(lists.end(), stayed.begin(), stayed.end());
      }
      break;
    default:
      break;
  }
  return lists;
}

}  // namespace

std::string fileCount(int64_t count) {
  return formatCount(count) + (count == 1 ? " file" : " files");
}

// Groups by the number of the reason, so the map's key order gives the lists in the order the enum
// has them. A key appears with its first line, so no list is ever empty; inside a list the paths
// keep the order of the outcomes.
std::vector<FreeRowListView> reasonRows(const std::vector<FreeOutcome>& outcomes, bool withCodes) {
  std::map<int, std::vector<std::string>> byReason;
  for (const auto& outcome : outcomes) {
    if (!outcome.reason) continue;
    std::string line = outcome.item.path;
    if (withCodes && outcome.detail) line += " (" + *outcome.detail + ")";
    byReason[static_cast<int>(*outcome.reason)].push_back(std::move(line));
  }
  std::vector<FreeRowListView> lists;
  for (auto& [reason, lines] : byReason) {
    const auto& texts = library::textsOf(static_cast<FreeReason>(reason));
    // The braces evaluate from left to right, so the size is read for the title before the lines
    // are moved out. Swapping that order would show a count of 0.
    lists.push_back({std::string(texts.label) + " (" + formatCount(static_cast<int64_t>(lines.size())) + ")",
                     std::string(texts.explanation), std::move(lines)});
  }
  return lists;
}

QVariantMap freeSpaceView(const FreeSpaceState& state, const std::string& screenFolderId, int64_t nowMs) {
  // Indexed by the enum's value: these names must keep the order and number of FreePhase, and the
  // screen receives the phase as these strings.
  static const char* kPhases[] = {"idle", "surveying", "review", "checking", "checked", "moving", "finished"};
  QVariantMap view;
  view["phase"] = kPhases[static_cast<int>(state.phase)];
  // Another folder's run: one folder at a time.
  if (state.folderId && *state.folderId != screenFolderId && isBusy(state.phase)) {
    // Returns with just these two keys set, so none of the other folder's numbers or lists reach
    // this screen. A result of another folder that is no longer running does not take this branch.
    view["phase"] = "other";
    view["message"] = qtext("A run for " + state.folderName + " is in progress. One folder at a time.");
    return view;
  }
  view["message"] = qtext(state.notice.value_or(state.phase == FreePhase::idle ? "Nothing is running." : ""));
  view["notice"] = qtext(state.notice.value_or(""));
  view["folderName"] = qtext(state.folderName);
  view["subtitle"] = qtext(state.scope ? relativeTo(*state.scope, state.folderPath) : state.folderPath);
  QStringList blocks;
  for (const auto& block : state.blocks)
    blocks << qtext(block);
  view["blocks"] = blocks;
  const bool blocked = !state.blocks.empty();

  QVariantList choices;
  for (const auto& folder : scopeChoices(state))
    choices << QVariantMap{{"path", qtext(folder)}, {"label", qtext(relativeTo(folder, state.folderPath))}};
  view["scopeChoices"] = choices;
  view["scope"] = qtext(state.scope.value_or(""));
  view["scopeLabel"] = qtext(state.scope ? relativeTo(*state.scope, state.folderPath) : "The whole folder");

  const auto freeable = freeableInScope(state);
  view["headline"] =
      qtext(freeable.empty() ? "Nothing to free here" : "Up to " + formatBytes(sizeOf(freeable)));
  view["countLine"] = qtext(fileCount(static_cast<int64_t>(freeable.size())) +
                            ". Each one is checked against your bucket, then moved to the Trash.");
  view["freeable"] = !freeable.empty();
  view["blocked"] = blocked;

  // The move uses what the check passed, once there is a check.
  const auto toMove = state.phase == FreePhase::checked ? passedInScope(state) : freeable;
  view["confirmTitle"] = qtext("Free up " + formatBytes(sizeOf(toMove)) + "?");
  view["confirmText"] = QStringLiteral(
      "A file goes to the Trash only once it matches your bucket. Empty the Trash to get the space back; "
      "after "
      "that your bucket holds the only copy.");

  const auto& progress = state.progress;
  view["runTitle"] = state.phase == FreePhase::moving ? "Freeing up space" : "Checking";
  view["freedLine"] = qtext(formatBytes(progress.movedBytes) + " of " + formatBytes(progress.bytesTotal));
  // A total of 0 gives -1, a value outside the range of a real fraction, and avoids dividing by
  // zero. Otherwise 50 of 200 bytes give 0.25, and a count that runs past its total stays at 1.
  view["fraction"] =
      progress.bytesTotal > 0
          ? std::clamp(static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal),
                       0.0, 1.0)
          : -1.0;
  // Grows by parts that apply, for example "3 of 10 files, about 2 min left, 1 skipped". The noun
  // follows the total, so a run of one file reads "0 of 1 file".
  std::string done = formatCount(progress.done) + " of " + fileCount(progress.total);
  if (auto left = timeLeft(state, nowMs)) done += ", " + *left + " left";
  if (progress.refused > 0) done += ", " + formatCount(progress.refused) + " skipped";
  view["doneLine"] = qtext(done);
  view["hint"] =
      state.phase == FreePhase::moving
          ? "Stop any time. What moved stays in the Trash, the rest stays where it is. Keep the app open."
          : "Nothing moves. Stop any time.";
  view["cancelling"] = state.cancelling;

  if (state.phase == FreePhase::checked) {
    const auto passed = passedInScope(state);
    // What cannot be freed is the survey's refusals plus the check's, both limited to the scope,
    // to match the lists shown below the numbers.
    std::vector<FreeItem> refused;
    for (const auto& item : itemsInScope(state))
      if (item.reason) refused.push_back(item);
    bool keepChecking = false;
    if (state.check)
      for (const auto& outcome : state.check->outcomes) {
        if (outcome.reason && inScope(outcome.item.path, state.scope)) refused.push_back(outcome.item);
        // Looked at outside the scope test above, so a file of another subfolder that was not
        // reached also sets the flag. An outcome without a reason compares unequal to both values.
        if (outcome.reason == FreeReason::notReached || outcome.reason == FreeReason::bucketUnreachable)
          keepChecking = true;
      }
    view["numbers"] =
        QVariantList{QVariantMap{{"label", "Can be freed"},
                                 {"value", qtext(fileCount(static_cast<int64_t>(passed.size())) + ", " +
                                                 formatBytes(sizeOf(passed)))}},
                     QVariantMap{{"label", "Cannot be freed"},
                                 {"value", qtext(fileCount(static_cast<int64_t>(refused.size())) + ", " +
                                                 formatBytes(sizeOf(refused)))}}};
    view["restoreLine"] = qtext(passed.empty() ? ""
                                               : fileCount(static_cast<int64_t>(passed.size())) +
                                                     " can be restored from your bucket.");
    // A block forbids the move even when files passed the check.
    view["canFree"] = !passed.empty() && !blocked;
    view["keepChecking"] = keepChecking;
  }
  // Sums the outcomes and not the progress counters, so the title and the lists rest on the same
  // data. Three moved files and one refused give "3 files in the Trash. Empty it to get the space
  // back. 1 file stayed."
  if (state.phase == FreePhase::finished && state.move) {
    int64_t movedCount = 0, movedBytes = 0, stayed = 0;
    for (const auto& outcome : state.move->outcomes) {
      if (outcome.moved && !outcome.reason) {
        ++movedCount;
        movedBytes += outcome.item.size;
      }
      if (outcome.reason) ++stayed;
    }
    view["freedTitle"] = qtext("Freed " + formatBytes(movedBytes));
    std::string summary = fileCount(movedCount) + " in the Trash.";
    if (movedCount > 0) summary += " Empty it to get the space back.";
    if (stayed > 0) summary += " " + fileCount(stayed) + " stayed.";
    view["summary"] = qtext(summary);
  }
  view["lists"] = rowListsOf(listsOf(state));
  return view;
}

// Keeps a reference, so the controller must outlive the model. The copy function may be empty;
// copyList tests it before calling.
FreeSpaceModel::FreeSpaceModel(FreeSpaceController& controller, std::function<void(const std::string&)> copy)
    : controller_(controller), copy_(std::move(copy)) {
  connect(&controller_, &FreeSpaceController::stateChanged, this, &FreeSpaceModel::changed);
}

// The clock is read here, so the time left is as fresh as the last changed signal; nothing in the
// model ticks by itself.
QVariantMap FreeSpaceModel::view() const {
  return freeSpaceView(controller_.state(), folderId_, controller_.nowMs());
}

// The id is stored and changed is sent before the review starts, because the review does nothing
// while another run is busy. No stateChanged might follow then, and the screen would miss the
// message about the other folder.
void FreeSpaceModel::open(const QString& folderId) {
  folderId_ = folderId.toStdString();
  Q_EMIT changed();
  QCoro::connect(controller_.review(folderId_), this, [] {});
}

// Passing true lets the review replace a check or move result that is on show, which open leaves
// standing.
void FreeSpaceModel::reviewAgain() {
  QCoro::connect(controller_.review(folderId_, true), this, [] {});
}
void FreeSpaceModel::runCheck() {
  QCoro::connect(controller_.runCheck(), this, [] {});
}
void FreeSpaceModel::freeUp() {
  QCoro::connect(controller_.move(), this, [] {});
}
void FreeSpaceModel::cancel() {
  controller_.cancel();
}

// The view gives the whole folder as an empty scope string, and this turns it back into no scope
// at all.
void FreeSpaceModel::setScope(const QString& path) {
  controller_.setScope(path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString()));
}

// Builds the lists again from the current state, so the index is tested against what exists now.
// It copies all lines, including those past the cut on the screen.
void FreeSpaceModel::copyList(int index) {
  const auto lists = listsOf(controller_.state());
  if (index < 0 || index >= static_cast<int>(lists.size())) return;
  std::string text;
  for (const auto& line : lists[index].lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (copy_) copy_(text);
  showToast("List of " + fileCount(static_cast<int64_t>(lists[index].lines.size())) + " copied");
}

}  // namespace ombrel::folder_import
