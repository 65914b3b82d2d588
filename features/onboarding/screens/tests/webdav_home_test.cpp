// The WebDAV home's view object: the guided and the plain form, and the folder check against real
// servers before anything goes into the draft.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "core_storage/src/webdav/webdav_config.h"
#include "features/onboarding/screens/passphrase_model.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "features/onboarding/screens/webdav_home_model.h"
#include "testing/src/fake_clock.h"
#include "testing/src/hostile_http_server.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;

void startWithoutStore(OnboardingRig& rig, OnboardingMode mode) {
  rig.device.start();
  rig.draft().clear();
  rig.draft().setMode(mode);
}

TEST(WebDavHome, GuidedFormBuildsTheAddressFromItsFields) {
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  WebDavHomeModel home(rig.services(), "nextcloud");
  EXPECT_EQ(home.title(), "Nextcloud");
  EXPECT_TRUE(home.guided());
  EXPECT_FALSE(home.showsUser());  // the user is a field of the address
  EXPECT_EQ(home.passwordLabel(), "App password");
  EXPECT_EQ(home.fieldValue("folder"), "Ombrel");
  EXPECT_EQ(home.address(), "");
  home.setField("server", "cloud.example.com");
  EXPECT_EQ(home.address(), "");
  home.setField("user", "anna");
  EXPECT_EQ(home.address(), "https://cloud.example.com/remote.php/dav/files/anna/Ombrel/");
  EXPECT_EQ(home.user(), "anna");

  // A whole address pasted into one field fills them all.
  home.setField("server", "https://nc.example.org/remote.php/dav/files/bob/My%20Photos/");
  EXPECT_EQ(home.fieldValue("server"), "nc.example.org");
  EXPECT_EQ(home.fieldValue("user"), "bob");
  EXPECT_EQ(home.fieldValue("folder"), "My Photos");
  EXPECT_EQ(home.addressNote(), "https://nc.example.org/remote.php/dav/files/bob/My Photos/");

  // The plain form keeps what was built so far.
  home.enterAddressMyself();
  EXPECT_FALSE(home.guided());
  EXPECT_EQ(home.title(), "WebDAV");
  EXPECT_EQ(home.address(), "https://nc.example.org/remote.php/dav/files/bob/My%20Photos/");
  EXPECT_TRUE(home.showsUser());
}

TEST(WebDavHome, PlainFormTurnsIntoTheServiceOfAPastedAddress) {
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  WebDavHomeModel home(rig.services(), "other-webdav");
  EXPECT_EQ(home.title(), "WebDAV");
  EXPECT_EQ(home.passwordLabel(), "Password or app password");
  home.setAddress("https://cloud.example.com/remote.php/dav/files/a");
  EXPECT_EQ(home.title(), "Nextcloud");
  EXPECT_EQ(home.fieldValue("user"), "a");
  EXPECT_EQ(home.fieldValue("folder"), "");
}

