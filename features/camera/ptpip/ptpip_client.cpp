/*
 * Runs a PTP/IP connection over two TCP sockets, one for commands and data, one for events. The
 * handshake in open links them by the connection number from the first acknowledgement, then
 * starts a thread that drains events. Later operations take a turn in queued and exchange packets
 * in transact. Where both locks are held, queue_ is taken before stateMutex_. A failure that may
 * leave the command stream out of step shuts both channels for good.
 */
#include "features/camera/ptpip/ptpip_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace ombrel::camera {

namespace {

using std::chrono::milliseconds;

// Object data reaches the file in pieces of at most this size, each written before the next read, so TCP
// throttles the camera and memory stays bounded.
constexpr size_t kReadBuffer = 1024 * 1024;
// Events are a few dozen bytes each: the event channel needs no megabyte.
constexpr size_t kEventReadBuffer = 64 * 1024;
// Any negative wait becomes poll's endless timeout in pollWait.
constexpr milliseconds kForever{-1};

// The socket reported an error (not an orderly end): the queue reports it as a broken connection.
struct SocketError {
  int error;
};

// Opening the target file failed: re-raised unchanged, and the connection stays.
struct LocalFailure {
  std::exception_ptr error;
};

// This error and the two below carry no response code, which makes queued shut the channels when
// one reaches it.
PtpIpError closedError() {
  return PtpIpError(ptp_texts::kClosed, "closed");
}
PtpIpError protocolFailure() {
  return PtpIpError(ptp_texts::kProtocol, "protocol");
}
PtpIpError tooLarge() {
  return PtpIpError(ptp_texts::kTooLarge, "protocol");
}

// Requests are small and wait for an answer, so they should not be held back to be merged with
// later data. A failure here costs only speed and is ignored.
void setNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int pollWait(milliseconds wait) {
  if (wait.count() < 0) return -1;
  // Clamped because poll takes an int of milliseconds.
  return static_cast<int>(std::min<int64_t>(wait.count(), 0x7FFFFFFF));
}

// A write may take less than it was offered: after 300 of 1000 bytes the loop offers the remaining
// 700.
void writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "writing the camera file");
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Tries the resolved addresses in order and returns the first descriptor that connects, which the
// caller then owns. A failed lookup and a list with no reachable address raise the same error.
int connectTcp(const std::string& host, uint16_t port, milliseconds limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    throw PtpIpError(ptp_texts::kUnreachable, "unreachable");
  // One deadline is shared by all addresses, and it starts after the name lookup, which it does
  // not bound.
  auto deadline = std::chrono::steady_clock::now() + limit;
  int connected = -1;
  for (addrinfo* at = found; at && connected < 0; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    bool ok = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLOUT, 0};
      int rc;
      do {
        // Once the deadline has passed the remainder is negative, which poll would take as
        // endless; zero makes it a plain check.
        rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      } while (rc < 0 && errno == EINTR);
      // A socket also turns writable when its connection fails, so SO_ERROR decides.
      int error = 0;
      socklen_t len = sizeof error;
      ok = rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (ok) {
      // Non-blocking mode served only the bounded connect; sendOn relies on blocking sends.
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      connected = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (connected < 0) throw PtpIpError(ptp_texts::kUnreachable, "unreachable");
  return connected;
}

// Reads one channel's byte stream through a buffer of its own; each wait for more bytes is bounded by the
// read's wait (none: without limit).
class PtpIpClient::Reader {
 public:
  Reader(int fd, size_t capacity)
      : fd_(fd), capacity_(capacity), buffer_(std::make_unique_for_overwrite<uint8_t[]>(capacity)) {}

  void markClosedByUs() { closedByUs_ = true; }

  // Returns exactly count bytes or throws. The wait applies to each refill, not to the whole read,
  // so a slow but steady stream may take longer. A count of zero returns at once.
  Bytes read(size_t count, milliseconds wait) {
    Bytes out;
    // A large length in a header does not reserve memory up front; beyond this the vector grows
    // only as bytes arrive.
    out.reserve(std::min(count, kReadBuffer));
    while (out.size() < count) {
      if (begin_ == end_) fill(wait);
      size_t take = std::min(count - out.size(), end_ - begin_);
      out.insert(out.end(), buffer_.get() + begin_, buffer_.get() + begin_ + take);
      begin_ += take;
    }
    return out;
  }

  // Hands `count` bytes to the sink piece by piece (views of the buffer), or skips them without one.
  void pass(uint64_t count, const Sink* sink, milliseconds wait) {
    while (count > 0) {
      if (begin_ == end_) fill(wait);
      size_t take = static_cast<size_t>(std::min<uint64_t>(count, end_ - begin_));
      // The view is valid only during this call, since the next fill overwrites the buffer.
      if (sink) (*sink)(ByteView(buffer_.get() + begin_, take));
      begin_ += take;
      count -= take;
    }
  }

 private:
  // Called only when the buffer is used up, so both positions can restart at zero. Returns with at
  // least one byte or throws.
  void fill(milliseconds wait) {
    begin_ = end_ = 0;
    for (;;) {
      // Checked again on each round, so an interrupted wait does not resume on a channel already
      // shut here.
      if (closedByUs_) throw closedError();
      pollfd p{fd_, POLLIN, 0};
      int rc = ::poll(&p, 1, pollWait(wait));
      if (rc < 0) {
        if (errno == EINTR) continue;
        throw SocketError{errno};
      }
      if (rc == 0) throw PtpIpError(ptp_texts::kTimeout, "timeout");
      ssize_t n = ::recv(fd_, buffer_.get(), capacity_, 0);
      if (n > 0) {
        end_ = static_cast<size_t>(n);
        return;
      }
      // Our own shutdown also ends the stream, so the flag tells it apart from the camera hanging
      // up.
      if (n == 0 || closedByUs_) {
        if (closedByUs_) throw closedError();
        throw PtpIpError(ptp_texts::kCameraClosed, "closed");
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      throw SocketError{errno};
    }
  }

  const int fd_;
  const size_t capacity_;
  // Left unfilled: only what arrives is written, so a quiet channel never touches its buffer.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  // Atomic because dropChannels sets it from one thread while another may be inside fill.
  std::atomic<bool> closedByUs_ = false;
};

// An empty connect function falls back to connectTcp.
PtpIpClient::PtpIpClient(std::string host, uint16_t port, const std::vector<int>& guid, PtpIpWaits waits,
                         PtpConnect connect)
    : host_(std::move(host)),
      port_(port),
      guid_(ptpGuid(guid)),
      waits_(waits),
      connect_(connect ? std::move(connect) : PtpConnect(connectTcp)) {}

// The order matters: shutting the channels wakes blocked reads, then the running operation and the
// drainer finish, and only then are the descriptors closed. Closing earlier could let the system
// reuse a number that a thread still reads from.
PtpIpClient::~PtpIpClient() {
  close();
  // A running operation ends quickly once the channels are shut; the descriptors close after it.
  { std::lock_guard turn(queue_); }
  if (drainer_.joinable()) drainer_.join();
  std::lock_guard lock(stateMutex_);
  if (commandFd_ >= 0) ::close(commandFd_);
  if (eventFd_ >= 0) ::close(eventFd_);
}

// Sends everything or throws. MSG_NOSIGNAL turns a write to a closed connection into an error
// instead of a signal that would end the process.
void PtpIpClient::sendOn(int fd, ByteView bytes) {
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw closedError();
    data += n;
    size -= static_cast<size_t>(n);
  }
}

int PtpIpClient::connectChannel() {
  int fd = connect_(host_, port_, waits_.connect);
  std::lock_guard lock(stateMutex_);
  // A close during the connect could not see this descriptor, so it is closed here.
  if (state_ == State::closed) {
    ::close(fd);
    throw closedError();
  }
  setNoDelay(fd);
  return fd;
}

// Returns the payload of the awaited packet type. Probe requests in between are passed over, an
// InitFail becomes refused, busy or failed, and anything else is a protocol error.
Bytes PtpIpClient::awaitHandshake(Reader& reader, uint32_t type, milliseconds wait) {
  for (;;) {
    Bytes header = reader.read(8, wait);
    uint32_t length = readUint32Le(header.data());
    uint32_t got = readUint32Le(header.data() + 4);
    // The length includes the 8 header bytes; a smaller one would wrap around in the subtraction
    // below.
    if (length < 8) throw protocolFailure();
    if (length - 8 > ptp::kMaxPayload) throw tooLarge();
    Bytes payload = reader.read(length - 8, wait);
    if (got == type) return payload;
    if (got == ptp::kInitFail) {
      // A payload too short to hold a reason counts as a general failure.
      uint32_t reason = payload.size() < 4 ? 3 : readUint32Le(payload.data());
      if (reason == 1) throw PtpIpError(ptp_texts::kRefused, "refused");
      if (reason == 2) throw PtpIpError(ptp_texts::kBusy, "busy");
      throw PtpIpError(ptp_texts::kFailed, "failed");
    }
    if (got != ptp::kProbeRequest) throw protocolFailure();
  }
}

// Works on the channels directly, since queued admits operations only in State::open, which is set
// at the very end. Any failure closes the client, so another attempt needs a new one.
PtpDeviceInfo PtpIpClient::open() {
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != State::idle) throw std::logic_error("A PtpIpClient opens once.");
    state_ = State::opening;
  }
  try {
    int commandFd = connectChannel();
    {
      std::lock_guard lock(stateMutex_);
      commandFd_ = commandFd;
      command_ = std::make_unique<Reader>(commandFd, kReadBuffer);
    }
    sendOn(commandFd_, initCommandRequest(guid_, "Ombrel"));
    Bytes ack = awaitHandshake(*command_, ptp::kInitCommandAck, waits_.confirmation);
    // This number tells the camera which command channel the event channel belongs to.
    uint32_t connection = PtpIn(ack).u32();

    int eventFd = connectChannel();
    {
      std::lock_guard lock(stateMutex_);
      eventFd_ = eventFd;
      event_ = std::make_unique<Reader>(eventFd, kEventReadBuffer);
    }
    sendOn(eventFd_, initEventRequest(connection));
    awaitHandshake(*event_, ptp::kInitEventAck, waits_.command);
    // Started only after the acknowledgement is read, so two threads never read event_ at once.
    drainer_ = std::thread([this] { drain(); });

    Answer session = transact(ptp::kOpenSession, {1}, nullptr, waits_.command);
    // A session the camera already holds open serves as well as a new one.
    if (session.code != ptp::kOk && session.code != ptp::kSessionAlreadyOpen)
      throw ptpResponseError(session.code);
    {
      std::lock_guard lock(stateMutex_);
      sessionOpen_ = true;
    }
    Answer device = transact(ptp::kGetDeviceInfo, {}, nullptr, waits_.command);
    requireOk(device);
    PtpDeviceInfo info = parseDeviceInfo(device.data);
    std::lock_guard lock(stateMutex_);
    // A close may have come during the exchanges above; without this check the closed client would
    // become open again.
    if (state_ == State::closed) throw closedError();
    state_ = State::open;
    return info;
  } catch (const SocketError&) {
    dropChannels();
    throw PtpIpError(ptp_texts::kBroke, "closed");
  } catch (...) {
    dropChannels();
    throw;
  }
}

