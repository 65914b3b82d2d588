// The map page's model in the running app, without a window: a real session over a library with its
// encrypted index, the root's wiring, and the located files becoming clusters and place names.
#include <gtest/gtest.h>

#include "app/root/ombrel_root.h"
#include "core/channel/channel_registry.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/feature_screens.h"
#include "features/map/screens/map_controller.h"
#include "features/map/screens/map_wiring.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

class MapLive : public ::testing::Test {
 protected:
  MapLive() { await(device_.session().create(testing::memoryHome(), kPassphrase)); }
  ~MapLive() override {
    launcher_.reset();
    OmbrelRoot::instance().uninstall();
  }

  void start() {
    device_.extraOverrides = rootOverrides(&channels_);
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    launcher_ = wireMapScreen(device_.container());
    // The session opens the library's index after the restart.
    ASSERT_TRUE(spinUntil([&] {
      try {
        device_.container().read(databaseProvider)->call([](DbContext& c) { c.select("SELECT 1"); });
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }));
  }

  void addLocated(const std::string& id, int64_t captureMs, double lat, double lon) {
    auto db = device_.container().read(databaseProvider);
    db->call([&](DbContext& c) {
      c.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, lat, lon) VALUES (?, 'h1', '{}', "
          "'image', ?, ?, ?)",
          {DbValue(id), DbValue(captureMs), DbValue(lat), DbValue(lon)}, {"files"});
    });
  }

  ChannelRegistry channels_;
  testing::Device device_;
  std::unique_ptr<MapLauncher> launcher_;
};

TEST_F(MapLive, LocatedFilesBecomeClustersAndANearbyTownTitlesTheirGrid) {
  start();
  addLocated("bonn-a", 2000, 50.7374, 7.0982);
  addLocated("bonn-b", 1000, 50.7375, 7.0983);
  addLocated("nowhere", 3000, 0, 0);
  EXPECT_EQ(FeatureScreens::instance().modelOf(QStringLiteral("MapScreen")), launcher_.get());
  QObject owner;
  auto* map = qobject_cast<MapController*>(launcher_->open(QString(), &owner));
  ASSERT_TRUE(map);
  map->resize(800, 600);
  ASSERT_TRUE(spinUntil([&] { return map->load() == "ready"; }, 30000));
  EXPECT_EQ(map->count(), 2);
  // The camera fitted the two photos; the outline and the labels arrive on their own.
  EXPECT_EQ(map->camera().zoom(), 12);
  ASSERT_TRUE(spinUntil([&] { return map->mapScene().outline != nullptr; }, 30000));
  QStringList ids;
  QString title;
  QObject::connect(map, &MapController::openGridRequested, [&](const QStringList& i, const QString& t) {
    ids = i;
    title = t;
  });
  ASSERT_TRUE(spinUntil(
      [&] {
        map->tapUp(400, 300);
        return !ids.isEmpty() && title != "Photos here";
      },
      30000));
  EXPECT_EQ(ids.size(), 2);
  EXPECT_EQ(title, "Bonn, DE");

  // Back on the map soon after: the page has the clusters at once, and equal points cluster no more.
  const auto first = map->mapScene().clusters;
  delete map;
  QObject again;
  auto* revisit = qobject_cast<MapController*>(launcher_->open(QString(), &again));
  ASSERT_TRUE(revisit);
  EXPECT_EQ(revisit->load(), "ready");
  EXPECT_EQ(revisit->mapScene().clusters, first);
  revisit->resize(800, 600);
  addLocated("later", 500, 48.85, 2.35);
  ASSERT_TRUE(spinUntil([&] { return revisit->count() == 3; }, 30000));
  EXPECT_NE(revisit->mapScene().clusters, first);
}

}  // namespace
}  // namespace ombrel
