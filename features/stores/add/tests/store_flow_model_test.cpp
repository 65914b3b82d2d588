// The add-store and change-store flow over an unlocked library: the steps it walks, a WebDAV folder at
// Apache added with a password that has blanks at its ends, an S3 bucket at the stand-in, places it
// refuses with nothing written, and a change that asks before a full copy starts over or that shared
// links stand in the way of.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>

#include "features/links/contracts/link_hosting.h"
#include "features/stores/add/store_flow_model.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/pick/picker_models.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::stores::store_flow_model_test {
namespace {

using testing::Session;
using testing::sessionFolderConfig;

class FakeHosting final : public LinkHosting {
 public:
  std::optional<std::string> store;
  int64_t count = 0;
  std::optional<std::string> linkStoreId() override { return store; }
  int64_t recordCount() override { return count; }
};

struct Flow {
  std::shared_ptr<FakeHosting> hosting = std::make_shared<FakeHosting>();
  Session session{std::make_shared<storage::MemoryObjectStore>(),
                  {linkHostingProvider.overrideWithValue(hosting)}};

  std::vector<storage::StoreRecord> records() {
    std::vector<storage::StoreRecord> out;
    for (auto& entry : session.container.read(storeRecordsProvider)->all())
      if (entry.record) out.push_back(*entry.record);
    return out;
  }
  bool settled(StoreFlowModel& model) {
    return ombrel::testing::spinUntil([&] { return model.busy().isEmpty(); });
  }
  StoreEntry listed(const std::string& id) {
    EXPECT_TRUE(ombrel::testing::spinUntil(
        [&] { return session.container.read(libraryStoresProvider).entryById(id) != nullptr; }));
    return *session.container.read(libraryStoresProvider).entryById(id);
  }
};

TEST(StoreFlowSteps, ANewS3FlowWalksSixStepsAndBackCloses) {
  StoreFlowModel flow(nullptr, std::nullopt);
  QSignalSpy closed(&flow, &StoreFlowModel::closed);
  EXPECT_EQ(flow.stepLine(), QStringLiteral("Step 1 of 5"));
  EXPECT_EQ(flow.secondaryLabel(), QStringLiteral("Cancel"));
  flow.chooseKind(QStringLiteral("s3"));
  EXPECT_EQ(flow.step(), FlowStep::provider);
  EXPECT_EQ(flow.stepLine(), QStringLiteral("Step 2 of 6"));
  EXPECT_EQ(flow.chosenRole(), storage::StoreRole::library);
  EXPECT_FALSE(flow.offers().isEmpty());
  flow.chooseOffer(-1);
  EXPECT_EQ(flow.step(), FlowStep::connect);
  EXPECT_EQ(flow.title(), QStringLiteral("Connect the bucket"));
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Continue"));
  flow.back();
  flow.back();
  EXPECT_EQ(flow.step(), FlowStep::kind);
  EXPECT_EQ(closed.count(), 0);
  flow.back();
  EXPECT_EQ(closed.count(), 1);

  flow.chooseKind(QStringLiteral("dropbox"));
  EXPECT_EQ(flow.step(), FlowStep::connect);
  EXPECT_EQ(flow.stepLine(), QStringLiteral("Step 2 of 5"));
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Sign in with Dropbox"));
  EXPECT_EQ(flow.chosenRole(), storage::StoreRole::photos);
}

// A second store on the home's server is not named like the home: it says which folder it is, and a
// third in the same folder gets a number. A store being changed keeps its name.
TEST(StoreFlowSteps, ANewStoreOnTheHomesServerGetsANameOfItsOwn) {
  Flow f;
  f.session.container.notifier(homeStoreProvider)
      .set(HomeStore(StoreKind::webdav, sessionFolderConfig("127.0.0.1"), "127.0.0.1"));
  auto defaultFor = [&](const char* address) {
    StoreFlowModel flow(&f.session.container, std::nullopt);
    flow.chooseKind(QStringLiteral("webdav"));
    flow.chooseOffer(-1);
    flow.setProperty("address", QString::fromUtf8(address));
    return flow.property("defaultName").toString();
  };
  EXPECT_EQ(defaultFor("http://192.168.1.5/dav/"), QStringLiteral("192.168.1.5"));
  EXPECT_EQ(defaultFor("http://127.0.0.1:8080/dav/photos/"), QStringLiteral("127.0.0.1/dav/photos"));

  const auto config = storage::WebDavConfig::fromJson(sessionFolderConfig("127.0.0.1"));
  f.session.save(
      storage::StoreRecord::forWebDav(config, 1, "s-2", "127.0.0.1/dav/photos", storage::StoreRole::photos));
  f.listed("s-2");
  EXPECT_EQ(defaultFor("http://127.0.0.1:8080/dav/photos/"), QStringLiteral("127.0.0.1 2"));

  StoreFlowModel change(&f.session.container, f.listed("s-2"));
  EXPECT_EQ(change.property("defaultName").toString(), QStringLiteral("127.0.0.1"));
}

TEST(StoreFlowSteps, ASignInGoesOnToTheCheckAndACancelledOneSaysNothing) {
  StoreFlowModel flow(nullptr, std::nullopt);
  bool cancel = false;
  flow.setSignIn([&](CloudProvider, storage::AbortSignal) -> QCoro::Task<SignedIn> {
    if (cancel) throw SignInFailure(SignInProblem::cancelled);
    co_return SignedIn{CloudProvider::dropbox, "app", "token", "acct"};
  });
  flow.chooseKind(QStringLiteral("dropbox"));
  cancel = true;
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return flow.busy().isEmpty(); }));
  EXPECT_FALSE(flow.signedIn());
  EXPECT_EQ(flow.error(), QString());
  cancel = false;
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return flow.signedIn() && flow.busy().isEmpty(); }));
  EXPECT_EQ(flow.error(), QString());
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Continue"));
  EXPECT_EQ(flow.secondaryLabel(), QStringLiteral("Sign in again"));
  // Choosing Dropbox again keeps the sign-in; another kind forgets it.
  flow.back();
  flow.chooseKind(QStringLiteral("dropbox"));
  EXPECT_TRUE(flow.signedIn());
  flow.back();
  flow.chooseKind(QStringLiteral("webdav"));
  EXPECT_FALSE(flow.signedIn());
}

