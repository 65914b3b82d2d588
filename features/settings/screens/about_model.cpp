/*
 * Backs the about page: it holds the device's name and id for display and passes renames, copying,
 * page opening and licence loading to the actions object. Values flow in through setDevice and the
 * licence callback, which signal the change. The actions object is held by reference and must
 * outlive the model and its pending callbacks.
 */
#include "features/settings/screens/about_model.h"

#include <QPointer>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::settings {

std::string versionLabel(const std::string& version, const std::string& build, const std::string& channel) {
  return "Version " + version + " (" + build + ")" + (channel == "release" ? "" : ", beta");
}

std::string makerPage(const std::string& host, const std::string& path) {
  // Without a host the result is empty, which openPage takes as nothing to open.
  return host.empty() ? std::string() : host + path;
}

AboutModel::AboutModel(AboutActions& actions, std::string version, std::string makerHost, QObject* parent)
    : QObject(parent), actions_(actions), version_(std::move(version)), host_(std::move(makerHost)) {}

void AboutModel::setDevice(std::optional<std::string> name, std::optional<std::string> id) {
  name_ = std::move(name);
  id_ = std::move(id);
  Q_EMIT changed();
}

void AboutModel::rename(const QString& typed) {
  const std::string name = typed.trimmed().toStdString();
  // Typing " Desk " when the name is already "Desk" is no change after trimming. The stored name
  // is not touched here; a new one arrives through setDevice.
  if (name.empty() || (name_ && name == *name_)) return;
  // The callback captures the actions object and not the model, so a late failure is still
  // reported after the page has closed.
  AboutActions* actions = &actions_;
  actions_.rename(name, [actions](std::exception_ptr error) {
    actions->toast(storage::errorMessage(error, std::string("rename this device")), true);
  });
}

void AboutModel::copyId() {
  if (!id_ || id_->empty()) return;
  actions_.copy(*id_);
  actions_.toast("Device id copied", false);
}

void AboutModel::openPage(const QString& which) {
  const std::string page = which == QLatin1String("privacy")   ? privacyPage().toStdString()
                           : which == QLatin1String("details") ? detailsPage().toStdString()
                                                               : std::string();
  if (!page.empty()) actions_.openAddress("https://" + page);
}

void AboutModel::readLicences() {
  if (licencesAsked_) return;
  // Set before loading starts, so reopening the page meanwhile starts no second load. It is not
  // reset, so an empty result is kept too.
  licencesAsked_ = true;
  QPointer<AboutModel> self(this);
  actions_.loadLicences([self](std::vector<LicenceEntry> entries) {
    // The pointer turns null when the model is destroyed, and a late answer is then dropped.
    if (!self) return;
    self->licences_ = sortedLicences(std::move(entries));
    self->licencesRead_ = true;
    Q_EMIT self->licencesChanged();
  });
}

QVariantList AboutModel::licences() const {
  QVariantList out;
  for (const auto& entry : licences_)
    out.push_back(QVariantMap{
        {QStringLiteral("name"), QString::fromStdString(entry.name)},
        {QStringLiteral("text"), QString::fromUtf8(entry.text.data(), qsizetype(entry.text.size()))}});
  return out;
}

}  // namespace ombrel::settings
