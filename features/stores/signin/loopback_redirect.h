#pragma once
// The small HTTP listener on this computer's loopback addresses that receives the browser's redirect at
// the end of a sign-in. It answers every request at once with a short page and never reads a body.
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

inline constexpr uint16_t kSignInPort = 47815;

// The port cannot be bound.
class LoopbackUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return "LoopbackUnavailable"; }
};

// "address already in use" in the socket codes of the platforms the providers' documentation names.
bool isAddressInUse(int code);

// The sign-in's reply page, title and message escaped; no script, no link.
std::string loopbackPage(const std::string& title, const std::string& message);

class LoopbackRedirect : public QObject {
  Q_OBJECT
 public:
  using Accept = std::function<bool(const QUrl&)>;
  using Arrived = std::function<void(const QUrl&)>;

  // Listens on 127.0.0.1 and, where the machine has it, ::1; throws LoopbackUnavailable.
  static std::unique_ptr<LoopbackRedirect> open(uint16_t port = kSignInPort);
  ~LoopbackRedirect() override;

  // "http://localhost:<port>/oauth"
  std::string redirectUri() const;
  uint16_t port() const { return port_; }
  // The first GET on the path whose address passes `accept` is handed to `arrived` once the page went out;
  // every later request gets the "not the sign-in" page.
  void next(Accept accept, Arrived arrived);
  // Stops listening and drops open connections; safe to call more than once.
  void close();

 private:
  explicit LoopbackRedirect(uint16_t port);
  void take(QTcpServer* server);
  void answer(class QTcpSocket* socket);

  uint16_t port_;
  std::vector<QTcpServer*> servers_;
  Accept accept_;
  Arrived arrived_;
  bool waiting_ = false;
};

}  // namespace ombrel