// Runs on its own thread until the channel ends. Event payloads are skipped, and only probes get
// an answer.
void PtpIpClient::drain() {
  try {
    for (;;) {
      Bytes header = event_->read(8, kForever);
      uint32_t length = readUint32Le(header.data());
      if (length < 8) return;
      event_->pass(length - 8, nullptr, kForever);
      if (readUint32Le(header.data() + 4) == ptp::kProbeRequest) sendOn(eventFd_, probeResponse());
    }
  } catch (...) {
    // The event channel ended; events are not read, so nothing is lost.
  }
}

// Sends one request and reads packets until its response. The caller must have the command stream
// to itself: through queue_, or during open before other operations are admitted. Data goes to the
// sink if there is one, otherwise into the answer. The response code is returned unchecked, so
// callers use requireOk.
PtpIpClient::Answer PtpIpClient::transact(uint16_t op, const std::vector<uint32_t>& params, const Sink* sink,
                                          milliseconds wait) {
  if (commandFd_ < 0 || !command_) throw closedError();
  uint32_t id = nextId_;
  nextId_ = nextPtpTransactionId(id);
  sendOn(commandFd_, operationRequest(op, id, params));
  Reader& reader = *command_;
  Answer answer;
  for (;;) {
    Bytes header = reader.read(8, wait);
    uint32_t length = readUint32Le(header.data());
    uint32_t type = readUint32Le(header.data() + 4);
    if (length < 8) throw protocolFailure();
    uint64_t payload = length - 8;
    switch (type) {
      case ptp::kStartData: {
        if (payload > ptp::kMaxPayload) throw tooLarge();
        Bytes start = reader.read(payload, wait);
        PtpIn in(start);
        in.u32();
        answer.announced = static_cast<int64_t>(in.u64());
        // Without a sink the data is gathered in memory, so an oversized announcement is refused
        // before it is read; a sink has no such limit.
        if (!sink && static_cast<uint64_t>(answer.announced) > ptp::kMaxPayload) throw tooLarge();
        break;
      }
      case ptp::kData:
      case ptp::kEndData: {
        // Data packets have 4 more bytes ahead of their content: a length of 1036 leaves 1024
        // bytes of data.
        if (length < 12) throw protocolFailure();
        reader.read(4, wait);
        uint64_t rest = length - 12;
        if (sink) {
          reader.pass(rest, sink, wait);
        } else {
          // The total is checked with each packet, because the data may exceed what was announced.
          if (answer.data.size() + rest > ptp::kMaxPayload) throw tooLarge();
          Bytes piece = reader.read(rest, wait);
          answer.data.insert(answer.data.end(), piece.begin(), piece.end());
        }
        break;
      }
      case ptp::kCancel:
        throw PtpIpError(ptp_texts::kCancelled, "cancelled");
      case ptp::kProbeRequest:
        // The camera may probe in the middle of a transaction; the answer goes out and the loop
        // carries on.
        reader.pass(payload, nullptr, wait);
        sendOn(commandFd_, probeResponse());
        break;
      case ptp::kOperationResponse: {
        if (payload > ptp::kMaxPayload) throw tooLarge();
        Bytes response = reader.read(payload, wait);
        PtpIn in(response);
        answer.code = in.u16();
        in.u32();
        return answer;
      }
      default:
        // Unknown packets are skipped by their length, which keeps the stream aligned on the next
        // header.
        reader.pass(payload, nullptr, wait);
        break;
    }
  }
}

