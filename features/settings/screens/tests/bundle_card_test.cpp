/*
 * Tests the card that reports a mismatch between this device's key bundle and the one in the
 * bucket. A session state is first turned into a face, with a title, a text and one repair action;
 * the model then runs that repair, asking for a confirmation or a secret where it needs one. The
 * tests take these steps apart: the choice of face, the reading of the secret dialog, the model
 * with recorded actions, and last the QML card with its dialog.
 */
#include "features/settings/screens/bundle_card_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>

#include "core/log/log.h"
#include "core/ui/tests/ui_harness.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_setup.h"
#include "features/settings/screens/settings_screen.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::settings::bundle_card_test {

// Copies the base bundle and changes just the fields asked for, so two results differ in exactly
// what a case is about. Another identity is made by filling the public key with one byte value, at
// its old length.
BundlePtr bundleWith(const crypto::KeyBundleV1& base, std::optional<std::string> library,
                     std::optional<int64_t> gen, bool otherIdentity = false) {
  auto fields = base.fields();
  if (library) fields.libraryId = *library;
  if (gen) fields.generation = *gen;
  if (otherIdentity) fields.identityPublicKey.assign(fields.identityPublicKey.size(), 7);
  return std::make_shared<const crypto::KeyBundleV1>(fields);
}

SessionState unlocked(BundlePtr ours, BucketBundleStatus status, BundlePtr theirs) {
  return Unlocked{std::move(ours), nullptr, status, std::move(theirs)};
}

TEST(BundleCardFaces, TheFirstRuleThatHoldsDecides) {
  // Every bundle below comes from this one setup, so they share library id and identity unless a
  // row replaces them.
  crypto::LibrarySetup setup(std::make_shared<ombrel::testing::FastKdfRunner>());
  const auto made = setup.create("pw");
  const BundlePtr ours = bundleWith(made.bundle, std::nullopt, 5);
  // No title means that no face is expected, and the action is then not compared. The rows also
  // fix the order of the rules: the bundle of another library has write 1 against our 5 and is
  // remembered as older, yet the different library decides. A bundle that differs but is null
  // counts as unreadable and offers no repair.
  const struct {
    const char* name;
    SessionState state;
    bool remembersOlder;
    std::optional<std::string> title;
    BundleAction action;
  } cases[] = {
      {"unchecked", unlocked(ours, BucketBundleStatus::unchecked, nullptr), false, std::nullopt,
       BundleAction::none},
      {"matches", unlocked(ours, BucketBundleStatus::matches, nullptr), false, std::nullopt,
       BundleAction::none},
      {"locked", Locked{ours, BucketBundleStatus::missing, false, false, nullptr}, false, std::nullopt,
       BundleAction::none},
      {"missing", unlocked(ours, BucketBundleStatus::missing, nullptr), false,
       "The bucket holds no key bundle", BundleAction::restore},
      {"unreadable", unlocked(ours, BucketBundleStatus::differs, nullptr), false,
       "The key bundle in the bucket could not be read", BundleAction::none},
      {"other library, lower write",
       unlocked(ours, BucketBundleStatus::differs, bundleWith(made.bundle, "other", 1)), true,
       "The bucket holds a different library", BundleAction::switchLibrary},
      {"older, remembered",
       unlocked(ours, BucketBundleStatus::differs, bundleWith(made.bundle, std::nullopt, 3)), true,
       "The key bundle in the bucket is older than this device's copy", BundleAction::restore},
      // Another identity with a lower write: the session keeps no older copy to write over.
      {"other identity, lower write",
       unlocked(ours, BucketBundleStatus::differs, bundleWith(made.bundle, std::nullopt, 3, true)), false,
       "The key bundle in the bucket does not open with this key", BundleAction::accept},
      {"same write, does not open",
       unlocked(ours, BucketBundleStatus::differs, bundleWith(made.bundle, std::nullopt, 5)), false,
       "The key bundle in the bucket does not open with this key", BundleAction::accept},
  };
  for (const auto& c : cases) {
    const auto face = bundleCardFace(&c.state, c.remembersOlder, "bucket");
    // Stops the test on a mismatch, so that the title is not read from an empty optional below.
    ASSERT_EQ(face.has_value(), c.title.has_value()) << c.name;
    if (!face) continue;
    EXPECT_EQ(face->title, *c.title) << c.name;
    EXPECT_EQ(face->action, c.action) << c.name;
  }
  // The numbers in the text are the two generations, 3 in the bucket and 5 here, and the place is
  // named as the caller passes it.
  const SessionState older =
      unlocked(ours, BucketBundleStatus::differs, bundleWith(made.bundle, std::nullopt, 3));
  EXPECT_TRUE(bundleCardFace(&older, true, "Dropbox folder")
                  ->text.starts_with(
                      "The Dropbox folder holds write 3 of this library's bundle, this device has seen "
                      "write 5."));
  EXPECT_FALSE(bundleCardFace(nullptr, false, "bucket"));
}

