/*
 * Asks the host for files over the method channel and turns to Qt's chooser when
 * `chooserUnavailable` accepts the reply. Each chooser runs in its own `ForegroundHold` run, so
 * the count drops between the two. Paths from either one are filtered to absolute ones, and an
 * empty vector stands for no channel, no choice or an error reply.
 */
#include "core/startup/pick_plain_files.h"

#include "core/startup/foreground_hold.h"
#include "core/ui/qt_chooser.h"

namespace ombrel {
namespace {

// Both parameters are taken by value: the coroutine frame then owns them while the call is
// suspended.
QCoro::Task<ChannelReply> askHost(std::shared_ptr<MethodChannel> files, PlainFilesChoice choice) {
  ChannelMap arguments;
  arguments.emplace(std::string("title"), ChannelValue(std::move(choice.title)));
  arguments.emplace(std::string("multiple"), ChannelValue(true));
  // The key is left out when there is no filter name, while `patterns` is sent even as an empty
  // list.
  if (!choice.filterName.empty())
    arguments.emplace(std::string("filterName"), ChannelValue(std::move(choice.filterName)));
  ChannelList patterns;
  for (auto& pattern : choice.patterns)
    patterns.emplace_back(std::move(pattern));
  arguments.emplace(std::string("patterns"), ChannelValue(std::move(patterns)));
  auto asking = files->call(std::string("chooseFiles"), ChannelValue(std::move(arguments)));
  co_return co_await asking;
}

}  // namespace

QCoro::Task<std::vector<std::string>> pickPlainFiles(std::shared_ptr<MethodChannel> files,
                                                     PlainFilesChoice choice) {
  std::vector<std::string> paths;
  if (!files) co_return paths;
  // The lambda captures copies, and `run` keeps the lambda in its own frame until the panel is
  // done.
  auto held = ForegroundHold::instance().run([files, choice] { return askHost(files, choice); });
  ChannelReply reply = co_await std::move(held);
  const auto* error = reply.error();
  if (chooserUnavailable(reply.isNotImplemented(), error ? &error->code : nullptr)) {
    // No desktop portal: Qt's own chooser, over the window.
    QtChoice own;
    own.title = choice.title;
    own.filterName = choice.filterName;
    own.patterns = choice.patterns;
    auto choosing = ForegroundHold::instance().run([own] { return qtChoose(own); });
    std::optional<std::vector<std::string>> picked = co_await std::move(choosing);
    if (picked)
      for (auto& path : *picked)
        if (!path.empty() && path.front() == '/') paths.push_back(std::move(path));
    co_return paths;
  }
  // Other errors count as no choice; nothing is thrown to the caller.
  if (error) co_return paths;
  // Only files on this machine: an absolute path.
  if (const auto* list = reply.value().list())
    for (const auto& item : *list)
      if (const std::string* text = item.text(); text && !text->empty() && text->front() == '/')
        paths.push_back(*text);
  co_return paths;
}

}  // namespace ombrel