// The error raised here carries the response code, so queued keeps the connection: the exchange
// itself was complete.
void PtpIpClient::requireOk(const Answer& answer) {
  if (answer.code != ptp::kOk) throw ptpResponseError(answer.code);
}

// Runs body while holding queue_ and decides what a failure does to the connection. With a turn it
// waits at most that long for the queue. A timeout there throws before the try block, so the
// operation in progress keeps its channels.
template <class Body>
auto PtpIpClient::queued(Body&& body, std::optional<milliseconds> turn) -> decltype(body()) {
  {
    std::lock_guard lock(stateMutex_);
    ++pending_;
  }
  // Declared before the queue lock and so destroyed after it: pending_ falls on every way out, but
  // only once the queue is free again.
  struct Lower {
    PtpIpClient& client;
    ~Lower() {
      std::lock_guard lock(client.stateMutex_);
      --client.pending_;
    }
  } lower{*this};
  std::unique_lock<std::timed_mutex> queue(queue_, std::defer_lock);
  if (turn) {
    if (!queue.try_lock_for(*turn)) throw PtpIpError(ptp_texts::kTimeout, "timeout");
  } else {
    queue.lock();
  }
  {
    // Checked after the wait, since the client may have closed in the meantime.
    std::lock_guard lock(stateMutex_);
    if (state_ != State::open) throw closedError();
  }
  try {
    return body();
  } catch (const PtpIpError& error) {
    // A code means the camera's response was read in full and the next request can follow. Without
    // one, unread packets may remain that a later operation would mistake for its own.
    if (!error.code()) dropChannels();
    throw;
  } catch (const LocalFailure& local) {
    std::rethrow_exception(local.error);
  } catch (const SocketError&) {
    dropChannels();
    throw PtpIpError(ptp_texts::kBroke, "closed");
  } catch (...) {
    dropChannels();
    throw;
  }
}

