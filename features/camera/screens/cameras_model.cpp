/*
 * Turns three pieces of state, the camera list, the app-wide pull state and whether this device
 * can wake a camera, into fresh maps for the camera pages and the album strip. A setter that takes
 * in a change ends in bump(), which raises the revision and emits the signal, so bindings over
 * those maps are evaluated again. Wording and button rules come from the camera_texts functions;
 * here their structs only become map entries. Actions go the other way, from a page through the
 * callbacks in parts_, and an unset callback makes its action do nothing.
 */
#include "features/camera/screens/cameras_model.h"

#include <QQmlEngine>

#include "core/ui/feature_screens.h"
#include "features/camera/screens/camera_texts.h"

namespace ombrel::camera {

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

QString iconName(CameraPanel::Icon icon) {
  switch (icon) {
    case CameraPanel::Icon::videoCamera:
      return QStringLiteral("videocam");
    case CameraPanel::Icon::done:
      return QStringLiteral("check_circle");
    case CameraPanel::Icon::error:
      return QStringLiteral("error");
    case CameraPanel::Icon::camera:
      break;
  }
  // An icon without its own return lands here, so one added to the enum later shows as a photo
  // camera until it gets a case.
  return QStringLiteral("photo_camera");
}

}  // namespace

CamerasModel::CamerasModel(CamerasModelParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

void CamerasModel::setCameras(std::optional<std::vector<CameraConfig>> cameras) {
  cameras_ = std::move(cameras);
  bump();
  // The screens own the forms, so a closed one leaves a null pointer behind. These are dropped
  // first because the loop below calls through each pointer unchecked.
  std::erase_if(editors_, [](const QPointer<CameraEditModel>& editor) { return editor.isNull(); });
  for (const auto& editor : editors_)
    editor->camerasChanged();
}

void CamerasModel::setPullState(CameraPullState state) {
  // An equal state is dropped, so a repeated signal from the runner does not make the pages build
  // their maps again.
  if (state == state_) return;
  state_ = std::move(state);
  bump();
}

void CamerasModel::setCanWake(bool canWake) {
  if (canWake == canWake_) return;
  canWake_ = canWake;
  bump();
}

void CamerasModel::setCards(QObject* cards) {
  cards_ = cards;
  bump();
}

void CamerasModel::bump() {
  // Raised before the signal, because directly connected bindings read the revision while the
  // signal is being handled.
  ++revision_;
  Q_EMIT changed();
}

QVariantList CamerasModel::rows() const {
  QVariantList rows;
  if (!cameras_) return rows;
  // Read once, so that all rows count their "last time" from the same moment.
  const int64_t now = parts_.nowMs ? parts_.nowMs() : 0;
  for (const auto& config : *cameras_)
    rows.append(QVariantMap{
        {QStringLiteral("id"), qs(config.id)},
        {QStringLiteral("title"), qs(config.displayName())},
        {QStringLiteral("subtitle"), qs(lastPullText(config, now))},
        {QStringLiteral("icon"),
         config.kind == CameraKind::gopro ? QStringLiteral("videocam") : QStringLiteral("photo_camera")}});
  return rows;
}

// The pointer aims into cameras_ and holds only until the next setCameras(), so use it at once and
// don't store it. Null means either a list still loading or an unknown id; camera() checks
// cameras_ first to tell the two apart.
const CameraConfig* CamerasModel::find(const QString& id) const {
  if (!cameras_) return nullptr;
  for (const auto& config : *cameras_)
    if (qs(config.id) == id) return &config;
  return nullptr;
}

QVariantMap CamerasModel::camera(const QString& id) const {
  if (!cameras_) return {{QStringLiteral("state"), QStringLiteral("loading")}};
  const CameraConfig* config = find(id);
  if (!config) return {{QStringLiteral("state"), QStringLiteral("gone")}};
  // The panel takes the whole pull state and picks this camera's share itself. The same share is
  // taken again below only for the label of the stop button.
  const CameraPanel panel = cameraPanel(*config, state_, canWake_, parts_.nowMs ? parts_.nowMs() : 0);
  const CameraPullState shown = shownPullState(state_, config->id);
  // Missing values become plain ones: no detail or hint is an empty text, and unknown progress is
  // -1. A pull halfway through gives 0.5, so a page tests for a negative number before drawing a
  // fraction.
  return {
      {QStringLiteral("state"), QStringLiteral("shown")},
      {QStringLiteral("name"), qs(config->displayName())},
      {QStringLiteral("icon"), iconName(panel.icon)},
      {QStringLiteral("title"), qs(panel.text.title)},
      {QStringLiteral("detail"), panel.text.detail ? qs(*panel.text.detail) : QString()},
      {QStringLiteral("error"), panel.error},
      {QStringLiteral("bar"), panel.bar},
      {QStringLiteral("progress"), panel.progress ? *panel.progress : -1.0},
      {QStringLiteral("wifiButton"), panel.wifiButton},
      {QStringLiteral("pullButton"), panel.pullButton},
      {QStringLiteral("pullLabel"), qs(panel.pullLabel)},
      {QStringLiteral("pullEnabled"), panel.pullEnabled},
      // Offered only where this device can read a camera's code.
      {QStringLiteral("scanAgain"), panel.scanAgain && static_cast<bool>(parts_.scanAgain)},
      {QStringLiteral("openAlbum"), panel.openAlbum},
      {QStringLiteral("stopButton"), panel.stopButton},
      {QStringLiteral("stopLabel"), shown.stopping ? QStringLiteral("Stopping") : QStringLiteral("Stop")},
      {QStringLiteral("stopEnabled"), panel.stopEnabled},
      {QStringLiteral("hint"), panel.hint ? qs(*panel.hint) : QString()},
      {QStringLiteral("settingsEnabled"), panel.settingsEnabled},
  };
}

// A list still loading gives "none" as well, so unlike camera() the strip does not tell loading
// from having no camera.
QVariantMap CamerasModel::strip(const QString& albumId) const {
  const auto config = cameraForAlbum(cameras_, albumId.toStdString());
  if (!config) return {{QStringLiteral("state"), QStringLiteral("none")}};
  const CameraStrip strip = cameraStrip(*config, state_, parts_.nowMs ? parts_.nowMs() : 0);
  // The step goes out as the enum's number, so whatever compares it depends on the order of the
  // steps in CameraPullState.
  return {
      {QStringLiteral("state"), QStringLiteral("shown")},
      {QStringLiteral("id"), qs(config->id)},
      {QStringLiteral("step"), static_cast<int>(shownPullState(state_, config->id).step)},
      {QStringLiteral("icon"), iconName(strip.icon)},
      {QStringLiteral("title"), qs(strip.text.title)},
      {QStringLiteral("detail"), strip.text.detail ? qs(*strip.text.detail) : QString()},
      {QStringLiteral("error"), strip.error},
      {QStringLiteral("settled"), strip.settled},
      {QStringLiteral("progress"), strip.progress ? *strip.progress : -1.0},
      {QStringLiteral("pullLabel"), qs(strip.pullLabel)},
      {QStringLiteral("pullIcon"), qs(strip.pullIcon)},
      {QStringLiteral("pullEnabled"), strip.pullEnabled},
      {QStringLiteral("wifiButton"), strip.wifiButton},
      {QStringLiteral("stopLabel"), qs(strip.stopLabel)},
      {QStringLiteral("stopEnabled"), strip.stopEnabled},
  };
}

// One pull runs at a time. While camera A is pulled, pull(B) stops at busyElsewhere() and a second
// pull(A) at isSettled(), since A's own step has not settled.
void CamerasModel::pull(const QString& id) {
  const CameraConfig* config = find(id);
  if (!config || !parts_.pull || busyElsewhere(state_, config->id) ||
      !isSettled(shownPullState(state_, config->id).step))
    return;
  // The callback takes its own copy, so a new list set while the pull runs does not change or free
  // the config it works with.
  parts_.pull(*config);
}

void CamerasModel::cancel() {
  if (parts_.cancel) parts_.cancel();
}

void CamerasModel::wifiSettings() {
  if (parts_.wifiSettings) parts_.wifiSettings();
}

// The album comes from the pull's state, not from the camera's config, so this opens the album
// named by the pull shown for this camera.
void CamerasModel::openAlbum(const QString& id) {
  const CameraConfig* config = find(id);
  const CameraPullState shown = config ? shownPullState(state_, config->id) : CameraPullState{};
  if (shown.albumId && parts_.openAlbum) parts_.openAlbum(*shown.albumId);
}

void CamerasModel::scanAgain(const QString& id) {
  const CameraConfig* config = find(id);
  if (config && parts_.scanAgain) parts_.scanAgain(*config);
}

QObject* CamerasModel::editor(const QString& id) {
  CameraEditParts parts = parts_.edit;
  // The form asks for the list whenever it needs it and keeps no link to a model that has gone:
  // after that it reads as still loading.
  parts.cameras = [self = QPointer<CamerasModel>(this)] { return self ? self->cameras_ : std::nullopt; };
  auto* editor =
      new CameraEditModel(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()), std::move(parts));
  // The screen that asked owns it.
  QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
  // Held weakly, only so that setCameras() can tell open forms about a new list.
  editors_.emplace_back(editor);
  return editor;
}

void CamerasModel::open(const QString& path) {
  if (parts_.push) parts_.push(path.toStdString());
}

// Each name is both the registry's key and the QML file's base name: "CameraScreen" loads
// qrc:/qt/qml/Ombrel/Camera/qml/CameraScreen.qml. Rename a file and its entry together. A null
// model still adds the paths.
void registerCameraScreens(CamerasModel* model) {
  auto& screens = FeatureScreens::instance();
  for (const char* name :
       {"CamerasScreen", "CameraScreen", "CameraEditScreen", "CamerasRow", "CameraAlbumStrip"}) {
    const QString screen = QString::fromLatin1(name);
    screens.add(screen, QStringLiteral("qrc:/qt/qml/Ombrel/Camera/qml/") + screen + QStringLiteral(".qml"));
    screens.setModel(screen, model);
  }
}

}  // namespace ombrel::camera
