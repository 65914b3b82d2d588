/*
 * Turns two requests about a local file into calls on the open_elsewhere channel and reads the
 * host's replies. Both coroutines pack their arguments into a map, wait for the reply and judge it
 * differently: handlers() throws on a reply it cannot use, while open() turns an unsuccessful one
 * into false. A path from handlers() can be passed on as open()'s last argument.
 */
#include "features/library/fetcher/open_elsewhere.h"

namespace ombrel::library {

namespace {

// An absent text still travels, as a null value, so the host finds the key in the map either way.
ChannelValue textOrNull(const std::optional<std::string>& text) {
  return text ? ChannelValue(*text) : ChannelValue();
}

}  // namespace

OpenElsewhere::OpenElsewhere(ChannelRegistry& registry)
    : channel_(registry, channelName("open_elsewhere"), ChannelSide::App) {}

QCoro::Task<std::vector<AppChoice>> OpenElsewhere::handlers(std::string path) {
  ChannelMap arguments;
  arguments.emplace(std::string("path"), ChannelValue(path));
  auto asking = channel_.call(std::string("handlers"), ChannelValue(std::move(arguments)));
  ChannelReply reply = co_await asking;
  if (reply.isNotImplemented()) throw OpenElsewhereFailure(std::string("no handler for open_elsewhere"));
  if (const auto* error = reply.error())
    throw OpenElsewhereFailure(std::string("open_elsewhere refused: ") + error->code);
  std::vector<AppChoice> apps;
  // A success without a value counts as no applications; a value that is there but is no list
  // fails below.
  if (reply.value().isNull()) co_return apps;
  const auto* list = reply.value().list();
  if (!list) throw OpenElsewhereFailure(std::string("open_elsewhere answered no list"));
  for (const auto& entry : *list) {
    ChannelArgs fields(entry);
    auto name = fields.text(std::string_view("name"));
    auto appPath = fields.text(std::string_view("path"));
    // One bad entry fails the whole answer, and the entries gathered before it are dropped.
    if (!name || !appPath) throw OpenElsewhereFailure(std::string("an application without a name or a path"));
    apps.push_back({*name, *appPath});
  }
  co_return apps;
}

QCoro::Task<bool> OpenElsewhere::open(std::string path, std::optional<std::string> mime,
                                      std::optional<std::string> appPath) {
  ChannelMap arguments;
  arguments.emplace(std::string("path"), ChannelValue(path));
  arguments.emplace(std::string("mime"), textOrNull(mime));
  arguments.emplace(std::string("app"), textOrNull(appPath));
  auto asking = channel_.call(std::string("open"), ChannelValue(std::move(arguments)));
  ChannelReply reply = co_await asking;
  if (!reply.isSuccess()) co_return false;
  // A success that carries no bool, such as a null value, gives false too.
  co_return reply.value().toBool().value_or(false);
}

}  // namespace ombrel::library
