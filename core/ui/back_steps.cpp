/*
 * Keeps a registry of the living back steps and hands a back request to the newest one that
 * counts. A step adds itself on construction and removes itself on destruction. Changes to its
 * active flag, visibility or scene make the registry emit changed, so that bindings read anyActive
 * again.
 */
#include "core/ui/back_steps.h"

#include <QJSEngine>
#include <QQuickWindow>
#include <algorithm>

#include "core/ui/focus_queries.h"

namespace ombrel {

BackSteps& BackSteps::instance() {
  static BackSteps* steps = new BackSteps();
  return *steps;
}

BackSteps* BackSteps::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine would own the object and delete it with itself, while C++ callers
  // still hold instance().
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

bool BackSteps::anyActive() const {
  return std::any_of(steps_.begin(), steps_.end(), [](const auto& step) { return step && step->counts(); });
}

void BackSteps::setNavigationCanPop(bool value) {
  if (value == navigationCanPop_) return;
  navigationCanPop_ = value;
  Q_EMIT changed();
}

bool BackSteps::runActive() {
  // add appends, so the newest comes first here: with A then B both counting, B takes this request
  // alone.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    if (*it && (*it)->counts()) {
      Q_EMIT(*it)->back();
      return true;
    }
  }
  return false;
}

void BackSteps::add(BackStep* step) {
  steps_.emplace_back(step);
  Q_EMIT changed();
}

void BackSteps::remove(BackStep* step) {
  steps_.erase(std::remove_if(steps_.begin(), steps_.end(), [&](const auto& s) { return !s || s == step; }),
               steps_.end());
  Q_EMIT changed();
}

BackStep::BackStep(QQuickItem* parent) : QQuickItem(parent) {
  BackSteps::instance().add(this);
}

BackStep::~BackStep() {
  BackSteps::instance().remove(this);
}

void BackStep::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  Q_EMIT activeChanged();
  BackSteps::instance().tell();
}

bool BackStep::counts() const {
  if (!active_ || !isVisible()) return false;
  // A dialog, sheet or menu over the screen holds the focus: the step waits until it closes.
  const QQuickItem* focus = window() ? window()->activeFocusItem() : nullptr;
  // A step that itself sits in a popup keeps counting while a popup holds the focus.
  return !(isInPopup(focus) && !isInPopup(this));
}

void BackStep::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged || change == ItemSceneChange) BackSteps::instance().tell();
}

}  // namespace ombrel
