#pragma once

#include <QObject>

#include "features/upload/status/upload_status.h"

namespace ombrel {

// The upload status for every display at once: the notifier has one listener, this passes each new view
// on as a signal. Without a notifier the view stays unavailable and pause and resume do nothing.
class UploadStatusHub : public QObject {
  Q_OBJECT

 public:
  explicit UploadStatusHub(UploadStatusNotifier* notifier, QObject* parent = nullptr);
  ~UploadStatusHub() override;

  const UploadStatusView& view() const { return view_; }
  // Takes a new view; the notifier's listener, and a screen's tests.
  void show(const UploadStatusView& view);
  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();

 Q_SIGNALS:
  void changed();

 private:
  UploadStatusNotifier* notifier_;
  UploadStatusView view_;
};

}  // namespace ombrel