std::vector<uint32_t> PtpIpClient::storageIds() {
  return queued([this] {
    Answer answer = transact(ptp::kGetStorageIds, {}, nullptr, waits_.command);
    requireOk(answer);
    return parseUint32List(answer.data);
  });
}

// The turn bounds only the wait for the queue; the exchange has its usual limit. A busy queue
// gives false and leaves the connection alone, while a broken exchange shuts it.
bool PtpIpClient::responds(milliseconds turn) {
  try {
    queued(
        [this] {
          Answer answer = transact(ptp::kGetStorageIds, {}, nullptr, waits_.command);
          requireOk(answer);
          return 0;
        },
        turn);
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<uint32_t> PtpIpClient::objectHandles(uint32_t storage) {
  return queued([this, storage] {
    Answer answer = transact(ptp::kGetObjectHandles, {storage, 0, 0}, nullptr, waits_.command);
    requireOk(answer);
    return parseUint32List(answer.data);
  });
}

PtpObjectInfo PtpIpClient::objectInfo(uint32_t handle) {
  return queued([this, handle] {
    Answer answer = transact(ptp::kGetObjectInfo, {handle}, nullptr, waits_.command);
    requireOk(answer);
    return parseObjectInfo(handle, answer.data);
  });
}

uint64_t PtpIpClient::getObject(uint32_t handle, const std::string& file) {
  return queued([this, handle, &file] {
    // Opened only once the turn has come, so a client that is already closed does not truncate an
    // existing file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      throw LocalFailure{std::make_exception_ptr(
          std::system_error(errno, std::generic_category(), "opening the camera file"))};
    uint64_t count = 0;
    try {
      Sink sink = [fd, &count](ByteView piece) {
        writeAll(fd, piece.data(), piece.size());
        count += piece.size();
      };
      Answer answer = transact(ptp::kGetObject, {handle}, &sink, waits_.command);
      requireOk(answer);
      // The announced size stays negative when no start packet came. If 5000 bytes were announced
      // and 4000 arrived, the file is discarded.
      if (answer.announced >= 0 && answer.announced != ptp::kUnknownLength &&
          static_cast<uint64_t>(answer.announced) != count)
        throw PtpIpError(ptp_texts::kShort, "short");
      if (::close(fd) != 0) {
        // Keeps the handler below from closing the descriptor a second time.
        fd = -1;
        throw std::system_error(errno, std::generic_category(), "closing the camera file");
      }
      return count;
    } catch (...) {
      if (fd >= 0) ::close(fd);
      ::unlink(file.c_str());
      throw;
    }
  });
}

