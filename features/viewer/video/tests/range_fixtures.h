/*
 * Supplies both ends for testing a byte-range server: FakeSource deals out bytes from memory in
 * blocks, can fail or hold its readers and records what was asked of it, while fetch() performs
 * one libcurl request and returns the Answer. The request runs on a second thread and the calling
 * thread spins its event loop, so a server living on that loop can respond. Inside FakeSource a
 * mutex guards the flags and the list of reads, and the counters are atomic.
 */
#pragma once

// A byte source whose reads can fail or wait, and a libcurl client run beside the event loop.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "features/timeline/contracts/seekable_original.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer::fixtures {

class FakeSource final : public SeekableOriginal {
 public:
  explicit FakeSource(Bytes bytes, std::string type = "video/mp4", size_t blockSize = 100)
      : data(std::move(bytes)), mimeType(std::move(type)), block(blockSize) {}

  int64_t length() const override { return static_cast<int64_t>(data.size()); }
  std::string mime() const override { return mimeType; }
  std::unique_ptr<OriginalBlocks> read(int64_t start, int64_t end) override {
    {
      std::lock_guard lock(mutex);
      // Noted when the range is requested, before a block is handed out, so a read that later
      // fails is listed too.
      reads.emplace_back(start, end);
    }
    return std::make_unique<Blocks>(*this, start, end);
  }
  void close() override {
    // Counts each call, so a test can tell one close from two.
    ++closes;
    std::lock_guard lock(mutex);
    closed = true;
    // Held readers wake up, see closed and throw ReaderClosed.
    wake.notify_all();
  }
  // Lets held reads go on.
  void release() {
    std::lock_guard lock(mutex);
    held = false;
    wake.notify_all();
  }

  Bytes data;
  std::string mimeType;
  size_t block;
  std::atomic<int> closes{0};
  std::atomic<int> failAtBlock{-1};  // every read throws when it reaches this block
  std::shared_ptr<std::atomic<int>> livePieces = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> blocksHanded{0};
  std::mutex mutex;
  std::condition_variable wake;
  bool held = false;  // reads wait after their first block until released or closed
  bool closed = false;
  std::vector<std::pair<int64_t, int64_t>> reads;

 private:
  // Refers to its source, which must outlive it. The range excludes its end: 250 bytes from 0 in
  // blocks of 100 come as 100, 100 and 50, then nullopt.
  class Blocks final : public OriginalBlocks {
   public:
    Blocks(FakeSource& source, int64_t start, int64_t end) : source_(source), at_(start), end_(end) {}
    std::optional<OriginalBlock> next() override {
      // The first block skips this wait, so even a held source delivers one block before its
      // reader stalls.
      if (index_ > 0) {
        std::unique_lock lock(source_.mutex);
        source_.wake.wait(lock, [&] { return !source_.held || source_.closed; });
        if (source_.closed) throw ReaderClosed();
      }
      // Counted from 0: a value of 2 lets two blocks through and throws on the third call, and -1
      // never matches. The test precedes the end check, so a number just past the last block
      // throws in place of the normal end.
      if (index_ == source_.failAtBlock) throw std::runtime_error("chunk failed authentication");
      ++index_;
      if (at_ >= end_) return std::nullopt;
      const auto size =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(source_.block), end_ - at_));
      // The deleter holds the counter itself rather than the source, so a piece may be released
      // after the source is gone. livePieces thus shows how many blocks are still kept in memory.
      auto counter = source_.livePieces;
      ++*counter;
      std::shared_ptr<const Bytes> piece(
          new Bytes(source_.data.begin() + at_, source_.data.begin() + at_ + static_cast<int64_t>(size)),
          [counter](const Bytes* bytes) {
            --*counter;
            delete bytes;
          });
      at_ += static_cast<int64_t>(size);
      ++source_.blocksHanded;
      return OriginalBlock{std::move(piece), 0, size};
    }

   private:
    FakeSource& source_;
    int64_t at_;
    int64_t end_;
    int index_ = 0;
  };
};

// The status stays 0 when no response arrived; code then says why the transfer ended.
struct Answer {
  long status = 0;
  CURLcode code = CURLE_OK;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // The match is exact and stored names are lower-cased, so ask for "content-range".
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct Request {
  std::string url;
  std::vector<std::string> headers;  // e.g. "Range: bytes=0-"
  std::string method = "GET";
  size_t stopAfter = 0;  // when not 0, hang up once this many body bytes arrived
};

// libcurl calls this once per header line, with a length and no terminating zero. "Content-Range:
// bytes 0-99/250" is stored as "content-range" with the value "bytes 0-99/250"; a repeated name
// keeps its last value.
inline size_t keepHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.erase(0, 1);
    answer->headers[name] = value;
  } else if (line.rfind("HTTP/", 0) == 0) {
    // A status line opens a new response, so headers of an earlier one, such as an interim 100,
    // are dropped.
    answer->headers.clear();
  }
  return size * count;
}

struct BodySink {
  Answer* answer;
  size_t stopAfter;
};

inline size_t keepBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  sink->answer->body.append(data, size * count);
  // Returning less than was received makes libcurl abort with a write error. The piece is appended
  // whole beforehand, so the body may be longer than stopAfter.
  if (sink->stopAfter && sink->answer->body.size() >= sink->stopAfter) return 0;
  return size * count;
}

// Runs the request on its own thread while this one spins the event loop the server lives on.
inline Answer fetch(const Request& request) {
  Answer answer;
  std::atomic<bool> done{false};
  std::thread client([&] {
    CURL* curl = curl_easy_init();
    BodySink sink{&answer, request.stopAfter};
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers)
      headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Bypasses proxies for all hosts, including one set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (request.method == "HEAD") {
      // Tells libcurl that no body follows; naming HEAD as a custom request would leave it waiting
      // for one.
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    answer.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Set last, once the transfer and its cleanup are over.
    done = true;
  });
  testing::spinUntil([&] { return done.load(); }, 60'000);
  // The thread writes to locals of this function by reference, so it must have ended before they
  // are returned or destroyed, even when the spin ran out of time.
  client.join();
  return answer;
}

}  // namespace ombrel::viewer::fixtures