// The size is the app's byte text, with its point also where the C library's locale writes a comma.
TEST(WebDavHome, SaysHowLargeAFileTheServiceTakes) {
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "the locale is missing (locales-all)";
    EXPECT_EQ(WebDavHomeModel(rig.services(), "gmx").sizeNote().toStdString(),
              "GMX Cloud takes files up to 10.0 GB, so a longer video does not fit into a library that lives "
              "there.");
    EXPECT_EQ(WebDavHomeModel(rig.services(), "mailbox-org").sizeNote().toStdString(),
              "mailbox.org Drive takes files up to 1.0 GB, so a longer video does not fit into a library "
              "that lives "
              "there.");
    EXPECT_EQ(WebDavHomeModel(rig.services(), "koofr").sizeNote(), "");
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(WebDavHome, ChecksTheInputsBeforeReachingOut) {
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  const std::pair<QString, QString> cases[] = {
      {"", "Enter the full address, with https://"},
      {"dav.example.org/photos", "Enter the full address, with https://"},
      {"http://192.168.1.20/dav/", "WebDAV needs https, or http to this computer."},
      {"ftp://dav.example.org/", "WebDAV needs https, or http to this computer."},
      {"memory://bucket/", "WebDAV needs https, or http to this computer."},
      {"javascript:alert(1)", "Enter the full address, with https://"},
      {"https://me:pw@dav.example.org/",
       "The user and the password go into their own fields, not into the address."},
      {"https://dav.example.org:99999/", "Enter the full address, with https://"},
      {"http://127.0.0.1:8080/dav/", ""},
      {"http://[::1]:8080/dav/", ""},
      {"https://dav.example.org/photos/", ""},
  };
  for (const auto& [address, problem] : cases) {
    SCOPED_TRACE(address.toStdString());
    WebDavHomeModel home(rig.services(), "other-webdav");
    home.setAddress(address);
    EXPECT_EQ(home.problemOf("address"), "");  // nothing shows before Continue
    await(home.check());
    EXPECT_EQ(home.problemOf("address"), problem);
    EXPECT_EQ(home.problemOf("user"), "Required");
    EXPECT_EQ(home.problemOf("password"), "Required");
  }
  EXPECT_TRUE(rig.went.empty());
  EXPECT_FALSE(rig.draftState().homeStore);

  WebDavHomeModel pcloud(rig.services(), "pcloud");
  pcloud.setField("region", "");
  await(pcloud.check());
  EXPECT_EQ(pcloud.problemOf("region"), "Pick one");
  EXPECT_EQ(pcloud.problemOf("folder"), "");
}

// Joining points at the folder that holds the library, which is not an empty one.
TEST(WebDavHome, ThePlainFormSaysWhatTheFolderIsFor) {
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  EXPECT_EQ(WebDavHomeModel(rig.services(), "other-webdav").folderNote(),
            "An empty folder, used for nothing else.");
  rig.draft().setMode(OnboardingMode::join);
  EXPECT_EQ(WebDavHomeModel(rig.services(), "other-webdav").folderNote(),
            "The folder your first device uses.");
}

TEST(WebDavHome, MakesAnApacheFolderTheHomeAndCreatesTheLibrary) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  WebDavHomeModel home(rig.services(), "other-webdav");
  home.setAddress(QString::fromStdString(apache.rootUrl() + "library"));
  home.setUser(QString::fromStdString("  " + apache.user() + " "));

  // A wrong password is refused and nothing is kept.
  home.setPassword(QString::fromStdString(" " + apache.password()));
  await(home.check());
  EXPECT_TRUE(home.errorText().startsWith("The server refused the user or the password."))
      << home.errorText().toStdString();
  EXPECT_FALSE(rig.draftState().homeStore);
  EXPECT_TRUE(rig.went.empty());

  // A folder under one that does not exist gets the sentence that says what to check.
  home.setPassword(QString::fromStdString(apache.password()));
  home.setAddress(QString::fromStdString(apache.rootUrl() + "missing/library"));
  await(home.check());
  EXPECT_EQ(
      home.errorText().toStdString(),
      "Nothing is at this address. The app makes the last folder, but everything above it has to exist. "
      "Check the address letter by letter.");
  EXPECT_FALSE(rig.draftState().homeStore);

  home.setAddress(QString::fromStdString(apache.rootUrl() + "library"));
  await(home.check());
  EXPECT_EQ(home.errorText().toStdString(), "");
  EXPECT_FALSE(home.busy());
  EXPECT_EQ(rig.lastWent(), "push /onboarding/passphrase");
  auto stored = rig.draftState().homeStore;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kind(), StoreKind::webdav);
  EXPECT_EQ(stored->name(), "127.0.0.1");
  EXPECT_EQ(rig.draftState().optionSlug, "other-webdav");
  auto config = storage::WebDavConfig::fromJson(stored->config());
  EXPECT_EQ(config.baseUrlText(), apache.rootUrl() + "library/");
  EXPECT_EQ(config.user(), apache.user());
  EXPECT_EQ(config.ifNoneMatch(), true);
  EXPECT_EQ(config.ifMatch(), true);

  PassphraseModel passphrase(rig.services());
  passphrase.setPassphrase(kPassphrase);
  passphrase.setRepeat(kPassphrase);
  await(passphrase.createLibrary());
  EXPECT_EQ(passphrase.error(), QString());
  EXPECT_EQ(rig.lastWent(), "/onboarding/recovery");

  // Coming back to the step shows what was kept.
  WebDavHomeModel again(rig.services(), "other-webdav");
  EXPECT_EQ(again.address().toStdString(), apache.rootUrl() + "library/");
  EXPECT_EQ(again.password().toStdString(), apache.password());

  // A second device joins from the same folder; an empty folder has no library to join.
  OnboardingRig second;
  startWithoutStore(second, OnboardingMode::join);
  WebDavHomeModel join(second.services(), "other-webdav");
  join.setAddress(QString::fromStdString(apache.rootUrl() + "elsewhere/"));
  join.setUser(QString::fromStdString(apache.user()));
  join.setPassword(QString::fromStdString(apache.password()));
  await(join.check());
  EXPECT_EQ(join.errorText(),
            "No library found in this folder. Check that it is the one your first device uses.");
  join.setAddress(QString::fromStdString(apache.rootUrl() + "library/"));
  await(join.check());
  EXPECT_EQ(join.errorText().toStdString(), "");
  EXPECT_EQ(second.lastWent(), "push /onboarding/join");
}

