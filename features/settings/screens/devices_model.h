#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/settings/screens/device_views.h"

namespace ombrel::settings {

// What the devices page does outside itself.
class DevicesActions {
 public:
  virtual ~DevicesActions() = default;
  virtual void tryAgain() = 0;
  // Deletes this device's "newDevice:" note on the device.
  virtual void itIsMine(const std::string& deviceId) = 0;
  // Revokes the device; `done` gets nothing on success.
  virtual void remove(const std::string& deviceId, std::function<void(std::exception_ptr)> done) = 0;
  virtual void openRoute(const std::string& route) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
  virtual int64_t nowMs() = 0;
};

// The devices page and the settings row's two facts, over the views joined from the index.
class DevicesModel : public QObject {
  Q_OBJECT
  // "loading", "failed", "empty" or "list".
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QVariantMap selfNotice READ selfNotice NOTIFY changed)
  Q_PROPERTY(QVariantList newNotices READ newNotices NOTIFY changed)
  Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
  Q_PROPERTY(bool needsLook READ needsLook NOTIFY changed)

 public:
  explicit DevicesModel(DevicesActions& actions, QObject* parent = nullptr);

  // None while a source has no value; `failed` when one of them holds an error.
  void setViews(std::optional<std::vector<DeviceView>> views, bool failed);
  const std::optional<std::vector<DeviceView>>& views() const { return views_; }

  QString state() const;
  QVariantList rows() const;
  QVariantMap selfNotice() const;
  QVariantList newNotices() const;
  int activeCount() const { return views_ ? int(activeDeviceCount(*views_)) : 0; }
  bool needsLook() const { return views_ && devicesNeedLook(*views_); }

  Q_INVOKABLE void tryAgain() { actions_.tryAgain(); }
  Q_INVOKABLE void itIsMine(const QString& deviceId) { actions_.itIsMine(deviceId.toStdString()); }
  Q_INVOKABLE void openLostDevice() { actions_.openRoute("/settings/lost-device"); }
  // The details dialog's title, paragraphs and remove label (empty: no removal); empty for an unknown id.
  Q_INVOKABLE QVariantMap details(const QString& deviceId) const;
  // Asks the removal's confirmation through `askConfirm`.
  Q_INVOKABLE void askRemove(const QString& deviceId);
  Q_INVOKABLE void confirmedRemove(const QString& deviceId);
  // Whether the page is on screen: a removal opens the lost-device steps only then.
  Q_INVOKABLE void setShown(bool shown) { shown_ = shown; }

 Q_SIGNALS:
  void changed();
  void askConfirm(const QString& deviceId, const QString& title, const QString& text,
                  const QString& confirmLabel);

 private:
  const DeviceView* viewOf(const std::string& id) const;
  void removed(const std::string& label, std::exception_ptr error);

  DevicesActions& actions_;
  std::optional<std::vector<DeviceView>> views_;
  bool failed_ = false;
  bool shown_ = false;
};

}  // namespace ombrel::settings
