/*
 * Tests the about page in two layers: the model and its label functions directly, then the QML
 * screen bound to the same kind of model. The model reaches the outside through AboutActions, so a
 * recording implementation shows what it asked for. The view tests change the model or click
 * items, let the window settle, and then look at the items or the recorded calls.
 */
#include "features/settings/screens/about_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/settings/screens/settings_screen.h"

namespace ombrel::settings::about_test {

// Records what the model asks for. With fails set, rename() reports the failure before it returns,
// so the toast can be checked right after the call.
class AboutRowActions final : public AboutActions {
 public:
  void rename(std::string name, std::function<void(std::exception_ptr)> failed) override {
    renamed.push_back(name);
    if (fails) failed(std::make_exception_ptr(std::runtime_error("keychain locked")));
  }
  void copy(const std::string& text) override { copied = text; }
  void openAddress(const std::string& address) override { opened.push_back(address); }
  void toast(const std::string& text, bool error) override { toasts.push_back({text, error}); }

  bool fails = false;
  std::vector<std::string> renamed, opened;
  std::string copied;
  std::vector<std::pair<std::string, bool>> toasts;
};

TEST(About, VersionLabelsAndMakerPages) {
  EXPECT_EQ(versionLabel("1.4.0", "57", "release"), "Version 1.4.0 (57)");
  EXPECT_EQ(versionLabel("1.4.0", "57", "beta"), "Version 1.4.0 (57), beta");
  // An empty channel is labelled like beta; "release" is the one here that adds no suffix.
  EXPECT_EQ(versionLabel("2.4.0", "118", ""), "Version 2.4.0 (118), beta");
  // Without a host there is no page at all, rather than a bare path.
  EXPECT_EQ(makerPage("", "/privacy/ombrel.html"), "");
  EXPECT_EQ(makerPage("example.org", "/privacy/ombrel.html"), "example.org/privacy/ombrel.html");

  AboutRowActions actions;
  AboutModel model(actions, "Version 1.0.0 (1), beta", "example.org");
  model.openPage("privacy");
  model.openPage("details");
  // An unknown page name opens nothing: three calls leave two addresses.
  model.openPage("elsewhere");
  EXPECT_EQ(actions.opened, (std::vector<std::string>{"https://example.org/privacy/ombrel.html",
                                                      "https://example.org/ombrel/details.html"}));
}

TEST(About, RenamingTrimsAndSkipsBlankOrUnchangedNames) {
  AboutRowActions actions;
  AboutModel model(actions, "", "");
  model.setDevice(std::string("Anna's laptop"), std::nullopt);
  // Neither a blank name nor the name the device already has may reach the actions.
  model.rename("   ");
  model.rename("Anna's laptop");
  model.copyId();  // no id yet
  EXPECT_TRUE(actions.renamed.empty());
  EXPECT_EQ(actions.copied, "");
  model.rename("  Studio desktop ");
  EXPECT_EQ(actions.renamed, (std::vector<std::string>{"Studio desktop"}));

  actions.fails = true;
  model.rename("Other");
  // A count of one also shows that the successful rename above made no toast.
  ASSERT_EQ(actions.toasts.size(), 1u);
  EXPECT_EQ(actions.toasts[0], (std::pair<std::string, bool>{"Could not rename this device.", true}));

  model.setDevice(std::string("Studio desktop"), std::string("0f5c2d4e-6b1a-4c3e-9d2f-7a8b9c0d1e2f"));
  model.copyId();
  EXPECT_EQ(actions.copied, "0f5c2d4e-6b1a-4c3e-9d2f-7a8b9c0d1e2f");
  EXPECT_EQ(actions.toasts.back(), (std::pair<std::string, bool>{"Device id copied", false}));
}

class AboutView : public ::testing::Test {
 protected:
  AboutView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    // Must be set before load(), because the Loader reads aboutModel as soon as it completes.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("aboutModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("AboutScreen"), {model: aboutModel})
  })"),
                    width, height);
  }
  AboutRowActions actions_;
  // Order matters: the model takes actions_ in its constructor, and ui_, declared last, is
  // destroyed first, so the QML goes before the model it is bound to.
  AboutModel model_{actions_, "Version 0.1.0 (1), beta", "example.org"};
  testing::UiHarness ui_;
};

TEST_F(AboutView, TheRowsAndTheRenameDialog) {
  model_.setDevice(std::string("Anna's laptop"), std::nullopt);
  QQuickWindow* window = load(720, 560);
  ASSERT_TRUE(window);
  ui_.settle();
  // While the id is unknown the copy button is shown but disabled; the second setDevice() must
  // enable it without a reload.
  EXPECT_FALSE(testing::findShownItem(window, QStringLiteral("copyDeviceId"))->isEnabled());
  model_.setDevice(std::string("Anna's laptop"), std::string("0f5c2d4e-6b1a-4c3e-9d2f-7a8b9c0d1e2f"));
  ui_.settle();
  EXPECT_TRUE(testing::findShownItem(window, QStringLiteral("copyDeviceId"))->isEnabled());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("about")), "");

  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("aboutDeviceName")));
  ui_.settle();
  auto* field = testing::findShownItem(window, QStringLiteral("deviceNameField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), "Anna's laptop");
  // The padding shows that a name saved from the dialog is trimmed too.
  field->setProperty("text", QStringLiteral(" Studio "));
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("deviceNameSave")));
  ui_.settle();
  EXPECT_EQ(actions_.renamed, (std::vector<std::string>{"Studio"}));
}

}  // namespace ombrel::settings::about_test
