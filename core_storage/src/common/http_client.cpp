#include "core_storage/src/common/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/transfer_workers.h"

namespace ombrel::storage {

namespace {

constexpr size_t kSlice = 65'536;
constexpr size_t kStreamQueueBytes = 4 * 1024 * 1024;
// The capacity of a streamed body's pieces: bytes join the last queued piece while it has room.
constexpr size_t kPieceBytes = 65'536;
// The most spare piece capacity a client keeps: the queues of a few streams at once.
constexpr size_t kSpareBytes = 4 * kStreamQueueBytes;
// The ring a stream read into the reader's buffers fills while the reader is busy with the last bytes.
constexpr size_t kAheadBytes = 2 * 1024 * 1024;
// The most a buffered answer reserves ahead of its bytes on the strength of its Content-Length.
constexpr size_t kReserveLimit = size_t{1} << 30;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::string kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "connection";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "tls";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return "read";
    default:
      return "protocol";
  }
}

}  // namespace

// One request in flight; run() performs it, on the caller's thread or a worker when the answer
// is read as a stream.
class Transfer {
 public:
  Transfer(HttpClient& client, const HttpRequest& request, const CancelToken* cancel)
      : client_(client), request_(request), cancel_(cancel) {}
  ~Transfer() {
    if (!ahead_.empty()) client_.giveAheadBuffer(std::move(ahead_));
  }