TEST(StoreFlowSteps, AnAddressAListedServiceReadsChoosesIt) {
  StoreFlowModel flow(nullptr, std::nullopt);
  flow.chooseKind(QStringLiteral("webdav"));
  for (const auto& offer : flow.offers())
    EXPECT_NE(offer.toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Another WebDAV server"));
  flow.chooseOffer(-1);
  flow.setAddress(QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Ombrel/"));
  EXPECT_EQ(flow.offerName(), QStringLiteral("Nextcloud"));
  StoreFlowModel plain(nullptr, std::nullopt);
  plain.chooseKind(QStringLiteral("webdav"));
  plain.chooseOffer(-1);
  plain.setAddress(QStringLiteral("https://dav.example.org/photos/"));
  EXPECT_EQ(plain.offerName(), QString());
}

TEST(StoreFlowSteps, TheFormRefusesAnInMemoryEndpointAndBadAddresses) {
  Flow f;
  StoreFlowModel flow(&f.session.container, std::nullopt);
  flow.chooseKind(QStringLiteral("s3"));
  flow.chooseOffer(-1);
  flow.setProperty("endpoint", QStringLiteral("memory://bucket"));
  flow.setProperty("bucket", QStringLiteral("b"));
  flow.setProperty("accessKey", QStringLiteral("AK"));
  flow.setProperty("secret", QStringLiteral("SK"));
  flow.primary();
  ASSERT_TRUE(f.settled(flow));
  EXPECT_EQ(flow.fieldErrors().value(QStringLiteral("endpoint")).toString(),
            QStringLiteral("The endpoint has to start with https:// or http://."));
  EXPECT_EQ(flow.step(), FlowStep::connect);

  flow.back();
  flow.back();
  flow.chooseKind(QStringLiteral("webdav"));
  flow.chooseOffer(-1);
  flow.setProperty("address", QStringLiteral("https://me:pw@dav.example.org/"));
  flow.primary();
  ASSERT_TRUE(f.settled(flow));
  EXPECT_EQ(flow.fieldErrors().value(QStringLiteral("address")).toString(),
            QStringLiteral("The user and the password go into their own fields, not into the address."));
  EXPECT_EQ(flow.fieldErrors().value(QStringLiteral("user")).toString(), QStringLiteral("Required"));
  EXPECT_TRUE(f.records().empty());
}

TEST(StoreFlowAdd, AWebDavFolderAtApacheWithBlanksAroundItsPassword) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ombrel::testing::ApacheWebDav apache;
  ASSERT_EQ(apache.password().front(), ' ');
  ASSERT_EQ(apache.password().back(), ' ');
  Flow f;
  StoreFlowModel flow(&f.session.container, std::nullopt);
  QSignalSpy closed(&flow, &StoreFlowModel::closed);
  flow.chooseKind(QStringLiteral("webdav"));
  flow.chooseOffer(-1);
  flow.setProperty("address", QString::fromStdString(apache.rootUrl() + "photos"));
  flow.setProperty("user", QString::fromStdString(apache.user()));
  flow.setProperty("secret", QString::fromStdString(apache.password()));
  flow.primary();
  ASSERT_TRUE(
      ombrel::testing::spinUntil([&] { return flow.step() == FlowStep::name || !flow.error().isEmpty(); }));
  ASSERT_EQ(flow.error(), QString());
  EXPECT_EQ(flow.name(), QStringLiteral("127.0.0.1"));
  flow.setName(QStringLiteral("  Attic "));
  flow.primary();
  EXPECT_EQ(flow.step(), FlowStep::holds);
  EXPECT_EQ(flow.chosenRole(), storage::StoreRole::photos);
  flow.primary();
  EXPECT_EQ(flow.step(), FlowStep::contents);
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Add"));
  // One album with a photo in it, ticked to go there.
  f.session.index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('trips', 'album', 'Trips', 'h')");
  sync::db::fixtures::addFile(f.session.index, "f1", "original_bytes = 10");
  f.session.index.exec(
      "INSERT INTO file_collections (file_id, collection_id, hlc) VALUES ('f1', 'trips', 'h')");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return flow.pickerModel()->view().rows.size() == 1; }));
  flow.pickerModel()->toggle(QStringLiteral("trips"));
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Add and send 1"));
  EXPECT_EQ(flow.secondaryLabel(), QStringLiteral("Later"));
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return closed.count() == 1 || !flow.error().isEmpty(); }));
  ASSERT_EQ(flow.error(), QString());
  auto saved = f.records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name(), "Attic");
  EXPECT_FALSE(saved[0].extra().contains("maxFileBytes"));  // a plain server sets no largest file
  const auto rule = f.session.index.db->call([](sync::db::DbContext& context) {
    return context.select(
        "SELECT stores FROM placement_rules WHERE scope = 'collection' AND target_id = 'trips'");
  });
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_NE(std::get<std::string>(rule[0]["stores"]).find(saved[0].id()), std::string::npos);
  EXPECT_EQ(saved[0].roleName(), "photos");
  EXPECT_EQ(saved[0].webDavConfig().password(), apache.password());
  EXPECT_TRUE(saved[0].extra().contains("color"));
}