TEST(WebDavHome, RefusesAFolderWithOtherFiles) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  WebDavHomeModel home(rig.services(), "other-webdav");
  home.setAddress(QString::fromStdString(apache.rootUrl()));
  home.setUser(QString::fromStdString(apache.user()));
  home.setPassword(QString::fromStdString(apache.password()));
  { std::ofstream(apache.dataDir() / "holiday.jpg") << "not a library"; }
  await(home.check());
  EXPECT_EQ(home.errorText(), "This folder holds other files and no library. Use an empty one.");
  EXPECT_FALSE(rig.draftState().homeStore);
}

TEST(WebDavHome, RefusesAServerThatIgnoresConditionalWrites) {
  if (!RcloneWebDav::available()) GTEST_SKIP() << "rclone is not installed";
  RcloneWebDav rclone;
  OnboardingRig rig;
  startWithoutStore(rig, OnboardingMode::create);
  WebDavHomeModel home(rig.services(), "other-webdav");
  home.setAddress(QString::fromStdString(rclone.rootUrl() + "library/"));
  home.setUser(QString::fromStdString(rclone.user()));
  // Its password holds a blank, kept as typed.
  home.setPassword(QString::fromStdString(rclone.password()));
  await(home.check());
  EXPECT_TRUE(
      home.errorText().startsWith("This server does not check whether a file changed in the meantime"))
      << home.errorText().toStdString();
  EXPECT_FALSE(rig.draftState().homeStore);
  EXPECT_TRUE(rig.went.empty());
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

using namespace ::ombrel::testing;
using Hostile = HostileHttpServer::Kind;

const std::string kNotWebDav =
    "The server answered, but not as WebDAV. The WebDAV address is often not the one of the web page; the "
    "provider's help has it.";
const std::string kNoAnswer = "No answer from the server. Check the address and the connection.";

void fillPlainForm(WebDavHomeModel& home, const std::string& address) {
  home.setAddress(QString::fromStdString(address));
  home.setUser("anna");
  home.setPassword("a password");
}

// A server that is no WebDAV folder, or never finishes an answer, gets its sentence once one request's time
// limit has passed at most: asked once, never written to.
TEST(WebDavHome, AServerThatMisbehavesGetsItsSentenceWithinOneTimeLimit) {
  struct Case {
    const char* name;
    Hostile kind;
    bool holds;  // the first request waits for the time limit
    const std::string& sentence;
  };
  const Case cases[] = {
      {"a web page", Hostile::webPage, false, kNotWebDav},
      {"a redirect to itself", Hostile::redirectLoop, false, kNotWebDav},
      {"a body that never ends", Hostile::endlessBody, false, kNoAnswer},
      {"a body that stops", Hostile::stalledBody, true, kNoAnswer},
      {"no answer at all", Hostile::silent, true, kNoAnswer},
  };
  for (OnboardingMode mode : {OnboardingMode::create, OnboardingMode::join}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == OnboardingMode::join ? ", joining" : ", creating"));
      HostileHttpServer server(c.kind);
      FakeClock clock;
      OnboardingRig rig;
      rig.storeClock = &clock;
      startWithoutStore(rig, mode);
      WebDavHomeModel home(rig.services(), "other-webdav");
      fillPlainForm(home, server.baseUrl() + "/library/");
      auto checking = home.check();
      if (c.holds) {
        server.waitForRequests(1);
        clock.advance(std::chrono::milliseconds(60'001));
      }
      await(std::move(checking));
      EXPECT_EQ(home.errorText().toStdString(), c.sentence);
      EXPECT_FALSE(home.busy());
      EXPECT_FALSE(rig.draftState().homeStore);
      const auto methods = server.methods();
      EXPECT_EQ(std::count(methods.begin(), methods.end(), "PUT"), 0);
      if (c.kind != Hostile::webPage && c.kind != Hostile::redirectLoop) {
        EXPECT_EQ(methods.size(), 1u);
      }
      EXPECT_LT(server.floodedBytes(), HostileHttpServer::kFloodLimit);
      EXPECT_TRUE(clock.sleeps().empty());
    }
  }
}