TEST(BundleCardFaces, TheSecretDialogsAnswers) {
  const std::string words24 =
      "abandon ability able about above absent absorb abstract absurd abuse access accident account accuse "
      "achieve acid acoustic acquire across act action actor actress actual";
  // Nothing typed gives no secret at all, which is different from a secret that carries an error.
  EXPECT_FALSE(bundleSecretOf(false, "", ""));
  // A passphrase keeps its outer spaces, as they may be part of it.
  EXPECT_EQ(bundleSecretOf(false, " pw ", "")->passphrase, " pw ");
  EXPECT_EQ(bundleSecretOf(true, "", "abandon ability")->error, "The recovery phrase has 24 words.");
  std::string spaced = "\n  " + words24 + "\t ";
  // Widens the first gaps between words with a tab and a line break. The first space found is at
  // 10; the insertion moves it to 12, so the search goes on from 13, past it. Gaps at 10, 20, 27
  // and 35 are widened, and the next one, at 43, ends the loop.
  for (size_t at = spaced.find(' ', 5); at != std::string::npos && at < 40; at = spaced.find(' ', at + 3))
    spaced.insert(at, "\t\n");
  // With the phrase kind chosen, a passphrase left in the other field is ignored.
  const auto secret = bundleSecretOf(true, "typed too", spaced);
  ASSERT_TRUE(secret);
  EXPECT_FALSE(secret->error);
  // Mixed white space does not disturb the word count, and the phrase is passed on as typed, not
  // tidied.
  EXPECT_EQ(secret->recoveryPhrase, spaced);
  EXPECT_FALSE(secret->passphrase);
}

// Answers each call before returning, so the tests can check toasts and the busy flag straight
// away.
class CardActions final : public BundleCardActions {
 public:
  void checkAgain(Done done) override {
    calls.push_back("check");
    done(nullptr);
  }
  void accept(std::optional<std::string> passphrase, std::optional<std::string> phrase, bool switching,
              Done done) override {
    // The entry joins the kind of call and the secret: " pw" is recorded as "accept  pw", with two
    // spaces.
    calls.push_back(std::string(switching ? "switch " : "accept ") + passphrase.value_or("") +
                    phrase.value_or(""));
    // A null error means success; once a test sets one, later calls fail as well.
    done(error);
  }
  // Answers through written alone; the unnamed Done is never called here.
  void restore(std::function<void(bool)> written, Done) override {
    calls.push_back("restore");
    written(wrote);
  }
  void toast(const std::string& text, bool error) override { toasts.push_back({text, error}); }

  std::exception_ptr error;
  bool wrote = true;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, bool>> toasts;
};

BundleCardFace faceOf(BundleAction action) {
  return {"title", "text", action, "Do it", "history"};
}

