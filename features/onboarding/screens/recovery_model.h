#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

#include "features/onboarding/flow/recovery_check.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The recovery phrase screen: the words once, then three of them typed back. It keeps no copy of the
// phrase: the words are read from the draft whenever they are shown, and confirming wipes the draft.
class RecoveryModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasPhrase READ hasPhrase NOTIFY changed)
  Q_PROPERTY(QStringList words READ words NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  // The word positions to type back, counted from 0, ascending.
  Q_PROPERTY(QVariantList positions READ positions NOTIFY changed)
  Q_PROPERTY(QStringList typed READ typed NOTIFY changed)
  Q_PROPERTY(bool mismatch READ mismatch NOTIFY changed)
  // The words view's first text, worded for the kind of store the library was made in.
  Q_PROPERTY(QString intro READ intro NOTIFY changed)

 public:
  explicit RecoveryModel(OnboardingServices services, QObject* parent = nullptr);

  bool hasPhrase() const;
  QStringList words() const;
  bool checking() const { return checking_; }
  QVariantList positions() const;
  QStringList typed() const { return typed_; }
  bool mismatch() const { return mismatch_; }
  QString intro() const;

  // After the first frame: without a phrase there is nothing to show, so the app goes on to "/".
  Q_INVOKABLE void opened();
  // "I wrote it down".
  Q_INVOKABLE void startCheck();
  Q_INVOKABLE void setTyped(int index, const QString& text);
  Q_INVOKABLE void confirm();
  Q_INVOKABLE void showWords();
  // The back action: from the check to the words; the words view stays.
  Q_INVOKABLE void back();
  Q_INVOKABLE void copy();

  QCoro::Task<> copyWords();

 Q_SIGNALS:
  void changed();

 private:
  OnboardingServices services_;
  bool checking_ = false;
  std::vector<int> positions_;
  QStringList typed_{QString(), QString(), QString()};
  bool mismatch_ = false;
};

}  // namespace ombrel
