#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The storage picker: the storage options a library can live on, worded for creating or joining.
class StoragePickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  // One map per option: slug, name, description, linkNote, linkSupport ("works", "no", "untested", "varies").
  Q_PROPERTY(QVariantList options READ options CONSTANT)

 public:
  explicit StoragePickerModel(OnboardingServices services, QObject* parent = nullptr);
  QString title() const;
  QString intro() const;
  QVariantList options() const;
  Q_INVOKABLE void open(const QString& slug);

 private:
  bool joining() const;
  OnboardingServices services_;
};

}  // namespace ombrel
