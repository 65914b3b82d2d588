#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/settings/screens/licence_list.h"

namespace ombrel::settings {

// "Version 1.4.0 (57)", with ", beta" unless the build is a release.
std::string versionLabel(const std::string& version, const std::string& build, const std::string& channel);
// The maker's page without its scheme ("example.org/privacy/ombrel.html"); empty without a host.
std::string makerPage(const std::string& host, const std::string& path);

// What the about page does in the app.
class AboutActions {
 public:
  virtual ~AboutActions() = default;
  // Keeps the name, marks the device record for writing again and asks for a sync round.
  virtual void rename(std::string name, std::function<void(std::exception_ptr)> failed) = 0;
  virtual void copy(const std::string& text) = 0;
  virtual void openAddress(const std::string& address) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
  // The licences of the software the app contains; `done` runs on the UI thread.
  virtual void loadLicences(std::function<void(std::vector<LicenceEntry>)> done) { done({}); }
};

// "About": the version, this device's name (renamed here) and id, and the maker's pages.
class AboutModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString version READ version NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
  Q_PROPERTY(QString privacyPage READ privacyPage CONSTANT)
  Q_PROPERTY(QString detailsPage READ detailsPage CONSTANT)
  // Each {name, text}; read once, when the licence page first opens.
  Q_PROPERTY(QVariantList licences READ licences NOTIFY licencesChanged)
  Q_PROPERTY(bool licencesRead READ licencesRead NOTIFY licencesChanged)

 public:
  AboutModel(AboutActions& actions, std::string version, std::string makerHost, QObject* parent = nullptr);

  void setDevice(std::optional<std::string> name, std::optional<std::string> id);

  QString version() const { return QString::fromStdString(version_); }
  QString deviceName() const { return QString::fromStdString(name_.value_or("")); }
  QString deviceId() const { return QString::fromStdString(id_.value_or("")); }
  QString privacyPage() const { return QString::fromStdString(makerPage(host_, "/privacy/ombrel.html")); }
  QString detailsPage() const { return QString::fromStdString(makerPage(host_, "/ombrel/details.html")); }

  // The dialog's answer, as typed.
  Q_INVOKABLE void rename(const QString& name);
  Q_INVOKABLE void copyId();
  // "privacy" or "details".
  Q_INVOKABLE void openPage(const QString& which);
  Q_INVOKABLE void readLicences();
  QVariantList licences() const;
  bool licencesRead() const { return licencesRead_; }

 Q_SIGNALS:
  void changed();
  void licencesChanged();

 private:
  AboutActions& actions_;
  std::string version_;
  std::string host_;
  std::optional<std::string> name_, id_;
  std::vector<LicenceEntry> licences_;
  bool licencesAsked_ = false;
  bool licencesRead_ = false;
};

}  // namespace ombrel::settings
