/*
 * Finds out, without the D-Bus library, whether a bus really talks, and switches off for this
 * process one that stays silent. switchOffSilentBuses settles the two addresses and runs probeBus
 * for each on its own thread; probeBus picks the first Unix entry through unixTarget, and knock
 * opens the socket and sends the start of the handshake. It has to run before the library reads
 * the address variables, since its result takes effect only through them.
 */
#include "host/bus_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

namespace ombrel {
namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

struct UnixTarget {
  std::string path;
  // An abstract name lives outside the file system; its address starts with a nul byte, which
  // knock adds.
  bool abstract = false;
};

// D-Bus escapes bytes in address values as %XX.
std::string unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Decodes only when two characters follow: "a%20b" becomes "a b", while a cut-off "a%2" is
    // copied as it stands.
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::optional<UnixTarget> unixTarget(const std::string& entry) {
  if (!entry.starts_with("unix:")) return std::nullopt;
  size_t at = 5;
  // Walks the comma-separated pairs: in "unix:guid=1,path=/run/bus" the first is passed over and
  // the second gives "/run/bus". Splitting comes before unescaping, so an escaped comma (%2C)
  // stays inside its value.
  while (at < entry.size()) {
    const size_t comma = entry.find(',', at);
    const std::string pair = entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (pair.starts_with("path=")) return UnixTarget{unescape(pair.substr(5)), false};
    if (pair.starts_with("abstract=")) return UnixTarget{unescape(pair.substr(9)), true};
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return std::nullopt;
}

class Socket {
 public:
  // Non-blocking, so that the waits happen in waitFor, where the deadline limits them.
  Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative timeout as "wait without end".
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    // Also true when the socket reports an error or a hang-up; the caller's next socket call finds
    // out which.
    if (ready > 0) return true;
    // A signal only restarts the wait, with the time left until the same deadline.
    if (ready == 0 || errno != EINTR) return false;
  }
}

BusAnswer knock(const UnixTarget& target, std::chrono::milliseconds timeout) {
  // One deadline covers connecting, sending and waiting for the answer, so the stages share the
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Socket socket;
  if (socket.fd() < 0) return BusAnswer::unreachable;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = target.abstract ? 1 : 0;
  // A path needs room for its closing nul and an abstract name for its leading one. With Linux's
  // 108 bytes that allows 107 and 106 characters.
  if (target.path.empty() || target.path.size() + offset >= sizeof(address.sun_path))
    return BusAnswer::unreachable;
  std::memcpy(address.sun_path + offset, target.path.data(), target.path.size());
  // The closing nul counts for a path, but in an abstract name it would become part of the name.
  // For "bus", with sun_path at offset 2, both come to 6: 2 + 3 + 1 and 2 + 1 + 3.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + target.path.size() +
                                             (target.abstract ? 0 : 1));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return BusAnswer::unreachable;
    if (!waitFor(socket.fd(), POLLOUT, deadline)) return BusAnswer::silent;
    // Being writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return BusAnswer::unreachable;
  }
  // The client's opening: a nul byte, then the EXTERNAL mechanism with the user id in hex digits.
  std::string hello(1, '\0');
  hello += "AUTH EXTERNAL ";
  // Encodes the decimal text of the id, not its value: user 1000 is sent as 31303030.
  for (char digit : std::to_string(::getuid())) {
    static const char* hex = "0123456789abcdef";
    hello += hex[(digit >> 4) & 0xf];
    hello += hex[digit & 0xf];
  }
  hello += "\r\n";
  size_t sent = 0;
  while (sent < hello.size()) {
    if (!waitFor(socket.fd(), POLLOUT, deadline)) return BusAnswer::silent;
    // MSG_NOSIGNAL turns a closed connection into an error code; otherwise SIGPIPE could end the
    // process. A partial send continues from where it stopped.
    const ssize_t wrote = ::send(socket.fd(), hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) return BusAnswer::unreachable;
    if (wrote > 0) sent += static_cast<size_t>(wrote);
  }
  // Any answer ("OK", "REJECTED", …) means the bus is alive; the probe then just hangs up.
  if (!waitFor(socket.fd(), POLLIN, deadline)) return BusAnswer::silent;
  char reply[64];
  const ssize_t got = ::recv(socket.fd(), reply, sizeof(reply), 0);
  // Zero bytes means the other end hung up without a word, which counts as unreachable and not as
  // silent.
  return got > 0 ? BusAnswer::answers : BusAnswer::unreachable;
}

}  // namespace

BusAnswer probeBus(const std::string& address, std::chrono::milliseconds timeout) {
  size_t at = 0;
  // The <= lets an empty address through as one empty entry, which ends in notProbed.
  while (at <= address.size()) {
    const size_t semicolon = address.find(';', at);
    const std::string entry =
        address.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
    if (auto target = unixTarget(entry)) return knock(*target, timeout);
    if (semicolon == std::string::npos) break;
    at = semicolon + 1;
  }
  return BusAnswer::notProbed;
}

std::vector<MutedBus> switchOffSilentBuses(std::chrono::milliseconds timeout) {
  struct Bus {
    const char* name;
    const char* variable;
    std::string address;
    std::future<BusAnswer> answer;
  };
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without an address the library looks for the user's bus in the runtime folder.
  std::string sessionAddress = session ? session : "";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); sessionAddress.empty() && runtime && *runtime)
    sessionAddress = std::string("unix:path=") + runtime + "/bus";
  const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  Bus buses[] = {{"session", "DBUS_SESSION_BUS_ADDRESS", sessionAddress, {}},
                 {"system", "DBUS_SYSTEM_BUS_ADDRESS", system && *system ? system : kDefaultSystemBus, {}}};
  for (auto& bus : buses) {
    if (bus.address.empty()) continue;
    // Both probes start before either result is awaited, so the total wait is about one timeout,
    // not two. The task refers to the address inside buses, which must stay in place until the
    // future is done.
    bus.answer = std::async(std::launch::async,
                            [&address = bus.address, timeout] { return probeBus(address, timeout); });
  }
  std::vector<MutedBus> muted;
  for (auto& bus : buses) {
    // A bus without an address was never started above and has no result to fetch; calling get on
    // it would be invalid.
    if (!bus.answer.valid()) continue;
    const BusAnswer answer = bus.answer.get();
    // An unreachable bus fails fast in the D-Bus library on its own; only silence blocks.
    if (answer != BusAnswer::silent) continue;
    ::setenv(bus.variable, "disabled:", 1);
    muted.push_back({bus.name, answer});
  }
  return muted;
}

}  // namespace ombrel
