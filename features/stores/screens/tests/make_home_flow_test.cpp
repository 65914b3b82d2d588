// The make-home flow over an unlocked library with stores in memory: it asks, it shows why links stand in
// the way, it stays silent for a store that cannot be the home, and a failing link service asks nothing.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>

#include "features/links/contracts/link_hosting.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/stores/screens/home_move_models.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores::make_home_flow_test {
namespace {

using testing::Session;
using testing::sessionFolderConfig;

class FakeHosting final : public LinkHosting {
 public:
  std::optional<std::string> store;
  int64_t count = 0;
  std::atomic<bool> fails = false;
  std::atomic<int> asks = 0;
  std::optional<std::string> linkStoreId() override {
    ++asks;
    if (fails) throw storage::StoreNetworkFailure("offline");
    return store;
  }
  int64_t recordCount() override { return count; }
};

struct Flow {
  std::shared_ptr<FakeHosting> hosting = std::make_shared<FakeHosting>();
  Session session{std::make_shared<storage::MemoryObjectStore>(),
                  {linkHostingProvider.overrideWithValue(hosting)}};
  MakeHomeFlow flow{session.container};
  QSignalSpy asked{&flow, &MakeHomeFlow::confirmAsked};
  QSignalSpy blocked{&flow, &MakeHomeFlow::linksBlocked};
  QSignalSpy ready{&flow, &MakeHomeFlow::moveReady};

  Flow() {
    session.save(
        storage::StoreRecord("t-1", "webdav", "Attic", "library", sessionFolderConfig("attic-flow"), 10));
    EXPECT_TRUE(ombrel::testing::spinUntil(
        [&] { return session.container.read(libraryStoresProvider).entryById("t-1") != nullptr; }));
  }
  bool answered() {
    return ombrel::testing::spinUntil([&] { return asked.count() + blocked.count() + ready.count() > 0; });
  }
};

TEST(MakeHomeFlow, AsksWhenNoLinksStandInTheWay) {
  Flow f;
  f.flow.begin(QStringLiteral("t-1"));
  ASSERT_TRUE(f.answered());
  ASSERT_EQ(f.asked.count(), 1);
  const auto args = f.asked.takeFirst();
  EXPECT_EQ(args.at(0).toString(), QStringLiteral("t-1"));
  EXPECT_EQ(args.at(1).toString(), QStringLiteral("Make Attic the home?"));
  EXPECT_TRUE(args.at(2).toString().startsWith(QStringLiteral("Every device then starts from Attic")));
  EXPECT_EQ(args.at(3).toString(), QStringLiteral("Make it the home"));
}

TEST(MakeHomeFlow, ShowsTheBlockerWhenLinksWouldBeLeftBehind) {
  Flow f;
  const auto homeId = f.session.container.read(libraryStoresProvider).homeId;
  f.hosting->store = homeId;
  f.hosting->count = 2;
  f.flow.begin(QStringLiteral("t-1"));
  ASSERT_TRUE(f.answered());
  ASSERT_EQ(f.blocked.count(), 1);
  const auto args = f.blocked.takeFirst();
  EXPECT_EQ(args.at(0).toString(), QStringLiteral("Attic cannot be the home yet"));
  EXPECT_TRUE(args.at(1).toString().contains(QStringLiteral("no store would be left for links")));
}

// Going on with a move that stopped part way: the person said yes to it before, so it is not asked again;
// the links still stand in the way.
TEST(MakeHomeFlow, GoingOnOpensTheMoveWithoutAskingAgain) {
  Flow f;
  f.flow.goOn(QStringLiteral("t-1"));
  ASSERT_TRUE(f.answered());
  EXPECT_EQ(f.asked.count(), 0);
  ASSERT_EQ(f.ready.count(), 1);
  EXPECT_EQ(f.ready.takeFirst().at(0).toString(), QStringLiteral("t-1"));

  f.hosting->store = f.session.container.read(libraryStoresProvider).homeId;
  f.hosting->count = 1;
  f.flow.goOn(QStringLiteral("t-1"));
  ASSERT_TRUE(f.answered());
  EXPECT_EQ(f.blocked.count(), 1);
  EXPECT_EQ(f.asked.count() + f.ready.count(), 0);
}

TEST(MakeHomeFlow, SaysNothingForTheHomeItselfOrWhenTheLinksCannotBeRead) {
  Flow f;
  const auto homeId = f.session.container.read(libraryStoresProvider).homeId;
  f.flow.begin(QString::fromStdString(homeId));
  f.hosting->fails = true;
  f.flow.begin(QStringLiteral("t-1"));
  // The failure ends in a toast; a later, answered call shows that the others are over.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return f.hosting->asks == 1; }));
  f.hosting->fails = false;
  f.flow.begin(QStringLiteral("t-1"));
  ASSERT_TRUE(f.answered());
  EXPECT_EQ(f.asked.count(), 1);
  EXPECT_EQ(f.blocked.count(), 0);
}

}  // namespace
}  // namespace ombrel::stores::make_home_flow_test
