/*
 * Answers two calls from the app, listing the applications for a file and opening it with one;
 * both need a path, so that is checked before the method name.
 */
#include "host/open_elsewhere_channel.h"

#include "host/desktop_apps.h"

namespace ombrel {

OpenElsewhereChannel::OpenElsewhereChannel(ChannelRegistry& registry)
    : channel_(registry, channelName("open_elsewhere"), ChannelSide::Host) {
  channel_.setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    ChannelArgs args(call.arguments);
    auto path = args.text("path");
    if (!path) return result.notImplemented();
    if (call.method == "handlers") {
      ChannelList list;
      for (const auto& app : applicationsFor(*path)) {
        list.emplace_back(ChannelMap{{"name", app.name}, {"path", app.path}});
      }
      return result.success(std::move(list));
    }
    if (call.method == "open") {
      auto app = args.text("app");
      // A missing application answers false without trying to open anything.
      return result.success(app && openWithApplication(*path, *app));
    }
    result.notImplemented();
  });
}

}  // namespace ombrel
