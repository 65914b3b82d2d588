/*
 * Checks how a D-Bus address is judged and what is done about a bus that never answers. A
 * PrivateBus plays the live bus and a MuteBus the silent one, each probe being given 300 ms. The
 * second test changes the process environment, so ScopedVariable restores it for the tests that
 * follow.
 */
#include "host/bus_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/tests/private_bus.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// A "bus" that takes connections into its backlog and never says a word.
class MuteBus {
 public:
  // The kernel completes a connect on a listening socket without an accept, so a client gets
  // through and then waits for an answer. Failure does not throw, so callers must check
  // listening().
  explicit MuteBus(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is left alone, so the path stays terminated. A
    // longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(fd_, 8) == 0;
  }
  // Closing does not remove the socket's file, which stays in the caller's folder.
  ~MuteBus() { ::close(fd_); }
  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool listening_ = false;
};

// Sets an environment variable for the test's length.
class ScopedVariable {
 public:
  // The old value is copied, because setenv may invalidate the pointer getenv returned. The name
  // is kept as a pointer and must outlive the object.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // A variable that was unset before is removed again, which is not the same as leaving it
    // empty.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(BusProbeTest, TellsALiveBusFromASilentOneAndFromNothing) {
  testing::TempDir folder;
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  MuteBus mute(folder / "mute");
  ASSERT_TRUE(mute.listening());
  const struct {
    std::string address;
    BusAnswer expected;
  } cases[] = {
      {bus.address().toStdString(), BusAnswer::answers},
      {mute.address(), BusAnswer::silent},
      {"unix:path=" + (folder / "nobody").string(), BusAnswer::unreachable},
      {"unix:abstract=ombrel-test-nobody-listens", BusAnswer::unreachable},
      // The first entry this probe can speak decides.
      {"tcp:host=localhost,port=1;" + mute.address(), BusAnswer::silent},
      {"tcp:host=localhost,port=1", BusAnswer::notProbed},
      {"unix:path=", BusAnswer::unreachable},
      {"garbage", BusAnswer::notProbed},
  };
  // "notProbed" means the address held no entry of a kind the probe speaks, as with tcp alone.
  // "unix:path=" is of a known kind but leads nowhere, so it is unreachable.
  for (const auto& c : cases)
    EXPECT_EQ(probeBus(c.address, 300ms), c.expected) << c.address;
}

TEST(BusProbeTest, ASilentBusIsSwitchedOffSoNoDBusCallWaitsForIt) {
  testing::TempDir folder;
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  MuteBus mute(folder / "mute");
  ASSERT_TRUE(mute.listening());
  // Declared after the buses, so the old addresses are back before the sockets go away.
  ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", mute.address());
  ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toStdString());

  const auto muted = switchOffSilentBuses(300ms);
  // Only the silent session bus is reported. The system bus answered, and its address must stay as
  // it was.
  ASSERT_EQ(muted.size(), 1u);
  EXPECT_EQ(muted[0].name, "session");
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_EQ(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), bus.address().toStdString());
  // The D-Bus library refuses the switched-off address at once instead of waiting on the mute socket.
  auto connection = QDBusConnection::connectToBus(QStringLiteral("disabled:"), QStringLiteral("probe-test"));
  EXPECT_FALSE(connection.isConnected());
  // Qt keeps connections by name for the whole process, so the name is given back.
  QDBusConnection::disconnectFromBus(QStringLiteral("probe-test"));
}

}  // namespace
}  // namespace ombrel
