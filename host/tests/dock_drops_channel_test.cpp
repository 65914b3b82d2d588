/*
 * Checks how files dropped on the dock icon or opened by the desktop reach the app. Paths collect
 * in an inbox, the channel rings the app with a dropped call, and the app then fetches them with
 * take, which also empties the inbox. The second test enters from the far end, over D-Bus.
 */
#include "host/dock_drops_channel.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCall>

#include "host/app_delegate.h"
#include "host/tests/channel_call.h"
#include "host/tests/private_bus.h"

namespace ombrel {
namespace {

using testing::callHost;
using testing::spinUntil;

class DockDropsTest : public ::testing::Test {
 protected:
  ChannelRegistry registry;
  DockDropsInbox inbox;
  MethodChannel app{registry, channelName("dock_drops"), ChannelSide::App};
  int rings = 0;

  void SetUp() override {
    app.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      // Counts only calls without arguments: the ring carries no paths, so the app has to ask for
      // them with take.
      if (call.method == "dropped" && call.arguments.isNull()) ++rings;
      result.success();
    });
  }

  ChannelReply take() { return callHost(registry, "dock_drops", "take"); }
};

TEST_F(DockDropsTest, FilesWaitUntilTakenAndLaterArrivalsRing) {
  inbox.add({QStringLiteral("/early.jpg")});  // before the channel: kept, no ring
  DockDropsChannel channel(registry, inbox);
  EXPECT_EQ(take(), ChannelReply::success(ChannelList{"/early.jpg"}));
  EXPECT_EQ(take(), ChannelReply::success(ChannelList{}));

  inbox.add({QStringLiteral("/a/one.jpg"), QStringLiteral("/a/two.jpg")});
  inbox.add({QStringLiteral("/a/Folder")});
  // There is one ring for each add, not for each file: three paths in two adds ring twice. One
  // take then returns all three in order of arrival.
  ASSERT_TRUE(spinUntil([&] { return rings == 2; }));
  EXPECT_EQ(take(), ChannelReply::success(ChannelList{"/a/one.jpg", "/a/two.jpg", "/a/Folder"}));
  EXPECT_EQ(take(), ChannelReply::success(ChannelList{}));
  EXPECT_EQ(callHost(registry, "dock_drops", "put"), ChannelReply::notImplemented());
}

TEST_F(DockDropsTest, TheDesktopOpensFilesOverDBus) {
  testing::PrivateBus bus;
  DockDropsChannel channel(registry, inbox);
  AppDelegate delegate(inbox);
  QObject holder;
  int activated = 0;
  QDBusConnection host = bus.connect(QStringLiteral("ombrel"));
  ASSERT_TRUE(DesktopApplicationAdaptor::exportOn(
      host, &holder, [&](const QStringList& paths) { delegate.openFiles(paths); }, [&] { ++activated; }));
  QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
  auto call = [&](const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(host.baseService(), DesktopApplicationAdaptor::kObjectPath,
                                       QStringLiteral("org.freedesktop.Application"), method);
    message.setArguments(arguments);
    // Both ends live in this thread. A blocking call would wait for an answer that only this
    // thread can give, so the call is sent and the loop is spun until it finishes.
    QDBusPendingCall pending = desktop.asyncCall(message);
    EXPECT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
  };

  // Only addresses that are no files: nothing arrives, nothing rings.
  call(QStringLiteral("Open"), {QStringList{QStringLiteral("https://x.org/")}, QVariantMap{}});
  // The web address is skipped without losing its neighbours, and file addresses become decoded
  // paths: b%20c.jpg arrives as b c.jpg.
  call(QStringLiteral("Open"),
       {QStringList{QStringLiteral("file:///p/a.jpg"), QStringLiteral("https://x.org/"),
                    QStringLiteral("file:///p/b%20c.jpg")},
        QVariantMap{}});
  ASSERT_TRUE(spinUntil([&] { return rings == 1; }));
  EXPECT_EQ(take(), ChannelReply::success(ChannelList{"/p/a.jpg", "/p/b c.jpg"}));
  call(QStringLiteral("Activate"), {QVariantMap{}});
  // A count of 1 after three calls also shows that neither Open ran the activate callback.
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(rings, 1);
}

}  // namespace
}  // namespace ombrel
