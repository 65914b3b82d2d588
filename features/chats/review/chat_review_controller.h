#pragma once

// The state of one chat review: reading the export, the chats with their choices, the background steps
// that find library copies, look at the photos, place and name the events, and the import. All of it
// lives on the UI thread; long work runs on workers and in the models' own threads, and every step checks
// after each wait that the review is still open and ready.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/chats/import/chat_import.h"
#include "features/chats/matches/chat_matches.h"
#include "features/chats/preview/chat_export_preview.h"
#include "features/chats/review/chat_grid_section.h"
#include "features/chats/review/chat_looker.h"
#include "features/chats/review/chat_models.h"
#include "features/chats/review/chat_namer.h"
#include "features/chats/review/chat_picture_cache.h"
#include "features/chats/review/chat_review_logic.h"
#include "features/chats/review/once_value.h"
#include "features/folder_import/control/sourced_import.h"
#include "features/moments/clustering/moment_views.h"
#include "features/people/index/people_index.h"

namespace ombrel::chats {

using SharedPeopleIndex = std::shared_ptr<const people::PeopleIndex>;
using SharedMoments = std::shared_ptr<const std::vector<MomentView>>;
using SharedLibraryIndex = std::shared_ptr<const ChatLibraryIndex>;

// What a review reaches outside itself; the app binds these to its services, tests to fakes.
struct ChatReviewParts {
  UiTimers* timers = nullptr;
  std::function<QCoro::Task<ChatExportPreview>(std::string path,
                                               std::function<void(int64_t, int64_t)> progress)>
      read;
  // Built on a worker, at most once per review.
  std::function<QCoro::Task<SharedLibraryIndex>()> libraryIndex;
  ChatPrinter print = chatPrint;
  std::function<QCoro::Task<ChatPeople>(SharedPeopleIndex)> loadPeople;
  std::function<QCoro::Task<std::shared_ptr<ChatLooker>>(ChatPeople)> makeLooker;
  std::shared_ptr<ChatNamer> namer;
  std::function<QCoro::Task<std::optional<std::string>>()> readNamesSetting;
  std::function<QCoro::Task<void>(bool on)> writeNamesSetting;
  // The import run; `joined` hears how many library files joined an album.
  std::function<QCoro::Task<folder_import::SourcedImport>(
      ChatApp app, bool move, std::vector<ChatImportChoice>, std::function<void(double)> progress,
      std::function<void(int64_t)> joined)>
      import;
  std::function<void(const std::string& text, bool error)> toast;
  // After a successful import: the album to open, or none to close the review.
  std::function<void(std::optional<std::string> collectionId)> finished;
  // The stills of the review's videos.
  std::shared_ptr<ChatFrames> frames;
};

class ChatReviewController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phaseText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(int chatCount READ chatCount NOTIFY changed)
  Q_PROPERTY(QString barAdds READ barAdds NOTIFY changed)
  Q_PROPERTY(QString barInto READ barInto NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(double importProgress READ importProgress NOTIFY changed)
  Q_PROPERTY(bool canLeave READ canLeave NOTIFY changed)

 public:
  enum class Phase { reading, ready, failed, importing };

  ChatReviewController(ChatReviewParts parts, std::string path, std::string title, QObject* parent = nullptr);
  ~ChatReviewController() override;

  // Reads the export and asks whether events can be named.
  void start();
  // The first people index and moments list that arrive; later ones change nothing.
  void providePeople(SharedPeopleIndex index);
  void provideMoments(SharedMoments moments);

  Phase phase() const { return phase_; }
  const std::vector<ReviewChat>& chats() const { return chats_; }
  const std::map<std::string, std::string>& personNames() const { return personNames_; }
  ChatNamesState namesState() const { return namesState_; }
  bool namesFromMessages() const { return namesFromMessages_; }
  int64_t leftOutOf(int chat) const;
  std::shared_ptr<ChatFrames> frames() const { return parts_.frames; }
  // The tile pictures made so far in this review.
  std::shared_ptr<ChatPictureCache> pictures() const { return pictures_; }
  // The look queue's runner is active.
  bool looking() const { return looking_; }
  ChatApp app() const { return preview_ ? preview_->app : ChatApp::whatsapp; }

  // A chat was ticked or its page opened: its background steps start once.
  Q_INVOKABLE void shown(int chat);
  Q_INVOKABLE void setOpened(int chat, bool opened);
  Q_INVOKABLE void openPage(int chat);
  Q_INVOKABLE void setChosen(int chat, const QString& path, bool value);
  Q_INVOKABLE void toggleMatch(int chat, const QString& path);
  Q_INVOKABLE void setShow(int chat, int show);
  Q_INVOKABLE void setName(int chat, const QString& name);
  void setSplit(int chat, ChatSplitKind kind);
  void renameSection(int chat, const ChatGroup& group, const std::string& answer);
  void runNoteAction(int chat, ChatNoteAction action);
  void tickAll(int chat, bool value);
  Q_INVOKABLE void setNamesFromMessages(bool value);
  Q_INVOKABLE void startImport();
  // The screen went; whoever opened the review lets it go.
  Q_INVOKABLE void closeScreen() { Q_EMIT screenClosed(); }

  QString phaseText() const;
  QString title() const;
  QString progressText() const;
  double progressValue() const;
  QString problem() const { return QString::fromStdString(problem_); }
  int chatCount() const { return static_cast<int>(chats_.size()); }
  QString barAdds() const;
  QString barInto() const;
  bool canAdd() const;
  double importProgress() const { return importProgress_; }
  bool canLeave() const { return phase_ != Phase::importing; }

  // What the views show; built anew on every change.
  Q_INVOKABLE QString listIntro() const;
  Q_INVOKABLE QVariantList chatRows() const;
  Q_INVOKABLE QVariantMap header(int chat) const;
  // The chat's sections as its grid shows them; a filter no longer offered falls back to all first.
  std::vector<ChatGridSection> gridSections(int chat);
  Q_INVOKABLE QVariantMap details(int chat, const QString& path) const;
  Q_INVOKABLE void tapTile(int chat, int section, const QString& path);
  Q_INVOKABLE void tickSection(int chat, int section);
  Q_INVOKABLE QString sectionTitle(int chat, int section);
  Q_INVOKABLE void renameSectionAt(int chat, int section, const QString& name);
  Q_INVOKABLE void chooseSplit(int chat, int kind);
  Q_INVOKABLE void noteAction(int chat, int action);
  Q_INVOKABLE void tickAllOf(int chat, bool value);
  Q_INVOKABLE int leftOut(int chat) const { return static_cast<int>(leftOutOf(chat)); }

  // Held by every step still running, also after the review is gone: tests wait for it to be the last.
  std::shared_ptr<void> busyToken() const { return busy_; }

 Q_SIGNALS:
  void changed();
  void chatChanged(int chat);
  void screenClosed();

 private:
  QCoro::Task<void> readExport();
  void fail(std::string message);
  void setPhase(Phase phase);
  void rebuild();
  QCoro::Task<void> findInLibrary(int chat);
  void queueLook(int chat);
  QCoro::Task<void> runLooks();
  QCoro::Task<std::shared_ptr<ChatLooker>> startLooker();
  QCoro::Task<void> findPlaces(int chat);
  QCoro::Task<void> loadNaming();
  void queueNaming(int chat);
  QCoro::Task<void> runNaming();
  QCoro::Task<void> writeNamesSetting(bool value);
  QCoro::Task<void> runImport();
  void backToReady();
  bool ready() const { return phase_ == Phase::ready; }

  ChatReviewParts parts_;
  std::shared_ptr<ChatPictureCache> pictures_ = std::make_shared<ChatPictureCache>();
  std::string path_;
  std::string titleInput_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<int> busy_ = std::make_shared<int>(0);
  // What a worker may read: the review is open and ready.
  std::shared_ptr<std::atomic<bool>> go_ = std::make_shared<std::atomic<bool>>(false);

  Phase phase_ = Phase::reading;
  int64_t progressDone_ = 0;
  int64_t progressTotal_ = 0;
  std::string problem_;
  std::optional<ChatExportPreview> preview_;
  std::vector<ReviewChat> chats_;
  std::shared_ptr<OnceValue<SharedLibraryIndex>> libraryIndex_;
  std::shared_ptr<std::exception_ptr> libraryIndexError_ = std::make_shared<std::exception_ptr>();
  bool libraryIndexStarted_ = false;
  double importProgress_ = 0;
  std::shared_ptr<OnceValue<SharedPeopleIndex>> people_;
  std::shared_ptr<OnceValue<SharedMoments>> moments_;
  std::map<std::string, std::string> personNames_;
  std::shared_ptr<ChatLooker> looker_;
  bool lookerStarted_ = false;
  std::deque<int> lookQueue_;
  bool looking_ = false;
  ChatNamesState namesState_ = ChatNamesState::unknown;
  bool namesFromMessages_ = true;
  std::deque<int> nameQueue_;
  bool naming_ = false;
};

}  // namespace ombrel::chats
