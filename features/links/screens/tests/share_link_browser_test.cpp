// Once through: the share dialog makes a link of an album over the real link service into the S3
// stand-in on loopback, and the address it shows opens in Chromium as the visitors' page with the photo.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/links/screens/share_link_model.h"
#include "features/links/screens/tests/link_rig.h"
#include "features/links/viewer/link_viewer_assets.h"
#include "testing/src/browser_runner.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::share_link_browser_test {

// One photo of the album, with a real file key and its sealed thumbnail in the bucket.
class OnePhoto final : public links::LinkLibrary {
 public:
  // Puts the encrypted thumbnail into the bucket and fills the content that contentOf() later
  // returns. The crypto object is kept by reference and must outlive this library; the bucket is
  // needed during construction alone.
  OnePhoto(const links::LinkCrypto& crypto, storage::ObjectStore& bucket) : crypto_(crypto) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const Bytes small(jpeg.begin(), jpeg.end());
    key_ = crypto::randomBytes(32);
    auto guarded = crypto::GuardedKey::fromBytes(key_);
    // The same name goes to the seal and to the store. Keep the two strings and the file id p1 in
    // step, since the page has to find and open this object for its tile to appear.
    Bytes sealed = crypto::sealBlob(small, guarded, "files/p1/thumb_s");
    bucket.put("files/p1/thumb_s", sealed);
    links::LinkFile file;
    file.id = "p1";
    file.kind = "image";
    file.mime = "image/jpeg";
    file.fileName = "p1.jpg";
    file.captureMs = 1'690'000'000'000;
    file.size = static_cast<int64_t>(small.size());
    file.encVersion = 2;
    // The sealed length, as stored in the bucket, unlike size above, which is the length of the
    // plain JPEG.
    file.sBytes = static_cast<int64_t>(sealed.size());
    content_.files["p1"] = file;
    content_.sections.push_back(links::LinkSection{std::nullopt, {"p1"}});
  }
  links::LinkContent contentOf(const links::LinkConfig&) override { return content_; }
  // The file id is ignored because there is one photo and so one key. That key is wrapped anew
  // under whichever link key the caller passes.
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, crypto::GuardedKey::fromBytes(key_));
  }

 private:
  const links::LinkCrypto& crypto_;
  Bytes key_;
  links::LinkContent content_;
};

TEST(ShareLinkBrowserTest, TheFinishedAddressOpensAsTheAlbumsPage) {
  ASSERT_TRUE(testing::browserAvailable()) << "run scripts/setup: Chromium and puppeteer-core";
  testing::S3StandIn server;
  // With a single attempt a failed request surfaces at once and is not hidden behind retries.
  storage::S3ObjectStore bucket(
      storage::S3Config(*storage::parseUrl(server.endpoint()), server.options().region,
                        server.options().bucket, server.options().accessKey, server.options().secretKey,
                        std::nullopt, true, true),
      storage::S3ObjectStore::Options{.maxAttempts = 1});
  link_rig::LinkRig rig;
  OnePhoto library(rig.linkCrypto, bucket);
  auto engine =
      std::make_shared<links::LinkEngine>(bucket, &bucket, rig.linkCrypto, library, *rig.records, rig.clock);
  LinkService::Parts parts;
  parts.timers = &rig.timers;
  // Runs the work and then its completion on the calling thread, so done always comes after work
  // has returned and no other thread is involved here.
  parts.offUi = [](std::function<void()> work, std::function<void()> done) {
    work();
    done();
  };
  parts.records = rig.records;
  parts.engine = engine;
  parts.access = std::make_shared<links::LinkAccessService>(
      links::LinkAccessService::Bucket{&bucket, &bucket}, *rig.records, rig.linkCrypto, rig.clock,
      [&rig] { return rig.timers.nowMs(); });
  parts.publicAccess = &bucket;
  parts.crypto = &rig.linkCrypto;
  parts.db = rig.db;
  // The server's time and the access service's time both come from the rig's timers, so the two
  // cannot drift apart.
  parts.serverNowMs = [&rig] { return rig.timers.nowMs(); };
  parts.viewerAssets = [] { return linkViewerAssets(); };
  parts.pageDigest = [](const std::string& key) { return linkViewerDigest(key); };
  // A fixed answer that is not counted from the library. It has to agree with the one photo
  // OnePhoto offers.
  parts.summary = [](const LinkTarget&, bool) { return ShareSummary{.photos = 1, .previewBytes = 20'000}; };
  auto service = std::make_shared<LinkService>(std::move(parts));
  // Saved under the bucket's own id before anything is created, so the service finds a known way
  // to publish. The base is the endpoint followed by the bucket name, the path-style form of the
  // address, and becomes the start of the link.
  rig.records->saveAccess(bucket.bucketId(),
                          links::LinkAccess{.mode = links::LinkAccessMode::acl,
                                            .base = server.endpoint() + "/" + server.options().bucket,
                                            .partCopy = true,
                                            .postUpload = true});

  testing::UiHarness ui;
  ShareLinkModel model(AlbumShare{"album-1", "Summer in Lyon"}, shareLinkWorkOf(service));
  // The summary arrives after construction, so the dialog is loaded once it is there.
  ASSERT_TRUE(ui.settleUntil([&] { return !model.summaryLine().isEmpty(); }));
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shareModel"), &model);
  ASSERT_TRUE(ui.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Component.onCompleted: Dialogs.showAppDialog(this,
            Qt.createComponent("qrc:/qt/qml/Ombrel/Links/qml/ShareLinkDialog.qml"), {model: shareModel}, null)
      })"),
                      600, 900));
  model.create();
  // Waits for either ending, so that a failure stops the wait at once instead of using up the full
  // minute; the next line then prints its reason.
  ASSERT_TRUE(ui.settleUntil([&] { return model.stage() == "done" || model.stage() == "failed"; }, 60'000));
  ASSERT_EQ(model.stage(), "done") << model.failedText().toStdString();

  Json result = testing::runBrowserScript(
      OMBREL_VIEWER_SCENARIOS, Json{{"scenario", "notices"}, {"urls", {model.address().toStdString()}}});
  ASSERT_FALSE(result.contains("error")) << result.dump(1);
  // Fatal, because the checks below index the first page.
  ASSERT_EQ(result["pages"].size(), 1u) << result.dump(1);
  EXPECT_EQ(result["pages"][0]["state"], "shown") << result.dump(1);
  EXPECT_EQ(result["pages"][0]["heading"], "Summer in Lyon") << result.dump(1);
  EXPECT_EQ(result["pages"][0]["tiles"], 1) << result.dump(1);
  // Closing and then waiting for idle lets remaining work finish while the rig, which the
  // service's callbacks hold by reference, still exists.
  model.closed();
  EXPECT_TRUE(ui.settleUntil([&] { return model.idle(); }));
}

}  // namespace ombrel::share_link_browser_test