void PtpIpClient::deleteObject(uint32_t handle) {
  queued([this, handle] {
    requireOk(transact(ptp::kDeleteObject, {handle, 0}, nullptr, waits_.command));
    return 0;
  });
}

// Takes effect once; later calls return at once. CloseSession is sent only if no operation runs or
// waits, so close does not queue behind a long transfer.
void PtpIpClient::close() {
  bool sendClose;
  {
    std::lock_guard lock(stateMutex_);
    if (state_ == State::closed) return;
    sendClose = state_ == State::open && pending_ == 0 && sessionOpen_;
    // Set before the goodbye, so an operation arriving now is turned away, while the channels stay
    // usable for CloseSession.
    state_ = State::closed;
  }
  if (sendClose) {
    std::lock_guard turn(queue_);
    try {
      transact(ptp::kCloseSession, {}, nullptr, waits_.closeSession);
    } catch (...) {
      // The camera may already be gone; the channels close either way.
    }
  }
  dropChannels();
}

// Shuts the sockets without closing the descriptors, which other threads may still be using; the
// destructor closes them. Calling it again does no harm.
void PtpIpClient::dropChannels() {
  std::lock_guard lock(stateMutex_);
  state_ = State::closed;
  // Marked before the shutdown, so a reader woken by it already finds the flag set.
  for (auto* reader : {command_.get(), event_.get()})
    if (reader) reader->markClosedByUs();
  for (int fd : {commandFd_, eventFd_})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace ombrel::camera
