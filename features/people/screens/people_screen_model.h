/*
 * Holds the state behind the People screen and offers it to QML as read-only properties that share
 * one changed() signal. The invokable methods either alter the selection, the view or the setting
 * directly, or start one of the public coroutines and drop its task. Those coroutines ask through
 * PeopleDialogs and act through the functions in PeopleScreenChanges, so both can be swapped by
 * whoever builds the model. Results of a change are not written into the lists here; they arrive
 * with the next index.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/face_scan_banner_view.h"
#include "features/people/screens/people_dialogs.h"
#include "features/people/screens/people_screen_kernel.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel {

// The changes the People screen makes; the app's run through the people actions.
struct PeopleScreenChanges {
  // The entry comes by reference, and a coroutine does not copy a reference parameter: the caller
  // keeps the entry alive until the task is done. The same holds for saveName.
  std::function<QCoro::Task<std::string>(const people::PersonEntry&, bool hidden)> setHidden;
  // Takes the people to merge without the target; confirmMerge filters it out beforehand.
  std::function<QCoro::Task<std::string>(std::vector<people::PersonEntry>, people::PersonEntry target)> merge;
  std::function<QCoro::Task<std::string>(const people::PersonEntry&, std::string name)> saveName;
};
PeopleScreenChanges peopleScreenChangesOf(ProviderContainer& container);

// The People screen's state: the lists, the fold, the two views, the selection and its merge and hide.
// Each cell is a map with "key", "faceId", "name" (empty when unnamed), "count" and "selected".
class PeopleScreenModel : public QObject {
  Q_OBJECT
  // "loading", "failed", "noHidden", "arriving", "empty" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(bool hiddenView READ hiddenView NOTIFY changed)
  Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
  Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
  Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY changed)
  Q_PROPERTY(QVariantList named READ named NOTIFY changed)
  Q_PROPERTY(QVariantList unnamed READ unnamed NOTIFY changed)
  Q_PROPERTY(QString unnamedCount READ unnamedCount NOTIFY changed)
  Q_PROPERTY(bool unnamedOpen READ unnamedOpen NOTIFY changed)
  Q_PROPERTY(bool unnamedGridShown READ unnamedGridShown NOTIFY changed)
  Q_PROPERTY(bool unnamedFadesIn READ unnamedFadesIn NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(bool canMerge READ canMerge NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(bool hasBackStep READ hasBackStep NOTIFY changed)
  Q_PROPERTY(QObject* banner READ banner CONSTANT)
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)

 public:
  using Push = std::function<void(const std::string& location)>;
  // The container is kept by reference and has to outlive the model. An empty push is allowed: a
  // tap then opens nothing.
  PeopleScreenModel(ProviderContainer& container, const Clock& clock, std::shared_ptr<PeopleDialogs> dialogs,
                    PeopleScreenChanges changes, Push push, QObject* parent = nullptr);
  ~PeopleScreenModel() override;

  QString body() const { return body_; }
  bool hiddenView() const { return hiddenView_; }
  QString barTitle() const;
  bool hasMore() const;
  QString moreLabel() const;
  QVariantList named() const { return named_; }
  QVariantList unnamed() const { return unnamed_; }
  QString unnamedCount() const;
  bool unnamedOpen() const { return lists_.unnamedOpen; }
  bool unnamedGridShown() const { return lists_.unnamedGridShown; }
  bool unnamedFadesIn() const { return unnamedFadesIn_; }
  // Needs an index as well as keys, so the selection bar goes away when the index is lost, though
  // the keys are kept.
  bool selecting() const { return !selection_.empty() && index_ != nullptr; }
  QString selectionTitle() const;
  bool canMerge() const;
  QString emptyTitle() const;
  bool hasBackStep() const { return !selection_.empty() || hiddenView_; }
  QObject* banner() const { return banner_.get(); }
  QObject* dialogsObject() const { return dynamic_cast<QObject*>(dialogs_.get()); }

  // A tap on a cell: toggles while selecting, else opens the person.
  Q_INVOKABLE void tap(const QString& key);
  Q_INVOKABLE void toggle(const QString& key);
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void switchView();
  Q_INVOKABLE void toggleUnnamed();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void backRequested();
  // The task is dropped on purpose: the coroutine runs on by itself, and nobody waits for its end.
  // merge() and hideOrShow() do the same.
  Q_INVOKABLE void rename(const QString& key) { (void)renameFlow(key.toStdString()); }
  Q_INVOKABLE void merge() { (void)mergeSelection(); }
  Q_INVOKABLE void hideOrShow() { (void)hideOrShowSelection(); }
  // A key-down that reached the screen; true when it was taken.
  Q_INVOKABLE bool keyPressed(int key, int modifiers, bool inTextField);

  QCoro::Task<> renameFlow(std::string key);
  QCoro::Task<> mergeSelection();
  QCoro::Task<> hideOrShowSelection();
  // Also the person screen's merge: the surviving key, or none.
  static QCoro::Task<std::optional<std::string>> confirmMerge(QObject* context, PeopleDialogs& dialogs,
                                                              const PeopleScreenChanges& changes,
                                                              std::vector<people::PersonEntry> entries,
                                                              people::PersonEntry target);

 Q_SIGNALS:
  void changed();

 private:
  // True only when the user agreed and the change went through.
  QCoro::Task<bool> hidePeople(std::vector<people::PersonEntry> entries);
  std::vector<people::PersonEntry> selectedEntries() const;
  void rebuild();
  QVariantList cellsOf(const std::vector<const people::PersonEntry*>& entries) const;

  ProviderContainer& container_;
  std::shared_ptr<PeopleDialogs> dialogs_;
  PeopleScreenChanges changes_;
  Push push_;
  std::unique_ptr<FaceScanBannerView> banner_;
  // Null until the first people arrive and again after a failure without a value. lists_ points
  // into it, so rebuild() has to follow each assignment before lists_ is read.
  PeopleIndexPtr index_;
  bool failed_ = false;
  // Empty means no choice is known, and peopleLists then picks the default.
  std::optional<bool> unnamedSetting_;
  LibraryArrival arrival_ = LibraryArrival::settled;
  std::optional<sync::db::FaceScanCounts> counts_;
  // May hold keys the index no longer has; they are filtered out when entries are looked up.
  people::PeopleSelection selection_;
  people::PeopleLists lists_;
  bool hiddenView_ = false;
  // This and the next two flags remember the last build that had an index. rebuild() compares
  // against them to choose the fade, and leaves them alone while there is no index.
  bool hadList_ = false;
  bool showedUnnamed_ = false;
  bool built_ = false;
  bool unnamedFadesIn_ = false;
  QString body_ = QStringLiteral("loading");
  QVariantList named_, unnamed_;
  // Declared last, so they are destroyed first, before the state their callbacks write to.
  Subscription indexHeld_, settingsHeld_, arrivalHeld_, countsHeld_;
};

}  // namespace ombrel
