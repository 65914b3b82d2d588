/*
 * Builds the Activity rows for files moving between stores and for stores whose check needs
 * attention. Two plain functions turn values into views. The model feeds them from two sources,
 * the stores watch and the check results, and either one leads to rebuild(), which computes both
 * views and passes them to show(). QML then reads the stored views as maps.
 */
#include "features/stores/screens/store_activity.h"

#include <QDateTime>
#include <algorithm>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/screens/store_contents.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

MoveActivityView moveActivityView(const StoreRowsInput& input) {
  MoveActivityView view;
  const auto& overview = input.overview;
  // With fewer than two stores there is nowhere to move files, so the view stays hidden whatever
  // the overview says.
  if (!input.stores || input.stores->entries.size() < 2) return view;
  if (!overview.running && overview.leftFiles == 0) return view;
  view.shown = true;
  auto lines = moveLines(overview, *input.stores);
  // The size left joins the first line, before the lines are joined, and just while nothing runs;
  // a running move has the bar instead.
  if (!overview.running && overview.leftBytes > 0 && !lines.empty())
    lines.front() += ", " + formatBytes(overview.leftBytes);
  view.lines = joinedMoveLines(lines);
  // Going through the stores rather than the incoming map gives the library's order and leaves out
  // ids that are no longer in it.
  for (const auto& entry : input.stores->entries) {
    auto incoming = overview.incoming.find(entry.id);
    if (incoming == overview.incoming.end()) continue;
    view.incoming.push_back(
        {entry.colour, entry.name,
         ": " + formatCount(incoming->second.files) + ", " + formatBytes(incoming->second.bytes)});
  }
  if (overview.running) {
    view.barShown = true;
    // A total of 0 would divide by zero, so share stays empty and the bar runs without end. 30 of
    // 120 bytes give 0.25; 130 of 120 are held at 1.0.
    if (overview.progress && overview.progress->bytes > 0)
      view.share = std::clamp(
          static_cast<double>(overview.progress->doneBytes) / static_cast<double>(overview.progress->bytes),
          0.0, 1.0);
  }
  // Files left are enough for the button, so a paused move that is not running can still be
  // resumed.
  view.pauseShown = overview.leftFiles >= 1 || overview.running;
  view.paused = overview.paused;
  return view;
}

std::vector<CheckActivityRow> checkActivityRows(const std::optional<LibraryStores>& stores,
                                                const std::map<std::string, StoreCheckResult>& results,
                                                int64_t nowMs) {
  std::vector<CheckActivityRow> rows;
  if (!stores) return rows;
  for (const auto& entry : stores->entries) {
    if (entry.home || !entry.open() || entry.leaving) continue;
    auto found = results.find(entry.id);
    if (found == results.end()) continue;
    const auto& result = found->second;
    const bool refused = result.problem == StoreCheckProblem::refused;
    // A refused sign-in gets a row even with 0 failed. Any other problem gets none, even with 3
    // failed, and a check without a problem needs at least 1 failed.
    if (!refused && (result.problem || result.failed <= 0)) continue;
    CheckActivityRow row{entry.id, "", ""};
    if (refused) {
      row.title = entry.name + " refused the sign-in";
      // Dropbox and OneDrive stores that have a record are told to sign in again; the rest are
      // told to change the sign-in.
      const bool cloud =
          entry.kind == storage::StoreKind::dropbox || entry.kind == storage::StoreKind::onedrive;
      row.subtitle = entry.record && cloud ? "Sign in again from its page in Storage."
                                           : "Change its sign-in on its page in Storage.";
    } else {
      row.title = "Check of " + entry.name;
      row.subtitle = checkSectionText(storeCheckLines(entry.name, result, nowMs));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

StoreActivityRowsModel::StoreActivityRowsModel(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

StoreActivityRowsModel::~StoreActivityRowsModel() = default;

void StoreActivityRowsModel::show(MoveActivityView move, std::vector<CheckActivityRow> checks) {
  move_ = std::move(move);
  checks_ = std::move(checks);
  Q_EMIT changed();
}

QVariantMap StoreActivityRowsModel::move() const {
  QVariantList incoming;
  for (const auto& line : move_.incoming)
    incoming.push_back(QVariantMap{{"colour", line.colour},
                                   {"name", QString::fromStdString(line.name)},
                                   {"text", QString::fromStdString(line.text)}});
  // An empty share goes out as -1, which QML can tell from a real share between 0 and 1.
  return {{"shown", move_.shown},
          {"lines", QString::fromStdString(move_.lines)},
          {"incoming", incoming},
          {"barShown", move_.barShown},
          {"share", move_.share.value_or(-1.0)},
          {"pauseShown", move_.pauseShown},
          {"pauseLabel", move_.paused ? QStringLiteral("Resume") : QStringLiteral("Pause")}};
}

QVariantList StoreActivityRowsModel::checks() const {
  QVariantList out;
  for (const auto& row : checks_)
    out.push_back(QVariantMap{{"id", QString::fromStdString(row.storeId)},
                              {"title", QString::fromStdString(row.title)},
                              {"subtitle", QString::fromStdString(row.subtitle)}});
  return out;
}

void StoreActivityRowsModel::prepare() {
  // watch_ doubles as the mark that prepare() has run, so a second call adds no second set of
  // listeners.
  if (!container_ || watch_) return;
  try {
    checkWatch_ = container_->listen(
        storeCheckProvider,
        [this](const StoreCheckState& state) {
          // Kept in a member because a change in the stores also rebuilds the check rows and needs
          // the last results.
          results_ = state.results;
          rebuild();
        },
        true, [](std::exception_ptr) {});
  } catch (const std::exception&) {
    // Without the check controller there are no check rows.
  }
  watch_ = std::make_unique<StoresWatch>(*container_, [this] { rebuild(); });
  rebuild();
}

void StoreActivityRowsModel::rebuild() {
  // A callback can come before prepare() has assigned watch_. Its results are kept, and the
  // rebuild at the end of prepare() shows them.
  if (!watch_) return;
  const auto& input = watch_->input();
  show(moveActivityView(input),
       checkActivityRows(input.stores, results_, QDateTime::currentMSecsSinceEpoch()));
}

void StoreActivityRowsModel::togglePause() {
  if (!container_) return;
  try {
    // Asks for the opposite of what is shown now. move_ is left alone, so the label changes when a
    // rebuild brings a new overview.
    container_->notifier(moveControllerProvider).setPaused(!move_.paused);
  } catch (const std::exception&) {
    // No move controller: nothing moves.
  }
}

void StoreActivityRowsModel::openStorage() {
  // push may be unset, in which case the tap does nothing.
  if (const auto& push = storeScreenServices().push) push("/settings/storage");
}

}  // namespace ombrel::stores
