#pragma once

#include <QObject>
#include <functional>
#include <map>

#include "core/container/provider_container.h"

namespace ombrel {

// The app lock as the window's QML sees it: the cover flag for AppLockCover, and the claims that
// RecentsProtected views hold.
class AppLockView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)

 public:
  explicit AppLockView(ProviderContainer& container, QObject* parent = nullptr);

  bool covered() const { return covered_; }
  // A claim number for release; each claim is released once.
  Q_INVOKABLE int holdOpen();
  Q_INVOKABLE void release(int claim);

 Q_SIGNALS:
  void coveredChanged();

 private:
  ProviderContainer& container_;
  Subscription subscription_;
  std::map<int, std::function<void()>> claims_;
  int nextClaim_ = 1;
  bool covered_ = false;
};

}  // namespace ombrel
