// Signing a Dropbox store in again over a real index and store records: another account changes
// nothing, a store without recorded originals is taken on the sign-in alone, a token the store rotates
// while it is checked is the one saved, and a cancelled sign-in closes without a word.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/add/sign_in_again_model.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores::sign_in_again_test {
namespace {

using testing::Session;

struct Again {
  Session session;
  std::shared_ptr<storage::MemoryObjectStore> place = std::make_shared<storage::MemoryObjectStore>();
  std::vector<std::string> files;
  std::optional<std::string> rotateTo;
  bool refuse = false;
  std::optional<SignInProblem> failWith;
  std::optional<std::string> account = "acct-1";

  StoreEntry entry(Json config = {{"clientId", "app"}, {"refreshToken", "old"}, {"accountId", "acct-1"}}) {
    session.save(storage::StoreRecord("d-1", "dropbox", "Box", "photos", config, 10));
    EXPECT_TRUE(ombrel::testing::spinUntil(
        [&] { return session.container.read(libraryStoresProvider).entryById("d-1") != nullptr; }));
    return *session.container.read(libraryStoresProvider).entryById("d-1");
  }
  void wire(SignInAgainModel& model) {
    model.setSignIn([this](CloudProvider, storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
      if (failWith) throw SignInFailure(*failWith);
      if (signal.aborted()) throw SignInFailure(SignInProblem::cancelled);
      co_return SignedIn{CloudProvider::dropbox, "app", "fresh", account};
    });
    model.setFilesIn([this](std::string) -> QCoro::Task<std::vector<std::string>> { co_return files; });
    model.setOpener(
        [this](const storage::StoreRecord& record, std::function<void(const std::string&)> rotated) {
          EXPECT_EQ(record.config().at("refreshToken"), "fresh");
          if (refuse) throw storage::StoreAuthFailure("refused");
          if (rotateTo) rotated(*rotateTo);
          return std::shared_ptr<storage::ObjectStore>(place);
        });
  }
  Json savedConfig() {
    for (const auto& listed : session.container.read(storeRecordsProvider)->all())
      if (listed.id == "d-1" && listed.record) return listed.record->config();
    return {};
  }
};

bool ended(SignInAgainModel& model, QSignalSpy& closed) {
  return ombrel::testing::spinUntil([&] { return closed.count() > 0 || !model.errorText().isEmpty(); });
}

TEST(SignInAgain, AnotherDropboxAccountChangesNothing) {
  Again a;
  a.account = "acct-2";
  SignInAgainModel model(&a.session.container, a.entry());
  a.wire(model);
  QSignalSpy closed(&model, &SignInAgainModel::closed);
  EXPECT_EQ(model.title(), QStringLiteral("Sign in to Box again"));
  model.start();
  ASSERT_TRUE(ended(model, closed));
  EXPECT_EQ(model.errorText(),
            QStringLiteral("That is another Dropbox account than the one Box lives in. Sign in "
                           "with the account it was added with. Nothing was changed."));
  EXPECT_EQ(model.phase(), QStringLiteral("idle"));
  EXPECT_EQ(a.savedConfig().at("refreshToken"), "old");
}

TEST(SignInAgain, ChecksTheOriginalsAndSavesARotatedToken) {
  struct Case {
    const char* name;
    bool present, refuse;
    std::optional<std::string> rotate;
    std::string error;
    std::string token;
  };
  const Case cases[] = {
      {"found", true, false, std::nullopt, "", "fresh"},
      {"rotated meanwhile", true, false, "rotated", "", "rotated"},
      {"not in this account", false, false, std::nullopt,
       "None of the originals the library keeps in Box are in this account. Sign in with the account Box was "
       "added with. Nothing was changed.",
       "old"},
      {"still refused", true, true, std::nullopt, "Dropbox still refused the sign-in. Nothing was changed.",
       "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Again a;
    a.files = {"f1", "f2"};
    if (c.present) a.place->put("files/f2/original", Bytes{1});
    a.refuse = c.refuse;
    a.rotateTo = c.rotate;
    SignInAgainModel model(&a.session.container, a.entry());
    a.wire(model);
    QSignalSpy closed(&model, &SignInAgainModel::closed);
    model.start();
    ASSERT_TRUE(ended(model, closed));
    EXPECT_EQ(model.errorText().toStdString(), c.error);
    ASSERT_TRUE(
        ombrel::testing::spinUntil([&] { return a.savedConfig().value("refreshToken", "") == c.token; }));
  }
}

TEST(SignInAgain, NoRecordedOriginalsAndAnAccountIdGained) {
  Again a;
  SignInAgainModel model(&a.session.container, a.entry({{"clientId", "app"}, {"refreshToken", "old"}}));
  a.wire(model);
  QSignalSpy closed(&model, &SignInAgainModel::closed);
  model.start();
  ASSERT_TRUE(ended(model, closed));
  EXPECT_EQ(model.errorText(), QString());
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return a.savedConfig().value("accountId", "") == "acct-1"; }));
  EXPECT_EQ(a.savedConfig().at("refreshToken"), "fresh");
}

TEST(SignInAgain, ACancelledSignInClosesAndOtherFailuresSaySo) {
  for (auto problem : {SignInProblem::cancelled, SignInProblem::portInUse}) {
    Again a;
    a.failWith = problem;
    SignInAgainModel model(&a.session.container, a.entry());
    a.wire(model);
    QSignalSpy closed(&model, &SignInAgainModel::closed);
    model.start();
    ASSERT_TRUE(ended(model, closed));
    if (problem == SignInProblem::cancelled) {
      EXPECT_EQ(closed.count(), 1);
      EXPECT_EQ(model.errorText(), QString());
    } else {
      EXPECT_EQ(closed.count(), 0);
      EXPECT_EQ(model.errorText().toStdString(), SignInFailure(problem).message());
    }
    EXPECT_EQ(a.savedConfig().at("refreshToken"), "old");
  }
}

}  // namespace
}  // namespace ombrel::stores::sign_in_again_test
