/*
 * Sends Trash and chooser requests over the file_trash channel and turns the untyped replies into
 * results. refusalOf is the common reader: trashResultOf and putBackRefusalOf both build on it, so
 * a move and a put-back report failures with the same codes. Failures come back as values: a
 * refusal, false or an empty list.
 */
#include "features/cleanup/device/local_trash.h"

#include <QStandardPaths>

#include "core/ui/qt_chooser.h"

namespace ombrel::cleanup {
namespace {

// A refusal code, or none when the reply says the move happened.
std::optional<std::string> refusalOf(const ChannelReply& reply) {
  // The order matters: the value is read only after a missing handler and an error have been ruled
  // out.
  if (reply.isNotImplemented()) return "not_available";
  if (const auto* error = reply.error()) return error->code;
  const auto* map = reply.value().map();
  if (!map) return reply.value().isNull() ? "no_reply" : "unknown";
  auto moved = map->find("moved");
  // Only a true boolean counts as moved. A missing key or another type falls through to a refusal.
  if (moved != map->end() && moved->second.toBool() == true) return std::nullopt;
  std::string code = "unknown";
  if (auto it = map->find("code"); it != map->end() && it->second.text()) code = *it->second.text();
  // The number is appended to the code, so a code "denied" with errno 13 becomes "denied 13".
  if (auto it = map->find("errno"); it != map->end() && it->second.toInt())
    code += " " + std::to_string(*it->second.toInt());
  return code;
}

// Values are sent as text. With a repeated name the first one stays, since emplace does not
// overwrite.
ChannelValue argsOf(std::initializer_list<std::pair<const char*, std::string>> values) {
  ChannelMap map;
  for (const auto& [name, value] : values)
    map.emplace(name, ChannelValue(value));
  return map;
}

}  // namespace

TrashResult trashResultOf(const ChannelReply& reply, bool alwaysConfirmed) {
  if (auto refusal = refusalOf(reply)) return TrashRefused{*refusal};
  // No refusal means that refusalOf found a map with "moved" true, so this pointer cannot be null.
  const auto& map = *reply.value().map();
  Trashed trashed;
  // A reply without a path still counts as a move; the path then keeps its default.
  if (auto it = map.find("path"); it != map.end() && it->second.text()) trashed.path = *it->second.text();
  auto confirmed = map.find("confirmed");
  trashed.confirmed = alwaysConfirmed || (confirmed != map.end() && confirmed->second.toBool() == true);
  return trashed;
}

std::optional<std::string> putBackRefusalOf(const ChannelReply& reply) {
  return refusalOf(reply);
}

NativeLocalTrash::NativeLocalTrash(ChannelRegistry& registry)
    : channel_(registry, channelName("file_trash"), ChannelSide::App) {}

QCoro::Task<bool> NativeLocalTrash::canWrite(std::string path) {
  ChannelReply reply = co_await channel_.call("canWrite", argsOf({{"path", path}}));
  // A reply of another type than a boolean also reads as false.
  co_return !reply.isNotImplemented() && !reply.error() && reply.value().toBool() == true;
}

QCoro::Task<std::vector<std::string>> NativeLocalTrash::choose(std::optional<std::string> prompt,
                                                               bool inDownloads, bool multiple) {
  ChannelMap args;
  if (prompt) args.emplace("prompt", ChannelValue(*prompt));
  args.emplace("inDownloads", ChannelValue(inDownloads));
  args.emplace("multiple", ChannelValue(multiple));
  ChannelReply reply = co_await channel_.call("choose", ChannelValue(std::move(args)));
  std::vector<std::string> paths;
  const auto* error = reply.error();
  // The error code decides too: only errors that mean there is no chooser lead to Qt's own, and
  // other errors end in the empty list below.
  if (chooserUnavailable(reply.isNotImplemented(), error ? &error->code : nullptr)) {
    // No desktop portal: Qt's own chooser, over the window; it asks for a folder, as the host's does.
    QtChoice own;
    own.kind = QtChoice::Kind::folder;
    own.title = prompt.value_or("Check");
    own.multiple = multiple;
    if (inDownloads)
      own.startFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    auto choosing = qtChoose(std::move(own));
    std::optional<std::vector<std::string>> picked = co_await std::move(choosing);
    // No choice, as after a cancel, returns the still empty list, so callers cannot tell it from a
    // failure.
    co_return picked ? std::move(*picked) : paths;
  }
  if (error || !reply.value().list()) co_return paths;
  // Entries that are not text are skipped and the rest are kept.
  for (const auto& value : *reply.value().list())
    if (value.text()) paths.push_back(*value.text());
  co_return paths;
}

QCoro::Task<TrashResult> NativeLocalTrash::trash(std::string path, std::string root) {
  ChannelReply reply = co_await channel_.call("trash", argsOf({{"path", path}, {"root", root}}));
  co_return trashResultOf(reply);
}

QCoro::Task<std::optional<std::string>> NativeLocalTrash::putBack(std::string from, std::string path,
                                                                  std::string root) {
  ChannelReply reply =
      co_await channel_.call("putBack", argsOf({{"from", from}, {"path", path}, {"root", root}}));
  co_return putBackRefusalOf(reply);
}

QCoro::Task<TrashResult> NativeLocalTrash::trashEmptyFolder(std::string path, std::string root) {
  ChannelReply reply = co_await channel_.call("trashEmptyFolder", argsOf({{"path", path}, {"root", root}}));
  // With true, the result is confirmed even when the reply has no "confirmed" key; a refusal stays
  // a refusal.
  co_return trashResultOf(reply, true);
}

}  // namespace ombrel::cleanup
