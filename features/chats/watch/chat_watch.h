#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/chats/watch/chat_watch_marks.h"

namespace ombrel {
class UploadStatusNotifier;
}

namespace ombrel::chats {

// What the watch reaches of the app; the blocking parts run on workers.
struct ChatWatchParts {
  std::string markFile;  // "chats_seen" in the application-support folder
  std::function<std::vector<FoundChatExport>()> find;
  std::function<bool()> unlocked;
  // Shows a toast whose "Open" action runs `open`.
  std::function<void(const std::string& text, std::function<void()> open)> toast;
  std::function<void()> openChatsPage;
  std::function<void(const std::string& path, const std::string& title)> openReview;
  // Fills captions from chats; blocking.
  std::function<int()> fillCaptions;
};

// Notices new chat exports in Downloads and announces each once, but only after the Chats page was opened
// once (the mark file says so); it also carries chat captions over once uploads have drained.
class ChatWatch : public QObject {
  Q_OBJECT

 public:
  explicit ChatWatch(ChatWatchParts parts, QObject* parent = nullptr);
  ~ChatWatch() override;

  bool on() const { return on_; }
  int64_t seen() const { return seen_; }

  // Loads the mark: when there is one, the watch is on and checks at once.
  QCoro::Task<> start();
  // Looks for new exports and announces them; a check asked for while one runs is dropped.
  QCoro::Task<> check();
  QCoro::Task<> screenOpened();
  void screenClosed();
  QCoro::Task<> fillCaptions();
  // The upload queue's pending count: a drain to 0 fills captions.
  QCoro::Task<> pendingChanged(int64_t previous, int64_t now);

 private:
  QCoro::Task<std::vector<FoundChatExport>> list();
  QCoro::Task<> markSeen(std::vector<FoundChatExport> found);
  void announce(const std::vector<FoundChatExport>& fresh);

  ChatWatchParts parts_;
  bool on_ = false;
  bool busy_ = false;
  bool markExists_ = false;
  int64_t seen_ = 0;
  int screens_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Hands the upload queue's pending counts to `watch.pendingChanged` until the handle is dropped; either
// side may go first. `run` takes each started task (by default it runs on by itself).
std::shared_ptr<void> followUploadDrain(UploadStatusNotifier& uploads, ChatWatch& watch,
                                        std::function<void(QCoro::Task<>)> run = {});

}  // namespace ombrel::chats
