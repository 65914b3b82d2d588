#pragma once

#include <QObject>

#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// The welcome screen: both ways start from an empty draft.
class WelcomeModel : public QObject {
  Q_OBJECT

 public:
  explicit WelcomeModel(OnboardingServices services, QObject* parent = nullptr);
  Q_INVOKABLE void createNew();
  Q_INVOKABLE void joinExisting();

 private:
  OnboardingServices services_;
};

}  // namespace ombrel
