/*
 * Turns a HealthState into the text, progress and flags that QML binds to, for the details section
 * and the settings row. setState stores a state and announces it; the getters work from it on each
 * read and cache nothing. While an activity runs, its progress is told and past findings, notes
 * and problems are hidden. Presses go back out through the two actions, or through openRequested
 * for the details.
 */
#include "features/background/screens/health_view.h"

#include <algorithm>

#include "core/ui/relative_time.h"

namespace ombrel::background {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Without a clock the system one is used. A given clock is held by reference, so it must outlive
// the view.
HealthView::HealthView(Actions actions, DeviceNames names, Clock* clock, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      names_(std::move(names)),
      clock_(clock ? *clock : SystemClock::instance()) {}

// An equal state is dropped, so bindings do not run again for nothing. A change outside the state,
// such as newly loaded device names, shows only after a different state has been set.
void HealthView::setState(const HealthState& state) {
  if (state == state_) return;
  state_ = state;
  Q_EMIT changed();
}

QString HealthView::status() const {
  if (state_.activity)
    return state_.activity->kind == HealthActivityKind::writingBack
               ? QStringLiteral("Writing the library back")
               : qs("Checking the " + state_.place);
  // "Not checked yet" waits until the state is loaded; before that the line stays empty rather
  // than deny an earlier check.
  if (!state_.last) return state_.loaded ? QStringLiteral("Not checked yet") : QString();
  const auto& last = *state_.last;
  if (last.background)
    return qs("Checked " + healthDateText(last.checkedMs) + (last.isFine() ? ": all fine" : ""));
  return qs("Last checked " + relativeTime(last.checkedMs, clock_.nowMs()) +
            (last.isFine() ? ", all fine" : ""));
}

QString HealthView::stepLabel() const {
  return state_.activity ? qs(state_.activity->step.label) : QString();
}

// -1 means there is no measurable progress: no activity, or a step with a total of 0 or less,
// which also keeps the division from meeting a zero. Otherwise 3 of 12 gives 0.25, and 13 of 12 is
// held at 1.
double HealthView::progress() const {
  if (!state_.activity || state_.activity->step.total <= 0) return -1;
  const auto& step = state_.activity->step;
  return std::clamp(static_cast<double>(step.done) / static_cast<double>(step.total), 0.0, 1.0);
}

QString HealthView::explanation() const {
  if (state_.activity || !state_.loaded) return {};
  if (!state_.last)
    return qs(
        "Every few days while the app is open, and about once a month in the background, this device reads "
        "the newest snapshot, the history since and a sample of photos from the " +
        state_.place + ", and changes nothing.");
  if (state_.last->background)
    return QStringLiteral("By itself in the background, as it does about once a month.");
  return {};
}

QString HealthView::sampled() const {
  if (state_.activity || !state_.last) return {};
  return qs(describeSampled(state_.last->sampled));
}

QStringList HealthView::findings() const {
  QStringList out;
  if (state_.activity || !state_.last) return out;
  // rowSubtitle sorts the same way, so the settings row tells the first sentence of this list.
  for (const auto& finding : sortFindings(state_.last->findings))
    out.push_back(qs(describeHealthFinding(finding, state_.place, names_)));
  return out;
}

QString HealthView::writeBackHint() const {
  // hasFindings() must come before writeBackHelps is read: it is what proves that state_.last
  // holds a result.
  if (state_.activity || !hasFindings() || !state_.last->writeBackHelps) return {};
  return qs(
      "Writing the library back from this device mends the history. It cannot bring back photos missing from "
      "the " +
      state_.place + ".");
}

QString HealthView::note() const {
  return state_.activity || !state_.note ? QString() : qs(*state_.note);
}

QString HealthView::problem() const {
  return state_.activity || !state_.problem ? QString() : qs(*state_.problem);
}

QString HealthView::writtenBack() const {
  if (state_.activity || !state_.writtenBackMs) return {};
  return qs("Written back from this device " + relativeTime(*state_.writtenBackMs, clock_.nowMs()));
}

// "fine" also covers a library not checked yet and a problem without findings; rowTrailing and
// rowSubtitle tell those apart.
QString HealthView::rowKey() const {
  if (!state_.unlocked) return {};
  if (state_.activity)
    return state_.activity->kind == HealthActivityKind::writingBack ? QStringLiteral("writingBack")
                                                                    : QStringLiteral("checking");
  return hasFindings() ? QStringLiteral("finding") : QStringLiteral("fine");
}

QString HealthView::rowTitle() const {
  const QString key = rowKey();
  if (key.isEmpty()) return {};
  if (key == QLatin1String("writingBack")) return QStringLiteral("Writing the library back");
  if (key == QLatin1String("checking")) return qs("Checking the " + state_.place);
  return title();
}

QString HealthView::rowSubtitle() const {
  if (!state_.unlocked) return {};
  if (state_.activity) return stepLabel();
  // Findings come before a problem, so a check that failed later does not hide what an earlier one
  // found.
  if (hasFindings())
    return qs(describeHealthFinding(sortFindings(state_.last->findings).front(), state_.place, names_));
  return problem();
}

bool HealthView::rowSubtitleIsError() const {
  return state_.unlocked && !state_.activity && (hasFindings() || state_.problem);
}

QString HealthView::rowTrailing() const {
  // The trailing text gives way to an activity, a finding or a problem, so "All fine" does not
  // stand beside an error.
  if (!state_.unlocked || state_.activity || hasFindings() || state_.problem) return {};
  if (state_.last) return QStringLiteral("All fine");
  return state_.loaded ? QStringLiteral("Not checked yet") : QString();
}

bool HealthView::rowOffersWriteBack() const {
  return state_.unlocked && !state_.activity && hasFindings() && state_.last->writeBackHelps;
}

QString HealthView::confirmTitle() {
  return QStringLiteral("Write the library back from this device?");
}

QString HealthView::title() const {
  return qs(healthCheckTitle(state_.place));
}

QString HealthView::confirmText() const {
  // arg() replaces every %1 in one call, so the place is passed once for its four uses.
  return QStringLiteral(
             "This device puts a complete copy of the library as it has it into the %1: every photo's "
             "details, albums, favorites, people and library settings. Changes made here that the %1 lost go "
             "up again. Other devices and new ones can then load the library from it.\n\nNothing in the %1 "
             "is deleted or overwritten and no photo is uploaded again, so this is safe to run while "
             "everything is fine. Photos missing from the %1 do not come back this way.")
      .arg(qs(state_.place));
}

// A press while an activity runs does nothing. The action is tested first because calling an empty
// std::function throws.
void HealthView::recheck() {
  if (actions_.recheck && !busy()) actions_.recheck();
}

void HealthView::writeBack() {
  if (actions_.writeBack && !busy()) actions_.writeBack();
}

void HealthView::rowTapped() {
  // A running first check opens the details too, before there is a result. With a problem but no
  // result, the tap starts a new check.
  if (state_.activity || state_.last) {
    Q_EMIT openRequested();
    return;
  }
  recheck();
}

}  // namespace ombrel::background
