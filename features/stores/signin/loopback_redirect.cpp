/*
 * Receives the browser's return from a sign-in through a small HTTP listener on this machine's
 * loopback addresses. open() binds the port, next() arms the listener with a check and a callback,
 * and answer() reads each request and replies with a short page. An accepted answer disarms the
 * listener, so next() is needed again before another can be taken. The callback runs once the page
 * has been sent, and close() drops the sockets and forgets whatever was awaited.
 */
#include "features/stores/signin/loopback_redirect.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "core_base/src/markup_escape.h"

namespace ombrel {
namespace {

constexpr qint64 kLongestRequestHead = 16 * 1024;
constexpr int kSlowClientMs = 5000;
const char* const kPath = "/oauth";

// disconnectFromHost closes only after the pending bytes are written, so the page is not cut
// short. The length is counted in bytes, as HTTP requires, not in characters.
void reply(QTcpSocket* socket, int status, const std::string& body) {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\n"
                     "cache-control: no-store\r\n"
                     "referrer-policy: no-referrer\r\n"
                     "content-type: text/html; charset=utf-8\r\n"
                     "content-length: " +
                     std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n";
  socket->write(head.data(), qint64(head.size()));
  socket->write(body.data(), qint64(body.size()));
  socket->disconnectFromHost();
}

}  // namespace

bool isAddressInUse(int code) {
  return code == 48 || code == 98 || code == 10048;
}

// The style is inline because the listener serves a single path: a separate stylesheet would get a
// 404. Both texts are escaped before they enter the markup.
std::string loopbackPage(const std::string& title, const std::string& message) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Ombrel</title>"
         "<style>body{font:16px/1.5 system-ui,sans-serif;margin:0;background:#fff;color:#111}"
         "main{max-width:28rem;margin:0 auto;padding:48px 16px}h1{font-size:1.25rem}"
         "@media (prefers-color-scheme:dark){body{background:#111;color:#eee}}</style></head>"
         "<body><main><h1>" +
         markupEscaped(title) + "</h1><p>" + markupEscaped(message) + "</p></main></body></html>\n";
}

LoopbackRedirect::LoopbackRedirect(uint16_t port) : port_(port) {}

LoopbackRedirect::~LoopbackRedirect() {
  close();
}

std::unique_ptr<LoopbackRedirect> LoopbackRedirect::open(uint16_t port) {
  std::unique_ptr<LoopbackRedirect> redirect(new LoopbackRedirect(port));
  // The servers are children of the redirect, so a throw from here on frees them along with it.
  auto* v4 = new QTcpServer(redirect.get());
  if (!v4->listen(QHostAddress(QHostAddress::LocalHost), port)) throw LoopbackUnavailable();
  redirect->take(v4);
  auto* v6 = new QTcpServer(redirect.get());
  if (v6->listen(QHostAddress(QHostAddress::LocalHostIPv6), port)) {
    redirect->take(v6);
  } else if (v6->serverError() == QAbstractSocket::AddressInUseError) {
    // Someone else answers on ::1: the browser could reach them instead of us.
    redirect->close();
    throw LoopbackUnavailable();
  } else {
    delete v6;  // no IPv6 here: IPv4 alone
  }
  return redirect;
}

void LoopbackRedirect::take(QTcpServer* server) {
  servers_.push_back(server);
  connect(server, &QTcpServer::newConnection, this, [this, server] {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
      // Each socket deletes itself on disconnect. It is also the timer's context, so the timer
      // cannot fire on a deleted socket. The five seconds run from the connection and cover the
      // reply too.
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
      // A client that never finishes its request is dropped.
      QTimer::singleShot(kSlowClientMs, socket, [socket] { socket->abort(); });
    }
  });
}

std::string LoopbackRedirect::redirectUri() const {
  return "http://localhost:" + std::to_string(port_) + kPath;
}

void LoopbackRedirect::next(Accept accept, Arrived arrived) {
  accept_ = std::move(accept);
  arrived_ = std::move(arrived);
  waiting_ = true;
}

void LoopbackRedirect::answer(QTcpSocket* socket) {
  if (socket->property("answered").toBool()) return;
  // readyRead can fire with half a request. Peeking leaves the bytes in place, so each call sees
  // the head from its start until the blank line arrives; 16 KiB without one ends the connection.
  const QByteArray seen = socket->peek(kLongestRequestHead);
  const qsizetype end = seen.indexOf("\r\n\r\n");
  if (end < 0) {
    if (seen.size() >= kLongestRequestHead) socket->abort();
    return;
  }
  socket->setProperty("answered", true);
  const QByteArray head = socket->read(end + 4);
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  const bool isGet = requestLine.size() == 3 && requestLine[0] == "GET";
  // "GET /oauth?code=x HTTP/1.1" splits into three parts, and the host is put before the middle
  // one to make a full URL.
  const QUrl url =
      isGet ? QUrl(QStringLiteral("http://localhost") + QString::fromLatin1(requestLine[1])) : QUrl();
  if (!isGet || !url.isValid() || url.path() != QLatin1String(kPath)) {
    reply(socket, 404, "");
    return;
  }
  const QUrlQuery query(url);
  const bool hasAnswer =
      query.hasQueryItem(QStringLiteral("code")) || query.hasQueryItem(QStringLiteral("error"));
  // accept_ is asked last, and a refusal leaves waiting_ set, so a stray request does not use up
  // the real answer.
  if (!waiting_ || !hasAnswer || !accept_ || !accept_(url)) {
    reply(socket, 400,
          loopbackPage("This is not the sign-in Ombrel is waiting for.", "Start it again from Ombrel."));
    return;
  }
  waiting_ = false;
  if (query.hasQueryItem(QStringLiteral("error"))) {
    reply(socket, 200, loopbackPage("Sign-in cancelled.", "You can close this tab."));
  } else {
    reply(socket, 200, loopbackPage("Signed in.", "You can close this tab and go back to Ombrel."));
  }
  // Moved out first, so the callback may call next() or close() without losing or overwriting
  // itself.
  Arrived arrived = std::move(arrived_);
  arrived_ = nullptr;
  // The page is on its way; the caller may close the listener now without cutting it off.
  if (socket->state() == QAbstractSocket::UnconnectedState || socket->bytesToWrite() == 0) {
    if (arrived) arrived(url);
    return;
  }
  // Bytes are still queued, so the callback waits for the disconnect that follows the last of
  // them. In the case above that signal may already have passed.
  connect(socket, &QTcpSocket::disconnected, this, [arrived, url] {
    if (arrived) arrived(url);
  });
}

void LoopbackRedirect::close() {
  waiting_ = false;
  accept_ = nullptr;
  arrived_ = nullptr;
  for (QTcpServer* server : servers_) {
    server->close();
    for (QTcpSocket* socket : server->findChildren<QTcpSocket*>())
      socket->abort();
    // Deleted later, since close() can be called from inside a signal of one of these sockets.
    // Clearing the list makes the destructor's second call harmless.
    server->deleteLater();
  }
  servers_.clear();
}

}  // namespace ombrel