// Nothing listens: the check says so at once, without waiting to try again.
TEST(WebDavHome, ARefusedConnectionIsReportedWithoutRetries) {
  std::string address;
  {
    HostileHttpServer gone(Hostile::silent);
    address = gone.baseUrl() + "/library/";
  }
  for (OnboardingMode mode : {OnboardingMode::create, OnboardingMode::join}) {
    FakeClock clock;
    OnboardingRig rig;
    rig.storeClock = &clock;
    startWithoutStore(rig, mode);
    WebDavHomeModel home(rig.services(), "other-webdav");
    fillPlainForm(home, address);
    await(home.check());
    EXPECT_EQ(home.errorText().toStdString(), kNoAnswer);
    EXPECT_TRUE(clock.sleeps().empty()) << clock.sleeps().size() << " waits before trying again";
  }
}

// Whatever the check writes goes again: a join that finds no library leaves the server as it was, and a
// folder made the home keeps only itself.
TEST(WebDavHome, TheCheckLeavesNothingOnTheServer) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  std::filesystem::create_directories(apache.dataDir() / "empty");
  auto entriesOf = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto check = [&](OnboardingMode mode, const std::string& folder) {
    OnboardingRig rig;
    startWithoutStore(rig, mode);
    WebDavHomeModel home(rig.services(), "other-webdav");
    home.setAddress(QString::fromStdString(apache.rootUrl() + folder));
    home.setUser(QString::fromStdString(apache.user()));
    home.setPassword(QString::fromStdString(apache.password()));
    await(home.check());
    return home.errorText().toStdString();
  };
  const std::string noLibrary =
      "No library found in this folder. Check that it is the one your first device uses.";
  EXPECT_EQ(check(OnboardingMode::join, "elsewhere/"), noLibrary);
  EXPECT_EQ(check(OnboardingMode::join, "empty/"), noLibrary);
  EXPECT_EQ(entriesOf(apache.dataDir()), std::vector<std::string>{"empty"});

  EXPECT_EQ(check(OnboardingMode::create, "library/"), "");
  EXPECT_EQ(entriesOf(apache.dataDir()), (std::vector<std::string>{"empty", "library"}));
}

}  // namespace
}  // namespace ombrel
