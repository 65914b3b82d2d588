/*
 * Keeps the state of one camera form and runs the slow work behind it: saving, reading a code and
 * removing. Field edits go through change(), which alters form_ and emits the one signal the
 * properties share. save(), scan() and remove() check their conditions, then start a coroutine
 * that may outlive the model and so tests a QPointer after its wait. The saving and scanning flags
 * in form_ keep a save and a scan from overlapping.
 */
#include "features/camera/screens/camera_edit_model.h"

#include <QPointer>
#include <QVariantMap>
#include <typeinfo>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::camera {

namespace {

const ScopedLog kCameraLog("camera");

}  // namespace

CameraEditModel::CameraEditModel(std::optional<std::string> cameraId, CameraEditParts parts, QObject* parent)
    : QObject(parent), cameraId_(std::move(cameraId)), parts_(std::move(parts)) {
  camerasChanged();
}

void CameraEditModel::camerasChanged() {
  const auto cameras = parts_.cameras ? parts_.cameras() : std::nullopt;
  // No value means there is no list yet; loaded_ stays false, so a later call can still fill the
  // form.
  if (!cameras) return;
  // The form is filled once, so a later list update does not overwrite what has been typed.
  if (!loaded_) {
    loaded_ = true;
    for (const auto& camera : *cameras)
      if (cameraId_ && camera.id == *cameraId_) form_ = cameraFormOf(camera);
  }
  // Sent even when form_ stays the same, because title() reads the list afresh.
  Q_EMIT changed();
}

QString CameraEditModel::kindName() const {
  return form_.kind ? QString::fromStdString(cameraKindName(*form_.kind)) : QString();
}

QString CameraEditModel::title() const {
  if (!form_.existing) return QStringLiteral("Add a camera");
  // The name follows the stored camera, as the list shows it.
  const auto cameras = parts_.cameras ? parts_.cameras() : std::nullopt;
  if (cameras)
    for (const auto& camera : *cameras)
      if (camera.id == form_.existing->id) return QString::fromStdString(camera.displayName());
  return QString::fromStdString(form_.existing->displayName());
}

// The rows keep the order of cameraKindChoices(), because chooseKind() takes a row's index into
// it.
QVariantList CameraEditModel::kinds() const {
  QVariantList list;
  for (const auto& choice : cameraKindChoices())
    list.append(QVariantMap{
        {QStringLiteral("title"), QString::fromStdString(choice.title)},
        {QStringLiteral("subtitle"), QString::fromStdString(choice.subtitle)},
        {QStringLiteral("icon"),
         choice.kind == CameraKind::gopro ? QStringLiteral("videocam") : QStringLiteral("photo_camera")}});
  return list;
}

QStringList CameraEditModel::steps() const {
  QStringList lines;
  if (form_.kind)
    for (const auto& line : cameraSetupSteps(*form_.kind))
      lines.append(QString::fromStdString(line));
  return lines;
}

void CameraEditModel::change(const std::function<void(CameraForm&)>& edit) {
  edit(form_);
  Q_EMIT changed();
}

// The text is kept as typed; trimming waits until the form is checked or saved.
void CameraEditModel::setSsid(const QString& text) {
  change([&](CameraForm& form) { form.ssid = text.toStdString(); });
}
void CameraEditModel::setPassword(const QString& text) {
  change([&](CameraForm& form) { form.password = text.toStdString(); });
}
void CameraEditModel::setAddress(const QString& text) {
  change([&](CameraForm& form) { form.address = text.toStdString(); });
}
void CameraEditModel::setPort(const QString& text) {
  change([&](CameraForm& form) { form.port = text.toStdString(); });
}
void CameraEditModel::setSwitchOff(bool on) {
  change([&](CameraForm& form) { form.switchOff = on; });
}
void CameraEditModel::setDeleteAfterBackup(bool on) {
  change([&](CameraForm& form) { form.deleteAfterBackup = on; });
}

void CameraEditModel::chooseKind(int index) {
  const auto& choices = cameraKindChoices();
  // With four choices, 0 to 3 pass; -1 and 4 change nothing.
  if (index < 0 || static_cast<size_t>(index) >= choices.size()) return;
  const CameraKind kind = choices[static_cast<size_t>(index)].kind;
  change([&](CameraForm& form) {
    form.kind = kind;
    form.switchOff = kind == CameraKind::om;
  });
}

// Clears only the kind, so text already typed is still there when another kind is chosen.
bool CameraEditModel::back() {
  if (!form_.existing && form_.kind) {
    change([](CameraForm& form) { form.kind.reset(); });
    return false;
  }
  return true;
}

void CameraEditModel::save() {
  if (!canSaveCameraForm(form_)) return;
  // The model is a parameter, not a capture: parameters live in the coroutine's frame, while
  // captures would die with the lambda at the end of this statement. The task starts at once, so
  // the saving flag is set before save() returns and a second call is refused.
  [](CameraEditModel* self) -> QCoro::Task<> { co_await self->runSave(); }(this);
}

