#include "features/settings/screens/licence_list.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <fstream>

#include "core/ui/tests/ui_harness.h"
#include "features/settings/screens/about_model.h"
#include "features/settings/screens/settings_screen.h"
#include "testing/src/temp_dir.h"

namespace ombrel::settings::licence_list_test {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Licences, TheInstalledCopyrightFilesOfTheNamedPackages) {
  testing::TempDir root;
  writeFile(root / "libsodium23" / "copyright", "ISC licence");
  writeFile(root / "zlib1g" / "copyright", "zlib licence");
  writeFile(root / "secret" / "copyright", "not asked for");
  std::filesystem::create_directories(root / "libnocopy");
  std::filesystem::create_directories(root / "libdir" / "copyright");
  writeFile(root / "outside", "outside the doc folder");
  writeFile(root / "big" / "copyright", std::string(kLicenceTextLimit + 10, 'x'));
  const auto entries = systemLicences(root.path(), {"zlib1g", "libsodium23", "libnocopy", "libdir", "missing",
                                                    "../outside", "..", "Upper", "big"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (LicenceEntry{"zlib1g", "zlib licence"}));
  EXPECT_EQ(entries[1], (LicenceEntry{"libsodium23", "ISC licence"}));
  EXPECT_EQ(entries[2].name, "big");
  EXPECT_EQ(entries[2].text.size(), kLicenceTextLimit);
}

TEST(Licences, SortedByNameEachOnce) {
  const auto sorted =
      sortedLicences({{"zlib1g", "z"}, {"Bip39", "b"}, {"libqt6core6", "q"}, {"bip39", "again"}});
  const std::vector<LicenceEntry> expected{{"Bip39", "b"}, {"libqt6core6", "q"}, {"zlib1g", "z"}};
  EXPECT_EQ(sorted, expected);
}

struct LicenceActions : AboutActions {
  void rename(std::string, std::function<void(std::exception_ptr)>) override {}
  void copy(const std::string&) override {}
  void openAddress(const std::string&) override {}
  void toast(const std::string&, bool) override {}
  void loadLicences(std::function<void(std::vector<LicenceEntry>)> done) override {
    ++loads;
    done({{"zlib1g",
           "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\n\nThis software is provided "
           "'as-is', without any express or implied warranty."},
          {"libsodium23", "ISC License\n\nCopyright (c) 2013-2023 Frank Denis"}});
  }
  int loads = 0;
};

TEST(Licences, ThePageReadsThemOnceAndOpensOneInPlace) {
  registerSettingsScreen();
  LicenceActions actions;
  AboutModel model(actions, "Version 1.0.0 (1), beta", "");
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("aboutModel"), &model);
  QQuickWindow* window = ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("AboutScreen"), {model: aboutModel, canGoBack: true})
  })"),
                                 720, 640);
  ASSERT_TRUE(window);
  ui.settle();
  EXPECT_EQ(actions.loads, 0);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("aboutLicences")));
  ASSERT_TRUE(ui.settleUntil([&] { return testing::findShownItem(window, QStringLiteral("licence1")); }));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("licence0")));
  EXPECT_EQ(model.licences().front().toMap()["name"].toString(), "libsodium23");
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("about_licences")), "");
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("licencesBack")));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("aboutLicences")));
  EXPECT_EQ(actions.loads, 1);
}

}  // namespace ombrel::settings::licence_list_test
