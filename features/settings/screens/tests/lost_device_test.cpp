/*
 * Checks the steps that lostDeviceSteps builds from a storage kind and an optional offer, then the
 * model that acts on them and the page that shows them. The plain tests compare titles, text
 * endings, buttons and targets for the storage kinds, with and without an offer. The model test
 * presses steps and records which of its two callbacks ran. The view test hands the model to QML
 * as a context property, so the model has to be registered before the page loads and has to
 * outlive it.
 */
#include "features/settings/screens/lost_device_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/settings/screens/settings_screen.h"

namespace ombrel::settings::lost_device_test {

using storage::StoreKind;

const LostDeviceStep& stepOf(const std::vector<LostDeviceStep>& steps, int number) {
  // Steps are numbered from 1 as on the page, so step 2 is element 1. With at(), a number outside
  // the list throws instead of reading past the end; the result refers into the vector passed in.
  return steps.at(size_t(number - 1));
}

TEST(LostDeviceSteps, TheStepsFollowTheHomesKind) {
  // An unknown kind expects the same words as s3, so the first two rows differ only in kind. The
  // noun is the end of step 5's text, for example "a copy of that key in the folder." for WebDAV.
  const struct {
    std::optional<StoreKind> kind;
    const char* step2;
    const char* step3;
    const char* noun;
  } cases[] = {
      {std::nullopt, "New storage keys at your storage provider",
       "Enter the new keys on every device you keep", "bucket"},
      {StoreKind::s3, "New storage keys at your storage provider",
       "Enter the new keys on every device you keep", "bucket"},
      {StoreKind::webdav, "A new password for the WebDAV server", "Sign in again on every device you keep",
       "folder"},
      {StoreKind::dropbox, "End every sign-in at Dropbox", "Sign in again on every device you keep",
       "Dropbox folder"},
      {StoreKind::onedrive, "End every sign-in at Microsoft", "Sign in again on every device you keep",
       "OneDrive folder"},
  };
  for (const auto& c : cases) {
    const auto steps = lostDeviceSteps(c.kind, std::nullopt);
    // The size is asserted first, since the numbers looked up below are only valid in a full list.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(stepOf(steps, 2).title, c.step2);
    EXPECT_EQ(stepOf(steps, 3).title, c.step3);
    EXPECT_TRUE(stepOf(steps, 5).text.ends_with("a copy of that key in the " + std::string(c.noun) + "."));
    EXPECT_EQ(stepOf(steps, 2).button, "") << "no offer, no console button";
    EXPECT_EQ(stepOf(steps, 1).route, "/settings/devices");
    EXPECT_EQ(stepOf(steps, 5).route, "/settings/change-passphrase");
  }
  // The list here is a temporary, which lives until the end of the whole expression, so the
  // reference from stepOf is still valid while its text is searched.
  EXPECT_TRUE(stepOf(lostDeviceSteps(StoreKind::webdav, std::nullopt), 3)
                  .text.find("passphrase and the new password.") != std::string::npos);
  EXPECT_TRUE(stepOf(lostDeviceSteps(StoreKind::dropbox, std::nullopt), 3)
                  .text.find("passphrase and a new sign-in.") != std::string::npos);
  EXPECT_TRUE(stepOf(lostDeviceSteps(std::nullopt, std::nullopt), 2)
                  .text.ends_with("In its console, where the access keys are."));
}

TEST(LostDeviceSteps, AKnownOfferNamesItsConsoleAndOpensIt) {
  StorageGuide guide;
  guide.linkTitle = "Open the console";
  guide.signUpUrl = "https://example.test/sign-up";
  // The two addresses differ so that the check on step 2 shows which one its button takes: the
  // sign-in address, not the sign-up one.
  guide.signInUrl = "https://example.test/console";
  guide.allSteps.push_back(GuideStep{"Open **Buckets**", GuideIcon::bucket, std::nullopt, {}, {}, {}, false});
  // Step 2's text quotes this guide step and not the one before it, with the ** marks dropped and
  // a full stop added.
  guide.allSteps.push_back(GuideStep{
      "**Security** › **Access keys**, **Create**", GuideIcon::key, std::nullopt, {}, {}, {}, false});
  const auto steps = lostDeviceSteps(StoreKind::s3, LostDeviceOffer{"Example Cloud", &guide});
  EXPECT_EQ(stepOf(steps, 2).title, "New storage keys at Example Cloud");
  EXPECT_TRUE(stepOf(steps, 2).text.ends_with("In its console: Security › Access keys, Create."));
  EXPECT_EQ(stepOf(steps, 2).button, "Open the console");
  EXPECT_EQ(stepOf(steps, 2).address, "https://example.test/console");

  std::vector<std::string> opened;
  // Both callbacks write to one list with a prefix, so a single comparison covers the order of the
  // presses and whether each went out as a route or as an address.
  LostDeviceModel model([&](const std::string& r) { opened.push_back("route " + r); },
                        [&](const std::string& a) { opened.push_back("address " + a); });
  model.setHome(StoreKind::s3, LostDeviceOffer{"Example Cloud", &guide});
  model.press(2);
  model.press(3);
  model.press(6);
  // Three presses give two entries: step 2 opens the console's address, step 3 goes to a route
  // inside the app, and step 6 opens nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{"address https://example.test/console",
                                              "route /settings/storage-keys"}));
}

class LostDeviceView : public ::testing::Test {
 protected:
  LostDeviceView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    // The QML below reads lostModel as soon as the Loader completes, so the property has to be set
    // before load.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("lostModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("LostDeviceScreen"), {model: lostModel})
  })"),
                    width, height);
  }
  // Declared before ui_, so it is destroyed after it and the page does not outlive the model it is
  // bound to.
  LostDeviceModel model_{[](const std::string&) {}, [](const std::string&) {}};
  testing::UiHarness ui_;
};

TEST_F(LostDeviceView, TheWebDavSteps) {
  model_.setHome(StoreKind::webdav, std::nullopt);
  QQuickWindow* window = load(720, 900);
  ASSERT_TRUE(window);
  ui_.settle();
  // Step 1 has a button because it leads to the devices page; step 2 has none because no offer was
  // given.
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("lostStepButton1")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("lostStepButton2")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("lost_device_webdav")), "");
}

}  // namespace ombrel::settings::lost_device_test
