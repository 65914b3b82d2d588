#include "host/dock_drops_channel.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCall>

#include "host/tests/channel_call.h"
#include "host/tests/private_bus.h"

namespace ombrel {
namespace {

using testing::callHost;
using testing::spinUntil;

ChannelReply take(ChannelRegistry& registry) {
  return callHost(registry, "dock_drops", "take");
}

class DockDropsTest : public ::testing::Test {
 protected:
  ChannelRegistry registry;
  DockDrops drops;
  MethodChannel app{registry, channelName("dock_drops"), ChannelSide::App};
  int rings = 0;
  int shown = 0;

  void SetUp() override {
    drops.setShowWindow([this] { ++shown; });
    app.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method == "dropped" && call.arguments.isNull()) ++rings;
      result.success();
    });
  }
};

TEST_F(DockDropsTest, PathsWaitUntilTakenAndEachHandOverRings) {
  // Before the channel exists: kept, no ring.
  EXPECT_TRUE(drops.openArguments({QStringLiteral("/early.jpg")}, QStringLiteral("/")));
  drops.openChannel(registry);
  EXPECT_EQ(take(registry), ChannelReply::success(ChannelList{"/early.jpg"}));
  EXPECT_EQ(take(registry), ChannelReply::success(ChannelList{}));

  EXPECT_TRUE(
      drops.openUrls({QUrl(QStringLiteral("file:///a/one.jpg")), QUrl(QStringLiteral("https://x.org/")),
                      QUrl(QStringLiteral("file:///a/two%20b.jpg"))}));
  EXPECT_TRUE(drops.openArguments({QStringLiteral("rel/three.jpg"), QStringLiteral("file:///four"),
                                   QStringLiteral("mailto:someone@x.org"), QStringLiteral("/a/Folder/")},
                                  QStringLiteral("/home/u")));
  ASSERT_TRUE(spinUntil([&] { return rings == 2; }));
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(take(registry),
            ChannelReply::success(
                ChannelList{"/a/one.jpg", "/a/two b.jpg", "/home/u/rel/three.jpg", "/four", "/a/Folder"}));
  EXPECT_EQ(take(registry), ChannelReply::success(ChannelList{}));

  // Only addresses that are no files: nothing happens.
  EXPECT_FALSE(drops.openUrls({QUrl(QStringLiteral("https://x.org/")), QUrl(QStringLiteral("ombrel:open"))}));
  EXPECT_FALSE(drops.openArguments({}, QStringLiteral("/")));
  EXPECT_EQ(take(registry), ChannelReply::success(ChannelList{}));
  EXPECT_EQ(rings, 2);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(callHost(registry, "dock_drops", "put"), ChannelReply::notImplemented());
}

TEST_F(DockDropsTest, TheDesktopOpensFilesOverDBus) {
  testing::PrivateBus bus;
  QObject holder;
  int activated = 0;
  QDBusConnection host = bus.connect("host");
  ASSERT_TRUE(DesktopApplicationAdaptor::exportOn(host, &holder, drops, [&] { ++activated; }));
  drops.openChannel(registry);
  QDBusConnection desktop = bus.connect("desktop");
  auto call = [&](const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(host.baseService(), DesktopApplicationAdaptor::kObjectPath,
                                       QStringLiteral("org.freedesktop.Application"), method);
    message.setArguments(arguments);
    QDBusPendingCall pending = desktop.asyncCall(message);
    EXPECT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
  };

  call(QStringLiteral("Open"), {QStringList{QStringLiteral("https://x.org/")}, QVariantMap{}});
  EXPECT_EQ(shown, 0);
  call(QStringLiteral("Open"),
       {QStringList{QStringLiteral("file:///p/a.jpg"), QStringLiteral("https://x.org/"),
                    QStringLiteral("file:///p/b.jpg")},
        QVariantMap{}});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(take(registry), ChannelReply::success(ChannelList{"/p/a.jpg", "/p/b.jpg"}));
  call(QStringLiteral("Activate"), {QVariantMap{}});
  EXPECT_EQ(activated, 1);
  EXPECT_TRUE(spinUntil([&] { return rings == 1; }));
}

}  // namespace
}  // namespace ombrel