TEST(StoreFlowAdd, AnS3BucketAtTheStandInAndAPlaceHoldingOtherThings) {
  ombrel::testing::S3StandIn server;
  Flow f;
  auto fill = [&](StoreFlowModel& flow) {
    flow.chooseKind(QStringLiteral("s3"));
    flow.chooseOffer(-1);
    flow.setProperty("endpoint", QString::fromStdString(server.endpoint()));
    flow.setProperty("region", QString::fromStdString(server.options().region));
    flow.setProperty("bucket", QString::fromStdString(server.options().bucket));
    flow.setProperty("accessKey", QString::fromStdString(server.options().accessKey));
    flow.setProperty("secret", QString::fromStdString(server.options().secretKey));
    flow.setProperty("pathStyle", true);
  };
  {
    server.store().put("someone-else/photo.jpg", Bytes{1});
    StoreFlowModel flow(&f.session.container, std::nullopt);
    fill(flow);
    flow.primary();
    ASSERT_TRUE(ombrel::testing::spinUntil(
        [&] { return !flow.error().isEmpty() || flow.step() != FlowStep::connect; }));
    // Everything is refused: the place already holds things and no library.
    EXPECT_EQ(flow.step(), FlowStep::connect);
    EXPECT_EQ(flow.error(),
              QStringLiteral("This place holds other things and no library. Use an empty folder or "
                             "bucket, or one that already holds this library."));
    EXPECT_TRUE(f.records().empty());
    server.store().deleteObject("someone-else/photo.jpg");
  }
  StoreFlowModel flow(&f.session.container, std::nullopt);
  QSignalSpy closed(&flow, &StoreFlowModel::closed);
  fill(flow);
  flow.primary();
  ASSERT_TRUE(
      ombrel::testing::spinUntil([&] { return !flow.error().isEmpty() || flow.step() == FlowStep::name; }));
  ASSERT_EQ(flow.error(), QString());
  EXPECT_EQ(flow.name(), QString::fromStdString(server.options().bucket));
  flow.primary();
  flow.primary();
  EXPECT_EQ(flow.step(), FlowStep::contents);
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return closed.count() == 1 || !flow.error().isEmpty(); }));
  ASSERT_EQ(flow.error(), QString());
  auto saved = f.records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].roleName(), "library");
  EXPECT_EQ(saved[0].s3Config().bucket(), server.options().bucket);
}