  void run() {
    void* handle = client_.takeHandle();
    CURL* curl = static_cast<CURL*>(handle);
    CURLcode code = CURLE_OK;
    curl_slist* headerList = nullptr;
    try {
      if (request_.bodyOpener) source_ = request_.bodyOpener();
      declared_ = request_.bodyOpener ? request_.bodyLength : static_cast<int64_t>(request_.body.size());
      // An empty declared body is never asked for.
      if (source_ && declared_ == 0) expectEnd();
      start_ = lastSent_ = lastReceived_ = client_.clock().nowMs();

      curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      if (!client_.caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, client_.caFile_.c_str());
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, client_.connectLimitMs_);
      if (client_.keptIdleSeconds_ > 0) curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, client_.keptIdleSeconds_);
      curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024);
      curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);

      bool hasBody = request_.bodyOpener || !request_.body.empty() || request_.method == "PUT" ||
                     request_.method == "POST";
      if (request_.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      } else if (hasBody) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(declared_));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        if (request_.method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
      } else if (request_.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
      }
      for (const auto& [name, value] : request_.headers) {
        std::string line = name + ": " + value;
        if (value.empty()) line = name + ";";
        headerList = curl_slist_append(headerList, line.c_str());
      }
      headerList = curl_slist_append(headerList, "Expect:");
      headerList = curl_slist_append(headerList, "Accept:");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
      code = curl_easy_perform(curl);
    } catch (...) {
      if (source_) source_->cancel();
      fail(std::current_exception());
    }
    curl_slist_free_all(headerList);
    if (!error_) {
      if (uploadError_) {
        fail(uploadError_);
      } else if (!abortKind_.empty()) {
        fail(std::make_exception_ptr(TransportError(abortKind_, abortKind_)));
      } else if (code != CURLE_OK) {
        fail(std::make_exception_ptr(TransportError(kindOf(code), kindOf(code))));
      }
    }
    // A handle whose transfer failed may hold a broken connection: it is not reused.
    if (code == CURLE_OK && !error_) {
      client_.giveBack(handle);
    } else {
      curl_easy_cleanup(curl);
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      headersDone_ = true;
    }
    changed_.notify_all();
  }

  // Waits for the status line and headers (or the end).
  void waitForHeaders() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return headersDone_ || done_; });
  }

  std::optional<Bytes> nextChunk() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || done_; });
    if (!queue_.empty()) {
      Bytes chunk = std::move(queue_.front());
      queue_.pop_front();
      // Only a transfer that found the queue full waits for room.
      const bool wasFull = queued_ >= kStreamQueueBytes;
      queued_ -= chunk.size();
      const bool room = wasFull && queued_ < kStreamQueueBytes;
      lock.unlock();
      if (room) changed_.notify_all();
      return chunk;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }

  // Bytes queued already come first, then those read ahead; with none, the next bytes to arrive are written
  // into `out` as they come off the connection, without a piece in between.
  size_t readInto(std::span<uint8_t> out) {
    if (out.empty()) return 0;
    std::unique_lock lock(mutex_);
    intoMode_ = true;
    size_t n = 0;
    while (n < out.size() && !queue_.empty()) {
      Bytes& front = queue_.front();
      const size_t take = std::min(out.size() - n, front.size() - frontOffset_);
      std::memcpy(out.data() + n, front.data() + frontOffset_, take);
      n += take;
      frontOffset_ += take;
      queued_ -= take;
      if (frontOffset_ == front.size()) {
        client_.givePiece(std::move(front));
        queue_.pop_front();
        frontOffset_ = 0;
      }
    }
    // The transfer waits for a buffer, never for room in the queue, so taking from it wakes nobody.
    if (n > 0) return n;
    if (aheadHeld_ > 0) return takeAhead(lock, out);
    if (!done_) {
      target_ = out;
      targetFilled_ = 0;
      changed_.notify_all();
      changed_.wait(lock, [&] { return targetFilled_ == target_.size() || done_; });
      const size_t filled = targetFilled_;
      target_ = {};
      targetFilled_ = 0;
      if (filled > 0) return filled;
      if (aheadHeld_ > 0) return takeAhead(lock, out);
    }
    if (error_) std::rethrow_exception(error_);
    return 0;
  }

  void giveBack(Bytes piece) { client_.givePiece(std::move(piece)); }
  void streamOpened() { client_.streamOpened(); }
  void streamClosed() { client_.streamClosed(); }

  void stopReading() {
    {
      std::lock_guard lock(mutex_);
      consumerGone_ = true;
    }
    changed_.notify_all();
  }

  bool streaming = false;
  int status = 0;
  HeaderMap headers;
  std::exception_ptr error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  bool finished() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // True once the status line and headers came, even when the transfer failed later.
  bool answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }

  // Copies the bytes read ahead into `out`, as many as fit. Only the reader frees ring space and only the
  // transfer fills it, so the copy runs unlocked on bytes the transfer no longer touches.
  size_t takeAhead(std::unique_lock<std::mutex>& lock, std::span<uint8_t> out) {
    const size_t wanted = std::min(out.size(), aheadHeld_);
    const size_t start = aheadStart_;
    lock.unlock();
    const size_t first = std::min(wanted, ahead_.size() - start);
    std::memcpy(out.data(), ahead_.data() + start, first);
    std::memcpy(out.data() + first, ahead_.data(), wanted - first);
    lock.lock();
    aheadStart_ = (start + wanted) % ahead_.size();
    aheadHeld_ -= wanted;
    if (aheadHeld_ == 0) aheadStart_ = 0;
    if (transferWaits_) {
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
    return wanted;
  }

  // Copies up to `length` bytes into the free part of the ring and returns how many. The lock stays held: a
  // reader that found the ring empty meanwhile would post its buffer and get later bytes first.
  size_t putAhead(const uint8_t* bytes, size_t length) {
    if (ahead_.empty()) ahead_ = client_.takeAheadBuffer();
    const size_t end = (aheadStart_ + aheadHeld_) % ahead_.size();
    const size_t take = std::min(length, ahead_.size() - aheadHeld_);
    const size_t first = std::min(take, ahead_.size() - end);
    std::memcpy(ahead_.data() + end, bytes, first);
    std::memcpy(ahead_.data(), bytes + first, take - first);
    aheadHeld_ += take;
    return take;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      auto space = line.find(' ');
      int status = 0;
      if (space != std::string_view::npos) {
        for (size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
             ++i) {
          status = status * 10 + (line[i] - '0');
        }
      }
      t->status = status;
      t->headers.clear();
    } else if (line == "\r\n" || line == "\n") {
      if (t->status >= 200) {
        {
          std::lock_guard lock(t->mutex_);
          t->headersDone_ = true;
          t->answered_ = true;
        }
        t->lastReceived_ = t->client_.clock().nowMs();
        t->changed_.notify_all();
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Repeated field lines are one list (Apache sends its WebDAV classes in two "DAV" lines).
      auto& value = t->headers[lowerAscii(std::string(trimSpace(line.substr(0, colon))))];
      std::string_view more = trimSpace(line.substr(colon + 1));
      value = value.empty() ? std::string(more) : value + ", " + std::string(more);
    }
    return size * count;
  }

  static size_t onWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    t->lastReceived_ = t->client_.clock().nowMs();
    t->received_ += n;
    if (t->request_.maxBodyBytes > 0 && t->received_ > t->request_.maxBodyBytes) {
      t->abortKind_ = "endless";
      return 0;
    }
    std::unique_lock lock(t->mutex_);
    // A reader that reads into its own buffers gets the bytes straight there while it waits for them; while
    // it is busy with the last ones, the next are read ahead into the ring.
    const auto canTake = [t] {
      if (t->consumerGone_ || !t->streaming) return true;
      if (!t->intoMode_) return t->queued_ < kStreamQueueBytes;
      return t->targetFilled_ < t->target_.size() || t->ahead_.empty() || t->aheadHeld_ < t->ahead_.size();
    };
    const auto waitForRoom = [&] {
      while (!canTake()) {
        if (t->cancel_ && t->cancel_->isCancelled()) return false;
        t->transferWaits_ = true;
        t->changed_.wait_for(lock, std::chrono::milliseconds(100));
        t->transferWaits_ = false;
      }
      return true;
    };
    if (!waitForRoom()) return 0;
    if (t->consumerGone_) return 0;
    if (!t->streaming) {
      // A buffered answer grows one buffer, sized from its announced length (within reason) so
      // that a large body is not copied again as it grows.
      try {
        if (t->whole_.empty() && t->status >= 200) {
          auto length = t->headers.find("content-length");
          if (length != t->headers.end() && length->second.size() < 12) {
            size_t announced = std::strtoull(length->second.c_str(), nullptr, 10);
            t->whole_.reserve(std::min(announced, kReserveLimit));
          }
        }
        t->whole_.insert(t->whole_.end(), reinterpret_cast<uint8_t*>(data),
                         reinterpret_cast<uint8_t*>(data) + n);
      } catch (const std::bad_alloc&) {
        // No exception may cross libcurl: the transfer ends and the failure is raised after it.
        if (!t->error_) t->error_ = std::current_exception();
        return 0;
      }
      return n;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    size_t done = 0;
    if (t->intoMode_) {
      for (;;) {
        if (t->targetFilled_ < t->target_.size()) {
          // The reader waits with its buffer, so nothing is held ahead: the bytes go there in order. It
          // sleeps until the buffer is full; waking it for less would only put it back to sleep.
          const size_t take = std::min(n - done, t->target_.size() - t->targetFilled_);
          std::memcpy(t->target_.data() + t->targetFilled_, bytes + done, take);
          t->targetFilled_ += take;
          done += take;
          if (t->targetFilled_ == t->target_.size()) {
            lock.unlock();
            t->changed_.notify_all();
            lock.lock();
          }
        } else {
          done += t->putAhead(bytes + done, n - done);
        }
        if (done == n) return n;
        if (!waitForRoom()) return 0;
        if (t->consumerGone_) return 0;
      }
    }
    // A reader of pieces waits only for an empty queue.
    const bool wake = t->queue_.empty();
    while (done < n) {
      if (t->queue_.empty() || t->queue_.back().size() >= kPieceBytes)
        t->queue_.push_back(t->client_.takePiece());
      Bytes& last = t->queue_.back();
      const size_t take = std::min(n - done, kPieceBytes - last.size());
      last.insert(last.end(), bytes + done, bytes + done + take);
      done += take;
      t->queued_ += take;
    }
    lock.unlock();
    if (wake) t->changed_.notify_all();
    return n;
  }

  static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    try {
      size_t n = 0;
      if (!t->source_) {
        // A body in memory fills the whole send buffer at once; progress still goes out in slices.
        if (!t->memoryTaken_) {
          t->memoryTaken_ = true;
          t->counted_ = t->declared_;
          t->memoryBody_ = t->request_.body;
        }
        n = std::min(size * count, t->memoryBody_.size() - t->memoryOffset_);
        std::memcpy(buffer, t->memoryBody_.data() + t->memoryOffset_, n);
        t->memoryOffset_ += n;
      } else {
        if (t->pendingOffset_ >= t->pending_.size() && !t->sourceEnded_) {
          t->pending_.clear();
          t->pendingOffset_ = 0;
          t->pull();
          if (t->sourceEnded_ && t->counted_ != t->declared_)
            throw StoreException("body shorter than announced");
        }
        n = std::min({size * count, kSlice, t->pending_.size() - t->pendingOffset_});
        std::memcpy(buffer, t->pending_.data() + t->pendingOffset_, n);
        t->pendingOffset_ += n;
        // With the length declared, libcurl asks for nothing past it: the source must end right here,
        // or the server would keep a cut body as if it were whole.
        if (t->counted_ == t->declared_ && t->pendingOffset_ >= t->pending_.size()) t->expectEnd();
      }
      if (n == 0) {
        t->bodySent_ = true;
      } else {
        t->lastSent_ = t->client_.clock().nowMs();
        if (t->request_.onSent && t->request_.paced) {
          for (size_t done = 0; done < n; done += kSlice)
            t->request_.onSent(static_cast<int64_t>(std::min(kSlice, n - done)));
        }
      }
      return n;
    } catch (...) {
      t->uploadError_ = std::current_exception();
      if (t->source_) t->source_->cancel();
      return CURL_READFUNC_ABORT;
    }
  }

  // Takes the source's next non-empty chunk into pending_, counting it against the declared length.
  void pull() {
    while (auto chunk = source_->next()) {
      if (chunk->empty()) continue;
      counted_ += static_cast<int64_t>(chunk->size());
      if (counted_ > declared_) throw StoreException("body longer than announced");
      pending_ = std::move(*chunk);
      return;
    }
    sourceEnded_ = true;
  }

  // Any further byte of the source is past the declared length and fails the request.
  void expectEnd() {
    if (!sourceEnded_) pull();
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(self);
    if (t->cancel_ && t->cancel_->isCancelled()) {
      t->abortKind_ = "cancelled";
      return 1;
    }
    {
      std::lock_guard lock(t->mutex_);
      if (t->consumerGone_) {
        t->abortKind_ = "cancelled";
        return 1;
      }
    }
    int64_t now = t->client_.clock().nowMs();
    if (t->request_.wholeAllowanceMs > 0 && now - t->start_ > t->request_.wholeAllowanceMs) {
      t->abortKind_ = "timeout";
      return 1;
    }
    bool headersDone;
    {
      std::lock_guard lock(t->mutex_);
      headersDone = t->headersDone_;
    }
    if (!headersDone) {
      if (t->request_.paced) {
        bool allOut = t->bodySent_ || (uploadTotal > 0 && uploaded >= uploadTotal);
        int64_t limit = allOut ? t->request_.paceAllowanceMs : t->request_.paceIdleMs;
        if (now - t->lastSent_ > limit) {
          t->abortKind_ = "timeout";
          return 1;
        }
      } else if (now - t->start_ > t->request_.headerAllowanceMs) {
        t->abortKind_ = "timeout";
        return 1;
      }
    } else if (now - t->lastReceived_ > t->request_.readIdleMs) {
      t->abortKind_ = "stalled";
      return 1;
    }
    return 0;
  }

  HttpClient& client_;
  const HttpRequest& request_;
  const CancelToken* cancel_;
  std::unique_ptr<ByteStream> source_;
  Bytes pending_;
  size_t pendingOffset_ = 0;
  ByteView memoryBody_;
  size_t memoryOffset_ = 0;
  bool memoryTaken_ = false;
  int64_t declared_ = 0;
  int64_t counted_ = 0;
  bool sourceEnded_ = false;
  std::exception_ptr uploadError_;
  std::string abortKind_;
  bool bodySent_ = false;
  int64_t start_ = 0, lastSent_ = 0, lastReceived_ = 0;
  int64_t received_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool headersDone_ = false;
  bool answered_ = false;
  bool done_ = false;
  bool consumerGone_ = false;
  std::exception_ptr error_;
  std::deque<Bytes> queue_;
  size_t queued_ = 0;
  // Bytes of the front piece already read into a caller's buffer.
  size_t frontOffset_ = 0;
  // Set once the reader reads into its own buffers; from then on nothing is queued.
  bool intoMode_ = false;
  // The reader's buffer waiting for bytes, while nothing is queued.
  std::span<uint8_t> target_;
  size_t targetFilled_ = 0;
  // A ring of bytes read ahead while the reader is busy: aheadHeld_ of them from aheadStart_.
  Bytes ahead_;
  size_t aheadStart_ = 0;
  size_t aheadHeld_ = 0;
  bool transferWaits_ = false;

 public:
  Bytes whole_;  // the body of a buffered answer
};