TEST(BundleCardModel, EachFaceRunsItsRepair) {
  configureLogging();
  Log::setConsole(false);
  CardActions actions;
  BundleCardModel model(actions);
  // Both spies are made before the first primary(), so their counts cover the whole test.
  QSignalSpy secrets(&model, &BundleCardModel::askSecret);
  QSignalSpy switches(&model, &BundleCardModel::askSwitch);

  model.setFace(faceOf(BundleAction::restore), "folder");
  model.primary();
  // False stands for a restore that wrote nothing because another device was first; the user gets
  // a different toast.
  actions.wrote = false;
  model.primary();
  EXPECT_EQ(actions.toasts[0].first, "Key bundle restored to the folder.");
  EXPECT_TRUE(actions.toasts[1].first.starts_with("Another device wrote a key bundle to the folder first"));

  model.setFace(faceOf(BundleAction::accept), "bucket");
  model.primary();
  // For this face primary() just asks for the secret; the action runs from submitSecret().
  ASSERT_EQ(secrets.count(), 1);
  // An empty dialog answers with a single space, unlike the empty string after a submitted secret,
  // and reaches no action: the list of calls at the end has no entry for it.
  EXPECT_EQ(model.submitSecret(false, "", ""), " ");
  EXPECT_EQ(model.submitSecret(false, " pw", ""), "");
  EXPECT_EQ(actions.toasts.back().first, "This device now uses the key bundle from the bucket.");

  model.setFace(faceOf(BundleAction::switchLibrary), "bucket");
  model.primary();
  ASSERT_EQ(switches.count(), 1);
  EXPECT_EQ(switches[0][0].toString(), "Switch to the library in the bucket?");
  // Switching to another library asks for a confirmation first. The count stays at 1 until
  // switchConfirmed(), which then asks for the secret.
  EXPECT_EQ(secrets.count(), 1);
  model.switchConfirmed();
  ASSERT_EQ(secrets.count(), 2);
  actions.error = std::make_exception_ptr(crypto::WrongPassphrase());
  // Whether the passphrase is right is known when the action answers, so the failure shows as a
  // toast, and the busy flag must drop again to allow another try.
  model.submitSecret(false, "wrong", "");
  EXPECT_EQ(actions.toasts.back(), (std::pair<std::string, bool>{"Wrong passphrase.", true}));
  EXPECT_FALSE(model.busy());

  model.checkAgain();
  EXPECT_EQ(actions.calls,
            (std::vector<std::string>{"restore", "restore", "accept  pw", "switch wrong", "check"}));
}

class BundleCardView : public ::testing::Test {
 protected:
  BundleCardView() { registerSettingsScreen(); }
  // The Loader gets a width but no height, so the card keeps its own height within the 560 of the
  // window.
  QQuickWindow* load(int width) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("cardModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    width: parent.width
    Component.onCompleted: setSource(FeatureScreens.urlOf("BucketBundleCard"), {model: cardModel})
  })"),
                    width, 560);
  }
  CardActions actions_;
  // Declared between the two others: it needs actions_ to exist, and must outlive the QML held by
  // ui_.
  BundleCardModel model_{actions_};
  testing::UiHarness ui_;
};

TEST_F(BundleCardView, TheOlderFaceAndTheSecretDialog) {
  crypto::LibrarySetup setup(std::make_shared<ombrel::testing::FastKdfRunner>());
  const auto made = setup.create("pw");
  const SessionState older = unlocked(bundleWith(made.bundle, std::nullopt, 5), BucketBundleStatus::differs,
                                      bundleWith(made.bundle, std::nullopt, 3));
  model_.setFace(bundleCardFace(&older, true, "bucket"), "bucket");
  QQuickWindow* window = load(640);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("bundle_card_older")), "");

  // Replaces the face while the card is on screen; primary() then has to bring up the dialog by
  // itself.
  model_.setFace(faceOf(BundleAction::accept), "bucket");
  model_.primary();
  ui_.settle();
  ASSERT_NE(testing::findShownItem(window, QStringLiteral("secretPassphrase")), nullptr);
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("secretPhraseKind")));
  ui_.settle();
  ASSERT_NE(testing::findShownItem(window, QStringLiteral("secretPhrase")), nullptr);
  // Unlocking with an empty phrase must show its error inside the dialog and leave the actions
  // uncalled.
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("secretUnlock")));
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("secretError")), nullptr);
  EXPECT_TRUE(actions_.calls.empty());
}

}  // namespace ombrel::settings::bundle_card_test
