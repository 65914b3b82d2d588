#pragma once

// The state behind the near-duplicates screen: the lists it shows, the marks and ticks, its keys, and the
// single-group and batch actions with their toasts and undo.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/duplicates/merge/near_merge.h"
#include "features/duplicates/screens/near_screen_state.h"
#include "features/library/actions/photo_handoff.h"

#include "core/container/provider_container.h"

namespace ombrel::duplicates {

struct NearScreenParts {
  // Read when an action starts; they throw while the library is locked.
  std::function<std::shared_ptr<NearMerge>()> merge;
  std::function<std::shared_ptr<sync::db::LibraryDb>()> db;
  std::shared_ptr<library::HandoffQuestion> question;
  std::function<void(std::vector<std::string> ids, int index)> openViewer;
  // The burst screen on these frames, with the kept ones the user marked (none: unchanged); without it
  // the rows offer no comparison.
  std::function<void(std::vector<std::string> ids, std::optional<std::set<std::string>> kept)> openBurst;
};

// The texts of the two batch questions.
ActionQuestion nearBurstBatchQuestion(int64_t bursts, int64_t bytes, int64_t frames, int64_t marked,
                                      const std::optional<std::string>& warning);
ActionQuestion nearBatchQuestion(int64_t bytes, const std::optional<std::string>& warning, int64_t photos);

class NearDuplicatesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY changed)
  Q_PROPERTY(QString emptyKind READ emptyKind NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(int setShown READ setShown NOTIFY changed)
  Q_PROPERTY(bool onlyBursts READ onlyBursts NOTIFY changed)
  Q_PROPERTY(QString introText READ introText NOTIFY changed)
  Q_PROPERTY(QString aboutText READ aboutText NOTIFY changed)
  Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
  Q_PROPERTY(QString tickAllLabel READ tickAllLabel NOTIFY changed)
  Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(int rowIndex READ rowIndex NOTIFY changed)
  Q_PROPERTY(bool showFocus READ showFocus NOTIFY changed)
  Q_PROPERTY(bool merging READ merging NOTIFY changed)
  Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
  Q_PROPERTY(double rowExtent READ rowExtent NOTIFY changed)
  Q_PROPERTY(double frameTile READ frameTile NOTIFY changed)
  Q_PROPERTY(bool canCompare READ canCompare CONSTANT)
  Q_PROPERTY(QVariantMap batchBar READ batchBar NOTIFY changed)
  Q_PROPERTY(QVariantMap batchProgress READ batchProgress NOTIFY changed)

 public:
  NearDuplicatesModel(ProviderContainer& container, NearScreenParts parts, QObject* parent = nullptr);
  ~NearDuplicatesModel() override;

  bool hasGroups() const { return !state_.groupList().empty(); }
  QString emptyKind() const { return QString::fromStdString(state_.emptyKind()); }
  QString emptyTitle() const { return QString::fromStdString(state_.emptyTitle()); }
  QString emptyText() const;
  QVariantList chips() const;
  // 0 All, then 1 + the set's rank.
  int setShown() const;
  bool onlyBursts() const { return !state_.setShown() && state_.shownList().empty() && hasGroups(); }
  QString introText() const { return QString::fromStdString(state_.introText()); }
  QString aboutText() const;
  QString headerText() const { return QString::fromStdString(state_.headerText()); }
  QString tickAllLabel() const { return QString::fromStdString(state_.tickAllLabel()); }
  // The shown list's length, and one row of it as its view draws it: only the rows on screen are built.
  int rowCount() const { return int(state_.shownList().size()); }
  Q_INVOKABLE QVariantMap rowAt(int index) const;
  // Moves with every change, so the rows on screen read theirs again.
  int revision() const { return revision_; }
  int rowIndex() const { return state_.rowIndex; }
  bool showFocus() const { return state_.showFocus; }
  bool merging() const { return state_.merging; }
  bool narrow() const { return narrow_; }
  double rowExtent() const;
  double frameTile() const { return nearFrameTile(narrow_); }
  bool canCompare() const { return bool(parts_.openBurst); }
  QVariantMap batchBar() const;
  QVariantMap batchProgress() const;

  // The screen opens: it follows the groups, bursts and scan while it is shown.
  Q_INVOKABLE void prepare(const QVariant& page = {});
  Q_INVOKABLE void retry();
  Q_INVOKABLE void layout(double contentWidth, double textScale);
  // 0 All, 1 … 5 the sets in order.
  Q_INVOKABLE void pick(int set);
  Q_INVOKABLE void setPick(const QString& key, const QString& id);
  Q_INVOKABLE void cyclePick(const QString& key);
  Q_INVOKABLE void toggleFrame(const QString& key, const QString& id);
  Q_INVOKABLE void setChecked(const QString& key, bool value);
  Q_INVOKABLE void tickAll();
  Q_INVOKABLE void openInViewer(const QString& key, const QString& id);
  Q_INVOKABLE void compare(const QString& key);
  // A group view is shown: the albums of its files are read once.
  Q_INVOKABLE void wantAlbums(const QString& key);
  Q_INVOKABLE void trashGroup(const QString& key);
  Q_INVOKABLE void keepApart(const QString& key);
  Q_INVOKABLE void trashChecked();
  Q_INVOKABLE void dismissChecked();
  // A key on the screen's focus item; true when used up.
  Q_INVOKABLE bool key(int key, int modifiers, bool autoRepeat, bool screenFocused);

  // The runs of the actions, for tests that wait for them.
  QCoro::Task<> trashGroupRun(std::string key);
  QCoro::Task<> keepApartRun(std::string key);
  QCoro::Task<> trashCheckedRun();
  QCoro::Task<> dismissCheckedRun();

  // Tests and the benchmark feed the lists directly.
  NearScreenState& state() {
    state_.invalidate();
    return state_;
  }
  // Every change goes through here: the lists are worked out anew before a view reads them.
  void touch() {
    state_.invalidate();
    ++revision_;
    Q_EMIT changed();
  }
  // The albums of a group's files once read (tests).
  void setAlbums(const std::string& key, std::map<std::string, std::vector<NearAlbum>> albums);

 Q_SIGNALS:
  void changed();
  // The screen's focus item takes the focus back.
  void focusScreen();
  // After ↑ or ↓: the focused row is to be brought into view.
  void scrollToRow(int row);

 private:
  void listen();
  void readAlbums(const ListedGroup& group);
  void onProgress(std::optional<NearBatchProgress> progress);
  QVariantMap fileEntry(const ListedGroup& group, const NearInput& file, bool inSet) const;

  ProviderContainer& container_;
  NearScreenParts parts_;
  NearScreenState state_;
  bool narrow_ = false;
  double textScale_ = 1;
  std::optional<NearBatchProgress> progress_;
  std::shared_ptr<NearBatchProgressHolder> progressHolder_;
  std::map<std::string, std::map<std::string, std::vector<NearAlbum>>> albums_;
  std::set<std::string> albumsAsked_;
  std::vector<Subscription> subs_;
  int revision_ = 0;
  // Gone with the model: actions that finish later leave the screen state alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void registerNearDuplicatesScreen(NearDuplicatesModel* model);
// The screen's model over the open library, the app's dialogs and its router, registered for its route;
// `openBurst` is the burst screen's opener.
std::unique_ptr<NearDuplicatesModel> wireNearDuplicatesScreen(
    ProviderContainer& container,
    std::function<void(std::vector<std::string> ids, std::optional<std::set<std::string>> kept)> openBurst =
        {});

}  // namespace ombrel::duplicates
