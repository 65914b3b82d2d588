#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/channel/channel_reply.h"

namespace ombrel {

namespace detail {
struct ChannelMailbox;
struct ChannelCallState;
}  // namespace detail

// The two ends of every channel: the app's logic and the host.
enum class ChannelSide { App, Host };

// Answers one call, once: later answers are ignored. Copies share the call; when the last copy goes
// without an answer, the caller gets the not-implemented answer rather than waiting for ever. Usable from
// any thread: the answer is delivered on the registry's thread.
class ChannelResult {
 public:
  void success(ChannelValue value = {}) const;
  void error(std::string code, std::optional<std::string> message = std::nullopt,
             ChannelValue details = {}) const;
  void notImplemented() const;
  void reply(ChannelReply answer) const;
  bool answered() const;

 private:
  friend class ChannelRegistry;
  explicit ChannelResult(std::shared_ptr<detail::ChannelCallState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelCallState> state_;
};

using CallHandler = std::function<void(const MethodCall&, const ChannelResult&)>;
using ReplyHandler = std::function<void(const ChannelReply&)>;

// The in-process registry of named method channels between the app and the host. It lives on the main
// thread for the whole process: every call reaches its handler there and every answer comes back there,
// always from the event loop (never inside the call that sent it). Sending is safe from any thread.
class ChannelRegistry : public QObject {
  Q_OBJECT

 public:
  explicit ChannelRegistry(QObject* parent = nullptr);
  ~ChannelRegistry() override;

  // Installs the handler serving calls that arrive at `side` on `channel`, replacing any earlier one.
  // Returns a token that removeHandler takes.
  uint64_t setHandler(ChannelSide side, std::string_view channel, CallHandler handler);
  // Removes the handler only while it is still the one that `token` installed.
  void removeHandler(ChannelSide side, std::string_view channel, uint64_t token);
  bool hasHandler(ChannelSide side, std::string_view channel) const;

  // Sends a call to the handler at `to`. A channel without a handler answers not-implemented; a handler
  // that throws answers the coded error "error" with the exception's text.
  void send(ChannelSide to, std::string channel, MethodCall call, ReplyHandler onReply = {});

  // The channels opened on a side, in the order each was first opened.
  void noteOpened(ChannelSide side, std::string_view channel);
  std::vector<std::string> opened(ChannelSide side) const;

 private:
  struct Entry {
    uint64_t token = 0;
    CallHandler handler;
  };
  using Table = std::unordered_map<std::string, Entry>;

  Table& table(ChannelSide side) { return side == ChannelSide::App ? appHandlers_ : hostHandlers_; }
  const Table& table(ChannelSide side) const {
    return side == ChannelSide::App ? appHandlers_ : hostHandlers_;
  }
  void deliver(ChannelSide to, const std::string& channel, const MethodCall& call, ReplyHandler onReply);

  std::shared_ptr<detail::ChannelMailbox> mailbox_;
  mutable std::mutex mutex_;
  Table appHandlers_;
  Table hostHandlers_;
  uint64_t nextToken_ = 1;
  std::vector<std::string> openedApp_;
  std::vector<std::string> openedHost_;
};

}  // namespace ombrel
