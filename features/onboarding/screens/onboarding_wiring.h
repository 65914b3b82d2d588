#pragma once

// What the app wires for onboarding: the shell's view of the flow, and the screens of the onboarding
// routes with their view objects.

#include <QObject>

#include "core/container/provider_container.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

class ChannelRegistry;

// The services over the live router, the toast layer, the host's hand-off channel (none: nothing can be
// copied) and the app lock.
OnboardingServices liveOnboardingServices(ProviderContainer& container, ChannelRegistry* channels);

// Gives each onboarding screen its view object, owned by the screen's item so that it goes with it.
class OnboardingScreens : public QObject {
  Q_OBJECT

 public:
  explicit OnboardingScreens(OnboardingServices services, QObject* parent = nullptr);
  Q_INVOKABLE QObject* welcome(QObject* screen);
  Q_INVOKABLE QObject* passphrase(QObject* screen);
  Q_INVOKABLE QObject* recovery(QObject* screen);
  Q_INVOKABLE QObject* join(QObject* screen, bool unlock);
  Q_INVOKABLE QObject* storagePicker(QObject* screen);
  Q_INVOKABLE QObject* webDavList(QObject* screen);
  Q_INVOKABLE QObject* webDavHome(QObject* screen, const QString& slug);
  // The S3 form of an option with a preset and guide, or the blank form for any other slug.
  Q_INVOKABLE QObject* s3Form(QObject* screen, const QString& slug);
  Q_INVOKABLE QObject* cloudHome(QObject* screen);
  // Whether an option word opens the S3 form (the three providers and the blank form).
  Q_INVOKABLE bool opensS3Form(const QString& slug) const;
  // Whether a route's service word names one of the WebDAV services.
  Q_INVOKABLE bool isWebDavService(const QString& slug) const;

 private:
  OnboardingServices services_;
};

// Registers the screens of "/onboarding", its passphrase, recovery and join pages, and "/unlock".
void wireOnboardingScreens(ProviderContainer& container, ChannelRegistry* channels);

}  // namespace ombrel
