/*
 * Tells the app when mounts come and go, lists memory cards and lets the user grant a folder. The
 * constructor stores a first snapshot of the mount table in mounts_; when the kernel flags a
 * change, reread compares a fresh table with it and sends "changed". "volumes" doesn't use that
 * snapshot but reads the table anew on the queue, together with the UDisks data.
 */
#include "host/cards_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ombrel {

namespace {

// The whole table; empty when it cannot be read. Far larger tables than any real one are cut.
std::string readMountTable(const std::string& path) {
  constexpr size_t kMaxTable = 16u << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data came; that is a retry, not the end of the
    // table.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Checked after appending, so the text may exceed the limit by less than one buffer.
    if (text.size() > kMaxTable) break;
  }
  ::close(fd);
  return text;
}

}  // namespace

CardsChannel::CardsChannel(ChannelRegistry& registry, QDBusConnection session, CardsPaths paths,
                           QDBusConnection system)
    : channel_(registry, channelName("cards"), ChannelSide::Host),
      chooser_(std::move(session)),
      paths_(std::move(paths)),
      system_(system),
      labels_(system) {
  connect(&labels_, &UdisksLabelWatch::relabelled, this, [this] {
    // A new label changes no mount, so it is reported as "mounted" false to make the app look
    // again.
    channel_.invokeMethod("changed", ChannelMap{{"mounted", false}});
  });
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
  // The baseline for the first comparison: cards already mounted now are not reported as new.
  mounts_ = host::parseMountInfo(readMountTable(paths_.mountInfo));
  // The kernel flags the open table as exceptional (POLLPRI) on every mount change.
  mountFd_ = ::open(paths_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  // Without the descriptor no change is noticed by itself, but "volumes" and a direct call to
  // reread still work.
  if (mountFd_ >= 0) {
    watch_ = std::make_unique<QSocketNotifier>(mountFd_, QSocketNotifier::Exception);
    connect(watch_.get(), &QSocketNotifier::activated, this, [this] { reread(); });
  }
}

CardsChannel::~CardsChannel() {
  // The notifier goes first, because it watches the descriptor by number and must not outlive it.
  watch_.reset();
  if (mountFd_ >= 0) ::close(mountFd_);
}

void CardsChannel::reread() {
  if (mountFd_ >= 0) {
    // Reading the file to its end acknowledges the change, or the flag stays raised.
    char buffer[4096];
    ::lseek(mountFd_, 0, SEEK_SET);
    // The contents are thrown away here: this read is for the watched descriptor, while
    // readMountTable opens one of its own.
    while (::read(mountFd_, buffer, sizeof buffer) > 0) {
    }
  }
  auto now = host::parseMountInfo(readMountTable(paths_.mountInfo));
  const auto changes = host::compareMounts(mounts_, now);
  // Stored before the messages go out, so the next reread compares with the state just reported.
  // If one card replaced another, both messages are sent, the mount first.
  mounts_ = std::move(now);
  if (changes.mounted) channel_.invokeMethod("changed", ChannelMap{{"mounted", true}});
  if (changes.unmounted) channel_.invokeMethod("changed", ChannelMap{{"mounted", false}});
}

void CardsChannel::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method == "volumes") {
    // The job works on copies of the paths and the connection and leaves mounts_, which belongs to
    // reread, alone.
    queue_.run(
        this,
        [paths = paths_, system = system_] {
          const auto blocks = readUdisksBlocks(system);
          // If UDisks gives no answer, an empty list of hints is passed and the mount table and
          // byUuid folder have to do.
          return host::cardMounts(host::parseMountInfo(readMountTable(paths.mountInfo)), paths.byUuid,
                                  blocks.value_or(std::vector<host::BlockHints>{}));
        },
        [result](std::vector<host::CardMount> cards) {
          ChannelList list;
          for (auto& card : cards)
            list.push_back(ChannelMap{{"path", std::move(card.path)},
                                      {"name", std::move(card.name)},
                                      {"uuid", std::move(card.uuid)}});
          result.success(std::move(list));
        });
    return;
  }
  if (call.method == "grant") {
    const ChannelArgs args(call.arguments);
    const auto path = args.text("path");
    if (!path) {
      result.notImplemented();
      return;
    }
    const std::string prompt = args.text("prompt").value_or("Allow");
    chooser_.choose(QString::fromStdString(prompt), QString::fromStdString(*path), false,
                    [result](std::optional<QStringList> chosen) {
                      // A dismissed chooser and an empty choice both answer null; otherwise only
                      // the first folder is sent.
                      if (!chosen || chosen->isEmpty())
                        result.success();
                      else
                        result.success(chosen->first().toStdString());
                    });
    return;
  }
  result.notImplemented();
}

}  // namespace ombrel
