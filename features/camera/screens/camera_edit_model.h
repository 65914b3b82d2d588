#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/camera/link/camera_link.h"
#include "features/camera/screens/camera_form.h"

namespace ombrel::camera {

// What the settings form does outside itself.
struct CameraEditParts {
  std::function<std::optional<std::vector<CameraConfig>>()> cameras;
  // Keychain errors reach the caller.
  std::function<QCoro::Task<>(CameraConfig)> save;
  std::function<QCoro::Task<>(CameraConfig)> remove;
  std::function<void(CameraConfig)> pull;
  // Reads a camera's code; it shows its own failures and yields none without a code.
  std::function<QCoro::Task<std::optional<CameraCode>>()> readCode;
  std::function<void(std::string message, bool error)> toast;
  // Shows the new camera's page in place of the form.
  std::function<void(std::string cameraId)> showCamera;
  std::function<void()> close;
  // Back to the root navigator's first page.
  std::function<void()> closeAll;
};

// The camera settings form of one screen: adding a camera (its kind first) or changing a known one.
class CameraEditModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool adding READ adding NOTIFY changed)
  Q_PROPERTY(bool kindChosen READ kindChosen NOTIFY changed)
  Q_PROPERTY(QString kind READ kindName NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
  Q_PROPERTY(QStringList steps READ steps NOTIFY changed)
  Q_PROPERTY(QString ssid READ ssid WRITE setSsid NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
  Q_PROPERTY(bool portInvalid READ portInvalid NOTIFY changed)
  Q_PROPERTY(bool switchOff READ switchOff WRITE setSwitchOff NOTIFY changed)
  Q_PROPERTY(bool deleteAfterBackup READ deleteAfterBackup WRITE setDeleteAfterBackup NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  // The kind reads a code, and this computer can be asked to.
  Q_PROPERTY(bool scans READ scans NOTIFY changed)

 public:
  CameraEditModel(std::optional<std::string> cameraId, CameraEditParts parts, QObject* parent = nullptr);

  // Puts the known camera into the form the first time the list has a value, and follows the list.
  void camerasChanged();

  bool adding() const { return !form_.existing; }
  bool kindChosen() const { return form_.kind.has_value(); }
  QString kindName() const;
  QString title() const;
  QVariantList kinds() const;
  QStringList steps() const;
  QString ssid() const { return QString::fromStdString(form_.ssid); }
  QString password() const { return QString::fromStdString(form_.password); }
  QString address() const { return QString::fromStdString(form_.address); }
  QString port() const { return QString::fromStdString(form_.port); }
  bool portInvalid() const { return readCameraPortField(form_.port).invalid; }
  bool switchOff() const { return form_.switchOff; }
  bool deleteAfterBackup() const { return form_.deleteAfterBackup; }
  bool canSave() const { return canSaveCameraForm(form_); }
  bool saving() const { return form_.saving; }
  bool scanning() const { return form_.scanning; }
  bool scans() const { return form_.kind == CameraKind::om && static_cast<bool>(parts_.readCode); }
  const CameraForm& form() const { return form_; }

  void setSsid(const QString& text);
  void setPassword(const QString& text);
  void setAddress(const QString& text);
  void setPort(const QString& text);
  void setSwitchOff(bool on);
  void setDeleteAfterBackup(bool on);

  Q_INVOKABLE void chooseKind(int index);
  // False when going back stays on the screen: a new camera's form goes back to the kinds.
  Q_INVOKABLE bool back();
  Q_INVOKABLE void save();
  // After the owner confirmed the removal.
  Q_INVOKABLE void remove();
  // Puts a scanned code's network into the form; a new camera is saved with it at once.
  Q_INVOKABLE void scan();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> runSave();
  QCoro::Task<> runScan();
  QCoro::Task<> runRemove(CameraConfig config);
  void change(const std::function<void(CameraForm&)>& edit);

  std::optional<std::string> cameraId_;
  CameraEditParts parts_;
  CameraForm form_;
  bool loaded_ = false;
};

// Reads the camera's code again, saves the camera with the code's network (address and port cleared) and
// pulls it; a failed save shows its error and pulls nothing.
QCoro::Task<> scanCodeAgain(CameraConfig config, CameraEditParts parts);

}  // namespace ombrel::camera
