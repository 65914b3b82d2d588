#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <map>
#include <string>

#include "features/onboarding/flow/webdav_presets.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The list of WebDAV services; a tap opens that service's home.
class WebDavListModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString intro READ intro CONSTANT)
  // One map per service: slug, name, description.
  Q_PROPERTY(QVariantList services READ services CONSTANT)

 public:
  explicit WebDavListModel(OnboardingServices services, QObject* parent = nullptr);
  QString intro() const;
  QVariantList services() const;
  Q_INVOKABLE void open(const QString& slug);

 private:
  OnboardingServices services_;
};

// The WebDAV home: a service's few fields (or the whole address), the user and the password, and the
// check that the folder can hold a library before anything goes into the draft.
class WebDavHomeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool guided READ guided NOTIFY optionChanged)
  // One map per field: key, label, hint, choice (bool), choices ([{value, label}]), value.
  Q_PROPERTY(QVariantList fields READ fields NOTIFY optionChanged)
  // Grows with every change, so that bindings over fieldValue() and problemOf() follow.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  // The built address with its escapes decoded, for the note under the folder.
  Q_PROPERTY(QString addressNote READ addressNote NOTIFY changed)
  Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY changed)
  Q_PROPERTY(bool showsUser READ showsUser NOTIFY changed)
  Q_PROPERTY(QString userLabel READ userLabel NOTIFY changed)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY changed)
  Q_PROPERTY(QString sizeNote READ sizeNote NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool joining READ joining CONSTANT)
  // The note under the plain form's address: what the folder is for.
  Q_PROPERTY(QString folderNote READ folderNote CONSTANT)
  // The service's guide: its steps as the guide view reads them, its page button and join introduction.
  Q_PROPERTY(QVariantList guideSteps READ guideSteps NOTIFY optionChanged)
  Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY optionChanged)
  Q_PROPERTY(QString joinIntro READ joinIntro NOTIFY optionChanged)

 public:
  // The slug of a WebDAV option; one without a preset gives the plain form.
  WebDavHomeModel(OnboardingServices services, const QString& slug, QObject* parent = nullptr);
  ~WebDavHomeModel() override;

  QString title() const;
  bool guided() const { return preset_ != nullptr; }
  int revision() const { return revision_; }
  QVariantList fields() const;
  QString address() const { return address_; }
  void setAddress(const QString& text);
  QString addressNote() const;
  QString user() const { return user_; }
  void setUser(const QString& text);
  QString password() const { return password_; }
  void setPassword(const QString& text);
  bool showPassword() const { return showPassword_; }
  void setShowPassword(bool shown);
  bool showsUser() const { return !preset_ || !preset_->userField; }
  QString userLabel() const;
  QString passwordLabel() const;
  QString sizeNote() const;
  bool busy() const { return !busyText_.isEmpty(); }
  QString busyText() const { return busyText_; }
  QString errorText() const { return errorText_; }

  bool joining() const;
  QString folderNote() const;
  QVariantList guideSteps() const;
  QString linkTitle() const;
  QString joinIntro() const;
  // The service's page: sign-up when creating, sign-in when joining.
  Q_INVOKABLE void openGuidePage();
  // One field of the preset as `fields` lists it; empty for a key the preset lacks.
  Q_INVOKABLE QVariantMap field(const QString& key) const;
  Q_INVOKABLE QString fieldValue(const QString& key) const;
  // A pasted whole address fills every field.
  Q_INVOKABLE void setField(const QString& key, const QString& text);
  // The check message of an input ("address", "user", "password" or a field key), shown once Continue was
  // tried; empty when it passes.
  Q_INVOKABLE QString problemOf(const QString& input) const;
  Q_INVOKABLE void enterAddressMyself();
  Q_INVOKABLE void submit();
  Q_INVOKABLE bool canLeave() const { return !busy(); }

  QCoro::Task<> check();

 Q_SIGNALS:
  void changed();
  void optionChanged();

 private:
  void setOption(const std::string& slug, const WebDavValues& given);
  void rebuildAddress();
  QString inputProblem(const QString& input) const;
  void setStatus(const QString& busyText, const QString& errorText);
  void failed(std::exception_ptr failure);

  OnboardingServices services_;
  std::string screenSlug_;
  std::string slug_;
  const WebDavPreset* preset_ = nullptr;
  std::map<std::string, QString> values_;
  QString address_;
  QString user_;
  QString password_;
  bool showPassword_ = false;
  bool validated_ = false;
  int revision_ = 0;
  QString busyText_;
  QString errorText_;
};

}  // namespace ombrel
