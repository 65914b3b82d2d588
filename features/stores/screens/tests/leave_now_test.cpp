// Removing what is leaving a store now, as the store's page does it: the count from the ledger, the
// question in a window, a forced move run of the real engine over an S3 stand-in home and a second store,
// and the toast that tells what went and what stayed.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/core_providers.h"
#include "core/ui/tests/ui_harness.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/move/tests/token_clock.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/stores/screens/store_removal.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace ombrel::stores::leave_now_test {
namespace {

using ombrel::testing::clickItem;
using ombrel::testing::findShownItem;
using ombrel::testing::spinUntil;
using testing::finish;
using testing::Session;
using testing::sessionFolderConfig;

struct NoMirrorPass final : MirrorActivity {
  std::optional<std::string> runningId() const override { return std::nullopt; }
  void forget(const std::string&) override {}
};

std::shared_ptr<storage::S3ObjectStore> bucketOf(ombrel::testing::S3StandIn& s3) {
  const auto& o = s3.options();
  return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(s3.endpoint()),
                                                                    o.region, o.bucket, o.accessKey,
                                                                    o.secretKey, std::nullopt, true, true));
}

// Near the real time: the move lease file's age is its modification time against this clock.
const int64_t kStart = SystemClock::instance().nowMs();

struct LeaveNow {
  ombrel::testing::S3StandIn s3;
  ombrel::testing::FakeUiTimers timers{kStart};
  rigs::TokenClock clock{kStart};
  ombrel::testing::TempDir support;
  crypto::GuardedKey albumKey = crypto::GuardedKey::random();
  Session session{bucketOf(s3),
                  {moveControllerDepsProvider.overrideWithValue(
                       MoveControllerDeps{&timers, &clock, [] { return true; },
                                          [] { return std::optional<std::string>(); }, support.path()}),
                   mirrorActivityProvider.overrideWithValue(std::make_shared<NoMirrorPass>()),
                   deviceIdProvider.overrideWithValue("dev-1")}};
  Subscription listening = session.container.listen(moveControllerProvider, [](const MoveOverview&) {});
  std::vector<std::string> toasts;
  ToastHostState toastHost{[this] {
    if (toastHost.current()) toasts.push_back(toastHost.current()->message);
  }};
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;

  LeaveNow() { rigs::writeRigAlbum(*session.writer, *session.crypto, *session.keys, albumKey); }
  ~LeaveNow() {
    EXPECT_TRUE(spinUntil([&] { return !controller().busy() && !controller().writingColours(); }));
  }

  MoveController& controller() { return session.container.notifier(moveControllerProvider); }
  LibraryStores stores() { return session.container.read(libraryStoresProvider); }
  storage::ObjectStore& store(const std::string& id) { return *stores().entryById(id)->store; }
  void addStore(const std::string& id) {
    session.save(storage::StoreRecord(id, "webdav", "Attic", "photos", sessionFolderConfig("leave-now-" + id),
                                      10, false));
    ASSERT_TRUE(spinUntil([&] { return stores().entryById(id) != nullptr; }));
  }
  // A file whose rule keeps it in `rule`, its original in the home bucket.
  void ruled(const std::string& id, const std::string& rule) {
    store("lib").put(storage::originalKeyOf(id),
                     rigs::addRigOriginal(*session.writer, *session.crypto, session.index, albumKey, id));
    session.index.exec(
        "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('file', ?, ?, 'h')",
        {sync::db::DbValue(id), sync::db::DbValue(rule)});
  }
  std::optional<storage::MoveReport> run() {
    std::optional<storage::MoveReport> report;
    finish([](MoveController& c, std::optional<storage::MoveReport>& out) -> QCoro::Task<> {
      out = co_await c.run(true);
    }(controller(), report));
    EXPECT_TRUE(spinUntil([&] { return !controller().busy(); }));
    return report;
  }
  bool holds(const std::string& storeId, const std::string& fileId) {
    return store(storeId).head(storage::originalKeyOf(fileId)).has_value();
  }
  // The index's rows for the file: store=present.
  std::string recorded(const std::string& fileId) {
    return session.db->call([&](sync::db::DbContext& context) {
      std::string out;
      for (auto& row :
           context.select("SELECT store_id, present FROM file_stores WHERE file_id = ? ORDER BY 1",
                          {sync::db::DbValue(fileId)}))
        out += (out.empty() ? "" : ",") + sync::db::convertText(row["store_id"]) + "=" +
               std::to_string(sync::db::convertInteger(row["present"], "present"));
      return out;
    });
  }
  // The text of the open yes-or-no dialog: a popup made as a child of the window's content.
  static std::string shownQuestion(QQuickItem* content) {
    for (auto* object : content->findChildren<QObject*>())
      if (object->property("confirmLabel").toString() == QStringLiteral("Remove now"))
        return object->property("text").toString().toStdString();
    return {};
  }
  // Starts the page's action, waits for its question, and answers it.
  QCoro::Task<> askAndAnswer(const QString& button, std::string* question = nullptr) {
    auto action = removeLeavingNow(window->contentItem(), session.container, "lib");
    if (!spinUntil([&] { return findShownItem(window, button) != nullptr; })) {
      ADD_FAILURE() << "no question was asked";
      return action;
    }
    ui.settle(20);
    if (question) *question = shownQuestion(window->contentItem());
    EXPECT_TRUE(clickItem(ui, window, button));
    return action;
  }
};

