#pragma once
// The add-store and change-store dialog's state and actions: the steps, the form, the check of the place
// and the saving of the new or changed record. QML shows it; the kernels decide the texts.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/container/provider_container.h"
#include "core_storage/src/common/abort_signal.h"
#include "core_storage/src/mirror/mirror_check.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/flow/webdav_presets.h"
#include "features/stores/add/store_flow_kernels.h"
#include "features/stores/records/library_stores.h"
#include "features/stores/signin/signin_config.h"

namespace ombrel::stores {

class PlacementPickerModel;

class StoreFlowModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString step READ stepName NOTIFY changed)
  Q_PROPERTY(QString kind READ kindName NOTIFY changed)
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString stepLine READ stepLine NOTIFY changed)
  Q_PROPERTY(double stepShare READ stepShare NOTIFY changed)
  Q_PROPERTY(bool backShown READ backShown NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
  Q_PROPERTY(QString busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)
  Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
  Q_PROPERTY(QString region MEMBER region_ NOTIFY changed)
  Q_PROPERTY(QString bucket MEMBER bucket_ NOTIFY changed)
  Q_PROPERTY(QString accessKey MEMBER accessKey_ NOTIFY changed)
  Q_PROPERTY(QString secret MEMBER secret_ NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QString offerName READ offerName NOTIFY changed)
  Q_PROPERTY(QString user MEMBER user_ NOTIFY changed)
  Q_PROPERTY(bool pathStyle MEMBER pathStyle_ NOTIFY changed)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString defaultName READ defaultName NOTIFY changed)
  Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(QString role READ roleName NOTIFY changed)
  Q_PROPERTY(QVariantMap holds READ holds NOTIFY changed)
  Q_PROPERTY(QObject* picker READ picker CONSTANT)
  Q_PROPERTY(int colour READ colour NOTIFY changed)
  // The connect step of a listed service with a guide: its steps as the guide view reads them, its
  // page button, the region picker and the service's WebDAV fields.
  Q_PROPERTY(bool guided READ guided NOTIFY guideChanged)
  Q_PROPERTY(QVariantList guideSteps READ guideSteps NOTIFY guideChanged)
  Q_PROPERTY(QString guideLinkTitle READ guideLinkTitle NOTIFY guideChanged)
  // {id, label, entry} per region; chips for a few, a drop-down for many.
  Q_PROPERTY(QVariantList regions READ regions NOTIFY guideChanged)
  Q_PROPERTY(bool regionChips READ regionChips NOTIFY guideChanged)
  Q_PROPERTY(QString selectedRegion READ selectedRegion NOTIFY changed)
  Q_PROPERTY(QString endpointHint READ endpointHint NOTIFY guideChanged)
  // One map per field of the chosen WebDAV service: key, label, hint, choice, choices ([{value, label}]).
  Q_PROPERTY(QVariantList davFields READ davFields NOTIFY guideChanged)
  Q_PROPERTY(QString folderHelp READ folderHelp NOTIFY changed)
  Q_PROPERTY(bool showsUser READ showsUser NOTIFY guideChanged)
  Q_PROPERTY(QString userLabel READ userLabel NOTIFY guideChanged)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY guideChanged)
  Q_PROPERTY(QString sizeLine READ sizeLine NOTIFY guideChanged)

 public:
  // How the flow reaches the browser sign-in; tests give a stand-in.
  using SignIn = std::function<QCoro::Task<SignedIn>(CloudProvider provider, storage::AbortSignal signal)>;

  // A new store when `entry` is none; else a change of where the entry's store points.
  StoreFlowModel(ProviderContainer* container, std::optional<StoreEntry> entry, QObject* parent = nullptr);
  ~StoreFlowModel() override;

  QString stepName() const;
  QString kindName() const;
  bool editing() const { return old_.has_value(); }
  QString title() const;
  QString subtitle() const;
  QString stepLine() const;
  double stepShare() const;
  bool backShown() const;
  QString primaryLabel() const;
  bool primaryEnabled() const;
  QString secondaryLabel() const;
  QString busy() const { return QString::fromStdString(busy_.value_or("")); }
  QString error() const { return QString::fromStdString(error_.value_or("")); }
  QVariantList offers() const;
  QString name() const { return name_; }
  QString endpoint() const { return endpoint_; }
  // A listed provider's endpoint pasted into the guided field sets the region it names.
  void setEndpoint(const QString& endpoint);
  QString address() const { return address_; }
  // Typing or pasting an address that a listed WebDAV service's patterns read chooses that service.
  void setAddress(const QString& address);
  QString offerName() const;
  void setName(const QString& name);
  QString defaultName() const;
  QVariantMap fieldErrors() const { return fieldErrors_; }
  bool signedIn() const { return signedIn_.has_value(); }
  QString roleName() const;
  QVariantMap holds() const;
  QObject* picker() const;
  PlacementPickerModel* pickerModel() const { return picker_; }
  int colour() const;
  bool guided() const;
  QVariantList guideSteps() const;
  QString guideLinkTitle() const;
  QVariantList regions() const;
  bool regionChips() const;
  QString selectedRegion() const;
  QString endpointHint() const;
  QVariantList davFields() const;
  QString folderHelp() const;
  bool showsUser() const;
  QString userLabel() const;
  QString passwordLabel() const;
  QString sizeLine() const;
  FlowStep step() const { return step_; }
  std::optional<storage::StoreKind> chosenKind() const { return kind_; }
  storage::StoreRole chosenRole() const { return role_; }

  Q_INVOKABLE void chooseKind(const QString& kind);
  // An offer of the provider step by its place in `offers`; -1 is the plain form.
  Q_INVOKABLE void chooseOffer(int index);
  Q_INVOKABLE void chooseRole(const QString& role);
  Q_INVOKABLE void next();
  // One step back, or closes the flow on the first step and on a change.
  Q_INVOKABLE void back();
  Q_INVOKABLE void primary();
  Q_INVOKABLE void secondary();
  Q_INVOKABLE void cancelSignIn();
  // The user's answer to `confirmAsked`.
  Q_INVOKABLE void answer(bool yes);
  // The guided form: a region picked, a WebDAV field's text, the plain form with what the fields built.
  Q_INVOKABLE void chooseRegion(const QString& id);
  Q_INVOKABLE QString davValue(const QString& key) const;
  Q_INVOKABLE void setDavField(const QString& key, const QString& text);
  Q_INVOKABLE void enterAddressMyself();
  Q_INVOKABLE void openGuidePage();
  // The field Return moves to from `field` ("endpoint", "dav.server", ...); empty at the last one, where
  // Return runs the check.
  Q_INVOKABLE QString nextField(const QString& field) const;

  void setSignIn(SignIn signIn) { signIn_ = std::move(signIn); }
  // How a guide's page opens in the browser; the app's goes through the host.
  void setOpenPage(std::function<void(std::string)> open) { openPage_ = std::move(open); }
  // The flow as it shows a state (tests and screenshots).
  void showChecked(storage::StoreRecord record, storage::MirrorCheck check,
                   std::optional<storage::StoreSpace> space);
  void showStatus(std::optional<std::string> busy, std::optional<std::string> error,
                  QVariantMap fieldErrors = {});
  void showSignedIn(SignedIn signedIn);
  // The provider step picked this S3 offer (its path style and the key comparison).
  void chooseS3Offer(const StorageOption* offer);

 Q_SIGNALS:
  void changed();
  // The chosen service's guide, or none: the guided form's steps and fields are built anew only then.
  void guideChanged();
  void closed();
  void confirmAsked(const QString& title, const QString& text, const QString& confirmLabel);

 private:
  void goTo(FlowStep step);
  void showError(std::string text);
  bool validate();
  QCoro::Task<> check();
  QCoro::Task<> signInNow();
  QCoro::Task<> add();
  QCoro::Task<bool> saveChange(storage::StoreRecord record, storage::MirrorCheck check);
  QCoro::Task<bool> writeChange(storage::StoreRecord record, bool startOver);
  std::vector<FlowStep> steps() const { return flowSteps(kind_); }
  void chooseDavOffer(const std::string& slug, const WebDavValues& values);
  void buildAddress();
  WebDavValues davTrimmed() const;
  const WebDavPreset* davPreset() const;
  void validateGuided();
  StepContext context() const;

  ProviderContainer* container_;
  std::optional<StoreEntry> entry_;
  std::optional<storage::StoreKind> kind_;
  FlowStep step_ = FlowStep::kind;
  std::string id_;
  std::optional<storage::StoreRecord> old_;
  std::string oldSecret_;
  QString name_, endpoint_, region_ = QStringLiteral("auto"), bucket_, accessKey_, secret_, address_, user_;
  bool pathStyle_ = true;
  storage::StoreRole role_ = storage::StoreRole::photos;
  bool nameEdited_ = false;
  std::optional<std::string> busy_, error_;
  QVariantMap fieldErrors_;
  std::optional<SignedIn> signedIn_;
  std::optional<storage::AbortSignal> abort_;
  struct Checked {
    storage::StoreRecord record;
    storage::MirrorCheck check;
    std::optional<storage::StoreSpace> space;
  };
  std::optional<Checked> checked_;
  std::optional<storage::StoreRecord> pendingChange_;
  const StorageOption* s3Offer_ = nullptr;
  std::optional<std::string> davOffer_;
  const StorageGuide* guide_ = nullptr;
  std::map<std::string, QString> davFields_, davLastValues_;
  std::function<void(std::string)> openPage_;
  PlacementPickerModel* picker_;
  SignIn signIn_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::stores
