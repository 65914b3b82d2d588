/*
 * Speaks enough of the S3 protocol to take uploads and serve one fixed object, remembering just
 * the sizes of what was stored. serve() runs once per connection: it parses the head, discards the
 * body while counting it, asks answer() what to reply and writes that out. answer() works on
 * sizes_ under mutex_, as connections run in parallel, while the object itself doesn't change
 * after construction and is sent without a lock.
 */
#include "testing/src/s3_sink_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core_base/src/clock.h"
#include "core_storage/src/common/http_time.h"

namespace ombrel::testing {

namespace {

// Matches the bare name as well as "name=", so "uploads" is found in "?uploads" but not in
// "?uploadId=x".
bool hasParam(const std::string& query, const std::string& name) {
  for (size_t start = 0; start <= query.size();) {
    size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (pair == name || pair.starts_with(name + "=")) return true;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return false;
}

// Gives the first match as it was sent, still escaped, or an empty string when there is none.
std::string paramValue(const std::string& query, const std::string& name) {
  for (size_t start = 0; start <= query.size();) {
    size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

// Pads the number to 32 digits in quotes: 42 becomes thirty zeros and "42".
std::string etagOf(int64_t n) {
  std::string digits = std::to_string(n);
  return "\"" + std::string(32 - std::min<size_t>(32, digits.size()), '0') + digits + "\"";
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Bad Request";
  }
}

}  // namespace

S3SinkServer::S3SinkServer(std::string bucket, Bytes object)
    : bucket_(std::move(bucket)), object_(std::move(object)), listener_([this](int fd) { serve(fd); }) {}

S3SinkServer::~S3SinkServer() {
  stop();
}

std::string S3SinkServer::endpoint() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port());
}

void S3SinkServer::stop() {
  listener_.stop();
}

// Decides the reply without sending it. `length` is the size of the request body, which has
// already been dropped.
S3SinkServer::Answer S3SinkServer::answer(const std::string& method, const std::string& target,
                                          int64_t length) {
  std::string path = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  std::string prefix = "/" + bucket_ + "/";
  Answer a;
  // The bucket itself, with nothing behind its slash, is refused too: calls need an object key.
  if (!path.starts_with(prefix) || path.size() == prefix.size()) {
    a.status = 400;
    a.body = "<Error><Code>InvalidRequest</Code><Message>not an object</Message></Error>";
    return a;
  }
  std::string key = path.substr(prefix.size());
  std::lock_guard lock(mutex_);
  // The queries tell the calls apart, so the PUT with an uploadId has to be tested before the
  // plain PUT, which would take a part for a whole object.
  if (method == "POST" && hasParam(query, "uploads")) {
    std::string id = "sink-" + std::to_string(++uploads_);
    sizes_[id] = 0;
    a.body = "<InitiateMultipartUploadResult><Bucket>" + bucket_ + "</Bucket><Key>" + key +
             "</Key><UploadId>" + id + "</UploadId></InitiateMultipartUploadResult>";
  } else if (method == "POST" && hasParam(query, "uploadId")) {
    std::string id = paramValue(query, "uploadId");
    // The upload's running sum becomes the object's size: parts of 5 and 3 bytes make a key of 8.
    // The id's entry goes, as the upload is finished.
    sizes_[key] = sizes_[id];
    sizes_.erase(id);
    a.body = "<CompleteMultipartUploadResult><Key>" + key + "</Key><ETag>" + etagOf(sizes_[key]) +
             "</ETag></CompleteMultipartUploadResult>";
  } else if (method == "PUT" && hasParam(query, "uploadId")) {
    sizes_[paramValue(query, "uploadId")] += length;
    // A part's ETag comes from its number, so part 3 gets the padded 3.
    a.headers = "ETag: " + etagOf(std::atoll(paramValue(query, "partNumber").c_str())) + "\r\n";
  } else if (method == "PUT") {
    sizes_[key] = length;
    a.headers = "ETag: " + etagOf(length) + "\r\n";
  } else if (method == "HEAD" || method == "GET") {
    bool known = sizes_.contains(key);
    if (method == "HEAD" && !known) {
      a.status = 404;
      a.length = 0;
      return a;
    }
    // HEAD reports the size last stored under the key, whereas GET reports that of the served
    // object, even for a key that was never written.
    int64_t size = method == "HEAD" ? sizes_[key] : static_cast<int64_t>(object_.size());
    a.headers = "ETag: " + etagOf(size) + "\r\nLast-Modified: " + storage::formatHttpDate(0) + "\r\n";
    a.object = method == "GET";
    // Announced separately, because the body stays empty for both methods.
    a.length = size;
  } else {
    a.status = 400;
    a.body = "<Error><Code>NotImplemented</Code><Message>not here</Message></Error>";
  }
  if (!a.body.empty()) a.headers += "Content-Type: application/xml\r\n";
  return a;
}

void S3SinkServer::serve(int fd) {
  std::vector<char> scratch(1 << 20);
  std::string pending;
  while (!listener_.stopping()) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, scratch.data(), scratch.size(), 0);
      if (n <= 0) return;
      pending.append(scratch.data(), static_cast<size_t>(n));
    }
    {
      // Bytes behind the blank line stay in `pending`: they are the start of the body or the next
      // request.
      std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      std::string line = head.substr(0, head.find("\r\n"));
      size_t s1 = line.find(' '), s2 = line.rfind(' ');
      if (s1 == std::string::npos || s2 == s1) break;
      std::string method = line.substr(0, s1);
      std::string target = line.substr(s1 + 1, s2 - s1 - 1);
      int64_t length = 0;
      // `pos` stands on the CRLF in front of a header line, hence the steps of 2. After the last
      // line `next` is npos, which ends the loop.
      for (size_t pos = head.find("\r\n"); pos != std::string::npos && pos < head.size();) {
        size_t next = head.find("\r\n", pos + 2);
        std::string h = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        std::string name = h.substr(0, h.find(':'));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "content-length") length = std::atoll(h.substr(h.find(':') + 1).c_str());
        pos = next;
      }
      // The body is read and dropped.
      int64_t left = length;
      // Part of the body may have come with the head: of 100 bytes with 30 pending, 70 are left to
      // receive.
      size_t buffered = std::min<size_t>(pending.size(), static_cast<size_t>(left));
      pending.erase(0, buffered);
      left -= static_cast<int64_t>(buffered);
      while (left > 0) {
        // Never asks for more than `left`, so the next request's bytes aren't thrown away with
        // this body.
        ssize_t n =
            ::recv(fd, scratch.data(), std::min<size_t>(scratch.size(), static_cast<size_t>(left)), 0);
        if (n <= 0) return;
        left -= n;
      }
      // Counted before the reply goes out, so a client that has its answer finds its bytes in
      // bodyBytes().
      bodyBytes_ += length;
      Answer a = answer(method, target, length);
      // A length of -1 means that the body's own size is announced.
      int64_t announced = a.length >= 0 ? a.length : static_cast<int64_t>(a.body.size());
      std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) +
                        "\r\nContent-Length: " + std::to_string(announced) +
                        "\r\nDate: " + storage::formatHttpDate(SystemClock::instance().nowMs()) + "\r\n" +
                        a.headers + "\r\n";
      if (!a.object) out += a.body;
      if (!sendAll(fd, out)) break;
      // Sent straight from object_ instead of being appended to `out`, which would copy the object
      // for each GET.
      if (a.object &&
          !sendAll(fd, std::string_view(reinterpret_cast<const char*>(object_.data()), object_.size())))
        break;
    }
  }
}

}  // namespace ombrel::testing