QCoro::Task<> CameraEditModel::runSave() {
  QPointer<CameraEditModel> self(this);
  change([](CameraForm& form) { form.saving = true; });
  const bool adding = !form_.existing;
  // A missing list counts as empty, so a new camera is then not matched with a known one.
  const CameraConfig config =
      cameraToSave(form_, parts_.cameras ? parts_.cameras().value_or(std::vector<CameraConfig>{})
                                         : std::vector<CameraConfig>{});
  // Copied because parts_ goes away with the model, and a failure must still be shown after that.
  auto toast = parts_.toast;
  std::exception_ptr failure;
  try {
    co_await parts_.save(config);
  } catch (const std::exception& error) {
    // Only the exception's type is logged, not its text.
    kCameraLog.w(std::string("saving a camera failed: ") + typeid(error).name());
    failure = std::current_exception();
  }
  if (failure) {
    // The error shows even when the screen has gone.
    if (toast) toast(storage::errorMessage(failure, std::string("save the camera")), true);
    if (self) self->change([](CameraForm& form) { form.saving = false; });
    co_return;
  }
  // After a success the saving flag stays set, so the form cannot be saved again while its screen
  // closes.
  if (!self) co_return;
  if (adding) {
    // canSaveCameraForm() lets an empty network name through only for a PTP/IP camera with an
    // address, so this pull is for a camera reached by address. Moving to another page comes last,
    // as it may end this model.
    if (config.ssid.empty() && parts_.pull) parts_.pull(config);
    if (parts_.showCamera) parts_.showCamera(config.id);
  } else if (parts_.close) {
    parts_.close();
  }
}

void CameraEditModel::scan() {
  if (!scans() || form_.scanning || form_.saving) return;
  [](CameraEditModel* self) -> QCoro::Task<> { co_await self->runScan(); }(this);
}

QCoro::Task<> CameraEditModel::runScan() {
  QPointer<CameraEditModel> self(this);
  change([](CameraForm& form) { form.scanning = true; });
  auto reading = parts_.readCode();
  std::optional<CameraCode> code;
  try {
    code = co_await std::move(reading);
  } catch (const std::exception&) {
    // The reader reports its own failures; one that escapes it still leaves the form as it was.
  }
  if (!self) co_return;
  // The scanning flag is cleared with or without a code, and before save() below, which refuses a
  // form that is still scanning.
  change([&](CameraForm& form) {
    form.scanning = false;
    if (!code) return;
    form.ssid = code->ssid;
    form.password = code->password;
    // The network name is stored beside the Bluetooth values so that cameraToSave() can tell
    // whether they still belong to the name in the form.
    form.scanned = ScannedConnection{code->bluetoothName, code->ssid, code->bluetoothPasscode};
  });
  if (!code) co_return;
  if (!form_.existing) {
    save();
  } else if (parts_.toast) {
    parts_.toast("Read from the camera's code. Save to keep it.", false);
  }
}

void CameraEditModel::remove() {
  if (!form_.existing) return;
  // Works on a copy of the stored camera, so unsaved edits play no part in the removal.
  [](CameraEditModel* self, CameraConfig config) -> QCoro::Task<> {
    co_await self->runRemove(std::move(config));
  }(this, *form_.existing);
}

QCoro::Task<> CameraEditModel::runRemove(CameraConfig config) {
  QPointer<CameraEditModel> self(this);
  auto toast = parts_.toast;
  auto closeAll = parts_.closeAll;
  std::exception_ptr failure;
  try {
    co_await parts_.remove(config);
  } catch (const std::exception& error) {
    kCameraLog.w(std::string("removing a camera failed: ") + typeid(error).name());
    failure = std::current_exception();
  }
  if (failure) {
    if (toast) toast(storage::errorMessage(failure, std::string("remove the camera")), true);
    co_return;
  }
  // If the screen has already gone, the owner is elsewhere and the navigation is left alone.
  if (self && closeAll) closeAll();
}

// Takes both arguments by value, so they live in the coroutine's frame across the waits and no
// model is needed.
QCoro::Task<> scanCodeAgain(CameraConfig config, CameraEditParts parts) {
  if (!parts.readCode || !parts.save) co_return;
  std::optional<CameraCode> code;
  try {
    code = co_await parts.readCode();
  } catch (const std::exception&) {
  }
  if (!code) co_return;
  const CameraConfig changed = config.withConnection(code->bluetoothName, code->bluetoothPasscode,
                                                     code->password, code->ssid, std::nullopt, std::nullopt);
  std::exception_ptr failure;
  try {
    co_await parts.save(changed);
  } catch (const std::exception& error) {
    kCameraLog.w(std::string("saving a camera failed: ") + typeid(error).name());
    failure = std::current_exception();
  }
  if (failure) {
    if (parts.toast) parts.toast(storage::errorMessage(failure, std::string("save the camera")), true);
    co_return;
  }
  if (parts.pull) parts.pull(changed);
}

}  // namespace ombrel::camera
