/*
 * Watches Downloads for new chat exports from the UI side, with the blocking work sent to workers
 * through coroutines. The state that decides what is announced is `seen_`, the newest export time
 * known so far, which is also kept in the mark file. Both a check and the opening of the Chats
 * page list the exports, move the mark and then fill captions, but a check may also show a toast.
 * Since the watch can be destroyed while a coroutine is suspended, check and screenOpened hold a
 * copy of `alive_` and test it before touching members again.
 */
#include "features/chats/watch/chat_watch.h"

#include <QPointer>
#include <filesystem>

#include "core/async/worker.h"
#include "core_base/src/log.h"
#include "features/upload/status/upload_status.h"

namespace ombrel::chats {

ChatWatch::ChatWatch(ChatWatchParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

ChatWatch::~ChatWatch() {
  *alive_ = false;
}

QCoro::Task<> ChatWatch::start() {
  auto alive = alive_;
  std::optional<int64_t> mark;
  try {
    // The lambda takes copies of what it needs, as the other worker calls here do, so the worker
    // never reaches into the watch.
    mark = co_await onWorker([file = parts_.markFile] { return readChatsMark(file); });
  } catch (const std::exception&) {
  }
  // Without a mark the watch stays off until screenOpened turns it on.
  if (!*alive || !mark) co_return;
  markExists_ = true;
  seen_ = *mark;
  on_ = true;
  co_await check();
}

QCoro::Task<std::vector<FoundChatExport>> ChatWatch::list() {
  if (!parts_.find) co_return std::vector<FoundChatExport>{};
  try {
    co_return co_await onWorker([find = parts_.find] { return find(); });
  } catch (const std::filesystem::filesystem_error&) {
  } catch (const ChatFileError&) {
  }
  co_return std::vector<FoundChatExport>{};
}

QCoro::Task<> ChatWatch::markSeen(std::vector<FoundChatExport> found) {
  const int64_t newest = newestSeen(found, seen_);
  // With no mark yet, the file is written even if nothing is newer: an empty Downloads stores 0,
  // and that file turns the watch on at the next start.
  if (newest == seen_ && markExists_) co_return;
  // Moved before the write, so a failed write does not make the same export new again in this
  // session.
  seen_ = newest;
  try {
    co_await onWorker([file = parts_.markFile, newest] { writeChatsMark(file, newest); });
    markExists_ = true;
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "chats", std::string("the chats mark could not be written: ") + e.what());
  }
}

void ChatWatch::announce(const std::vector<FoundChatExport>& fresh) {
  auto text = chatAnnouncement(fresh);
  if (!text || !parts_.toast) return;
  if (fresh.size() > 1) {
    // The action copies the callback instead of `this`, so it works even when the toast outlives
    // the watch.
    parts_.toast(*text, [open = parts_.openChatsPage] {
      if (open) open();
    });
  } else {
    parts_.toast(*text, [open = parts_.openReview, path = fresh.front().path, title = fresh.front().title] {
      if (open) open(path, title);
    });
  }
}

QCoro::Task<> ChatWatch::check() {
  if (!on_ || busy_ || (parts_.unlocked && !parts_.unlocked())) co_return;
  auto alive = alive_;
  busy_ = true;
  // Clears `busy_` on every way out, exceptions included; otherwise one early return would block
  // all later checks.
  struct Clear {
    ChatWatch* watch;
    std::shared_ptr<bool> alive;
    ~Clear() {
      if (*alive) watch->busy_ = false;
    }
  } clear{this, alive};
  auto found = co_await list();
  if (!*alive) co_return;
  // Must come before markSeen, which raises `seen_` and would leave nothing newer than it.
  auto fresh = newChatExports(found, seen_);
  co_await markSeen(found);
  if (!*alive) co_return;
  // While a Chats page is open the mark still moves but no toast shows, so those exports are not
  // announced after it closes either.
  if (!fresh.empty() && screens_ == 0) announce(fresh);
  co_await fillCaptions();
}

QCoro::Task<> ChatWatch::screenOpened() {
  // Counted before the first suspension, so a check already under way sees the open page and stays
  // silent.
  ++screens_;
  auto alive = alive_;
  auto found = co_await list();
  if (!*alive) co_return;
  on_ = true;
  co_await markSeen(found);
  if (!*alive) co_return;
  co_await fillCaptions();
}

void ChatWatch::screenClosed() {
  if (screens_ > 0) --screens_;
}

QCoro::Task<> ChatWatch::fillCaptions() {
  if (!parts_.fillCaptions || (parts_.unlocked && !parts_.unlocked())) co_return;
  try {
    co_await onWorker([fill = parts_.fillCaptions] { return fill(); });
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "chats",
               std::string("captions from chats could not be filled: ") + e.what());
  }
}

QCoro::Task<> ChatWatch::pendingChanged(int64_t previous, int64_t now) {
  // Going from 1 to 0 is a drain; 3 to 1 and 0 to 0 are not.
  if (!on_ || previous <= 0 || now != 0) co_return;
  co_await fillCaptions();
}

std::shared_ptr<void> followUploadDrain(UploadStatusNotifier& uploads, ChatWatch& watch,
                                        std::function<void(QCoro::Task<>)> run) {
  if (!run)
    run = [](QCoro::Task<> task) {
      [](QCoro::Task<> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task));
    };
  // Becomes null when the watch is destroyed, which lets the listener outlive it.
  QPointer<ChatWatch> live(&watch);
  return uploads.onTotals([live, run = std::move(run)](const std::optional<QueueTotals>& before,
                                                       const std::optional<QueueTotals>& now) {
    if (!live || !now) return;
    // A missing earlier reading counts as 0, so a first reading of 0 is not taken for a drain.
    run(live->pendingChanged(before ? before->pending : 0, now->pending));
  });
}

}  // namespace ombrel::chats
