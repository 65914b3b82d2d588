#include "core/channel/channel_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>

namespace ombrel::detail {

// Posts work to the registry's thread while the registry exists; a result answered from a worker after
// the registry went is dropped instead of reaching freed memory.
struct ChannelMailbox {
  std::mutex mutex;
  ChannelRegistry* registry = nullptr;
  // Posted and not yet run: what the registry delivers before it goes.
  std::atomic<int> queued{0};

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (!registry) return;
    ++queued;
    QMetaObject::invokeMethod(
        registry,
        [this, work = std::move(work)] {
          --queued;
          work();
        },
        Qt::QueuedConnection);
  }
};

struct ChannelCallState {
  std::shared_ptr<ChannelMailbox> mailbox;
  ReplyHandler onReply;
  std::atomic<bool> answered{false};

  void answer(ChannelReply reply) {
    if (answered.exchange(true)) return;
    if (!onReply) return;
    mailbox->post([onReply = std::move(onReply), reply = std::move(reply)] { onReply(reply); });
  }

  ~ChannelCallState() { answer(ChannelReply::notImplemented()); }
};

}  // namespace ombrel::detail

namespace ombrel {

void ChannelResult::reply(ChannelReply answer) const {
  state_->answer(std::move(answer));
}

void ChannelResult::success(ChannelValue value) const {
  reply(ChannelReply::success(std::move(value)));
}

void ChannelResult::error(std::string code, std::optional<std::string> message, ChannelValue details) const {
  reply(ChannelReply::error(std::move(code), std::move(message), std::move(details)));
}

void ChannelResult::notImplemented() const {
  reply(ChannelReply::notImplemented());
}

bool ChannelResult::answered() const {
  return state_->answered.load();
}

ChannelRegistry::ChannelRegistry(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<detail::ChannelMailbox>()) {
  mailbox_->registry = this;
}

ChannelRegistry::~ChannelRegistry() {
  // What is queued here is delivered before the registry goes, as the event loop would have: a call finds
  // its handler (or none, and is answered not-implemented) and an awaiting coroutine resumes and ends,
  // instead of staying suspended for good when its answer is dropped with the queue. What that delivery
  // posts in turn is delivered too, within a bound, in case two ends keep calling each other.
  constexpr int kClosingRounds = 16;
  if (QCoreApplication::instance() && thread() == QThread::currentThread()) {
    for (int round = 0; round < kClosingRounds && mailbox_->queued.load() > 0; ++round)
      QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->registry = nullptr;
}

uint64_t ChannelRegistry::setHandler(ChannelSide side, std::string_view channel, CallHandler handler) {
  std::lock_guard lock(mutex_);
  auto& entries = table(side);
  if (!handler) {
    entries.erase(std::string(channel));
    return 0;
  }
  uint64_t token = nextToken_++;
  entries[std::string(channel)] = Entry{token, std::move(handler)};
  return token;
}

void ChannelRegistry::removeHandler(ChannelSide side, std::string_view channel, uint64_t token) {
  std::lock_guard lock(mutex_);
  auto& entries = table(side);
  auto found = entries.find(std::string(channel));
  if (found != entries.end() && found->second.token == token) entries.erase(found);
}

bool ChannelRegistry::hasHandler(ChannelSide side, std::string_view channel) const {
  std::lock_guard lock(mutex_);
  return table(side).contains(std::string(channel));
}

void ChannelRegistry::send(ChannelSide to, std::string channel, MethodCall call, ReplyHandler onReply) {
  mailbox_->post(
      [this, to, channel = std::move(channel), call = std::move(call),
       onReply = std::move(onReply)]() mutable { deliver(to, channel, call, std::move(onReply)); });
}

void ChannelRegistry::deliver(ChannelSide to, const std::string& channel, const MethodCall& call,
                              ReplyHandler onReply) {
  CallHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto& entries = table(to);
    if (auto found = entries.find(channel); found != entries.end()) handler = found->second.handler;
  }
  auto state = std::make_shared<detail::ChannelCallState>();
  state->mailbox = mailbox_;
  state->onReply = std::move(onReply);
  ChannelResult result(std::move(state));
  if (!handler) {
    result.notImplemented();
    return;
  }
  try {
    handler(call, result);
  } catch (const std::exception& error) {
    result.error("error", error.what());
  } catch (...) {
    result.error("error");
  }
}

void ChannelRegistry::noteOpened(ChannelSide side, std::string_view channel) {
  std::lock_guard lock(mutex_);
  auto& names = side == ChannelSide::App ? openedApp_ : openedHost_;
  if (std::find(names.begin(), names.end(), channel) == names.end()) names.emplace_back(channel);
}

std::vector<std::string> ChannelRegistry::opened(ChannelSide side) const {
  std::lock_guard lock(mutex_);
  return side == ChannelSide::App ? openedApp_ : openedHost_;
}

}  // namespace ombrel
