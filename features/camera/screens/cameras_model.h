#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/camera/config/camera_config.h"
#include "features/camera/pull/camera_pull.h"
#include "features/camera/screens/camera_edit_model.h"

namespace ombrel::camera {

// What the camera pages do outside themselves.
struct CamerasModelParts {
  std::function<void(CameraConfig)> pull;
  std::function<void()> cancel;
  // Opens this computer's Wi-Fi settings; its result and failures are of no interest.
  std::function<void()> wifiSettings;
  std::function<void(std::string)> openAlbum;
  std::function<void(std::string)> push;
  // Reads the camera's code again, saves the camera with it and pulls.
  std::function<void(CameraConfig)> scanAgain;
  std::function<int64_t()> nowMs;
  // What each settings form does; its list of cameras is this model's.
  CameraEditParts edit;
};

// The Cameras page and each camera's page, over the known cameras and the one pull of the app.
class CamerasModel : public QObject {
  Q_OBJECT
  // False while the list of cameras is loading.
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  // Grows with every change, so that bindings over camera() follow.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  // The cards section's model, shown below the cameras; none without one.
  Q_PROPERTY(QObject* cards READ cards NOTIFY changed)

 public:
  explicit CamerasModel(CamerasModelParts parts, QObject* parent = nullptr);

  // None while loading; a failed load is an empty list.
  void setCameras(std::optional<std::vector<CameraConfig>> cameras);
  void setPullState(CameraPullState state);
  void setCanWake(bool canWake);
  void setCards(QObject* cards);

  bool loaded() const { return cameras_.has_value(); }
  QVariantList rows() const;
  int revision() const { return revision_; }
  QObject* cards() const { return cards_; }

  // A camera's page: {state: "loading" | "gone" | "shown", name, and the panel's parts}.
  Q_INVOKABLE QVariantMap camera(const QString& id) const;
  // An album's camera strip: {state: "none"} when no camera fills the album, else "shown", the camera's
  // id and the strip's parts.
  Q_INVOKABLE QVariantMap strip(const QString& albumId) const;
  Q_INVOKABLE void pull(const QString& id);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void wifiSettings();
  Q_INVOKABLE void openAlbum(const QString& id);
  Q_INVOKABLE void scanAgain(const QString& id);
  Q_INVOKABLE void open(const QString& path);
  // A settings form for the camera (an empty id adds one), owned by the screen that asks.
  Q_INVOKABLE QObject* editor(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  const CameraConfig* find(const QString& id) const;
  void bump();

  CamerasModelParts parts_;
  std::optional<std::vector<CameraConfig>> cameras_;
  CameraPullState state_;
  bool canWake_ = false;
  QPointer<QObject> cards_;
  int revision_ = 0;
  std::vector<QPointer<CameraEditModel>> editors_;
};

// The Cameras page ("CamerasScreen"), a camera's page ("CameraScreen"), the settings page's "Cameras"
// row ("CamerasRow") and the album page's strip ("CameraAlbumStrip"), all over `model`; none unregisters
// the models.
void registerCameraScreens(CamerasModel* model);

}  // namespace ombrel::camera
