/*
 * Takes the models of the welcome, passphrase, recovery and join screens through whole flows
 * without a UI. Each rig is one device with its own session and draft, plus records of navigation,
 * toasts and copied text; two rigs given the same home store act as two devices of one library.
 * The models hand over to each other through the draft, so a later screen depends on what an
 * earlier one left there. Tasks are awaited to their end, and work a model starts by itself is
 * waited for by spinning the event loop.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/log/log.h"
#include "core_crypto/src/key_bundle.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "features/onboarding/flow/recovery_check.h"
#include "features/onboarding/screens/join_model.h"
#include "features/onboarding/screens/passphrase_model.h"
#include "features/onboarding/screens/recovery_model.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "features/onboarding/screens/welcome_model.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;
using Kind = SessionStateKind;

// Types the words asked for, in capitals and with blanks around them.
void typeAskedWords(RecoveryModel& recovery) {
  const QStringList words = recovery.words();
  // Field i asks for the word at the zero-based index positions[i]: with positions 3, 11, 20,
  // field 1 gets words[11]. The capitals and blanks make each caller check as well that confirm()
  // overlooks them.
  const QVariantList positions = recovery.positions();
  for (int i = 0; i < positions.size(); ++i)
    recovery.setTyped(i, QStringLiteral("  ") + words[positions[i].toInt()].toUpper() + QStringLiteral(" "));
}

// The whole create path through the view objects; gives the phrase the recovery screen showed.
QString createThroughScreens(OnboardingRig& rig, const HomeStore& home) {
  rig.startFlow(OnboardingMode::create, home);
  PassphraseModel passphrase(rig.services());
  passphrase.setPassphrase(kPassphrase);
  passphrase.setRepeat(kPassphrase);
  EXPECT_TRUE(passphrase.canCreate());
  await(passphrase.createLibrary());
  EXPECT_EQ(passphrase.error(), QString());
  EXPECT_EQ(rig.lastWent(), "/onboarding/recovery");
  // Unlocked already, but the flow is still under way.
  EXPECT_EQ(rig.device.kind(), Kind::Unlocked);
  EXPECT_EQ(rig.draftState().mode, OnboardingMode::create);

  RecoveryModel recovery(rig.services());
  // Copied out before the check, because confirm() ends the flow and wipes the phrase, while the
  // caller still needs the words.
  const QStringList words = recovery.words();
  EXPECT_EQ(words.size(), 24);
  EXPECT_TRUE(recovery.intro().endsWith(" keep them away from the " +
                                        QString::fromStdString(draftStoreWord(rig.draftState())) +
                                        " credentials."))
      << recovery.intro().toStdString();
  // A second owner keeps the phrase object alive after the draft lets go of it; otherwise there
  // would be nothing left to ask whether it was wiped.
  std::shared_ptr<SecretPhrase> held = rig.draftState().mnemonic;
  recovery.startCheck();
  typeAskedWords(recovery);
  recovery.confirm();
  EXPECT_FALSE(recovery.mismatch());
  EXPECT_EQ(rig.lastWent(), "/");
  EXPECT_FALSE(rig.draftState().mode);
  EXPECT_TRUE(held->wiped());  // the phrase's memory goes with the flow
  return words.join(' ');
}

// The draft starts with a mode and a store, since only leftovers can show that each button begins
// afresh.
TEST(OnboardingModels, WelcomeStartsEachWayFromAnEmptyDraft) {
  OnboardingRig rig;
  rig.startFlow(OnboardingMode::join, memoryHome());
  WelcomeModel welcome(rig.services());
  welcome.createNew();
  EXPECT_EQ(rig.draftState().mode, OnboardingMode::create);
  EXPECT_FALSE(rig.draftState().store());
  EXPECT_EQ(rig.lastWent(), "/onboarding/storage");
  // A store is put back so that joinExisting() has one to drop as well.
  rig.draft().setStore(memoryHome(), "nextcloud");
  welcome.joinExisting();
  EXPECT_EQ(rig.draftState().mode, OnboardingMode::join);
  EXPECT_FALSE(rig.draftState().store());
}

// Goes through the ratings from empty to strong enough, and shows that only the length and the
// repeat hold the button back, not the rating.
TEST(OnboardingModels, PassphraseScreenRatesAndGuardsTheButton) {
  OnboardingRig rig;
  rig.device.start();
  PassphraseModel model(rig.services());
  EXPECT_EQ(model.advice(), "A few unrelated words beat a short clever one.");
  EXPECT_EQ(model.barFill(), 0);
  EXPECT_FALSE(model.adviceIsError());
  model.setPassphrase("abcdefg");
  // The repeat matches, so the button can be off only for the length: 7 characters where 8 are
  // needed.
  model.setRepeat("abcdefg");
  EXPECT_EQ(model.advice(), "At least 8 characters");
  EXPECT_EQ(model.barFill(), 0.1);
  EXPECT_FALSE(model.canCreate());
  model.setPassphrase("password");
  // The repeat still reads "abcdefg" here, hence the mismatch below until it is typed anew.
  EXPECT_TRUE(model.adviceIsError());
  EXPECT_EQ(model.barTone(), "error");
  EXPECT_TRUE(model.mismatch());
  model.setRepeat("password");
  EXPECT_TRUE(model.canCreate());  // weak is allowed
  model.setPassphrase("cat dog bird");
  // One blank more at the end than the passphrase: the comparison is exact, so this is a mismatch.
  model.setRepeat("cat dog bird ");
  EXPECT_EQ(model.barTone(), "tertiary");
  EXPECT_EQ(model.barFill(), 0.65);
  EXPECT_TRUE(model.mismatch());
  EXPECT_FALSE(model.canCreate());
  // Eight blanks reach the minimum length, which shows that nothing is trimmed before counting.
  model.setPassphrase("        ");
  model.setRepeat("        ");
  EXPECT_TRUE(model.canCreate());

  // Opened without a storage: back to the picker, and nothing is created.
  await(model.createLibrary());
  // The form itself is valid at this point, so only the missing store in the draft can have turned
  // createLibrary() back.
  EXPECT_EQ(rig.lastWent(), "/onboarding/storage");
  EXPECT_EQ(rig.device.kind(), Kind::NeedsSetup);
  EXPECT_TRUE(rig.device.masterKeyEntries().empty());
}

// The first device creates, the second joins with the recovery phrase, the third with the
// passphrase. Failed tries come before each success, to show that they leave the device as it was.
TEST(OnboardingModels, CreatesALibraryAndJoinsItFromASecondDevice) {
  OnboardingRig first;
  const HomeStore home = memoryHome();
  const QString phrase = createThroughScreens(first, home);

  // The phrase as pasted from a note: capitals, line breaks, runs of blanks.
  OnboardingRig second;
  second.startFlow(OnboardingMode::join, home);
  {
    // False is for joining a library, true for unlocking the one this device already has; the main
    // button reads "Join" or "Unlock" accordingly.
    JoinModel join(second.services(), false);
    EXPECT_EQ(join.mainLabel(), "Join");
    EXPECT_EQ(join.changeLabel(), "Change folder");
    join.toggleSecret();
    EXPECT_EQ(join.toggleLabel(), "Use passphrase");
    QStringList words = phrase.split(' ');
    // Two blanks between the words: a count of 23 shows that the empty pieces are not taken for
    // words.
    join.setPhrase(words.mid(0, 23).join("  "));
    await(join.submitSecret());
    EXPECT_EQ(join.error(), "The recovery phrase has 24 words. This has 23.");
    EXPECT_EQ(second.device.kind(), Kind::NeedsSetup);
    // A misspelt word is named, and nothing is tried with it.
    QStringList misspelt = words;
    // Two words are wrong at once, at indexes 5 and 9. The first error names only the one at 5;
    // once that is mended, the next names the one at 9.
    misspelt[5] = misspelt[5].left(misspelt[5].size() - 1) + "q";
    misspelt[9] = "<b>Abandn</b>";
    join.setPhrase(misspelt.join(' '));
    await(join.submitSecret());
    EXPECT_EQ(join.error().toStdString(),
              "The word \"" + misspelt[5].toStdString() + "\" is not a recovery word.");
    EXPECT_EQ(second.device.kind(), Kind::NeedsSetup);
    misspelt[5] = words[5];
    join.setPhrase(misspelt.join(' '));
    await(join.submitSecret());
    // The word is quoted in lower case with its angle brackets kept, so the text has to be shown
    // as plain text and not as markup.
    EXPECT_EQ(join.error().toStdString(), "The word \"<b>abandn</b>\" is not a recovery word.");
    join.setPhrase("\n  " + words.mid(0, 12).join("   ").toUpper() + "\n" + words.mid(12).join(" ") + " ");
    await(join.submitSecret());
    EXPECT_EQ(join.error(), QString());
  }
  EXPECT_EQ(second.device.kind(), Kind::Unlocked);
  EXPECT_EQ(second.lastWent(), "/");
  EXPECT_FALSE(second.draftState().mode);

  // A third device with the passphrase; a wrong one first.
  OnboardingRig third;
  third.startFlow(OnboardingMode::join, home);
  JoinModel join(third.services(), false);
  join.setPassphrase("not the passphrase");
  await(join.submitSecret());
  EXPECT_EQ(join.error(), "Wrong passphrase.");
  EXPECT_FALSE(join.busy());
  EXPECT_EQ(third.device.kind(), Kind::NeedsSetup);
  // A wrong passphrase must not leave a master key behind on the device.
  EXPECT_TRUE(third.device.masterKeyEntries().empty());
  EXPECT_EQ(join.passphrase(), "not the passphrase");  // the typed text stays
  // The same model is used again: a failed try has to leave it ready for the next one.
  join.setPassphrase(kPassphrase);
  await(join.submitSecret());
  EXPECT_EQ(third.device.kind(), Kind::Unlocked);
}

// The phrase is well formed, so it gets past the word count and the word list and fails only on
// this library. No key and no local copy may remain afterwards.
TEST(OnboardingModels, AValidPhraseOfAnotherLibraryOpensNothing) {
  OnboardingRig rig;
  const HomeStore home = memoryHome();
  Device owner;
  createLibrary(owner, home);
  Device other;
  const std::string otherPhrase = createLibrary(other, memoryHome());
  rig.startFlow(OnboardingMode::join, home);
  JoinModel join(rig.services(), false);
  join.toggleSecret();
  join.setPhrase(QString::fromStdString(otherPhrase));
  await(join.submitSecret());
  EXPECT_EQ(join.error(), "That recovery phrase does not unlock this library.");
  EXPECT_EQ(rig.device.kind(), Kind::NeedsSetup);
  EXPECT_TRUE(rig.device.masterKeyEntries().empty());
  EXPECT_FALSE(rig.device.localCopy());
}

TEST(OnboardingModels, LibraryAlreadyThereLeadsToJoiningIt) {
  const HomeStore home = memoryHome();
  Device owner;
  createLibrary(owner, home);

  OnboardingRig rig;
  rig.startFlow(OnboardingMode::create, home);
  auto model = std::make_unique<PassphraseModel>(rig.services());
  // The spy takes the place of the dialog. Its arguments are the title, the text, the confirming
  // button and the other button; the answer goes back through libraryExistsAnswered().
  QSignalSpy asked(model.get(), &PassphraseModel::libraryExists);
  model->setPassphrase("another passphrase here");
  model->setRepeat("another passphrase here");
  await(model->createLibrary());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toString(), "A library already exists");
  EXPECT_EQ(
      asked[0][1].toString(),
      "This folder already holds a Ombrel library. Join it with its passphrase or recovery phrase, or pick a "
      "different folder.");
  EXPECT_EQ(asked[0][2].toString(), "Join it");
  EXPECT_EQ(asked[0][3].toString(), "Change folder");
  // Finding a library is a question to the person, not an error on the form.
  EXPECT_EQ(model->error(), QString());
  EXPECT_EQ(rig.device.kind(), Kind::NeedsSetup);
  EXPECT_TRUE(rig.device.masterKeyEntries().empty());

  // False is the "Change folder" button, true is "Join it". Both are answered in turn on one model
  // to cover the two ways out.
  model->libraryExistsAnswered(false);
  EXPECT_EQ(rig.lastWent(), "/onboarding/storage/webdav");
  model->libraryExistsAnswered(true);
  EXPECT_EQ(rig.lastWent(), "/onboarding/join");
  EXPECT_EQ(rig.draftState().mode, OnboardingMode::join);
  EXPECT_EQ(rig.draftState().store(), home);  // the same storage
}

TEST(OnboardingModels, NoLibraryHereOffersToCreateOne) {
  OnboardingRig rig;
  rig.startFlow(OnboardingMode::join, memoryHome());
  // On the heap, so that the screen can be destroyed before the toast's button is pressed.
  auto join = std::make_unique<JoinModel>(rig.services(), false);
  join->setPassphrase(kPassphrase);
  await(join->submitSecret());
  EXPECT_EQ(join->error(), "No library found in this folder.");
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0].message, "No library in this folder yet.");
  EXPECT_EQ(rig.toasts[0].kind, ToastKind::error);
  ASSERT_TRUE(rig.toasts[0].action);
  EXPECT_EQ(rig.toasts[0].action->label, "Create one");
  EXPECT_EQ(rig.device.kind(), Kind::NeedsSetup);

  // Pressed after the join screen has gone.
  join.reset();
  // The toast can outlive the screen that raised it, so its action must not reach into the model.
  rig.toasts[0].action->onPressed();
  EXPECT_EQ(rig.lastWent(), "/onboarding/passphrase");
  EXPECT_EQ(rig.draftState().mode, OnboardingMode::create);
  // The folder already chosen stays in the draft, and creating goes on there.
  ASSERT_TRUE(rig.draftState().store());
}

// Locks without keeping the key, so that only the passphrase or the phrase opens the library
// again, and then forgets it from the locked state.
TEST(OnboardingModels, ALockedLibraryUnlocksAndForgets) {
  OnboardingRig rig;
  const std::string phrase = createLibrary(rig.device, memoryHome());
  await(rig.device.session().lock(false));
  ASSERT_EQ(rig.device.kind(), Kind::Locked);

  JoinModel unlock(rig.services(), true);
  EXPECT_EQ(unlock.mainLabel(), "Unlock");
  EXPECT_EQ(unlock.notice(), QString());
  EXPECT_FALSE(unlock.deviceButtonShown());  // the key was not kept
  await(unlock.submitSecret());              // an empty passphrase does nothing
  EXPECT_EQ(unlock.error(), QString());
  unlock.setPassphrase("wrong passphrase");
  await(unlock.submitSecret());
  EXPECT_EQ(unlock.error(), "Wrong passphrase.");
  EXPECT_EQ(rig.device.kind(), Kind::Locked);
  // Changing between passphrase and phrase takes away the error that belonged to the other input.
  unlock.toggleSecret();
  EXPECT_EQ(unlock.error(), QString());
  unlock.setPhrase(QString::fromStdString(phrase).toUpper());
  await(unlock.submitSecret());
  EXPECT_EQ(rig.device.kind(), Kind::Unlocked);
  EXPECT_EQ(rig.lastWent(), "/");

  await(rig.device.session().lock(false));
  // A mode is put into the draft first, so that the last line can show that forget() clears it.
  rig.draft().setMode(OnboardingMode::join);
  await(unlock.forget());
  EXPECT_EQ(rig.device.kind(), Kind::NeedsSetup);
  EXPECT_FALSE(rig.draftState().mode);
}

// Covers the three ways the kept key is met: offered by a button, used by itself on return from
// the background, and left alone where the device's owner cannot be checked.
TEST(OnboardingModels, TheKeptKeyOpensAfterTheOwnersCheck) {
  OnboardingRig rig;
  createLibrary(rig.device, memoryHome());
  await(rig.device.session().lock(true));  // as the app lock does: the key stays
  ASSERT_TRUE(std::get<Locked>(rig.device.state()).appLocked);

  // Locked while the person was at the app: the button is offered, nothing prompts by itself.
  rig.lockedInFront = true;
  JoinModel unlock(rig.services(), true);
  await(unlock.checkDevicePrompt());
  EXPECT_TRUE(unlock.deviceButtonShown());
  // The rig notes a reason for each prompt, so an empty list means that nobody was asked.
  EXPECT_TRUE(rig.owner->reasons.empty());
  EXPECT_EQ(rig.device.kind(), Kind::Locked);

  // A refused check changes nothing and shows no error.
  rig.owner->allow = false;
  await(unlock.unlockWithDeviceTask());
  // Exactly one entry: the prompt comes from the button alone, none from checkDevicePrompt()
  // before it.
  EXPECT_EQ(rig.owner->reasons, std::vector<std::string>{"Unlock the library"});
  EXPECT_EQ(unlock.error(), QString());
  EXPECT_FALSE(unlock.busy());

  // Back from the background, the check runs by itself.
  rig.owner->allow = true;
  unlock.lifecycleChanged(AppLifecycleState::hidden);
  unlock.lifecycleChanged(AppLifecycleState::resumed);
  // The return to the front starts the check inside the model and gives no task to await, so the
  // test spins until the session opens.
  spinUntil([&] { return rig.device.kind() == Kind::Unlocked; });
  EXPECT_EQ(rig.lastWent(), "/");

  // Without a check of the owner (the desktop), the button stays hidden.
  await(rig.device.session().lock(true));
  auto services = rig.services();
  services.deviceOwner = std::make_shared<NoDeviceOwnerCheck>();
  JoinModel desktop(services, true);
  await(desktop.checkDevicePrompt());
  EXPECT_FALSE(desktop.deviceButtonShown());
  // The key is kept this time too, yet without an owner's check it does not open the library by
  // itself.
  EXPECT_EQ(rig.device.kind(), Kind::Locked);
}

TEST(OnboardingModels, TheCheckAsksThreeWordsUntilTheyMatch) {
  OnboardingRig rig;
  rig.startFlow(OnboardingMode::create, memoryHome());
  std::string phrase = createLibrary(rig.device, *rig.draftState().store());
  // The passphrase screen is left out here, so the phrase it would have put into the draft is set
  // by hand.
  rig.draft().setMnemonic(std::move(phrase));
  uint32_t next = 0;
  // The first check takes 20, 3, 3, 11: the repeated 3 is passed over and the rest is sorted to 3,
  // 11, 20. That uses four draws, so the second check gets 0, 1, 2.
  const uint32_t draws[] = {20, 3, 3, 11, 0, 1, 2};
  auto services = rig.services();
  services.checkRandom = [&](uint32_t) { return draws[next++ % 7]; };
  RecoveryModel recovery(services);
  recovery.opened();
  // With a phrase in the draft, opened() stays on the screen; the end of the test shows the
  // opposite case.
  EXPECT_TRUE(rig.went.empty());
  recovery.startCheck();
  EXPECT_EQ(recovery.positions(), (QVariantList{3, 11, 20}));
  const QStringList words = recovery.words();
  recovery.setTyped(0, words[3]);
  // Field 1 asks for word 11 and gets its neighbour, 12. The other two are right, so a single
  // wrong word is enough to fail.
  recovery.setTyped(1, words[12]);
  recovery.setTyped(2, words[20]);
  recovery.confirm();
  EXPECT_TRUE(recovery.mismatch());
  // A failed check must keep the phrase, or the person could not go back and read it again.
  EXPECT_TRUE(rig.draftState().hasMnemonic());
  recovery.setTyped(1, words[11]);
  EXPECT_FALSE(recovery.mismatch());  // typing takes the error away

  // Back to the words; the next check draws again and empties the fields.
  recovery.back();
  EXPECT_FALSE(recovery.checking());
  // A second step back, with the words already showing, changes nothing.
  recovery.back();
  EXPECT_FALSE(recovery.checking());
  recovery.startCheck();
  EXPECT_EQ(recovery.positions(), (QVariantList{0, 1, 2}));
  EXPECT_EQ(recovery.typed(), (QStringList{"", "", ""}));
  typeAskedWords(recovery);
  recovery.confirm();
  EXPECT_EQ(rig.lastWent(), "/");
  EXPECT_FALSE(rig.draftState().hasMnemonic());

  // Opened again with an empty draft: on to "/".
  RecoveryModel empty(rig.services());
  EXPECT_TRUE(empty.words().isEmpty());
  // confirm() went to "/" as well, so the record is emptied; what is read below can then come only
  // from opened().
  rig.went.clear();
  empty.opened();
  EXPECT_EQ(rig.lastWent(), "/");
}

TEST(OnboardingModels, ThePhraseIsCopiedOnlyAsAConcealedSecret) {
  OnboardingRig rig;
  rig.device.start();
  // Three words are enough, as copying does not check the phrase. The double blank and the line
  // break come out as single blanks.
  rig.draft().setMnemonic(std::string("alpha  bravo\ncharlie"));
  RecoveryModel recovery(rig.services());
  await(recovery.copyWords());
  ASSERT_EQ(rig.copied, std::vector<std::string>{"alpha bravo charlie"});
  EXPECT_EQ(rig.toasts.back().message, "Copied. It leaves the clipboard after 2 minutes.");
  EXPECT_EQ(rig.toasts.back().kind, ToastKind::info);

  // A host without the concealed copy, one that refuses, and one that fails: nothing is copied anywhere.
  SessionLog log;
  // Each of the three replies must end in the same error toast. The code of the last one,
  // pasteboard_busy, also has to show up in the log below.
  for (const ChannelReply& reply : {ChannelReply::notImplemented(), ChannelReply::success(false),
                                    ChannelReply::error("pasteboard_busy", "busy")}) {
    rig.copyReply = reply;
    await(recovery.copyWords());
    EXPECT_EQ(rig.toasts.back().message, "The phrase could not be copied.");
    EXPECT_EQ(rig.toasts.back().kind, ToastKind::error);
  }
  bool logged = false;
  for (const auto& entry : Log::buffer().entries()) {
    // Checked on each entry: the reason for the failure may be logged, a word of the phrase may
    // not.
    EXPECT_EQ(entry.message.find("alpha"), std::string::npos);
    if (entry.loggerName == "ombrel.recovery" &&
        entry.message == "recovery phrase not copied: pasteboard_busy")
      logged = true;
  }
  EXPECT_TRUE(logged);
}

// The device knows one library while its folder holds another. The switch is offered through the
// notice and also comes up when the other library's passphrase is typed; in both cases nothing
// changes before the question is answered.
TEST(OnboardingModels, AnotherLibraryInTheBucketIsJoinedOnlyAfterAsking) {
  OnboardingRig rig;
  const HomeStore home = memoryHome();
  createLibrary(rig.device, home);
  // Read while the library is open, as the id comes from the unlocked state; the last check
  // compares against it.
  const std::string ours = std::get<Unlocked>(rig.device.state()).bundle->libraryId();
  // Another library's bundle takes the bucket's place.
  Device other;
  const HomeStore elsewhere = memoryHome();
  createLibrary(other, elsewhere, "the other library's passphrase");
  auto from = openStore(elsewhere.kind(), elsewhere.config());
  auto to = openStore(home.kind(), home.config());
  // Only the key bundle is replaced, and that alone makes the folder count as another library.
  to->put(crypto::kKeyBundleObjectKey, from->get(crypto::kKeyBundleObjectKey));
  closeOpenedStore(from);
  closeOpenedStore(to);
  await(rig.device.session().lock(false));
  // Has the session look at the folder's bundle again, so that the model built next finds the
  // difference.
  await(rig.device.session().refreshBucketBundle());

  JoinModel unlock(rig.services(), true);
  QSignalSpy asked(&unlock, &JoinModel::switchAsked);
  ASSERT_EQ(unlock.notice(), "different");
  // The home is a WebDAV folder, and the texts say so.
  EXPECT_EQ(unlock.noticeTitle(), "The folder holds a different library");
  EXPECT_EQ(unlock.noticeAction(), "Switch to the library in the folder");
  EXPECT_EQ(unlock.forgetText(),
            "Removes the folder credentials and the local index from this device. The library stays in the "
            "folder.");
  // Pressing the notice only asks; the form changes with the answer.
  unlock.noticeActionPressed();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toString(), "Switch to the library in the folder?");
  EXPECT_TRUE(asked[0][1].toString().contains("rebuilt from the folder."))
      << asked[0][1].toString().toStdString();
  // Agreeing does not open anything yet. It turns the form to the other library, whose secret
  // still has to be typed.
  unlock.switchAnswered(true);
  EXPECT_EQ(unlock.notice(), "switching");
  EXPECT_EQ(unlock.mainLabel(), "Switch and unlock");
  unlock.noticeActionPressed();  // "Keep this device's library"
  EXPECT_EQ(unlock.mainLabel(), "Unlock");

  // The other library's passphrase asks first; a cancel leaves everything as it was.
  unlock.setPassphrase("the other library's passphrase");
  // The form is back on this device's own library, but the passphrase fits the one in the folder,
  // which raises the question. The task ends with the question open, and busy() stays up until it
  // is answered.
  await(unlock.submitSecret());
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(unlock.busy());
  unlock.switchAnswered(false);
  EXPECT_FALSE(unlock.busy());
  EXPECT_EQ(unlock.error(), QString());
  EXPECT_EQ(rig.device.kind(), Kind::Locked);
  // The passphrase is still in the field after the cancel, so the same try asks once more.
  await(unlock.submitSecret());
  ASSERT_EQ(asked.size(), 3);
  unlock.switchAnswered(true);
  // The answer starts the switch without giving a task to await, so the test waits for busy() to
  // fall.
  ASSERT_TRUE(spinUntil([&] { return !unlock.busy(); }));
  EXPECT_EQ(unlock.error(), QString());
  ASSERT_EQ(rig.device.kind(), Kind::Unlocked);
  // The device is unlocked either way; the changed id is what proves that it is now in the other
  // library.
  EXPECT_NE(std::get<Unlocked>(rig.device.state()).bundle->libraryId(), ours);
  EXPECT_EQ(rig.lastWent(), "/");
}

TEST(OnboardingModels, AnyUnicodePassphraseCreatesAndJoinsAsTyped) {
  const HomeStore home = memoryHome();
  // Long, with Hebrew, an emoji, a combining accent and two blanks at the end. Cutting, trimming
  // or normalizing it on just one of the two paths would make the join fail.
  const QString passphrase = QString(200, QChar(u'x')) + QString::fromUtf8(" שלום 😀 cafe\u0301  ");
  OnboardingRig first;
  first.startFlow(OnboardingMode::create, home);
  PassphraseModel create(first.services());
  create.setPassphrase(passphrase);
  create.setRepeat(passphrase);
  ASSERT_TRUE(create.canCreate());
  await(create.createLibrary());
  ASSERT_EQ(first.device.kind(), Kind::Unlocked);
  // The phrase travels through no log line.
  const std::string phrase(first.draftState().mnemonic->text());
  // Looks for the first 30 characters only, so that an entry holding just the beginning of the
  // phrase is caught too.
  for (const auto& entry : Log::buffer().entries())
    EXPECT_EQ(entry.message.find(phrase.substr(0, 30)), std::string::npos) << entry.message;

  OnboardingRig second;
  second.startFlow(OnboardingMode::join, home);
  JoinModel join(second.services(), false);
  // Differs from the passphrase only by the two blanks at its end.
  join.setPassphrase(passphrase.trimmed());  // not as typed: refused
  await(join.submitSecret());
  EXPECT_EQ(join.error(), "Wrong passphrase.");
  join.setPassphrase(passphrase);
  await(join.submitSecret());
  EXPECT_EQ(second.device.kind(), Kind::Unlocked);
}

// The same road on the real servers: create through the screens, join from a second device.
void createAndJoinOn(const HomeStore& home) {
  OnboardingRig first;
  // The returned phrase is not needed, since the second device joins with the passphrase.
  createThroughScreens(first, home);
  OnboardingRig second;
  second.startFlow(OnboardingMode::join, home);
  JoinModel join(second.services(), false);
  join.setPassphrase(kPassphrase);
  await(join.submitSecret());
  EXPECT_EQ(join.error(), QString());
  EXPECT_EQ(second.device.kind(), Kind::Unlocked);
}

TEST(OnboardingModels, CreateAndJoinOnTheS3StandIn) {
  S3StandIn server;
  const auto& o = server.options();
  createAndJoinOn(HomeStore::fromS3Config(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region,
                                                            o.bucket, o.accessKey, o.secretKey)));
}

TEST(OnboardingModels, CreateAndJoinOnApacheWebDav) {
  // Skipped rather than failed where Apache is missing, so that the other tests can run on any
  // machine.
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  storage::WebDavConfig config(apache.rootUrl(), apache.user(), apache.password());
  createAndJoinOn(HomeStore(StoreKind::webdav, config.toJson(), "Apache"));
}

}  // namespace
}  // namespace ombrel
