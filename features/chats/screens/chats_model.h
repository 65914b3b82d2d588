#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_chats/src/downloads/downloads.h"

namespace ombrel::chats {

// What the Chats page needs from the rest of the app; each part may be left out.
struct ChatsPageParts {
  // The exports in Downloads; blocking, run on a worker. A file-system error gives an empty list.
  std::function<std::vector<FoundChatExport>()> find;
  // Opens the review of an export; the title is empty when it is not known. `closed` runs when the review
  // goes away.
  std::function<void(const std::string& path, const std::string& title, std::function<void()> closed)>
      openReview;
  // Asks the user for one export file and gives the chosen paths (none when cancelled).
  std::function<void(std::function<void(std::vector<std::string>)> chosen)> choose;
  // Run when a page opens (the inbox sweep, the watch's count) and when it closes.
  std::function<void()> opened;
  std::function<void()> closed;
  std::function<int64_t()> nowMs;
};

// The Chats page: the exports found in Downloads, each opening its review, and a way to open one from
// elsewhere.
class ChatsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)

 public:
  explicit ChatsModel(ChatsPageParts parts, QObject* parent = nullptr);
  ~ChatsModel() override;

  QVariantList rows() const;
  bool loading() const { return loading_; }

  // Lists Downloads again (on opening, on the app's return, after a review).
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void open(int row);
  Q_INVOKABLE void openElsewhere();
  Q_INVOKABLE void pageOpened();
  Q_INVOKABLE void pageClosed();

  // The rows' subtitle: the app's label and when the export was saved.
  static QString subtitleOf(const FoundChatExport& found, int64_t nowMs);

 Q_SIGNALS:
  void changed();

 private:
  void show(std::vector<FoundChatExport> found);

  ChatsPageParts parts_;
  std::vector<FoundChatExport> found_;
  bool loading_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page under the name the router asks for.
void registerChatsScreen(ChatsModel* model);

// Opens the review of a chat export (the title empty when unknown); the review screen binds it, and until
// then nothing opens. `closed` runs when the review goes.
using ChatReviewOpener =
    std::function<void(const std::string& path, const std::string& title, std::function<void()> closed)>;
void bindChatReview(ChatReviewOpener opener);
void openChatReview(const std::string& path, const std::string& title, std::function<void()> closed = {});

}  // namespace ombrel::chats
