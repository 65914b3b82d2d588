#pragma once

#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/map/paint/map_scene.h"
#include "features/map/screens/map_thumb_model.h"

namespace ombrel {

// What the map leads to.
struct MapScreenDeps {
  // One photo: the viewer on it.
  std::function<void(const std::vector<std::string>& ids)> openViewer;
  // Several: a grid of them with a title.
  std::function<void(const std::vector<std::string>& ids, const std::string& title)> openGrid;
  // The short label of the nearest town; none while the places are loading or when none is near.
  std::function<std::optional<std::string>(double lat, double lon)> placeLabelAt;
  // Asks for the clusters again after a failure.
  std::function<void()> retry;
};

// The state and motion of the map screen: camera, flights, flings, key panning, the split and fade
// transitions, the markers and thumbnails, and what taps and keys do. Driven by frame ticks.
class MapController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* scene READ scene CONSTANT)
  Q_PROPERTY(QString load READ load NOTIFY loadChanged)
  Q_PROPERTY(int count READ count NOTIFY loadChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY loadChanged)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY loadChanged)
  Q_PROPERTY(bool hasFocus READ hasFocus CONSTANT)
  Q_PROPERTY(QVariantList thumbs READ thumbs NOTIFY thumbsChanged)
  // The same slots as rows keyed by file id, for the thumbnail layer.
  Q_PROPERTY(QObject* thumbModel READ thumbModel CONSTANT)
  Q_PROPERTY(bool hovering READ hovering NOTIFY hoveringChanged)
  Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
  Q_PROPERTY(int frame READ frame NOTIFY frameChanged)
  Q_PROPERTY(double opacity READ opacity NOTIFY frameChanged)

 public:
  MapController(MapScreenDeps deps, std::optional<MapFocus> focus, QObject* parent = nullptr);
  ~MapController() override;

  QObject* scene() const { return scene_; }
  MapScene& mapScene() { return *scene_; }
  QString load() const;
  int count() const;
  QString countText() const;
  QString accessibleName() const;
  bool hasFocus() const { return focus_.has_value(); }
  QVariantList thumbs() const;
  QObject* thumbModel() const { return thumbModel_; }
  bool hovering() const { return hovering_; }
  bool ticking() const { return ticking_; }
  int frame() const { return frame_; }
  double opacity() const { return scene_->opacity; }

  // What the providers deliver.
  void setClusters(std::shared_ptr<const ClusterIndex> index);
  void setClustersFailed(bool failed);
  void setOutline(std::shared_ptr<const WorldOutline> outline);
  void setLabels(std::shared_ptr<const MapLabels> labels);
  void setReducedMotion(bool reduced) { reduceMotion_ = reduced; }
  // The screen has been built once: from now on the first clusters fade in.
  void markBuilt() { built_ = true; }

  Q_INVOKABLE void resize(double width, double height);
  Q_INVOKABLE void zoomStep(int direction);
  Q_INVOKABLE void resetView();
  Q_INVOKABLE void retry();
  // One frame: the seconds since the ticker started.
  Q_INVOKABLE void tick(double elapsedSeconds);
  Q_INVOKABLE void pointerDown();
  Q_INVOKABLE void wheel(double x, double y, double angleDeltaY);
  Q_INVOKABLE void pinchBy(double x, double y, double scale);
  Q_INVOKABLE void scaleStart(double x, double y);
  Q_INVOKABLE void scaleUpdate(double scale, double x, double y);
  Q_INVOKABLE void scaleEnd(double velocityX, double velocityY);
  Q_INVOKABLE void hover(double x, double y);
  Q_INVOKABLE void tapUp(double x, double y);
  // True when the key was handled.
  Q_INVOKABLE bool key(int key, const QString& text, int modifiers, bool pressed, bool autoRepeat);
  // Where thumbnail i's 64-pixel box starts.
  Q_INVOKABLE QPointF thumbAt(int i) const;

  const MapCamera& camera() const { return scene_->camera; }
  void setCamera(const MapCamera& camera);
  const ClusterLevel* shownLevel() const { return level_; }
  double flightTargetZoom() const { return fly_ ? fly_->zoom : scene_->camera.zoom(); }
  bool flying() const { return fly_.has_value(); }
  MapOffset velocity() const { return velocity_; }
  double split() const { return split_; }
  const MapMarker* markerAt(double x, double y) const;

 Q_SIGNALS:
  void loadChanged();
  void thumbsChanged();
  void hoveringChanged();
  void tickingChanged();
  void frameChanged();
  // "Try again" on the failed view, when no retry was given.
  void retryRequested();
  // Several photos to show in a grid page, when no grid opener was given.
  void openGridRequested(const QStringList& ids, const QString& title);

 private:
  struct Flight {
    MapCamera from;
    double x, y, zoom, seconds, elapsed;
  };

  void rebuildMarkers();
  void flyTo(double seconds, double x, double y, double zoom);
  void stopMotion();
  void startTicker();
  void setTicking(bool ticking);
  void notifyScene();
  MapOffset keyPanDirection() const;
  void zoomAtPointer(double x, double y, double zoom);
  void openCluster(const MapMarker& marker);

  MapScreenDeps deps_;
  std::optional<MapFocus> focus_;
  MapScene* scene_;
  bool failed_ = false;
  bool hovering_ = false;
  bool ticking_ = false;
  int frame_ = 0;
  double lastTick_ = 0;
  std::optional<Flight> fly_;
  MapOffset velocity_;
  bool keyPanning_ = false;
  QSet<int> heldArrows_;
  int heldModifiers_ = 0;
  double split_ = 0;
  const ClusterLevel* splitFrom_ = nullptr;
  const ClusterLevel* level_ = nullptr;
  bool laidOut_ = false;
  bool fitted_ = false;
  bool reduceMotion_ = false;
  bool built_ = false;
  double fade_ = 0;
  double scaleZoom_ = 0;
  MapOffset scaleAnchor_;
  bool pinched_ = false;
  std::vector<MapThumbSlot> thumbs_;
  MapThumbModel* thumbModel_;
};

}  // namespace ombrel
