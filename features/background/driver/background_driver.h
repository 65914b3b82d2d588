#pragma once

// Follows the app's long work while the library is unlocked: keeps one line per kind, lets the hold policy
// decide when the host keeps the app running and what it shows, and leaves a closing note when a hold ends
// with the person away. A clicked note's route opens only when it is one of the app's note routes.

#include "features/folder_import/control/import_controller.h"
#include "features/upload/status/upload_status.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/async/ui_timers.h"
#include "core/channel/method_channel.h"
#include "features/background/driver/menu_bar_line.h"
#include "features/background/driver/scan_watch.h"
#include "features/background/work/work_policy.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel::background {

enum class HoldAnswer { held, refused, missing };

// The routes a closing note may lead to.
bool isNoteRoute(const std::string& route);

class BackgroundDriver : public QObject {
  Q_OBJECT

 public:
  struct Sources {
    // Microseconds of a steady clock.
    std::function<int64_t()> nowUs;
    std::function<bool()> inFront;
    // The session's state; none while it starts.
    std::function<std::optional<SessionStateKind>()> session;
    // The upload status while a library is open.
    std::function<std::optional<UploadStatusView>()> uploads;
    // What the folder imports do while a library is open.
    std::function<std::optional<folder_import::ImportState>()> imports;
    // Hands on every status of the sync service, the current one at once, until the handle goes; an empty
    // handle without a service, and the next step asks again.
    std::function<StreamHandle(std::function<void(const SyncStatus&)>)> syncStatuses;
    // The library scanners; none where one does not run.
    std::function<std::shared_ptr<LibraryScanner>()> faceScanner;
    std::function<std::shared_ptr<LibraryScanner>()> textScanner;
    std::function<std::shared_ptr<LibraryScanner>()> clipScanner;
    // Shows no line of its own; held while unlocked so that it runs.
    std::function<std::shared_ptr<LibraryScanner>()> nearScanner;
    std::function<void()> pauseUploads;
    std::function<void()> resumeUploads;
    std::function<void(const std::string& route)> openRoute;
    // The move controller's overview and its live count of moved bytes; none without one.
    std::function<std::optional<std::pair<MoveLineInput, int64_t>>()> moves;
    // Tells the sync service that the app is held for work.
    std::function<void(bool held)> setHeld;
  };

  // `timers` bound the waits for the host's answers (the system's when none).
  BackgroundDriver(ChannelRegistry& registry, Sources sources,
                   std::chrono::milliseconds tick = std::chrono::seconds(1), UiTimers* timers = nullptr);
  ~BackgroundDriver() override;

  // One step: reads the sources, asks the policy, talks to the host.
  void tick();
  // A closing note of other work (the bucket check behind the window), for the host to show.
  void postNote(const FinalNote& note);

  bool holding() const { return hold_; }
  const std::optional<WorkLine>& shown() const { return shown_; }
  const std::map<WorkKind, WorkLine>& lines() const { return lines_; }
  // The tray menu's state last sent.
  const std::optional<MenuBarState>& menuBar() const { return menuLast_; }

 Q_SIGNALS:
  void shownChanged();

 private:
  void follow();
  void followSync(const SyncStatus& status);
  void followImports();
  void followScans();
  void setLine(WorkKind kind, const std::optional<WorkLine>& line);
  void show(const WorkLine& line);
  void holdStarted(bool inFront);
  void endHold(HoldEnd end, bool tellHost = true);
  void onAnswer(const WorkLine& line, HoldAnswer answer);
  void takeRoute();
  void handle(const MethodCall& call, const ChannelResult& result);
  // A call into the host, bounded; nothing once the host was found to lack the channel.
  void callHost(std::string method, ChannelValue arguments = {}, ReplyHandler onReply = {});
  // True (and remembered for the rest of the run) when the answer says the host lacks the channel.
  bool noteMissing(const ChannelReply& reply);
  void sayMenu();
  bool uploadsGoing() const { return left_ > 0 && !paused_; }

  MethodChannel channel_;
  Sources sources_;
  UiTimers& timers_;
  // An update waits for its answer: steps wait with it.
  bool busy_ = false;
  WorkPolicy policy_;
  QTimer ticker_;
  std::map<WorkKind, WorkLine> lines_;
  bool hold_ = false;
  std::optional<WorkLine> shown_;
  bool unlocked_ = false;
  std::optional<std::string> pendingRoute_;
  int64_t uploaded_ = 0, failed_ = 0, left_ = 0;
  bool paused_ = false;
  std::optional<std::string> holdReason_;
  int64_t uploadedAtStart_ = 0, failedAtStart_ = 0;
  std::optional<std::string> heldReason_;
  std::optional<HoldAnswer> lastAnswer_;
  bool missing_ = false;
  std::optional<SessionStateKind> session_;
  std::optional<UploadStatusView> view_;
  MethodChannel menuChannel_;
  std::optional<MenuBarState> menuLast_;
  bool menuMissing_ = false;
  // The sync round last ended with an error while nothing runs.
  bool syncFailed_ = false;
  // Failed rounds during a hold with sync; one count per failure, armed again by a running round.
  int syncFailures_ = 0;
  bool syncArmed_ = true;
  StreamHandle syncWatch_;
  ScanWatch faceWatch_, textWatch_, clipWatch_;
  std::shared_ptr<LibraryScanner> near_;
  std::optional<WorkLine> faceLine_, textLine_, clipLine_;
};

}  // namespace ombrel::background
