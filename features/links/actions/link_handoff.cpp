/*
 * Passes a link's text to the clipboard, to the host's share service over the method channel, or
 * to the browser. Sharing and opening wait for the host's answer and turn a refusal into a toast.
 */
#include "features/links/actions/link_handoff.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

#include "core/channel/channel_reply.h"
#include "core/channel/channel_value.h"
#include "core/ui/open_external_url.h"
#include "core/ui/toast_state.h"

namespace ombrel {

void copyLink(const std::string& text) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  showToast(kLinkCopiedText, std::nullopt, ToastKind::info);
}

QCoro::Task<> shareLink(std::shared_ptr<MethodChannel> channel, std::string text) {
  if (!channel) {
    showToast("Needs a full rebuild", std::nullopt, ToastKind::info);
    co_return;
  }
  ChannelMap arguments{{"text", ChannelValue(std::move(text))}};
  auto calling = channel->call("shareText", ChannelValue(std::move(arguments)));
  const ChannelReply reply = co_await std::move(calling);
  if (reply.isNotImplemented()) {
    showToast("Needs a full rebuild", std::nullopt, ToastKind::info);
    co_return;
  }
  if (reply.isError()) throw std::runtime_error("the share service failed: " + reply.error()->code);
  // Only a success that carries true counts as taken; a success with false or another value gets
  // the toast. Errors have already left by the throw above, and a missing method by the return.
  if (reply != ChannelReply::success(true)) showToast(kNothingTakesLinkText, std::nullopt, ToastKind::info);
}

QCoro::Task<> openInBrowser(std::shared_ptr<MethodChannel> channel, std::string url) {
  bool took = co_await openExternalUrl(std::move(channel), std::move(url));
  if (!took) showToast(kNoBrowserText, std::nullopt, ToastKind::info);
}

}  // namespace ombrel
