/*
 * Keeps the latest upload view and signals changed when a new one differs. It takes the notifier's
 * listener slot on construction and empties it on destruction, so the notifier must outlive it.
 */
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel {

UploadStatusHub::UploadStatusHub(UploadStatusNotifier* notifier, QObject* parent)
    : QObject(parent), notifier_(notifier) {
  if (!notifier_) return;
  view_ = notifier_->view();
  notifier_->onChange([this](const UploadStatusView& view) { show(view); });
}

UploadStatusHub::~UploadStatusHub() {
  if (notifier_) notifier_->onChange({});
}

void UploadStatusHub::show(const UploadStatusView& view) {
  if (view == view_) return;
  view_ = view;
  Q_EMIT changed();
}

void UploadStatusHub::pause() {
  if (notifier_) notifier_->pause();
}

void UploadStatusHub::resume() {
  if (notifier_) notifier_->resume();
}

}  // namespace ombrel