TEST(LeaveNow, TheHomesRestingCopiesGoAtOnceOnlyWhereTheirCopyReadsBackAndTheToastSaysWhatStayed) {
  LeaveNow f;
  f.addStore("st_1");
  for (const char* id : {"f1", "f2", "f3"})
    f.ruled(id, "st_1");
  f.ruled("f4", "lib");  // wanted in the home: never leaves it
  f.window = f.ui.load(QStringLiteral("Rectangle { anchors.fill: parent; color: Theme.surface }"));
  ASSERT_TRUE(f.window);

  // A plain run copies to the store and lets the home's copies rest: nothing leaves the home yet.
  auto first = f.run();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->copied, 3);
  EXPECT_EQ(first->removed, 0);
  for (const char* id : {"f1", "f2", "f3", "f4"})
    EXPECT_TRUE(f.holds("lib", id)) << id;
  // One copy in the store is damaged after the run; the ledger still counts it as held there.
  Bytes damaged = f.store("st_1").get(storage::originalKeyOf("f3"));
  damaged[damaged.size() / 2] ^= 0x5a;
  f.store("st_1").put(storage::originalKeyOf("f3"), damaged);

  // Cancelled: nothing is removed and no run starts.
  finish(f.askAndAnswer(QStringLiteral("cancelButton")));
  for (const char* id : {"f1", "f2", "f3"})
    EXPECT_TRUE(f.holds("lib", id)) << id;
  EXPECT_EQ(f.session.container.read(moveControllerProvider).leaving.at("lib").files, 3);

  std::string question;
  f.toasts.clear();
  finish(f.askAndAnswer(QStringLiteral("confirmButton"), &question));
  EXPECT_EQ(question.rfind("3 originals, ", 0), 0u) << question;

  // f1 and f2 read back from the store and left the home at once, without their rest; f3's store copy
  // did not read back, so the home keeps its copy and the bad one goes to be copied again.
  EXPECT_FALSE(f.holds("lib", "f1"));
  EXPECT_FALSE(f.holds("lib", "f2"));
  EXPECT_TRUE(f.holds("lib", "f3"));
  EXPECT_FALSE(f.holds("st_1", "f3"));
  EXPECT_TRUE(f.holds("lib", "f4"));
  EXPECT_TRUE(f.holds("st_1", "f1"));
  // The index agrees: a home without a row still holds what it was first sent.
  EXPECT_EQ(f.recorded("f1"), "lib=0,st_1=1");
  EXPECT_EQ(f.recorded("f2"), "lib=0,st_1=1");
  EXPECT_EQ(f.recorded("f3"), "st_1=0");
  EXPECT_EQ(f.recorded("f4"), "");
  const std::string name = f.stores().entryById("lib")->name;
  ASSERT_FALSE(f.toasts.empty());
  EXPECT_EQ(f.toasts.back(), "2 originals removed from " + name +
                                 ". 1 stay, because their copy where they belong did not read back or could "
                                 "not be reached.");

  // Nothing else may go now: the action says so and asks nothing.
  f.toasts.clear();
  finish(removeLeavingNow(f.window->contentItem(), f.session.container, "lib"));
  ASSERT_FALSE(f.toasts.empty());
  EXPECT_EQ(f.toasts.back(), "Nothing in " + name + " can go yet.");
  EXPECT_FALSE(findShownItem(f.window, QStringLiteral("confirmButton")));
}

}  // namespace
}  // namespace ombrel::stores::leave_now_test