namespace {

// The body of a 2xx answer, read while the transfer runs on its worker.
class TransferStream final : public ByteStream {
 public:
  TransferStream(std::shared_ptr<HttpRequest> request, std::shared_ptr<Transfer> transfer,
                 TransferWorkers::Done worker)
      : request_(std::move(request)), transfer_(std::move(transfer)), worker_(std::move(worker)) {
    transfer_->streamOpened();
  }
  ~TransferStream() override {
    cancel();
    transfer_->streamClosed();
  }

  std::optional<Bytes> next() override {
    if (stopped_) return std::nullopt;
    auto chunk = transfer_->nextChunk();
    if (!chunk) finish();
    return chunk;
  }
  void cancel() override {
    if (stopped_) return;
    transfer_->stopReading();
    finish();
  }
  void giveBack(Bytes spent) override { transfer_->giveBack(std::move(spent)); }
  size_t readInto(std::span<uint8_t> out) override {
    if (stopped_) return 0;
    const size_t n = transfer_->readInto(out);
    if (n == 0 && !out.empty()) finish();
    return n;
  }

 private:
  void finish() {
    stopped_ = true;
    worker_.wait();
  }
  std::shared_ptr<HttpRequest> request_;
  std::shared_ptr<Transfer> transfer_;
  TransferWorkers::Done worker_;
  bool stopped_ = false;
};

}  // namespace

