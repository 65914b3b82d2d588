/*
 * Connects the onboarding screens to the running app. wireOnboardingScreens builds the services
 * from the container and the optional channels, gives them to one OnboardingScreens object and
 * registers that object as the model behind each screen name. The QML side then calls its
 * invokable methods, and each of those makes a new view object over the services and parents it to
 * the screen passed in. The service lambdas hold the container by reference, so the container has
 * to outlive the screens and models made here.
 */
#include "features/onboarding/screens/onboarding_wiring.h"

#include <QJSEngine>
#include <algorithm>

#include "core/app_lock/app_lock.h"
#include "core/channel/method_channel.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/open_external_url.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/onboarding/screens/cloud_home_model.h"
#include "features/onboarding/screens/join_model.h"
#include "features/onboarding/screens/passphrase_model.h"
#include "features/onboarding/screens/recovery_model.h"
#include "features/onboarding/screens/s3_form_model.h"
#include "features/onboarding/screens/storage_picker_model.h"
#include "features/onboarding/screens/webdav_home_model.h"
#include "features/onboarding/screens/welcome_model.h"
#include "features/stores/signin/sign_in_provider.h"

namespace ombrel {
namespace {

// The parent deletes the model together with the screen's item. Setting C++ ownership as well
// keeps the QML engine's garbage collector from claiming an object that was handed to it as a
// return value.
template <class Model>
QObject* ownedBy(QObject* screen, Model* model) {
  model->setParent(screen);
  QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
  return model;
}

// Both arguments are taken by value, so the coroutine's frame keeps the channel and the text alive
// until the host replies, even if the services that started the call are gone by then.
QCoro::Task<ChannelReply> copyThroughHost(std::shared_ptr<MethodChannel> channel, std::string text) {
  ChannelMap arguments{{"text", ChannelValue(std::move(text))}};
  co_return co_await channel->call("copySecret", ChannelValue(std::move(arguments)));
}

}  // namespace

OnboardingServices liveOnboardingServices(ProviderContainer& container, ChannelRegistry* channels) {
  OnboardingServices services;
  services.container = &container;
  // The router is looked up at each call, not when the services are built, so navigation goes to
  // whatever the provider holds at that moment.
  services.go = [&container](const std::string& location) { container.read(routerProvider)->go(location); };
  services.push = [&container](const std::string& location) {
    container.read(routerProvider)->push(location);
  };
  services.toast = [](const std::string& message, std::optional<ToastAction> action, ToastKind kind) {
    showToast(message, std::move(action), kind);
  };
  // copySecret, openUrl and signIn are set only when there is a registry. Code that uses them has
  // to allow for their absence, as RecoveryModel::copyWords does.
  if (channels) {
    // Shared by the two lambdas below, so the channel lives as long as the last copy of either
    // one.
    auto channel = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
    services.copySecret = [channel](std::string text) { return copyThroughHost(channel, std::move(text)); };
    services.openUrl = [channel](std::string address) {
      return openExternalUrl(channel, std::move(address));
    };
    // The app's one sign-in, as the store screens use it.
    services.signIn = [&container](CloudProvider provider,
                                   storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
      // The captured container is used only before the wait, because the closure may no longer
      // exist when the coroutine resumes. The local signIn stays in the frame until signing in has
      // ended.
      auto signIn = container.read(storeSignInProvider);
      auto signing = signIn->signIn(provider, std::move(signal));
      co_return co_await std::move(signing);
    };
  }
  services.takeLockedInFront = [&container] {
    try {
      // A lock that cannot be read counts as not taken: callers get false and never see the
      // exception.
      return container.notifier(appLockProvider).takeLockedInFront();
    } catch (...) {
      return false;
    }
  };
  services.inForeground = [] { return AppLifecycle::application().state() == AppLifecycleState::resumed; };
  return services;
}

OnboardingScreens::OnboardingScreens(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QObject* OnboardingScreens::welcome(QObject* screen) {
  return ownedBy(screen, new WelcomeModel(services_));
}

QObject* OnboardingScreens::passphrase(QObject* screen) {
  return ownedBy(screen, new PassphraseModel(services_));
}

QObject* OnboardingScreens::recovery(QObject* screen) {
  return ownedBy(screen, new RecoveryModel(services_));
}

QObject* OnboardingScreens::join(QObject* screen, bool unlock) {
  auto* model = new JoinModel(services_, unlock);
  // The model is the receiver, so Qt drops the connection when the model is destroyed and the
  // application-wide lifecycle object never calls a dead one.
  QObject::connect(&AppLifecycle::application(), &AppLifecycle::changed, model, &JoinModel::lifecycleChanged);
  return ownedBy(screen, model);
}

QObject* OnboardingScreens::storagePicker(QObject* screen) {
  return ownedBy(screen, new StoragePickerModel(services_));
}

QObject* OnboardingScreens::webDavList(QObject* screen) {
  return ownedBy(screen, new WebDavListModel(services_));
}

QObject* OnboardingScreens::webDavHome(QObject* screen, const QString& slug) {
  return ownedBy(screen, new WebDavHomeModel(services_, slug));
}

QObject* OnboardingScreens::s3Form(QObject* screen, const QString& slug) {
  return ownedBy(screen, new S3FormModel(services_, slug));
}

QObject* OnboardingScreens::cloudHome(QObject* screen) {
  return ownedBy(screen, new CloudHomeModel(services_));
}

bool OnboardingScreens::opensS3Form(const QString& slug) const {
  // An unknown slug gives null here and so counts as not opening the S3 form.
  const StorageOption* option = storageOptionBySlug(slug.toStdString());
  return option && option->opensS3Form;
}

bool OnboardingScreens::isWebDavService(const QString& slug) const {
  const auto& slugs = webDavOptionSlugs();
  return std::find(slugs.begin(), slugs.end(), slug.toStdString()) != slugs.end();
}

void wireOnboardingScreens(ProviderContainer& container, ChannelRegistry* channels) {
  // Kept across calls so that wiring again replaces the earlier object instead of adding a second
  // one. On the first call the pointer is null and the delete does nothing.
  static OnboardingScreens* live = nullptr;
  delete live;
  live = new OnboardingScreens(liveOnboardingServices(container, channels));
  auto& screens = FeatureScreens::instance();
  const QString base = QStringLiteral("qrc:/qt/qml/Ombrel/Onboarding/qml/");
  for (const char* name : {"WelcomeScreen", "PassphraseScreen", "RecoveryScreen", "JoinScreen",
                           "StoragePickerScreen", "StorageOptionScreen", "StorageServiceScreen"}) {
    const QString screen = QString::fromLatin1(name);
    // The name serves as both the key and the file name: "WelcomeScreen" is registered with
    // "qrc:/qt/qml/Ombrel/Onboarding/qml/WelcomeScreen.qml".
    screens.add(screen, base + screen + QStringLiteral(".qml"));
    screens.setModel(screen, live);
  }
}

}  // namespace ombrel
