#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <fstream>
#include <future>

#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheFirst) {
  testing::TempDir folder;
  auto socket = QString::fromStdString((folder / "ombrel.socket").string());
  SingleInstance first(socket);
  ASSERT_TRUE(first.claim({}, "/"));
  QSignalSpy reopened(&first, &SingleInstance::reopened);

  // The later start blocks on its hand-over while the first one's event loop answers it.
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(socket);
    return second.claim({"a.jpg", "--autostart"}, "/home/me");
  });
  ASSERT_TRUE(spinUntil([&] { return reopened.count() == 1; }));
  EXPECT_FALSE(later.get());
  EXPECT_EQ(reopened.at(0).at(0).toStringList(), (QStringList{"a.jpg", "--autostart"}));
  EXPECT_EQ(reopened.at(0).at(1).toString(), "/home/me");
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerKeepsItsSocket) {
  testing::TempDir folder;
  auto socket = QString::fromStdString((folder / "ombrel.socket").string());
  // A running start too busy to answer: it accepts and hangs up without an "ok".
  QLocalServer busy;
  ASSERT_TRUE(busy.listen(socket));
  QObject::connect(&busy, &QLocalServer::newConnection, [&] {
    while (auto* peer = busy.nextPendingConnection())
      peer->disconnectFromServer();
  });
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(socket);
    return second.claim({"a.jpg"}, "/");
  });
  ASSERT_TRUE(
      spinUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(later.get());
  EXPECT_TRUE(busy.isListening());
  QLocalSocket probe;
  probe.connectToServer(socket);
  EXPECT_TRUE(probe.waitForConnected(2000));
}

TEST(SingleInstance, ASocketLeftByACrashIsTakenOver) {
  testing::TempDir folder;
  auto socket = QString::fromStdString((folder / "ombrel.socket").string());
  std::ofstream(folder / "ombrel.socket") << "";  // nobody listens on it
  SingleInstance first(socket);
  EXPECT_TRUE(first.claim({}, "/"));
}

TEST(SingleInstance, GarbageMessagesAreRefused) {
  testing::TempDir folder;
  auto socket = QString::fromStdString((folder / "ombrel.socket").string());
  SingleInstance first(socket);
  ASSERT_TRUE(first.claim({}, "/"));
  QSignalSpy reopened(&first, &SingleInstance::reopened);
  for (const QByteArray& message : {QByteArray("not json\n"), QByteArray("[\"a\"]\n"),
                                    QByteArray("{\"cwd\": \"/\", \"arguments\": [1]}\n")}) {
    QLocalSocket peer;
    peer.connectToServer(socket);
    ASSERT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
    peer.write(message);
    ASSERT_TRUE(spinUntil([&] { return peer.canReadLine(); }));
    EXPECT_EQ(peer.readLine(), "bad\n") << message.toStdString();
  }
  EXPECT_EQ(reopened.count(), 0);
}

TEST(SingleInstance, ArgumentsBecomeFilePaths) {
  testing::TempDir folder;
  std::ofstream(folder / "odd:name.jpg") << "x";
  auto cwd = QString::fromStdString(folder.path().string());
  EXPECT_EQ(filesToOpen({"/a/b.jpg", "c/../d.png", "file:///e/f%20g.mov", "https://example.com/x.jpg",
                         "--autostart", "odd:name.jpg", "mailto:x@y"},
                        cwd),
            (QStringList{"/a/b.jpg", cwd + "/d.png", "/e/f g.mov", cwd + "/odd:name.jpg"}));
  EXPECT_EQ(filesToOpen({}, cwd), QStringList{});
}

}  // namespace
}  // namespace ombrel
