#pragma once
// The bucket test dialog's state: the test of the link bucket, the policy it offers, applying it and
// taking it back, or a problem already known to start from. The dialog only draws it.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core_links/src/access/link_access_prober.h"
#include "features/links/service/link_service.h"

namespace ombrel {

struct BucketTestWork {
  std::function<QCoro::Task<LinkBucketTest>()> test;
  std::function<QCoro::Task<links::LinkProbeResult>(links::LinkProbeNeedsPolicy needs)> applyPolicy;
  std::function<QCoro::Task<links::LinkProbeResult>()> policyNeed;
  std::function<QCoro::Task<>()> takeBackPolicy;
};
BucketTestWork bucketTestWorkOf(std::shared_ptr<LinkService> service);

class BucketTestModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
  Q_PROPERTY(QString workingText READ workingText NOTIFY changed)
  Q_PROPERTY(QStringList readyLines READ readyLines NOTIFY changed)
  Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
  Q_PROPERTY(QString providerSaid READ providerSaid NOTIFY changed)
  Q_PROPERTY(QString policyText READ policyText NOTIFY changed)
  Q_PROPERTY(bool statementThere READ statementThere NOTIFY changed)
  Q_PROPERTY(bool offersPolicy READ offersPolicy NOTIFY changed)

 public:
  // With a problem it starts there and tests nothing until asked; without one it tests at once.
  BucketTestModel(BucketTestWork work, bool onHetzner, std::optional<std::string> bucketName,
                  std::optional<links::LinkProblem> problem = std::nullopt,
                  std::optional<std::string> detail = std::nullopt, QObject* parent = nullptr);

  QString stage() const { return stage_; }
  QString dialogTitle() const;
  QString workingText() const { return workingText_; }
  QStringList readyLines() const;
  QString bodyText() const;
  QString providerSaid() const;
  // The policy to apply (stage policy), or the example for a problem that offers it.
  QString policyText() const;
  bool statementThere() const;
  bool offersPolicy() const;
  std::optional<links::LinkProblem> problem() const { return problem_; }

  Q_INVOKABLE void run();
  Q_INVOKABLE void apply();
  Q_INVOKABLE void applyFromProblem();
  Q_INVOKABLE void takeBack();
  Q_INVOKABLE void closed();
  bool idle() const { return !open_ && inFlight_ == 0; }

 Q_SIGNALS:
  void changed();
  void closeRequested();
  void wentIdle();

 private:
  QCoro::Task<> guarded(const char* working, std::function<QCoro::Task<>()> step);
  QCoro::Task<> testNow();
  QCoro::Task<> applyNeeds();
  void show(const links::LinkProbeResult& result);
  void setStage(const char* stage);

  BucketTestWork work_;
  bool onHetzner_ = false;
  std::optional<std::string> bucketName_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  int inFlight_ = 0;
  QString stage_ = QStringLiteral("working");
  QString workingText_ = QStringLiteral("Trying a small file on this bucket");
  std::optional<links::LinkAccess> access_;
  int checked_ = 0;
  std::optional<links::LinkProbeNeedsPolicy> needs_;
  std::optional<links::LinkProblem> problem_;
  std::optional<std::string> detail_;
  std::optional<std::string> error_;
};

}  // namespace ombrel
