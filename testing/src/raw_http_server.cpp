/*
 * Reads HTTP requests from a socket, passes each to the handler and writes the response back,
 * keeping the connection open between requests. serve() runs on a connection thread of the
 * listener; what it has received but not yet used stays in one buffer, so bytes of a following
 * request carry over to the next round. The handler may be called from several connections at
 * once.
 */
#include "testing/src/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ombrel::testing {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 404:
      return "Not Found";
    case 412:
      return "Precondition Failed";
    default:
      return "Status";
  }
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values.
std::string lower(std::string text) {
  for (auto& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// `name` has to be lower-case, as serve() stores the names that way. A missing header gives an
// empty string.
std::string RawHttpServer::Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

RawHttpServer::RawHttpServer(Handler handler)
    : handler_(std::move(handler)), listener_([this](int fd) { serve(fd); }) {}

RawHttpServer::~RawHttpServer() {
  stop();
}

void RawHttpServer::serve(int fd) {
  std::string buffer;
  char chunk[65536];
  // False means the peer closed or the read failed; either way the connection is over.
  auto fill = [&]() {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };
  while (!listener_.stopping()) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return;
    }
    {
      Request request;
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      std::string line = head.substr(0, lineEnd);
      // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4.
      // A line with fewer than two blanks ends the connection.
      size_t s1 = line.find(' '), s2 = line.rfind(' ');
      if (s1 == std::string::npos || s2 == s1) break;
      request.method = line.substr(0, s1);
      request.target = line.substr(s1 + 1, s2 - s1 - 1);
      size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string h = head.substr(pos, next - pos);
        if (auto colon = h.find(':'); colon != std::string::npos) {
          std::string value = h.substr(colon + 1);
          // For a value of blanks only, the search gives npos and everything is erased.
          value.erase(0, value.find_first_not_of(' '));
          // A repeated header keeps its last value.
          request.headers[lower(h.substr(0, colon))] = value;
        }
        pos = next + 2;
      }
      size_t length = 0;
      if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        length = std::stoul(it->second);
      }
      while (buffer.size() < length) {
        if (!fill()) return;
      }
      request.body = buffer.substr(0, length);
      // Whatever is left belongs to the next request.
      buffer.erase(0, length);
      Response response = handler_(request);
      if (response.status == 0) break;  // the handler asked to drop the connection
      std::string out =
          "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
      bool hasLength = false;
      for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        // A handler's own Content-Length is kept, so a HEAD answer can announce a size without
        // carrying a body.
        hasLength = hasLength || lower(name) == "content-length";
      }
      if (!hasLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      out += "\r\n";
      if (request.method != "HEAD") out += response.body;
      if (!sendAll(fd, out)) break;
    }
  }
}

}  // namespace ombrel::testing
