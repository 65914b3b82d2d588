#include "features/settings/screens/storage_keys_check.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/ui/tests/ui_harness.h"
#include "core_crypto/src/library_setup.h"
#include "features/settings/screens/settings_screen.h"
#include "features/settings/screens/storage_keys_model.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel::settings::storage_keys_test {

using ombrel::testing::S3StandIn;

// Each call creates a fresh library, so two results never stand for the same one. A test that
// wants the bucket to hold "its" library must take the id through `libraryId` from the same call
// that made the bytes.
Bytes bundleBytes(const std::string& passphrase, std::string* libraryId = nullptr) {
  crypto::LibrarySetup setup(std::make_shared<ombrel::testing::FastKdfRunner>());
  auto made = setup.create(passphrase);
  if (libraryId) *libraryId = made.bundle.libraryId();
  return made.bundle.toBytes();
}

// The configuration this device had: the stand-in's bucket under an old pair that no longer works.
storage::S3Config oldConfig(S3StandIn& server) {
  const auto& o = server.options();
  return storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, "OLDKEY0000WXYZ",
                           "old secret");
}

struct KeysRig {
  explicit KeysRig(S3StandIn& server) : server(server) {}
  StorageKeysParts parts() {
    StorageKeysParts p;
    p.open = [](const storage::S3Config& config) { return openS3Store(config); };
    p.libraryId = [this] { return libraryId; };
    p.save = [this](storage::S3Config config) -> QCoro::Task<> {
      saved.push_back(config);
      co_return;
    };
    p.replace = [this](const storage::S3Config& config) { replaced.push_back(config); };
    return p;
  }
  std::optional<std::string> check(std::string access, std::string secret) {
    // The outer optional says whether the check has finished, the inner one what it said: a
    // refusal text, or nullopt for success. With a single optional, a successful check would look
    // like one still running.
    std::optional<std::optional<std::string>> answer;
    // The lambda captures nothing and takes all it needs as parameters. These are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](KeysRig* rig, std::string a, std::string s,
       std::optional<std::optional<std::string>>* out) -> QCoro::Task<> {
      *out = co_await checkAndSaveKeys(rig->parts(), oldConfig(rig->server), a, s);
    }(this, std::move(access), std::move(secret), &answer);
    EXPECT_TRUE(ombrel::testing::spinUntil([&] { return answer.has_value(); }, 30'000));
    // A check that never ends becomes a text of its own, so it can't pass for the nullopt of a
    // success.
    return answer.value_or(std::string("no answer"));
  }

  S3StandIn& server;
  // Unset until the test fills it in, which makes the bundle of whatever library look foreign.
  std::optional<std::string> libraryId;
  std::vector<storage::S3Config> saved, replaced;
};

// Each refusal changes nothing; only keys that write to this library's bucket are kept.
TEST(StorageKeysCheck, RefusalsAndTheOneThatSaves) {
  configureLogging();
  Log::setConsole(false);
  S3StandIn server;
  KeysRig rig(server);
  const std::string key = server.options().accessKey, secret = server.options().secretKey;

  // The request count proves that the old pair is recognised locally, with its surrounding blanks
  // trimmed, before the bucket is contacted.
  const int before = server.requestCount();
  EXPECT_EQ(rig.check("  OLDKEY0000WXYZ ", "old secret  "), "These are the keys this device has already.");
  EXPECT_EQ(server.requestCount(), before);

  EXPECT_EQ(rig.check(key, "not the secret"), "These keys do not open the bucket photos.");
  EXPECT_EQ(rig.check(key, secret), "The bucket holds no library. Nothing was changed.");

  // Four bytes that are no bundle: the object exists now, so the answer moves from "no library" to
  // "cannot be read".
  server.store().put("keys/bundle.v1", Bytes{'n', 'o', 'p', 'e'});
  EXPECT_EQ(rig.check(key, secret), "The key bundle in the bucket cannot be read. Nothing was changed.");

  std::string ours;
  server.store().put("keys/bundle.v1", bundleBytes("pw", &ours));
  // The bundle is readable here, but the rig has no library id yet. Setting that id below is the
  // only change to the setup that turns this refusal into a success.
  EXPECT_EQ(rig.check(key, secret), "These keys open a bucket with another library. Nothing was changed.");
  EXPECT_TRUE(rig.saved.empty());
  EXPECT_TRUE(rig.replaced.empty());

  rig.libraryId = ours;
  EXPECT_EQ(rig.check(" " + key + " ", secret), std::nullopt);
  ASSERT_EQ(rig.saved.size(), 1u);
  // The padded key went in with a blank on both sides; the saved one must equal the bare key, or
  // later requests would be signed with the blanks.
  EXPECT_EQ(rig.saved[0].accessKey(), key);
  EXPECT_EQ(rig.saved[0].secretKey(), secret);
  EXPECT_TRUE(rig.saved[0].supportsIfMatch());
  ASSERT_EQ(rig.replaced.size(), 1u);
  EXPECT_EQ(rig.replaced[0], rig.saved[0]);
}

// A bucket that ignores the write conditions would make the key bundle's writes unguarded.
TEST(StorageKeysCheck, KeysOfABucketWithoutConditionalWritesAreRefused) {
  configureLogging();
  Log::setConsole(false);
  S3StandIn::Options options;
  options.conditionalWrites = false;
  S3StandIn server(options);
  KeysRig rig(server);
  std::string ours;
  server.store().put("keys/bundle.v1", bundleBytes("pw", &ours));
  // Keys and library both match, which leaves the missing conditional writes as the only ground
  // for refusal.
  rig.libraryId = ours;
  const auto answer = rig.check(server.options().accessKey, server.options().secretKey);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("This store cannot be the home")) << *answer;
  EXPECT_TRUE(rig.saved.empty());
}

TEST(StorageKeysCheck, TheKeyInUseIsNamedByItsEnd) {
  // The last four characters identify a key. "ABCD" has only four, so its end would be the whole
  // key and the text says "a key" instead.
  EXPECT_EQ(keyInUseText("AKIAEXAMPLE1234"),
            "Now in use: the key …1234. Delete that pair at the provider once every device has the new one.");
  EXPECT_EQ(keyInUseText("ABCD"),
            "Now in use: a key. Delete that pair at the provider once every device has the new one.");
}

// Members are destroyed in reverse order, so `ui_` and its QML engine go before the model their
// bindings point to. Keep `model_` declared first.
class StorageKeysView : public ::testing::Test {
 protected:
  StorageKeysView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    // Must be set before loading, since the Loader reads `keysModel` as soon as it completes.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("keysModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("StorageKeysScreen"), {model: keysModel})
  })"),
                    width, height);
  }
  StorageKeysModel model_{StorageKeysParts{}, [] {}};
  testing::UiHarness ui_;
};

TEST_F(StorageKeysView, TheFormAndTheNonS3Explanation) {
  model_.setConfig(storage::S3Config(*storage::parseUrl("https://s3.example.test"), "eu-1", "family-photos",
                                     "AKIAEXAMPLE1234", "secret"));
  QQuickWindow* window = load(720, 560);
  ASSERT_TRUE(window);
  ui_.settle();
  model_.setAccessKey("  AKIANEW ");
  // An access key alone is not enough to start a check.
  EXPECT_FALSE(model_.canCheck());
  model_.setSecretKey("   ");
  EXPECT_TRUE(model_.canCheck());
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("storage_keys_form")), "");

  model_.setConfig(std::nullopt);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("notS3")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("storage_keys_not_s3")), "");
}

}  // namespace ombrel::settings::storage_keys_test
