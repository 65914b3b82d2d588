/*
 * Runs two thumbnail cells of the same file against the real providers, with a fake fetcher in
 * place of the network side. The fixture installs a provider-backed source, loads the cells from
 * QML and polls until both loaders reach a state. The tests then read the fetcher's counters to
 * show that the cells share one fetch, one failure, one retry and one release.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <algorithm>

#include "core/ui/tests/ui_harness.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/providers/tests/fake_media_fetcher.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/screens/thumb_loader.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

Bytes littleJpeg() {
  QImage image(96, 64, QImage::Format_RGB32);
  image.fill(QColor(0x6a, 0xa8, 0xe0));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return Bytes(data.begin(), data.end());
}

// Controls of the running app: the library's providers behind them, with a fake fetcher.
class CachedThumbProvidersTest : public ::testing::Test {
 protected:
  CachedThumbProvidersTest() { ThumbLoader::setSource(std::make_shared<ProviderThumbSource>(container)); }
  // Runs before the members are destroyed, so the static source is taken away while the container
  // still exists.
  ~CachedThumbProvidersTest() override { ThumbLoader::setSource(nullptr); }

  // Two cells of one file, side by side.
  QQuickWindow* showTwice(const QString& fileId) {
    const QString cell = QStringLiteral(R"(
    Loader {
      objectName: "%1"
      x: %2
      width: 80
      height: 80
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Library/qml/CachedThumb.qml", {"fileId": "%3"})
    })");
    // The inner calls fill one cell's name, position and file in turn; the outer one puts both
    // cells in at once, so a percent sign in the first is not taken for a marker.
    window_ = ui.load(QStringLiteral("Item {%1%2}")
                          .arg(cell.arg(QStringLiteral("first")).arg(0).arg(fileId),
                               cell.arg(QStringLiteral("second")).arg(90).arg(fileId)),
                      180, 80);
    return window_;
  }
  std::vector<ThumbLoader*> loaders() {
    // A loaded item is a visual child of its Loader only: walk the items.
    std::vector<ThumbLoader*> found;
    std::vector<QQuickItem*> items{window_ ? window_->contentItem() : nullptr};
    while (!items.empty()) {
      QQuickItem* item = items.back();
      items.pop_back();
      if (!item) continue;
      // Direct children only: a recursive search from each item visited would find the same loader
      // again under every ancestor.
      for (auto* each : item->findChildren<ThumbLoader*>(QString(), Qt::FindDirectChildrenOnly))
        found.push_back(each);
      for (auto* child : item->childItems())
        items.push_back(child);
    }
    return found;
  }
  bool allShow(ThumbLoader::State state) {
    return QTest::qWaitFor([&] {
      ui.settle(1);
      auto shown = loaders();
      // The count matters: all_of is true for an empty list, so cells not yet loaded would pass.
      return shown.size() == 2 && std::all_of(shown.begin(), shown.end(),
                                              [&](ThumbLoader* each) { return each->state() == state; });
    });
  }

  // Order matters: the container is built from the folder and the fetcher, so it comes after them
  // and is destroyed before them.
  testing::TempDir folder;
  std::shared_ptr<testing::FakeMediaFetcher> fetcher = std::make_shared<testing::FakeMediaFetcher>();
  ProviderContainer container{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      mediaFetcherProvider.overrideWithValue(fetcher),
  }};
  testing::UiHarness ui;
  QQuickWindow* window_ = nullptr;
};

TEST_F(CachedThumbProvidersTest, TwoCellsOfAFileShareOneFetchAndLetGoTogether) {
  fetcher->thumbs["f1:small"] = littleJpeg();
  ASSERT_TRUE(showTwice(QStringLiteral("f1")));
  ASSERT_TRUE(allShow(ThumbLoader::Picture));
  EXPECT_EQ(fetcher->fetches, 1);

  // An empty scene replaces both cells, so nothing on screen needs the thumbnail any more.
  window_ = ui.load(QStringLiteral("Item {}"), 10, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ui.settle(1);
    container.collect();
    return !fetcher->released.empty();
  }));
  // One entry, not one per cell: the release belongs to the shared thumbnail.
  EXPECT_EQ(fetcher->released, std::vector<std::string>{"f1:small"});
}

TEST_F(CachedThumbProvidersTest, AFetcherFailureShowsTheBrokenBoxAndATapFetchesAgain) {
  fetcher->failing = true;
  ASSERT_TRUE(showTwice(QStringLiteral("f1")));
  ASSERT_TRUE(allShow(ThumbLoader::Broken));
  // The failed fetch is shared too; the second cell does not try by itself.
  EXPECT_EQ(fetcher->fetches, 1);

  fetcher->failing = false;
  fetcher->thumbs["f1:small"] = littleJpeg();
  loaders().front()->retry();
  // The other cell watches the same member: the new answer reaches both.
  ASSERT_TRUE(allShow(ThumbLoader::Picture));
  // The failed fetch and a single retry, though two cells changed.
  EXPECT_EQ(fetcher->fetches, 2);
}

}  // namespace
}  // namespace ombrel
