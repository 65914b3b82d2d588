/*
 * Checks how a program start either becomes the one running instance or passes its arguments to
 * the one already there over a local socket. claim() returns true when the caller should run by
 * itself and false when another instance holds the socket; the running one announces a hand-over
 * through `reopened`. The tests play the other side with a second SingleInstance on a thread, with
 * raw sockets, or with a forked child under another user id. The instance answers from this
 * thread's event loop, so waits on it go through spinUntil rather than blocking calls.
 */
#include "host/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

QString qt(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// An empty result means that no folder qualified for the socket.
std::string socketNameIn(const QString& runtimeFolder, const fs::path& tempFolder) {
  return SingleInstance::socketNameIn(runtimeFolder, qt(tempFolder)).toStdString();
}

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
  // Spinning comes before later.get(): a blocking get() here would stop the event loop that has to
  // answer the second start.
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
  // Polling with a zero timeout keeps this thread's loop running, which `busy` needs to accept the
  // connection and hang up.
  ASSERT_TRUE(
      spinUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(later.get());
  EXPECT_TRUE(busy.isListening());
  // A listening server does not notice when its socket file is removed or replaced, so a fresh
  // connection proves that the path still leads to it.
  QLocalSocket probe;
  probe.connectToServer(socket);
  EXPECT_TRUE(probe.waitForConnected(2000));
}

TEST(SingleInstance, ASocketLeftByACrashIsTakenOver) {
  testing::TempDir folder;
  auto socket = QString::fromStdString((folder / "ombrel.socket").string());
  // A plain empty file plays the leftover: connecting to it fails, and claim() has to replace it
  // instead of giving up.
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
  // One line that is not JSON, one that is JSON but not an object, and one object whose argument
  // is a number instead of a string. Each ends in a newline, so it is refused for its content and
  // not for being incomplete.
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

TEST(SingleInstance, ASocketFolderIsOnlyUsedWhenItIsPrivate) {
  testing::TempDir temp;
  std::string uid = std::to_string(::geteuid());
  std::string socket = "ombrel-" + uid + ".socket";
  fs::path runtime = temp / "runtime";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(socketNameIn(qt(runtime), temp.path()), (runtime / socket).string());

  // Without a usable runtime folder, a folder of our own under the temporary folder, made private.
  fs::path own = temp / ("ombrel-" + uid);
  ::chmod(runtime.c_str(), 0755);
  // The unusable folders are an empty name, a relative path, one with mode 0755 and one that does
  // not exist. The first round creates the private folder, so the later rounds also check that an
  // existing one is accepted again.
  for (const QString& unusable : {QString(), QStringLiteral("relative"), qt(runtime), qt(temp / "missing")}) {
    EXPECT_EQ(socketNameIn(unusable, temp.path()), (own / socket).string()) << unusable.toStdString();
  }
  struct stat info;
  // lstat does not follow links, so a symbolic link in this place would fail the directory check.
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // One that someone could have prepared is not used at all.
  testing::TempDir linked;
  fs::create_directory(linked / "elsewhere");
  ::chmod((linked / "elsewhere").c_str(), 0700);
  // The link's target is itself private with mode 0700, which leaves the link as the only reason
  // for refusal.
  fs::create_directory_symlink(linked / "elsewhere", linked / ("ombrel-" + uid));
  EXPECT_EQ(socketNameIn({}, linked.path()), "");
  testing::TempDir open;
  fs::create_directory(open / ("ombrel-" + uid));
  ::chmod((open / ("ombrel-" + uid)).c_str(), 0777);
  EXPECT_EQ(socketNameIn({}, open.path()), "");

  // Without a place for the socket every start runs on its own.
  SingleInstance alone{QString()};
  EXPECT_TRUE(alone.claim({"a.jpg"}, "/"));
}

TEST(SingleInstance, APeerThatNeverFinishesItsMessageIsDropped) {
  testing::TempDir folder;
  auto socket = qt(folder / "ombrel.socket");
  SingleInstance first(socket);
  first.setMessageTimeLimit(std::chrono::milliseconds(100));
  ASSERT_TRUE(first.claim({}, "/"));
  QLocalSocket peer;
  peer.connectToServer(socket);
  ASSERT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
  // Without the closing newline the message stays incomplete, so the 100 ms limit has to end the
  // connection.
  peer.write("{\"cwd\": \"/\", \"argu");
  EXPECT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_TRUE(spinUntil([&] { return first.openConnections() == 0; }));
}

TEST(SingleInstance, OnlySoManyPeersAreServedAtOnce) {
  testing::TempDir folder;
  auto socket = qt(folder / "ombrel.socket");
  SingleInstance first(socket);
  ASSERT_TRUE(first.claim({}, "/"));
  QSignalSpy reopened(&first, &SingleInstance::reopened);
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  // These peers connect and send nothing, so each keeps its place for as long as the instance
  // waits for a message.
  for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(socket);
  }
  ASSERT_TRUE(spinUntil([&] { return first.openConnections() == SingleInstance::kMaxConnections; }));
  QLocalSocket extra;
  extra.connectToServer(socket);
  EXPECT_TRUE(spinUntil([&] { return extra.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(first.openConnections(), SingleInstance::kMaxConnections);

  // A place freed serves the next start.
  idle.front()->disconnectFromServer();
  // The place must be seen as free before the next start connects, or that start could be turned
  // away like `extra`.
  ASSERT_TRUE(spinUntil([&] { return first.openConnections() == SingleInstance::kMaxConnections - 1; }));
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(socket);
    return second.claim({"b.jpg"}, "/");
  });
  ASSERT_TRUE(spinUntil([&] { return reopened.count() == 1; }));
  EXPECT_FALSE(later.get());
}

// A second local user, played by a child process that drops root for an unused user id.
class SecondUserTest : public ::testing::Test {
 protected:
  static constexpr uid_t kOther = 54321;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    int status = 0;
    // A trial run before any pipe exists: the child exits with 0 if it could change its user id
    // and with 90 if not, as may happen in a restricted container.
    pid_t probe = asOtherUser([] { return 0; });
    if (probe <= 0 || ::waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      GTEST_SKIP() << "this system does not let root act as another user id";
    }
    // A folder both users may use, like /tmp.
    ::chmod(temp.path().c_str(), 0755);
    // Open to all for writing, with the sticky bit, so either user can create entries but the
    // other user cannot remove those of root.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the field leaves the last zero from memset as the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  }
  void TearDown() override {
    // Entries still at -1 were never opened, as after a skipped SetUp, or were already closed by
    // asOtherUser.
    for (int fd : {ready[0], ready[1], report[0], report[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Runs `work` in a child as the other user, with system calls only.
  pid_t asOtherUser(const std::function<int()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
      // The groups go first and the user id last, because giving up root also gives up the right
      // to change groups. _exit then ends the child without running the destructors and exit
      // handlers it inherited, which could delete the parent's temporary folder.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
          ::setresuid(kOther, kOther, kOther) != 0) {
        ::_exit(90);
      }
      ::_exit(work());
    }
    // Only the child writes: with the parent's ends closed, a child that ends without a word reads as an
    // end rather than a wait for ever.
    for (int* fd : {&ready[1], &report[1]}) {
      // The pipes thus serve a single child; a test that starts another one has to open new pipes
      // first.
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return child;
  }

  // Reads from `fd` until its end, a newline or 20 s of silence; how many bytes came.
  static ssize_t readMessage(int fd) {
    char buffer[4096];
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(sizeof buffer)) {
      pollfd waiting{fd, POLLIN, 0};
      // The 20 s start again with each piece that arrives, so they limit silence and not the total
      // time.
      if (::poll(&waiting, 1, 20'000) <= 0) break;
      ssize_t got = ::read(fd, buffer + total, sizeof buffer - static_cast<size_t>(total));
      // An error such as a reset connection counts as the end too, and the bytes read so far are
      // still returned.
      if (got <= 0) break;
      total += got;
      if (std::memchr(buffer, '\n', static_cast<size_t>(total))) break;
    }
    return total;
  }

  // Gives the byte count the child wrote to `report`, or -1 if the child ended without writing
  // one. This keeps a failed child apart from one that reports 0 bytes.
  ssize_t reported() {
    ssize_t value = -1;
    if (::read(report[0], &value, sizeof value) != sizeof value) return -1;
    return value;
  }

  // The paths below are built from one another, so this order of declaration has to stay.
  testing::TempDir temp;
  fs::path shared = temp / "shared";
  std::string socketPath = (shared / "ombrel.socket").string();
  sockaddr_un address{};
  int ready[2] = {-1, -1};
  int report[2] = {-1, -1};
};

TEST_F(SecondUserTest, AnotherUsersSocketGetsNoArguments) {
  pid_t child = asOtherUser([this] {
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 4) != 0) {
      return 1;
    }
    // Written only after listen() succeeded, so the parent cannot try to connect too early. The
    // different return values tell from the exit status which step failed.
    if (::write(ready[1], "r", 1) != 1) return 2;
    pollfd waiting{server, POLLIN, 0};
    if (::poll(&waiting, 1, 20'000) <= 0) return 3;
    int peer = ::accept(server, nullptr, nullptr);
    ssize_t got = readMessage(peer);
    // If arguments did arrive, the child answers like a real instance, so that a wrong hand-over
    // would also show in the result of claim().
    if (got > 0 && ::write(peer, "ok\n", 3) != 3) return 4;
    return ::write(report[1], &got, sizeof got) == sizeof got ? 0 : 5;
  });
  ASSERT_GT(child, 0);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);

  SingleInstance later(QString::fromStdString(socketPath));
  // True means the start runs on its own, and the 0 reported below means it hung up without
  // sending a byte.
  EXPECT_TRUE(later.claim({"/home/me/private.jpg"}, "/home/me"));
  EXPECT_EQ(reported(), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SecondUserTest, AnotherUsersStartIsNotServed) {
  SingleInstance first(QString::fromStdString(socketPath));
  ASSERT_TRUE(first.claim({}, "/"));
  // Even when the socket itself lets them in.
  ASSERT_EQ(::chmod(socketPath.c_str(), 0777), 0);
  QSignalSpy reopened(&first, &SingleInstance::reopened);
  // A well-formed message, so a refusal cannot be put down to its content.
  std::string message = SingleInstance::encode({{"/tmp/planted.jpg"}, "/tmp"}).toStdString();
  // The stranger writes at once, or only once the instance has hung up on it (as a start that is slow
  // after its connect finds it): a hang-up before its message is as much a refusal as silence after it.
  for (bool afterHangUp : {false, true}) {
    SCOPED_TRACE(afterHangUp ? "writing after the hang-up" : "writing at once");
    // Each round needs new pipes, since asOtherUser closed the parent's write ends in the round
    // before.
    for (int* fd : {ready, report}) {
      for (int end : {0, 1}) {
        if (fd[end] >= 0) ::close(fd[end]);
      }
      ASSERT_EQ(::pipe(fd), 0);
    }
    pid_t child = asOtherUser([&] {
      int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
      if (afterHangUp) {
        pollfd hangUp{peer, POLLIN, 0};
        char byte = 0;
        // A read of 0 bytes is the hang-up itself; any byte received instead would be an answer
        // and fails the child.
        if (::poll(&hangUp, 1, 20'000) <= 0 || ::read(peer, &byte, 1) != 0) return 4;
      }
      // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would kill the
      // child before it could report.
      ssize_t sent = ::send(peer, message.data(), message.size(), MSG_NOSIGNAL);
      if (sent != static_cast<ssize_t>(message.size()) &&
          !(sent < 0 && (errno == EPIPE || errno == ECONNRESET)))
        return 2;
      ssize_t got = readMessage(peer);
      return ::write(report[1], &got, sizeof got) == sizeof got ? 0 : 3;
    });
    ASSERT_GT(child, 0);
    int status = 0;
    // The instance lives in this thread, so a blocking waitpid would keep it from dealing with the
    // child. WNOHANG lets the event loop run between checks.
    ASSERT_TRUE(spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30'000));
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reported(), 0);
    EXPECT_EQ(reopened.count(), 0);
  }
}

TEST_F(SecondUserTest, AFolderAnotherUserMadeFirstIsNotUsed) {
  fs::path taken = shared / ("ombrel-" + std::to_string(::geteuid()));
  // Mode 0700 is what the program would accept from itself, so only the owner is wrong here.
  pid_t child = asOtherUser([&] { return ::mkdir(taken.c_str(), 0700) == 0 ? 0 : 1; });
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(socketNameIn({}, shared), "");
}

TEST(SingleInstance, ArgumentsBecomeFilePaths) {
  testing::TempDir folder;
  std::ofstream(folder / "odd:name.jpg") << "x";
  auto cwd = QString::fromStdString(folder.path().string());
  // The relative path is joined to cwd and cleaned, and %20 in the file URL becomes a space.
  // "odd:name.jpg" looks like a URL with the scheme "odd" but is kept because such a file exists
  // in cwd, while "mailto:x@y" names no file and is dropped along with the web address and the
  // option. "/a/b.jpg" is kept although nothing here creates it.
  EXPECT_EQ(filesToOpen({"/a/b.jpg", "c/../d.png", "file:///e/f%20g.mov", "https://example.com/x.jpg",
                         "--autostart", "odd:name.jpg", "mailto:x@y"},
                        cwd),
            (QStringList{"/a/b.jpg", cwd + "/d.png", "/e/f g.mov", cwd + "/odd:name.jpg"}));
  EXPECT_EQ(filesToOpen({}, cwd), QStringList{});
}

}  // namespace
}  // namespace ombrel