HttpClient::HttpClient(Clock& clock) : clock_(clock), workers_(std::make_unique<TransferWorkers>()) {
  static CurlGlobal global;
}

HttpClient::~HttpClient() {
  workers_.reset();
  close();
}

void HttpClient::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (void* handle : idle_)
    curl_easy_cleanup(static_cast<CURL*>(handle));
  idle_.clear();
}

void* HttpClient::takeHandle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      curl_easy_reset(static_cast<CURL*>(handle));
      return handle;
    }
  }
  CURL* handle = curl_easy_init();
  if (!handle) throw TransportError("protocol", "no transfer handle");
  return handle;
}

void HttpClient::giveBack(void* handle) {
  std::lock_guard lock(mutex_);
  if (closed_ || idle_.size() >= 16) {
    curl_easy_cleanup(static_cast<CURL*>(handle));
    return;
  }
  idle_.push_back(handle);
}

Bytes HttpClient::takePiece() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      Bytes piece = std::move(spare_.back());
      spare_.pop_back();
      return piece;
    }
  }
  Bytes piece;
  piece.reserve(kPieceBytes);
  return piece;
}

void HttpClient::givePiece(Bytes piece) {
  if (piece.capacity() != kPieceBytes) return;
  piece.clear();
  std::lock_guard lock(mutex_);
  if (openStreams_ > 0 && spare_.size() < kSpareBytes / kPieceBytes) spare_.push_back(std::move(piece));
}

