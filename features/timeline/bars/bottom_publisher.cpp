/*
 * Keeps the shell's slot in step with four conditions and the bar: each setter that changes
 * something ends in `sync`, which publishes or withdraws. `published_` remembers the component put
 * there.
 */
#include "features/timeline/bars/bottom_publisher.h"

#include "core/shell/app_shell.h"

namespace ombrel {

SelectionBottomPublisher::~SelectionBottomPublisher() {
  withdraw();
}

QObject* SelectionBottomPublisher::slot() const {
  return slot_.data();
}

void SelectionBottomPublisher::setSlot(QObject* slot) {
  auto* bottom = qobject_cast<ShellBottomSlot*>(slot);
  if (bottom == slot_) return;
  // Must run while `slot_` still points to the old slot, or the bar would stay there.
  withdraw();
  slot_ = bottom;
  sync();
}

void SelectionBottomPublisher::setTouchLayout(bool touch) {
  if (touch == touchLayout_) return;
  touchLayout_ = touch;
  sync();
}

void SelectionBottomPublisher::setPageVisible(bool visible) {
  if (visible == pageVisible_) return;
  pageVisible_ = visible;
  sync();
}

void SelectionBottomPublisher::setSelectionActive(bool active) {
  if (active == selectionActive_) return;
  selectionActive_ = active;
  sync();
}

void SelectionBottomPublisher::setBar(QQmlComponent* bar) {
  if (bar == bar_) return;
  withdraw();
  bar_ = bar;
  sync();
}

void SelectionBottomPublisher::sync() {
  if (slot_ && bar_ && touchLayout_ && pageVisible_ && selectionActive_) {
    // While the conditions hold, the bar is set only once, so a component placed over it later is
    // not replaced.
    if (!published_) {
      published_ = bar_;
      slot_->setComponent(bar_);
    }
  } else {
    withdraw();
  }
  Q_EMIT changed();
}

void SelectionBottomPublisher::withdraw() {
  if (slot_ && published_ && slot_->component() == published_) slot_->setComponent(nullptr);
  published_ = nullptr;
}

}  // namespace ombrel
