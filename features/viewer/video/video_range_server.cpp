/*
 * Serves one seekable original over HTTP on the loopback interface, so that a player can fetch it
 * by byte ranges. The listener and its connections live on the server's own thread. A connection
 * parses request heads, checks path and host, and turns the Range header into a span of bytes.
 * Blocks of that span are read on a blocking pool and return to the server thread through a future
 * watcher, which feeds the socket as its queue drains. Closing sets a shared flag and closes the
 * source before the connections are dropped, and it needs the thread still running.
 */
#include "features/viewer/video/video_range_server.h"

#include <sodium.h>

#include <QFutureWatcher>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/async/worker.h"
#include "core/log/log.h"

namespace ombrel::viewer {

namespace {

const ScopedLog rangeLog("video");

// A request head larger than this is not a player's; the connection is dropped.
constexpr qsizetype kMaxHead = 16 * 1024;
// The next block is handed to the socket while less than this waits in its queue.
constexpr qint64 kQueuedLimit = 2 * 1024 * 1024;
// A digit run this long counts as 2^62, so no arithmetic on it overflows.
constexpr size_t kHugeDigits = 19;
constexpr int64_t kHuge = int64_t{1} << 62;

bool rangeSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimRange(std::string_view text) {
  while (!text.empty() && rangeSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && rangeSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// Reads "bytes <sp> = <sp> digits <sp> - <sp> digits" with either run possibly empty.
bool matchSingleRange(std::string_view text, std::string_view& a, std::string_view& b) {
  // On success a and b are views into text. A list such as "bytes=0-1,5-9" stops at the comma,
  // fails the final length check and so does not match.
  if (text.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != "bytes"[i]) return false;
  size_t at = 5;
  auto skip = [&] {
    while (at < text.size() && rangeSpace(text[at]))
      ++at;
  };
  auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      ++at;
    return text.substr(from, at - from);
  };
  skip();
  if (at >= text.size() || text[at] != '=') return false;
  ++at;
  skip();
  a = digits();
  skip();
  if (at >= text.size() || text[at] != '-') return false;
  ++at;
  skip();
  b = digits();
  return at == text.size();
}

// Expects digits only; an empty run gives 0. Eighteen digits reach at most 10^18 - 1, which is
// below 2^62, so the loop cannot overflow and a longer run never compares as smaller.
int64_t digitValue(std::string_view digits) {
  if (digits.size() >= kHugeDigits) return kHuge;
  int64_t value = 0;
  for (char c : digits)
    value = value * 10 + (c - '0');
  return value;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only lower-case letters and digits pass, so the extension can stand in the URL path without
// escaping and still equal the request target byte for byte.
bool extensionShape(std::string_view ext) {
  if (ext.empty() || ext.size() > 5) return false;
  return std::all_of(ext.begin(), ext.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Same length and every byte equal, looking at every byte whatever the first difference.
bool samePath(std::string_view a, std::string_view b) {
  // The early return reveals only the length; the token inside the path always has the same number
  // of characters.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers)
      if (key == name) out.push_back(value);
    return out;
  }
};

// Takes the head without its closing blank line and accepts both CRLF and bare LF line ends. Gives
// none when the request line or a header line is malformed, which the connection answers with 400.
std::optional<RequestHead> parseHead(std::string_view head) {
  RequestHead request;
  bool first = true;
  while (!head.empty()) {
    size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    // The last line has no line feed of its own, so a missing one means the rest of the head is
    // consumed.
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      const size_t a = line.find(' ');
      const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      // For "GET /x HTTP/1.1" a is 3 and b is 6. A missing space, an empty method or an empty
      // target is refused here.
      if (a == 0 || b == std::string_view::npos || b == a + 1) return std::nullopt;
      const std::string_view version = line.substr(b + 1);
      if (version.substr(0, 5) != "HTTP/") return std::nullopt;
      request.method = std::string(line.substr(0, a));
      request.target = std::string(line.substr(a + 1, b - a - 1));
      continue;
    }
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    request.headers.emplace_back(lower(line.substr(0, colon)),
                                 std::string(trimRange(line.substr(colon + 1))));
  }
  // A head without any line has no request line to answer.
  if (first) return std::nullopt;
  return request;
}

// The outcome of one pull: a block, an error, or neither, which means the source has reached the
// end of the span.
struct Pulled {
  std::optional<OriginalBlock> block;
  std::exception_ptr error;
};

// One read of the source, pulled a block at a time on the blocking pool. Only one pull runs at a time.
struct BodyPull {
  // Shared between the connection and the pool job, so a job still running when its connection is
  // dropped keeps the source and the block reader alive.
  std::shared_ptr<SeekableOriginal> source;
  int64_t start = 0;
  int64_t end = 0;
  std::unique_ptr<OriginalBlocks> blocks;
};

// Any std::system_error counts; fail() leaves these out of the log.
bool isSocketError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// With a total of 1000, "bytes=0-499" gives 0 to 499, "bytes=900-" gives 900 to 999, and
// "bytes=-200" gives the last 200 bytes, 800 to 999. Both ends are inclusive. A header that cannot
// be understood is ignored and the whole file is sent, while a well-formed range outside the file
// is not satisfiable.
RangeAnswer parseRange(std::string_view value, int64_t total) {
  std::string_view a, b;
  if (!matchSingleRange(trimRange(value), a, b)) return RangeAnswer::whole();
  if (a.empty() && b.empty()) return RangeAnswer::whole();
  if (!a.empty()) {
    const int64_t start = digitValue(a);
    // A reversed range such as "500-100" counts as malformed, not as unsatisfiable, so this test
    // must come before the one against total.
    if (!b.empty() && digitValue(b) < start) return RangeAnswer::whole();
    if (start >= total) return RangeAnswer::notSatisfiable();
    // An end past the file is cut to the last byte: "0-5000" of 1000 bytes becomes 0 to 999.
    const int64_t end = b.empty() ? total - 1 : std::min(digitValue(b), total - 1);
    return RangeAnswer::part(start, end);
  }
  const int64_t suffix = digitValue(b);
  // The last zero bytes, or any suffix of an empty file, would give a part whose end lies before
  // its start.
  if (suffix == 0 || total == 0) return RangeAnswer::notSatisfiable();
  return RangeAnswer::part(std::max<int64_t>(total - suffix, 0), total - 1);
}

// The table has one type per line followed by its extensions, with # starting a comment line. The
// first line with the wanted type decides and its first extension is taken; no match, no extension
// or an unsuitable one gives "mp4".
std::string videoExtensionIn(std::string_view table, std::string_view mime) {
  const std::string wanted = lower(mime);
  if (wanted == "video/quicktime") return "mov";
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type) || lower(type) != wanted) continue;
    if (words >> ext) return extensionShape(ext) ? ext : "mp4";
    return "mp4";
  }
  return "mp4";
}

std::string videoExtension(std::string_view mime) {
  // Read once, on the first call, and kept for the life of the process. If the file cannot be
  // opened the table is empty and the fallbacks of videoExtensionIn apply.
  static const std::string table = [] {
    std::ifstream in("/etc/mime.types", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return videoExtensionIn(table, mime);
}

// 32 random bytes become 43 characters of the URL-safe alphabet, with no padding, so the token
// needs no escaping in a path. The buffer has one more place for the terminating zero.
std::string newVideoToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return std::string(text);
}

// One accepted socket: reads requests, answers them, and sends at most one body, after which it closes.
class RangeConnection final : public QObject {
 public:
  // Must run on the server's thread, because home_ lives there and becomes the parent. Taking the
  // socket as a child ties its life to the connection.
  RangeConnection(VideoRangeServer& server, QTcpSocket* socket)
      : QObject(server.home_), server_(server), socket_(socket) {
    socket_->setParent(this);
    ++server_.live_;
    connect(socket_, &QTcpSocket::readyRead, this, [this] { readHeads(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { gone(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { gone(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { flushed(); });
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    readHeads();
  }
  ~RangeConnection() override {
    // Keeps the server's count of sending connections right when the object is deleted in the
    // middle of a body.
    stopSending();
    --server_.live_;
  }

  // Drops the socket at once, whatever it was doing.
  void drop() {
    if (dropped_) return;
    dropped_ = true;
    stopSending();
    retireWatcher();
    held_.reset();
    pull_.reset();
    // Signals are cut before the abort, since aborting emits disconnected and would lead back into
    // gone().
    socket_->disconnect(this);
    socket_->abort();
    // This may run inside a signal of the socket or the watcher, so the object has to outlive the
    // current call.
    deleteLater();
  }

 private:
  void readHeads() {
    // Handles requests that arrived together one after another. Once a body has begun the loop
    // stops, and because the connection closes after a body, later requests on it get no answer.
    while (!busy_ && !dropped_ && !closing_) {
      buffer_ += socket_->readAll();
      qsizetype end = buffer_.indexOf("\r\n\r\n");
      qsizetype skip = 4;
      const qsizetype bare = buffer_.indexOf("\n\n");
      // Whichever blank line comes first ends the head, so a client that sends bare line feeds is
      // understood too.
      if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        skip = 2;
      }
      if (end < 0) {
        // An unfinished head is kept until more bytes arrive, but it may not grow without limit.
        if (buffer_.size() > kMaxHead) drop();
        return;
      }
      if (end > kMaxHead) return drop();
      const std::string head = buffer_.left(end).toStdString();
      // What follows the blank line stays in the buffer as the start of the next request.
      buffer_.remove(0, end + skip);
      auto request = parseHead(head);
      if (!request) {
        answerAndClose("400 Bad Request", {});
        return;
      }
      answer(*request);
    }
  }

  void write(const std::string& text) { socket_->write(text.data(), static_cast<qint64>(text.size())); }

  static std::string headLines(const std::string& status, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + status + "\r\n";
    for (const auto& header : headers)
      out += header + "\r\n";
    return out + "\r\n";
  }

  // Answers and closes the connection once the answer is out.
  void answerAndClose(const std::string& status, std::vector<std::string> headers) {
    headers.insert(headers.begin(), "connection: close");
    headers.push_back("content-length: 0");
    write(headLines(status, headers));
    closing_ = true;
    // Qt sends what is still queued before it closes the socket, so the answer is not cut off.
    socket_->disconnectFromHost();
  }

  // A request must name the exact path with its token, carry no query, and have exactly one Host
  // header with the loopback address and this port. A request that reached the port under another
  // host name fails the last test.
  bool passesGate(const RequestHead& request) const {
    if (server_.closed_) return false;
    const std::string& target = request.target;
    const bool query = target.find('?') != std::string::npos;
    const bool pathOk =
        samePath(query ? std::string_view(target).substr(0, target.find('?')) : target, server_.path_);
    const auto hosts = request.values("host");
    const bool hostOk = hosts.size() == 1 && hosts[0] == "127.0.0.1:" + std::to_string(server_.port_);
    return pathOk && !query && hostOk;
  }

  void answer(const RequestHead& request) {
    if (!passesGate(request)) {
      if (!server_.closed_) rangeLog.w("refused a request without the session token");
      answerAndClose("404 Not Found", {});
      return;
    }
    const bool head = request.method == "HEAD";
    if (!head && request.method != "GET") {
      // A body we do not read may follow: the connection ends with this answer.
      write(headLines("405 Method Not Allowed", {"content-length: 0", "allow: GET, HEAD"}));
      closing_ = true;
      socket_->disconnectFromHost();
      return;
    }
    // The unread body would otherwise be taken for the head of the next request.
    if (!request.values("content-length").empty() || !request.values("transfer-encoding").empty())
      closeAfter_ = true;
    int64_t total = 0;
    try {
      total = server_.source_->length();
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    // The range is ignored for HEAD and when the header appears more than once; both get the
    // status and length of the whole file.
    const auto ranges = request.values("range");
    const RangeAnswer range =
        !head && ranges.size() == 1 ? parseRange(ranges[0], total) : RangeAnswer::whole();
    // Kept as a member because fail() needs the same headers if a later read fails before anything
    // was sent.
    common_ = {"accept-ranges: bytes", "cache-control: no-store", "content-type: " + server_.source_->mime()};
    if (range.kind == RangeAnswer::Kind::NotSatisfiable) {
      auto headers = common_;
      headers.push_back("content-length: 0");
      headers.push_back("content-range: bytes */" + std::to_string(total));
      finishPlain("416 Range Not Satisfiable", headers);
      return;
    }
    auto headers = common_;
    // The span is half-open, while the ends in RangeAnswer are inclusive. For "bytes=0-499" it
    // runs from 0 up to 500, and the content-range header still says 0-499.
    int64_t from = 0, to = total;
    std::string status = "200 OK";
    if (range.kind == RangeAnswer::Kind::PartOfFile) {
      status = "206 Partial Content";
      from = range.start;
      to = range.end + 1;
      headers.push_back("content-length: " + std::to_string(range.length()));
      headers.push_back("content-range: bytes " + std::to_string(range.start) + "-" +
                        std::to_string(range.end) + "/" + std::to_string(total));
    } else {
      headers.push_back("content-length: " + std::to_string(total));
    }
    if (head) {
      finishPlain(status, headers);
      return;
    }
    // The headers wait for the first bytes, so a source that fails at once still gets a 502.
    busy_ = true;
    bodyStatus_ = status;
    bodyHeaders_ = headers;
    pull_ = std::make_shared<BodyPull>();
    pull_->source = server_.source_;
    pull_->start = from;
    pull_->end = to;
    pullNext();
  }

  // An answer without a body; the connection stays open for the next request unless a body may follow.
  void finishPlain(const std::string& status, const std::vector<std::string>& headers) {
    write(headLines(status, headers));
    if (closeAfter_) {
      closing_ = true;
      socket_->disconnectFromHost();
    }
  }

  void pullNext() {
    // The job gets its own reference, so drop() can release pull_ without waiting for a read in
    // progress.
    auto pull = pull_;
    auto future = QtConcurrent::run(&blockingPool(), [pull] {
      freeCryptoStateAsThisThreadEnds();
      Pulled out;
      try {
        // The source is opened on the pool with the first pull, so a failure to open arrives
        // through the same path as a failed read and can still become a 502.
        if (!pull->blocks) pull->blocks = pull->source->read(pull->start, pull->end);
        out.block = pull->blocks->next();
      } catch (...) {
        out.error = std::current_exception();
      }
      return out;
    });
    retireWatcher();
    watcher_ = std::make_unique<QFutureWatcher<Pulled>>();
    // Connected before the future is set, so that a job which finishes at once is not missed. The
    // handler runs on the connection's thread.
    connect(watcher_.get(), &QFutureWatcher<Pulled>::finished, this, [this] { pulled(); });
    watcher_->setFuture(future);
  }

  // A watcher may be retired from its own signal, so it goes later.
  void retireWatcher() {
    if (!watcher_) return;
    // Cuts the signal first, so the result of an abandoned pull does not reach the connection.
    watcher_->disconnect(this);
    watcher_.release()->deleteLater();
  }

  void pulled() {
    Pulled result = watcher_->result();
    retireWatcher();
    // The server may have closed while the block was being read; the result is then thrown away.
    if (server_.closed_ || gone_) return drop();
    if (result.error) return fail(result.error);
    // The first successful pull fixes the status, even if it brought no block. From here on an
    // error can no longer be reported as a 502.
    if (!committed_) {
      committed_ = true;
      auto headers = bodyHeaders_;
      headers.insert(headers.begin(), "connection: close");
      write(headLines(bodyStatus_, headers));
      sending_ = true;
      ++server_.sending_;
    }
    if (!result.block) {
      // Every byte is handed over: close once it is flushed.
      stopSending();
      pull_.reset();
      closing_ = true;
      socket_->disconnectFromHost();
      return;
    }
    held_ = std::move(result.block);
    pump();
  }

  // Hands the held block to the socket while little waits there, and reads the next one meanwhile: reading
  // and decrypting overlap with sending, and at most one block waits beside the socket's queue.
  void pump() {
    // Called when a block arrives and whenever the socket has written something. While a pull is
    // running held_ is empty, so the second kind of call does nothing and two pulls cannot
    // overlap. A block is handed over whole, so the queue may pass the limit by up to one block.
    if (!held_ || socket_->bytesToWrite() >= kQueuedLimit) return;
    const ByteView view = held_->view();
    // The socket copies the bytes into its own queue, which is why the block can be released right
    // after.
    socket_->write(reinterpret_cast<const char*>(view.data()), static_cast<qint64>(view.size()));
    held_.reset();
    // After a drop pull_ is empty, so another pull must not be started.
    if (server_.closed_ || gone_) return drop();
    pullNext();
  }

  void flushed() { pump(); }

  void fail(std::exception_ptr error) {
    // Closing the server can make a running read fail, which is expected and not logged.
    if (!server_.closed_ && !isSocketError(error)) rangeLog.w("video read failed", error);
    if (!committed_ && !gone_ && !server_.closed_) {
      auto headers = common_;
      headers.push_back("content-length: 0");
      write(headLines("502 Bad Gateway", headers));
      // Nothing of the body was sent, so the connection is usable again: clearing busy_ lets
      // readHeads() go on with requests already buffered.
      busy_ = false;
      pull_.reset();
      if (closeAfter_) {
        closing_ = true;
        socket_->disconnectFromHost();
      } else {
        readHeads();
      }
      return;
    }
    if (committed_ && !gone_ && !server_.closed_) {
      // Mid-body: what was handed over still goes out, then the connection ends short of its length.
      stopSending();
      held_.reset();
      pull_.reset();
      closing_ = true;
      socket_->disconnectFromHost();
      return;
    }
    drop();
  }

  void stopSending() {
    // The flag makes repeated calls harmless: each connection is taken off the count once.
    if (!sending_) return;
    sending_ = false;
    --server_.sending_;
  }

  void gone() {
    gone_ = true;
    drop();
  }

  VideoRangeServer& server_;
  QTcpSocket* socket_;
  QByteArray buffer_;
  std::vector<std::string> common_;
  std::string bodyStatus_;
  std::vector<std::string> bodyHeaders_;
  std::shared_ptr<BodyPull> pull_;
  std::unique_ptr<QFutureWatcher<Pulled>> watcher_;
  bool busy_ = false;        // a body is on its way; no further request is read
  bool closing_ = false;     // the last answer is out; the socket closes
  bool closeAfter_ = false;  // the request may carry a body we do not read
  bool committed_ = false;
  bool sending_ = false;
  std::optional<OriginalBlock> held_;  // read, waiting for room in the socket's queue
  bool gone_ = false;
  bool dropped_ = false;
};

// The path has the shape of a slash, the token and "/video.mov" or another extension. It reads
// source_, so source_ has to be initialised before it.
VideoRangeServer::VideoRangeServer(std::shared_ptr<SeekableOriginal> source)
    : source_(std::move(source)),
      path_("/" + newVideoToken() + "/video." + videoExtension(source_->mime())) {}

std::unique_ptr<VideoRangeServer> VideoRangeServer::start(std::shared_ptr<SeekableOriginal> source) {
  std::unique_ptr<VideoRangeServer> server;
  try {
    server.reset(new VideoRangeServer(source));
  } catch (...) {
    // A constructor that throws leaves no object whose destructor would close the source, so it is
    // closed here. The source is thus closed on each failure handled in this function.
    source->close();
    throw;
  }
  VideoRangeServer* raw = server.get();
  raw->thread_.setObjectName(QStringLiteral("video range server"));
  raw->thread_.start();
  raw->home_ = new QObject;
  // Sockets and timers work on the thread of their object, so the listener is created below,
  // inside a call that runs on the new thread, with home_ as its parent.
  raw->home_->moveToThread(&raw->thread_);
  QString failure;
  // Blocks until the call has run, which makes the reference to failure valid and port_ ready
  // before start() returns.
  QMetaObject::invokeMethod(
      raw->home_,
      [raw, &failure] {
        raw->listener_ = new QTcpServer(raw->home_);
        // Port 0 lets the system choose a free port; it is read back once listening has succeeded.
        if (!raw->listener_->listen(QHostAddress::LocalHost, 0)) {
          failure = raw->listener_->errorString();
          return;
        }
        raw->port_ = raw->listener_->serverPort();
        QObject::connect(raw->listener_, &QTcpServer::newConnection, raw->home_, [raw] {
          // One signal can stand for several waiting connections, so the queue is emptied.
          while (QTcpSocket* socket = raw->listener_->nextPendingConnection()) {
            if (raw->closed_) {
              socket->abort();
              socket->deleteLater();
              continue;
            }
            new RangeConnection(*raw, socket);
          }
        });
      },
      Qt::BlockingQueuedConnection);
  if (!failure.isEmpty()) {
    server.reset();  // closes the source
    throw std::runtime_error("cannot listen on the loopback interface: " + failure.toStdString());
  }
  return server;
}

VideoRangeServer::~VideoRangeServer() {
  // The order matters: close() needs the thread's event loop to drop the connections, and home_
  // may be deleted from here only once that thread has ended.
  close();
  thread_.quit();
  thread_.wait();
  delete home_;
}

// The host is written exactly as passesGate() expects it in the Host header; "localhost" would be
// refused.
QUrl VideoRangeServer::url() const {
  QUrl url;
  url.setScheme("http");
  url.setHost("127.0.0.1");
  url.setPort(port_);
  url.setPath(QString::fromStdString(path_));
  return url;
}

void VideoRangeServer::close() {
  // The first call does the work and later ones return, so the destructor may follow an explicit
  // close. The flag is set first, so handlers still running on the server's thread see it.
  if (closed_.exchange(true)) return;
  if (source_) source_->close();
  // Without a running event loop the blocking call below would never return. For the same reason
  // close() must not be called on the server's own thread.
  if (!home_ || !thread_.isRunning()) return;
  // Destroyed now, not later: nothing of a dropped body may outlive the close.
  QMetaObject::invokeMethod(
      home_,
      [this] {
        // Stops new connections before the existing ones are dropped.
        if (listener_) listener_->close();
        for (QObject* child : home_->children()) {
          if (auto* connection = dynamic_cast<RangeConnection*>(child)) {
            connection->drop();
            delete connection;
          }
        }
      },
      Qt::BlockingQueuedConnection);
}

int VideoRangeServer::connections() const {
  // Counts connection objects not yet destroyed, including dropped ones that still await deletion.
  return live_;
}

}  // namespace ombrel::viewer