TEST(StoreFlowChange, AnEmptyPlaceForAFullCopyAsksFirstAndLinksStandInTheWay) {
  ombrel::testing::S3StandIn first;
  ombrel::testing::S3StandIn second;
  Flow f;
  const storage::S3Config config(*storage::parseUrl(first.endpoint()), first.options().region,
                                 first.options().bucket, first.options().accessKey, first.options().secretKey,
                                 true);
  f.session.save(storage::StoreRecord::forS3(config, 10, "t-1", "Cellar", storage::StoreRole::library));
  const auto entry = f.listed("t-1");

  auto pointAtSecond = [&](StoreFlowModel& flow) {
    EXPECT_EQ(flow.step(), FlowStep::connect);
    EXPECT_EQ(flow.title(), QStringLiteral("Change Cellar"));
    EXPECT_EQ(flow.stepLine(), QString());
    flow.setProperty("endpoint", QString::fromStdString(second.endpoint()));
    // The secret stays empty: the stored one is used.
    flow.primary();
  };
  {
    f.hosting->store = "t-1";
    f.hosting->count = 1;
    StoreFlowModel flow(&f.session.container, entry);
    pointAtSecond(flow);
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !flow.error().isEmpty(); }));
    EXPECT_TRUE(flow.error().startsWith(QStringLiteral("A shared link is made here.")));
    f.hosting->store.reset();
  }
  StoreFlowModel flow(&f.session.container, entry);
  QSignalSpy asked(&flow, &StoreFlowModel::confirmAsked);
  QSignalSpy closed(&flow, &StoreFlowModel::closed);
  pointAtSecond(flow);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return asked.count() == 1 || !flow.error().isEmpty(); }));
  ASSERT_EQ(flow.error(), QString());
  EXPECT_EQ(asked.takeFirst().at(0).toString(), QStringLiteral("Copy everything again?"));
  flow.answer(false);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !flow.error().isEmpty(); }));
  EXPECT_EQ(flow.error(), QStringLiteral("Nothing was changed."));
  EXPECT_EQ(f.records().at(0).s3Config().endpoint().toString(), config.endpoint().toString());
}

TEST(StoreFlowChange, NewKeysForTheSamePlacePassTheLinksAndKeepTheStoredSecret) {
  ombrel::testing::S3StandIn server;
  Flow f;
  const storage::S3Config config(*storage::parseUrl(server.endpoint()), server.options().region,
                                 server.options().bucket, "OLDKEY", server.options().secretKey, true);
  f.session.save(storage::StoreRecord::forS3(config, 10, "t-2", "Shelf", storage::StoreRole::photos));
  const auto entry = f.listed("t-2");
  {
    // An in-memory bucket is refused when a store is changed, too.
    StoreFlowModel memory(&f.session.container, entry);
    memory.setProperty("endpoint", QStringLiteral("memory://shelf"));
    memory.primary();
    ASSERT_TRUE(f.settled(memory));
    EXPECT_EQ(memory.fieldErrors().value(QStringLiteral("endpoint")).toString(),
              QStringLiteral("The endpoint has to start with https:// or http://."));
  }
  f.hosting->store = "t-2";
  f.hosting->count = 3;
  StoreFlowModel flow(&f.session.container, entry);
  QSignalSpy closed(&flow, &StoreFlowModel::closed);
  EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Check and save"));
  EXPECT_FALSE(flow.backShown());
  flow.setProperty("accessKey", QString::fromStdString(server.options().accessKey));
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return closed.count() == 1 || !flow.error().isEmpty(); }));
  ASSERT_EQ(flow.error(), QString());
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return !f.records().empty() && f.records().at(0).s3Config().accessKey() == server.options().accessKey;
  }));
  EXPECT_EQ(f.records().at(0).s3Config().secretKey(), server.options().secretKey);
  EXPECT_EQ(f.records().at(0).name(), "Shelf");
}

TEST(StoreFlowChange, ARecordANewerVersionChangedIsNeverOverwritten) {
  ombrel::testing::S3StandIn server;
  Flow f;
  const storage::S3Config config(*storage::parseUrl(server.endpoint()), server.options().region,
                                 server.options().bucket, server.options().accessKey,
                                 server.options().secretKey, true);
  const auto record = storage::StoreRecord::forS3(config, 10, "t-3", "Loft", storage::StoreRole::photos);
  f.session.save(record);
  const auto entry = f.listed("t-3");
  // Meanwhile another device, on a newer version, rewrote the record in a shape this one cannot use.
  f.session.save(
      storage::StoreRecord("t-3", "s3", "Loft", "photos", record.config(), 10, false, Json::object(), 2));
  StoreFlowModel flow(&f.session.container, entry);
  flow.primary();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !flow.error().isEmpty(); }));
  EXPECT_EQ(flow.error(),
            QStringLiteral(
                "Nothing was changed: the store was removed, or a newer version of the app changed it."));
  EXPECT_EQ(f.session.container.read(storeRecordsProvider)->byId("t-3")->v(), 2);
}

}  // namespace
}  // namespace ombrel::stores::store_flow_model_test
