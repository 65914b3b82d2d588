/*
 * Drives the onboarding screens with simulated clicks and keys in a window, then checks
 * screenshots in both palettes, the recorded navigation, and the draft or session behind them. A
 * test prepares the rig, the route arguments or a fake sign-in, calls load(), acts on items by
 * object name and reads the results back from the rig. What load() copies has to be set before it;
 * a second load() replaces the view objects and window_, while the device and the draft carry on.
 * Session and storage work is asynchronous, so tests wait for its results with settleUntil().
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_crypto/src/key_bundle.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;
using Kind = SessionStateKind;

// A fixed phrase, so the screenshots of the words stay the same.
const char* const kShownPhrase =
    "abandon ability able about above absent absorb abstract absurd abuse access accident account accuse "
    "achieve acid acoustic acquire across act action actor actress actual";

// A visible button by its text, also in open dialogs.
QQuickItem* withText(QQuickItem* item, const QString& text) {
  // A hidden item ends the search of its whole subtree, so a button inside a closed dialog is not
  // found even if the button itself exists.
  if (!item->isVisible()) return nullptr;
  if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) return item;
  for (auto* child : item->childItems())
    if (auto* found = withText(child, text)) return found;
  return nullptr;
}

// Shared fixture: load() puts one screen in window_, and the helpers below act on that window.
// Each test gets a fresh fixture, so drafts, recordings and devices do not leak from one test to
// the next.
class OnboardingViews : public ::testing::Test {
 protected:
  // Loads a screen as the router's page does: its view object factory, and the route's page.
  QQuickWindow* load(const QString& screen, int width, int height, bool unlock = false) {
    // The services are built anew on each load, so changes to signIn_, the rig's owner or its
    // storeClock reach a screen only through another load().
    OnboardingServices services = rig_.services();
    if (signIn_) services.signIn = signIn_;
    screens_ = std::make_unique<OnboardingScreens>(services);
    QVariantMap objects{{"model", QVariant::fromValue<QObject*>(screens_.get())}};
    if (screen == "JoinScreen")
      objects.insert("routePage", QVariantMap{{"args", QVariantMap{{"unlock", unlock}}}});
    // Inserting under the same key replaces the entry, so non-empty routeArgs_ win over the unlock
    // argument, even for JoinScreen.
    if (!routeArgs_.isEmpty()) objects.insert("routePage", QVariantMap{{"args", routeArgs_}});
    // Has to be set before the QML loads: the Loader reads viewObjects as soon as it completes and
    // hands the map to the screen as its initial properties.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("viewObjects"), objects);
    window_ = ui_.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Onboarding/qml/%1.qml", viewObjects)
  })")
                           .arg(screen),
                       width, height);
    return window_;
  }
  // Looks in the window loaded last. Tests also use a null result to show that an item is absent,
  // so a misspelled name would let such a check pass.
  QQuickItem* item(const QString& name) { return testing::findShownItem(window_, name); }
  void click(const QString& name) {
    QQuickItem* target = item(name);
    // A failed ASSERT leaves this helper, not the calling test, which goes on with its next step.
    // The name is printed to show which click had no target.
    ASSERT_TRUE(target) << name.toStdString();
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    ui_.settle();
  }
  // Sends key clicks to whatever item has the focus, so the target field needs the focus first.
  // Characters outside Latin-1 turn into a null character here; typeText() carries those.
  void type(const QString& text) {
    for (QChar c : text)
      QTest::keyClick(window_, c.toLatin1());
    ui_.settle();
  }
  // Any text, also characters the single-key clicks do not know.
  void typeText(const QString& text) {
    for (QChar c : text) {
      // The character travels as the event's text under an unknown key code, which is enough for a
      // text field to insert it. Shortcuts and navigation keys need key() instead.
      QTest::sendKeyEvent(QTest::Press, window_, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, window_, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ui_.settle();
  }
  void key(Qt::Key key) {
    QTest::keyClick(window_, key);
    ui_.settle();
  }
  // Both palettes at this size.
  void shots(const QString& name) {
    for (bool dark : {false, true}) {
      Theme::instance().setDark(dark);
      ui_.settle();
      // An empty string means the picture matches its reference. The name "welcome-600" is
      // compared as "welcome-600-light" and "welcome-600-dark", and EXPECT lets the second palette
      // run when the first differs.
      EXPECT_EQ(compareWithReference(ui_.grab(), name + (dark ? "-dark" : "-light")), QString())
          << name.toStdString();
    }
    // The theme is one shared instance, so leaving it dark would carry over into later steps and
    // tests.
    Theme::instance().setDark(false);
    ui_.settle();
  }
  bool settleUntil(const std::function<bool()>& done) { return ui_.settleUntil(done); }

  // The route's arguments for screens that serve several routes.
  QVariantMap routeArgs_;
  // An empty function leaves the sign-in of the rig's services untouched.
  std::function<QCoro::Task<SignedIn>(CloudProvider, storage::AbortSignal)> signIn_;
  // Members are destroyed in reverse order: the view objects go first, then the UI harness, and
  // last the rig that their callbacks point into. Keep the rig declared before the other two.
  OnboardingRig rig_;
  UiHarness ui_;
  std::unique_ptr<OnboardingScreens> screens_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(OnboardingViews, WelcomeLeadsToTheStorage) {
  rig_.device.start();
  for (auto [width, height] : {std::pair{600, 640}, std::pair{1200, 760}}) {
    ASSERT_TRUE(load("WelcomeScreen", width, height));
    shots(QStringLiteral("welcome-%1").arg(width));
  }
  click("joinButton");
  EXPECT_EQ(rig_.draftState().mode, OnboardingMode::join);
  // Both buttons write to the same draft, so this also shows that a later choice replaces the
  // earlier join mode.
  click("createButton");
  EXPECT_EQ(rig_.draftState().mode, OnboardingMode::create);
  EXPECT_EQ(rig_.lastWent(), "/onboarding/storage");
}

TEST_F(OnboardingViews, StoragePickerOffersSixOptions) {
  rig_.device.start();
  for (auto mode : {OnboardingMode::join, OnboardingMode::create}) {
    rig_.draft().setMode(mode);
    ASSERT_TRUE(load("StoragePickerScreen", 600, 1100));
    shots(mode == OnboardingMode::join ? "storage-picker-join-600" : "storage-picker-600");
  }
  EXPECT_FALSE(item("option_onedrive"));
  for (const char* slug : {"hetzner", "idrive-e2", "backblaze-b2", "s3", "dropbox", "webdav"})
    EXPECT_TRUE(item(QStringLiteral("option_") + QLatin1String(slug))) << slug;
  click("option_webdav");
  EXPECT_EQ(rig_.lastWent(), "/onboarding/storage/webdav");
}

TEST_F(OnboardingViews, WebDavServicesAndAGuidedForm) {
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "webdav"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 1500));
  shots("webdav-list-600");
  click("service_nextcloud");
  EXPECT_EQ(rig_.lastWent(), "/onboarding/storage/webdav/nextcloud");

  routeArgs_ = {{"option", "webdav"}, {"service", "nextcloud"}};
  ASSERT_TRUE(load("StorageServiceScreen", 600, 900));
  click("dav_serverInput");
  typeText("cloud.example.com");
  click("dav_userInput");
  typeText("anna");
  click("continueButton");
  // Nothing reaches out while the password is missing.
  EXPECT_EQ(rig_.went.size(), 1u);
  EXPECT_FALSE(rig_.draftState().homeStore);
  shots("webdav-nextcloud-600");
  // The typed host and user become one full address: the https scheme is added in front, the
  // user's files path follows, and an Ombrel folder ends it.
  click("enterAddressButton");
  EXPECT_EQ(item("addressInput")->property("text").toString(),
            "https://cloud.example.com/remote.php/dav/files/anna/Ombrel/");
}

TEST_F(OnboardingViews, WebDavHomeOnApacheLeadsToThePassphrase) {
  // Skipped rather than failed on machines without Apache, since the test talks to a running
  // server.
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "webdav"}, {"service", "other-webdav"}};
  ASSERT_TRUE(load("StorageServiceScreen", 600, 760));
  // The address takes the typing at once, with no click first.
  ASSERT_EQ(window_->activeFocusItem(), item("addressInput"));
  typeText(QString::fromStdString(apache.rootUrl() + "library"));
  click("userInput");
  typeText(QString::fromStdString(apache.user()));
  click("passwordInput");
  // The extra "x" makes the first attempt fail on a wrong password. The focus stays in this field,
  // so one Backspace later corrects it and Return tries again.
  typeText(QString::fromStdString(apache.password() + "x"));
  key(Qt::Key_Return);
  ASSERT_TRUE(
      settleUntil([&] { return !item("statusText")->property("text").toString().startsWith("Checking"); }));
  ASSERT_TRUE(settleUntil(
      [&] { return item("statusText")->property("text").toString().startsWith("The server refused"); }));
  key(Qt::Key_Backspace);
  key(Qt::Key_Return);
  ASSERT_TRUE(settleUntil([&] { return rig_.lastWent() == "push /onboarding/passphrase"; }));
  ASSERT_TRUE(rig_.draftState().homeStore);
  EXPECT_EQ(rig_.draftState().homeStore->kind(), StoreKind::webdav);
}

TEST_F(OnboardingViews, S3FormChecksItsFieldsAndTakesQuickFills) {
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "s3"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 900));
  click("fill_aws");
  EXPECT_EQ(item("endpointInput")->property("text").toString(), "https://s3.eu-central-1.amazonaws.com");
  click("accessKeyInput");
  typeText("AKIA EXAMPLE");
  click("continueButton");
  // With no navigation recorded, lastWent() gives an empty string, so this says that the
  // incomplete form did not continue.
  EXPECT_EQ(rig_.lastWent(), "");
  EXPECT_FALSE(rig_.draftState().homeStore);
  shots("s3-blank-600");
}

TEST_F(OnboardingViews, ProviderFormsPlaceTheFieldsInTheirGuides) {
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "hetzner"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 1500));
  shots("s3-hetzner-600");
  click("region_nbg1");
  EXPECT_EQ(item("endpointInput"), nullptr);  // Hetzner's steps have no endpoint field
  // Enter walks the guide's fields in their steps' order.
  click("bucketInput");
  key(Qt::Key_Return);
  EXPECT_TRUE(item("accessKeyInput")->hasActiveFocus());
  key(Qt::Key_Return);
  EXPECT_TRUE(item("secretKeyInput")->hasActiveFocus());
  click("addressingFold");
  // The region field is looked up before its text is read, because it may not be shown until the
  // fold has opened. Its value has to follow the region picked above.
  ASSERT_TRUE(
      settleUntil([&] { return item("regionInput") && item("regionInput")->property("text") == "nbg1"; }));
  click("continueButton");
  EXPECT_EQ(rig_.lastWent(), "");
  shots("s3-hetzner-checked-600");

  rig_.draft().setMode(OnboardingMode::join);
  routeArgs_ = {{"option", "idrive-e2"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 1300));
  ASSERT_TRUE(item("regionDropDown"));
  shots("s3-idrive-join-600");

  // Any other word shows the picker.
  routeArgs_ = {{"option", "onedrive"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 1100));
  EXPECT_TRUE(item("storagePickerScreen"));
}

TEST_F(OnboardingViews, DropboxSignsInThroughTheBrowserAndCancels) {
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "dropbox"}};
  // A browser that never comes back until the sign-in is cancelled.
  signIn_ = [](CloudProvider, storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
    // Polls for the abort every 5 ms. Awaiting the sleep returns control to the event loop,
    // without which the click on cancel could never be handled.
    while (!signal.aborted())
      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    throw SignInFailure(SignInProblem::cancelled);
  };
  ASSERT_TRUE(load("StorageOptionScreen", 600, 640));
  shots("dropbox-600");
  click("signInButton");
  ASSERT_TRUE(item("cancelSignInButton"));
  // Waits for full opacity, not just presence, so that the screenshot is not taken in the middle
  // of a fade.
  ASSERT_TRUE(settleUntil([&] { return item("busyText") && item("busyText")->opacity() == 1; }));
  shots("dropbox-signing-in-600");
  click("cancelSignInButton");
  ASSERT_TRUE(settleUntil([&] { return item("signInButton") != nullptr; }));
  // Cancelling is the user's own choice, so the screen returns to its start without an error,
  // unlike the occupied port below.
  EXPECT_FALSE(item("errorText"));
  EXPECT_FALSE(rig_.draftState().homeStore);

  signIn_ = [](CloudProvider, storage::AbortSignal) -> QCoro::Task<SignedIn> {
    throw SignInFailure(SignInProblem::portInUse);
    // Never reached, but it makes the lambda a coroutine. The exception then arrives through the
    // returned task, as from a real sign-in, instead of being thrown at the call.
    co_return SignedIn{};
  };
  // Loads again because the screen shown so far still holds the earlier sign-in function.
  ASSERT_TRUE(load("StorageOptionScreen", 600, 640));
  click("signInButton");
  ASSERT_TRUE(settleUntil([&] { return item("errorText") && item("errorText")->opacity() == 1; }));
  shots("dropbox-port-in-use-600");
}

TEST_F(OnboardingViews, S3FormMovesAPastedBucketOutOfTheEndpoint) {
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "s3"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 900));
  click("endpointInput");
  typeText("https://minio.example.org:9000/photos");
  shots("s3-bucket-in-endpoint-600");
  click("moveBucketButton");
  // The path "/photos" leaves the endpoint and becomes the bucket "photos", while the scheme and
  // port 9000 stay. With nothing left to move, the button goes away too.
  EXPECT_EQ(item("endpointInput")->property("text").toString(), "https://minio.example.org:9000");
  EXPECT_EQ(item("bucketInput")->property("text").toString(), "photos");
  EXPECT_FALSE(item("moveBucketButton"));
}

TEST_F(OnboardingViews, S3FormTestsTheStandInAndContinues) {
  // A server without conditional writes, so the last check can show that the connection test's
  // finding ends up in the stored configuration.
  S3StandIn server({.conditionalWrites = false});
  const auto& o = server.options();
  rig_.device.start();
  rig_.draft().setMode(OnboardingMode::create);
  routeArgs_ = {{"option", "s3"}};
  ASSERT_TRUE(load("StorageOptionScreen", 600, 1100));
  click("endpointInput");
  typeText(QString::fromStdString(server.endpoint()));
  click("regionInput");
  // From the end of the field, four Backspaces clear a prefilled region of up to four characters.
  // Anything left over would show up in the region comparison at the end.
  key(Qt::Key_End);
  for (int i = 0; i < 4; ++i)
    key(Qt::Key_Backspace);
  typeText(QString::fromStdString(o.region));
  click("bucketInput");
  typeText(QString::fromStdString(o.bucket));
  click("accessKeyInput");
  typeText(QString::fromStdString(o.accessKey));
  click("secretKeyInput");
  typeText(QString::fromStdString(o.secretKey));
  click("testButton");
  ASSERT_TRUE(settleUntil([&] { return item("probeCard") != nullptr; }));
  EXPECT_EQ(withText(window_->contentItem(), "Test connection")->isEnabled(), true);
  click("continueButton");
  // Checked without settleUntil(): the navigation has to have happened by the time click() has
  // settled.
  EXPECT_EQ(rig_.lastWent(), "push /onboarding/passphrase");
  ASSERT_TRUE(rig_.draftState().homeStore);
  auto stored = rig_.draftState().homeStore->s3Config();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->region(), o.region);
  EXPECT_FALSE(stored->supportsConditionalWrites());
}

TEST_F(OnboardingViews, PassphraseCreatesTheLibraryFromTheKeyboard) {
  rig_.startFlow(OnboardingMode::create, memoryHome());
  ASSERT_TRUE(load("PassphraseScreen", 1200, 760));
  shots("passphrase-1200");
  ASSERT_TRUE(load("PassphraseScreen", 600, 760));
  type("password");
  key(Qt::Key_Tab);
  // One letter short of the first field, so the two entries differ and the passphrase is weak as
  // well.
  type("passwor");
  shots("passphrase-weak-600");
  EXPECT_FALSE(item("createButton")->isEnabled());

  // The eye shows both fields; then a passphrase of three words, repeated.
  click("passphraseEye");
  QQuickItem* first = item("passphraseInput");
  QQuickItem* second = item("repeatInput");
  // The fields are emptied directly, since typing would add to the earlier text. Focus then
  // returns to the first field, where the next keys go.
  first->setProperty("text", QString());
  second->setProperty("text", QString());
  first->forceActiveFocus();
  type("Tulip-Harbor quietly");
  key(Qt::Key_Return);  // on to the repeat field
  type("Tulip-Harbor quietly");
  shots("passphrase-strong-600");
  ASSERT_TRUE(item("createButton")->isEnabled());
  key(Qt::Key_Return);
  // The library is created asynchronously; the move to the recovery screen marks its end. By then
  // the session is unlocked and the draft holds the phrase which that screen shows.
  ASSERT_TRUE(settleUntil([&] { return rig_.lastWent() == "/onboarding/recovery"; }));
  EXPECT_EQ(rig_.device.kind(), Kind::Unlocked);
  EXPECT_TRUE(rig_.draftState().hasMnemonic());
}

TEST_F(OnboardingViews, RecoveryShowsTheWordsAndChecksThree) {
  rig_.startFlow(OnboardingMode::create, memoryHome());
  rig_.draft().setMnemonic(std::string(kShownPhrase));
  uint32_t next = 0;
  const uint32_t draws[] = {2, 9, 17, 4, 5, 6};
  // Draws count from zero, so 2, 9 and 17 ask for words 3, 10 and 18: "able", "abuse" and
  // "acquire". The modulo starts the list over instead of reading past its sixth entry.
  rig_.checkRandom = [&](uint32_t) { return draws[next++ % 6]; };
  ASSERT_TRUE(load("RecoveryScreen", 1200, 760));
  shots("recovery-words-1200");
  ASSERT_TRUE(load("RecoveryScreen", 600, 760));
  shots("recovery-words-600");
  EXPECT_TRUE(rig_.went.empty());

  click("copyButton");
  ASSERT_EQ(rig_.copied.size(), 1u);
  EXPECT_EQ(rig_.copied[0], kShownPhrase);

  click("wroteItDownButton");
  // Words 3, 10 and 18; the second is wrong first.
  type("ABLE ");
  key(Qt::Key_Tab);
  // "absent" is word 6 of the phrase, not word 10. The first answer, "ABLE " with capitals and a
  // trailing space, is never corrected below, so it has to count as right.
  type("absent");
  key(Qt::Key_Tab);
  type("acquire");
  key(Qt::Key_Return);
  ASSERT_TRUE(item("mismatchText"));
  shots("recovery-mismatch-600");
  // The phrase stays in the draft until the check has passed; losing it here would leave nothing
  // to compare the next attempt with.
  EXPECT_TRUE(rig_.draftState().hasMnemonic());
  QQuickItem* middle = item("checkWord1");
  middle->forceActiveFocus();
  // Selects the wrong word so that typing replaces it; otherwise the new letters would join the
  // old ones. checkWord1 is the second field, as the names count from zero.
  QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
  type("abuse");
  ui_.settle();
  key(Qt::Key_Return);
  item("checkWord2")->forceActiveFocus();
  key(Qt::Key_Return);
  EXPECT_EQ(rig_.lastWent(), "/");
  EXPECT_FALSE(rig_.draftState().hasMnemonic());
}

TEST_F(OnboardingViews, JoinAndUnlockScreens) {
  const HomeStore home = memoryHome();
  // A second device with its own folders creates the library. The rig's device shares just the
  // home with it, and so has something to join.
  Device owner;
  createLibrary(owner, home);
  rig_.startFlow(OnboardingMode::join, home);
  ASSERT_TRUE(load("JoinScreen", 1200, 760));
  shots("join-1200");
  ASSERT_TRUE(load("JoinScreen", 600, 760));
  type("not it");
  key(Qt::Key_Return);
  ASSERT_TRUE(settleUntil([&] { return item("errorText") != nullptr; }));
  shots("join-wrong-600");
  // A wrong passphrase must leave the device as it was, without a half-joined library.
  EXPECT_EQ(rig_.device.kind(), Kind::NeedsSetup);
  click("toggleButton");
  type("only three words");
  click("mainButton");
  shots("join-phrase-600");
  EXPECT_EQ(item("errorText")->property("text").toString(), "The recovery phrase has 24 words. This has 3.");
  click("toggleButton");
  QQuickItem* field = item("passphraseInput");
  ASSERT_TRUE(field);
  // Clears whatever the field kept from the failed attempt before the right passphrase is typed.
  field->setProperty("text", QString());
  field->forceActiveFocus();
  type(kPassphrase);
  key(Qt::Key_Return);
  ASSERT_TRUE(settleUntil([&] { return rig_.device.kind() == Kind::Unlocked; }));
  EXPECT_EQ(rig_.lastWent(), "/");

  // The same device locked: the unlock screen.
  await(rig_.device.session().lock(false));
  for (auto [width, height] : {std::pair{600, 640}, std::pair{1200, 760}}) {
    ASSERT_TRUE(load("JoinScreen", width, height, true));
    shots(QStringLiteral("unlock-%1").arg(width));
  }
  EXPECT_FALSE(item("deviceButton"));
  type(kPassphrase);
  key(Qt::Key_Return);
  ASSERT_TRUE(settleUntil([&] { return rig_.device.kind() == Kind::Unlocked; }));
}

TEST_F(OnboardingViews, UnlockWarnsOfAnotherLibraryInTheBucket) {
  const HomeStore home = memoryHome();
  createLibrary(rig_.device, home);
  Device other;
  const HomeStore elsewhere = memoryHome();
  createLibrary(other, elsewhere, "the other library's passphrase");
  auto from = openStore(elsewhere.kind(), elsewhere.config());
  auto to = openStore(home.kind(), home.config());
  // Puts the other library's key bundle over the one in this device's home. The device still knows
  // its own library, so the bucket now appears to belong to a different one.
  to->put(crypto::kKeyBundleObjectKey, from->get(crypto::kKeyBundleObjectKey));
  closeOpenedStore(from);
  closeOpenedStore(to);
  await(rig_.device.session().lock(false));
  // Makes the session read the replaced bundle before the screen loads, so the notice is there
  // from the start.
  await(rig_.device.session().refreshBucketBundle());

  ASSERT_TRUE(load("JoinScreen", 600, 760, true));
  ASSERT_TRUE(item("bucketNotice"));
  shots("unlock-different-600");
  // Asked, then switching: the notice and the button say so.
  click("noticeAction");
  shots("unlock-switch-asked-600");
  // The dialog's button is found by its text, so the click is sent by hand: click() takes object
  // names.
  QQuickItem* confirm = withText(window_->contentItem(), "Switch");
  ASSERT_TRUE(confirm);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
  ASSERT_TRUE(
      settleUntil([&] { return item("mainButton")->property("text").toString() == "Switch and unlock"; }));
  ui_.settle(20);
  shots("unlock-switching-600");
}

}  // namespace
}  // namespace ombrel
