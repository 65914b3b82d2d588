#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>

#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The S3 form: endpoint, region, bucket and keys, a probe of the bucket on request, and the draft's store on
// Continue. For an option with a preset the fields sit in the provider's guide and the region is picked from
// the provider's list; otherwise it is the blank form with quick fills.
class S3FormModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
  Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY changed)
  Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY changed)
  Q_PROPERTY(QString accessKey READ accessKey WRITE setAccessKey NOTIFY changed)
  Q_PROPERTY(QString secretKey READ secretKey WRITE setSecretKey NOTIFY changed)
  Q_PROPERTY(bool pathStyle READ pathStyle WRITE setPathStyle NOTIFY changed)
  Q_PROPERTY(bool showSecret READ showSecret WRITE setShowSecret NOTIFY changed)
  // Grows with every change, so that bindings over problemOf() follow.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  // One map per quick fill: value, label.
  Q_PROPERTY(QVariantList quickFills READ quickFills CONSTANT)
  Q_PROPERTY(bool probing READ probing NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // The last probe's findings as rows: label, on, optional; empty without a probe.
  Q_PROPERTY(bool probed READ probed NOTIFY changed)
  Q_PROPERTY(QString probeTitle READ probeTitle NOTIFY changed)
  Q_PROPERTY(QVariantList probeRows READ probeRows NOTIFY changed)
  Q_PROPERTY(QString probeNote READ probeNote NOTIFY changed)
  // Offers to mend a pasted address: a bucket inside the endpoint, or a whole address in Bucket. The action
  // is empty when there is nothing to offer.
  Q_PROPERTY(QString endpointOfferNote READ endpointOfferNote NOTIFY changed)
  Q_PROPERTY(QString endpointOfferAction READ endpointOfferAction NOTIFY changed)
  Q_PROPERTY(QString bucketOfferAction READ bucketOfferAction NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool guided READ guided CONSTANT)
  Q_PROPERTY(bool joining READ joining CONSTANT)
  Q_PROPERTY(QString joinIntro READ joinIntro CONSTANT)
  Q_PROPERTY(QString linkTitle READ linkTitle CONSTANT)
  // One map per shown step: parts ([{kind: "text"|"label"|"separator", text}]), icon, detail, inputs
  // (["region", "endpoint", "bucket", "keys"]), last.
  Q_PROPERTY(QVariantList guideSteps READ guideSteps CONSTANT)
  Q_PROPERTY(QString endpointHint READ endpointHint CONSTANT)
  Q_PROPERTY(QString bucketHint READ bucketHint CONSTANT)
  // The preset's regions ({id, label}); chips for fewer than five, a drop-down otherwise.
  Q_PROPERTY(QVariantList regions READ regions CONSTANT)
  Q_PROPERTY(bool regionChips READ regionChips CONSTANT)
  Q_PROPERTY(QString selectedRegion READ selectedRegion NOTIFY changed)
  // The blank form's Hetzner location read from the endpoint; empty when the endpoint is no Hetzner one.
  Q_PROPERTY(QString hetznerLocation READ hetznerLocation NOTIFY changed)
  Q_PROPERTY(QVariantList hetznerRegions READ hetznerRegions CONSTANT)

 public:
  // `slug` names the storage option; one without an S3 preset gives the blank form.
  explicit S3FormModel(OnboardingServices services, const QString& slug = {}, QObject* parent = nullptr);
  ~S3FormModel() override;

  QString endpoint() const { return endpoint_; }
  void setEndpoint(const QString& text);
  QString region() const { return region_; }
  void setRegion(const QString& text);
  QString bucket() const { return bucket_; }
  void setBucket(const QString& text);
  QString accessKey() const { return accessKey_; }
  void setAccessKey(const QString& text);
  QString secretKey() const { return secretKey_; }
  void setSecretKey(const QString& text);
  bool pathStyle() const { return pathStyle_; }
  void setPathStyle(bool on);
  bool showSecret() const { return showSecret_; }
  void setShowSecret(bool shown);
  int revision() const { return revision_; }
  QVariantList quickFills() const;
  bool probing() const { return probing_; }
  QString errorText() const { return errorText_; }
  bool probed() const { return probe_.has_value(); }
  QString probeTitle() const;
  QVariantList probeRows() const;
  QString probeNote() const;
  QString endpointOfferNote() const;
  QString endpointOfferAction() const;
  QString bucketOfferAction() const;
  QString title() const;
  bool guided() const { return guide_ != nullptr; }
  bool joining() const { return joining_; }
  QString joinIntro() const;
  QString linkTitle() const;
  QVariantList guideSteps() const;
  QString endpointHint() const;
  QString bucketHint() const;
  QVariantList regions() const;
  bool regionChips() const;
  QString selectedRegion() const;
  QString hetznerLocation() const;
  QVariantList hetznerRegions() const;

  // The check message of an input ("endpoint", "bucket", "accessKey", "secretKey"), shown once Test
  // connection or Continue was tried; empty when it passes.
  Q_INVOKABLE QString problemOf(const QString& input) const;
  Q_INVOKABLE void quickFill(const QString& value);
  // A region chosen in the provider's list: its endpoint, its id and the provider's addressing.
  Q_INVOKABLE void chooseRegion(const QString& id);
  Q_INVOKABLE void chooseHetznerLocation(const QString& id);
  // The provider's page: sign-up when creating, sign-in when joining.
  Q_INVOKABLE void openGuidePage();
  Q_INVOKABLE void moveBucketFromEndpoint();
  Q_INVOKABLE void keepOnlyBucket();
  Q_INVOKABLE void testConnection();
  Q_INVOKABLE void submit();
  Q_INVOKABLE bool canLeave() const { return true; }
  // Going back keeps what was typed so far in the draft, without the checks, once there is an address and a
  // bucket.
  Q_INVOKABLE void saveOnBack();

  QCoro::Task<> probe();

 Q_SIGNALS:
  void changed();

 private:
  QString inputProblem(const QString& input) const;
  std::optional<storage::S3Config> formConfig();
  void clearProbe();
  void takeEndpoint(const PastedEndpoint& pasted);
  void setFromPreset(const S3Preset& preset, const std::string& region);
  bool showsInput(GuideInputKind kind) const;
  const S3Preset* preset() const { return option_ ? option_->s3Preset : nullptr; }
  std::optional<std::string> optionSlug() const;

  OnboardingServices services_;
  const StorageOption* option_ = nullptr;
  const StorageGuide* guide_ = nullptr;
  bool joining_ = false;
  QString endpoint_;
  QString region_ = QStringLiteral("auto");
  QString bucket_;
  QString accessKey_;
  QString secretKey_;
  bool pathStyle_ = true;
  bool showSecret_ = false;
  bool validated_ = false;
  int revision_ = 0;
  bool probing_ = false;
  QString errorText_;
  std::optional<storage::ProbeResult> probe_;
  std::optional<storage::S3Config> probedConfig_;
};

}  // namespace ombrel