Bytes HttpClient::takeAheadBuffer() {
  {
    std::lock_guard lock(mutex_);
    if (!spareAhead_.empty()) return std::move(spareAhead_);
  }
  return Bytes(kAheadBytes);
}

void HttpClient::giveAheadBuffer(Bytes buffer) {
  std::lock_guard lock(mutex_);
  if (spareAhead_.empty()) spareAhead_ = std::move(buffer);
}

void HttpClient::streamOpened() {
  std::lock_guard lock(mutex_);
  ++openStreams_;
}

void HttpClient::streamClosed() {
  std::vector<Bytes> spent;
  {
    std::lock_guard lock(mutex_);
    if (--openStreams_ == 0) spent.swap(spare_);
  }
}

void checkBodyAllowed(const std::string& method, bool hasBody) {
  if (hasBody && method == "HEAD") throw StoreException("a HEAD request carries no body");
}

HttpResponse HttpClient::send(const HttpRequest& given, const CancelToken* cancel) {
  std::optional<HttpRequest> limited;
  if (auto idleMs = ReadIdleScope::limitMs()) {
    limited.emplace(given);
    limited->readIdleMs = *idleMs;
  }
  const HttpRequest& request = limited ? *limited : given;
  checkBodyAllowed(request.method, request.bodyOpener || !request.body.empty());
  HttpResponse response;
  if (!request.streamBody) {
    Transfer transfer(*this, request, cancel);
    transfer.run();
    if (auto error = transfer.error()) std::rethrow_exception(error);
    response.status = transfer.status;
    response.headers = transfer.headers;
    response.body = std::move(transfer.whole_);
    return response;
  }
  // The worker owns a copy of the request, since the stream may outlive the caller's.
  auto owned = std::make_shared<HttpRequest>(request);
  auto transfer = std::make_shared<Transfer>(*this, *owned, cancel);
  transfer->streaming = true;
  auto worker = workers_->run([transfer] { transfer->run(); });
  transfer->waitForHeaders();
  // A transfer that failed after its headers came (a cut body) answers, and its stream fails where the
  // bytes stop: how far the worker got before this thread woke must not change what the caller sees.
  if (!transfer->answered() && transfer->error()) {
    worker.wait();
    std::rethrow_exception(transfer->error());
  }
  response.status = transfer->status;
  response.headers = transfer->headers;
  if (response.status >= 200 && response.status < 300) {
    response.stream = std::make_unique<TransferStream>(owned, transfer, std::move(worker));
    return response;
  }
  try {
    while (auto chunk = transfer->nextChunk())
      response.body.insert(response.body.end(), chunk->begin(), chunk->end());
  } catch (...) {
    worker.wait();
    throw;
  }
  worker.wait();
  return response;
}

}  // namespace ombrel::storage
