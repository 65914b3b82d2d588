/*
 * Turns the stored device views into the strings, lists and maps that Qt properties read, and
 * passes removals on to the actions object. The getters compute from views_ on every read, and
 * setViews emits changed so that bindings read them again. A removal goes through askRemove, the
 * askConfirm signal, confirmedRemove, the action's callback and then removed. The device is looked
 * up by id at both steps, since the list may be replaced between them.
 */
#include "features/settings/screens/devices_model.h"

#include <QPointer>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/sync_engine/device_listing.h"

namespace ombrel::settings {
namespace {

const ScopedLog kDevicesLog("devices");

QVariantMap noticeMap(const DeviceNotice& notice) {
  return {{QStringLiteral("id"), QString::fromStdString(notice.id)},
          {QStringLiteral("title"), QString::fromStdString(notice.title)},
          {QStringLiteral("text"), QString::fromStdString(notice.text)},
          {QStringLiteral("canRemove"), notice.canRemove}};
}

}  // namespace

DevicesModel::DevicesModel(DevicesActions& actions, QObject* parent) : QObject(parent), actions_(actions) {}

void DevicesModel::setViews(std::optional<std::vector<DeviceView>> views, bool failed) {
  views_ = std::move(views);
  failed_ = failed;
  Q_EMIT changed();
}

QString DevicesModel::state() const {
  // failed_ counts only while there are no views: a list that is present shows as "list" or
  // "empty" whatever the flag says.
  if (!views_) return failed_ ? QStringLiteral("failed") : QStringLiteral("loading");
  return views_->empty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QVariantList DevicesModel::rows() const {
  QVariantList out;
  if (!views_) return out;
  // Read once, so the subtitles of all rows are measured from the same moment.
  const int64_t now = actions_.nowMs();
  for (const auto& view : *views_) {
    // One revocation is enough to swap the platform's icon for "block"; the row itself stays in
    // the list.
    const bool removed = !view.revocations.empty();
    out.push_back(QVariantMap{
        {QStringLiteral("id"), QString::fromStdString(view.row.id())},
        {QStringLiteral("title"), QString::fromStdString(deviceLabel(view))},
        {QStringLiteral("subtitle"), QString::fromStdString(deviceRowSubtitle(view, *views_, now))},
        {QStringLiteral("warns"), deviceRowWarns(view)},
        {QStringLiteral("icon"),
         QString::fromStdString(removed ? "block" : platformIcon(view.row.platform()))},
        {QStringLiteral("value"), view.isSelf ? QStringLiteral("This device") : QString()},
        {QStringLiteral("dot"), view.newDeviceMs.has_value()},
        {QStringLiteral("tappable"), !view.isSelf}});
  }
  return out;
}

QVariantMap DevicesModel::selfNotice() const {
  if (!views_) return {};
  auto notice = selfRemovedNotice(*views_);
  return notice ? noticeMap(*notice) : QVariantMap{};
}

QVariantList DevicesModel::newNotices() const {
  QVariantList out;
  if (!views_) return out;
  for (const auto& notice : newDeviceNotices(*views_))
    out.push_back(noticeMap(notice));
  return out;
}

// The pointer leads into views_ and dangles after the next setViews, so use it at once and never
// keep it. The first match wins.
const DeviceView* DevicesModel::viewOf(const std::string& id) const {
  if (!views_) return nullptr;
  for (const auto& view : *views_)
    if (view.row.id() == id) return &view;
  return nullptr;
}

QVariantMap DevicesModel::details(const QString& deviceId) const {
  const DeviceView* view = viewOf(deviceId.toStdString());
  // This device gives the same empty map as an unknown id, in step with its row not being
  // tappable.
  if (!view || view->isSelf) return {};
  const auto details = deviceDetails(*view, *views_, actions_.nowMs());
  QStringList paragraphs;
  for (const auto& p : details.paragraphs)
    paragraphs.push_back(QString::fromStdString(p));
  return {{QStringLiteral("title"), QString::fromStdString(details.title)},
          {QStringLiteral("paragraphs"), paragraphs},
          {QStringLiteral("removeLabel"), QString::fromStdString(details.removeLabel)}};
}

void DevicesModel::askRemove(const QString& deviceId) {
  const DeviceView* view = viewOf(deviceId.toStdString());
  if (!view || view->isSelf) return;
  Q_EMIT askConfirm(deviceId, QString::fromStdString(removeDeviceTitle(*view)),
                    QString::fromLatin1(kRemoveDeviceText), QStringLiteral("Remove for good"));
}

void DevicesModel::confirmedRemove(const QString& deviceId) {
  const DeviceView* view = viewOf(deviceId.toStdString());
  if (!view || view->isSelf) return;
  // Copied before the call, because the view may be gone from views_ when the answer comes.
  const std::string label = deviceLabel(*view);
  // Turns null when the model is destroyed, so a late answer is dropped instead of reaching a dead
  // object.
  QPointer<DevicesModel> self(this);
  actions_.remove(deviceId.toStdString(), [self, label](std::exception_ptr error) {
    if (self) self->removed(label, error);
  });
}

void DevicesModel::removed(const std::string& label, std::exception_ptr error) {
  if (!error) {
    kDevicesLog.i("removed a device");
    actions_.toast(label + " is removed", false);
    if (shown_) actions_.openRoute("/settings/lost-device");
    return;
  }
  // Rethrowing is how the type inside an exception_ptr is found. DeviceRemoved must be caught
  // before the catch-all to get its own text, and it is not logged.
  try {
    std::rethrow_exception(error);
  } catch (const sync::DeviceRemoved&) {
    actions_.toast("This device was removed itself and cannot remove others", true);
  } catch (...) {
    kDevicesLog.w("removing a device failed", std::current_exception());
    actions_.toast(storage::errorMessage(std::current_exception(), std::string("remove the device")), true);
  }
}

}  // namespace ombrel::settings
