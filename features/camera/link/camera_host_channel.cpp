/*
 * Carries the worker thread's blocking calls over to the UI thread and brings the host's replies
 * back. The overrides pass a method name and its arguments to call(), which queues the request and
 * blocks on a future. Most of them turn an error reply into an exception, while gateway() answers
 * none. scanCameraCode serves the UI thread instead: it awaits the channel directly, because
 * call() refuses that thread.
 */
#include "features/camera/link/camera_host_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <future>

namespace ombrel::camera {

CameraHostChannel::CameraHostChannel(ChannelRegistry& registry, QObject* context)
    : channel_(registry, channelName("camera"), ChannelSide::App), context_(context) {}

ChannelReply CameraHostChannel::call(std::string method, ChannelValue arguments) {
  // Waiting on the UI thread for an answer that the UI thread delivers would never end.
  if (QThread::currentThread() == context_->thread())
    throw std::logic_error("the camera channel is called from the pull's worker thread only");
  // Shared because both the queued lambda and the reply callback need the promise, which itself
  // cannot be copied.
  auto answer = std::make_shared<std::promise<ChannelReply>>();
  std::future<ChannelReply> reply = answer->get_future();
  QMetaObject::invokeMethod(
      context_,
      [this, answer, method = std::move(method), arguments = std::move(arguments)]() mutable {
        channel_.invokeMethod(std::move(method), std::move(arguments),
                              [answer](const ChannelReply& got) { answer->set_value(got); });
      },
      Qt::QueuedConnection);
  // Waits without a time limit, so the UI thread must keep running its event loop and must not
  // wait for this worker meanwhile.
  return reply.get();
}

namespace {
void throwUnlessSuccess(const ChannelReply& reply) {
  if (reply.isSuccess()) return;
  // A failed reply without an error object gets the code "unavailable".
  throw CameraChannelError(reply.error() ? reply.error()->code : "unavailable");
}
}  // namespace

void CameraHostChannel::join(const std::string& ssid, const std::string& password) {
  throwUnlessSuccess(call("join", ChannelMap{{"ssid", ssid}, {"password", password}}));
}

void CameraHostChannel::leave(const std::string& ssid) {
  throwUnlessSuccess(call("leave", ChannelMap{{"ssid", ssid}}));
}

void CameraHostChannel::wifiSettings() {
  throwUnlessSuccess(call("wifiSettings", {}));
}

std::optional<std::string> CameraHostChannel::gateway() {
  ChannelReply reply = call("gateway", {});
  // Callers take what the host gives and treat an error as no address.
  if (!reply.isSuccess() || !reply.value().text()) return std::nullopt;
  return *reply.value().text();
}

std::optional<std::string> CameraHostChannel::scanCode(const std::string& prompt) {
  ChannelReply reply = call("scanCode", ChannelMap{{"prompt", prompt}});
  throwUnlessSuccess(reply);
  // A successful reply without text is a cancelled scan, not a failure.
  if (!reply.value().text()) return std::nullopt;
  return *reply.value().text();
}

QCoro::Task<std::optional<CameraCode>> scanCameraCode(std::shared_ptr<const MethodChannel> channel,
                                                      std::function<void(const std::string&)> toast) {
  const ChannelReply reply =
      co_await channel->call("scanCode", ChannelMap{{"prompt", link_texts::kScanPrompt}});
  if (!reply.isSuccess()) {
    if (toast) toast(scanRefusalMessage(reply.error() ? reply.error()->code : "unavailable"));
    co_return std::nullopt;
  }
  const auto text = reply.value().text();
  // Cancelled by the user, so no toast.
  if (!text) co_return std::nullopt;
  auto code = parseCameraCode(*text);
  if (!code && toast) toast(link_texts::kNotACode);
  co_return code;
}

}  // namespace ombrel::camera
