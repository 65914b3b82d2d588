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
#include "core/undo/undo_stack.h"
#include "features/people/actions/people_actions.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/open_models.h"
#include "features/people/screens/people_dialogs.h"

namespace ombrel {

// What the faces screen changes and opens; the app's run through the people actions and the router.
struct FacesScreenChanges {
  using FacesChange =
      std::function<QCoro::Task<FaceChange>(const people::PersonEntry&, std::vector<std::string> faceIds)>;
  FacesChange removeFaces;
  FacesChange moveFaces;
  std::function<QCoro::Task<std::string>(const people::PersonEntry&, std::string faceId)> setTopFace;
  // Takes one face out with its own undo toast; the key after, or none.
  std::function<QCoro::Task<std::optional<std::string>>(people::PersonEntry, std::string faceId)> removeOne;
  std::function<void(const std::string& message, UndoEntryRef entry)> offerUndo;
  // The viewer over these files, starting at one.
  std::function<void(std::vector<std::string> fileIds, int start)> openViewer;
};
FacesScreenChanges facesScreenChangesOf(ProviderContainer& container);

// The faces of one person: the selection with its anchor, taking faces out or to a new person with an
// undo, and the menu of one face. Follows the person's key as changes give it a new one.
// Each tile is a map with "id", "selected" and "top".
class FacesScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key NOTIFY changed)
  Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(QVariantList faces READ faces NOTIFY changed)
  Q_PROPERTY(QString notThisLabel READ notThisLabel NOTIFY changed)
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)

 public:
  using KeyCallback = std::function<void(const std::string& key)>;
  FacesScreenModel(ProviderContainer& container, std::shared_ptr<PeopleDialogs> dialogs,
                   FacesScreenChanges changes, std::string key, KeyCallback onKey = {},
                   QObject* parent = nullptr);
  ~FacesScreenModel() override;

  QString key() const { return QString::fromStdString(key_); }
  bool hasEntry() const { return entry_.has_value(); }
  QString title() const;
  bool selecting() const;
  QString selectionTitle() const;
  QVariantList faces() const;
  QString notThisLabel() const;
  QObject* dialogsObject() const { return dynamic_cast<QObject*>(dialogs_.get()); }
  void setKeyCallback(KeyCallback onKey) { onKey_ = std::move(onKey); }

  // A click on the face at `index`: true when it opens the face's menu instead of selecting.
  Q_INVOKABLE bool click(int index, bool shift, bool command);
  Q_INVOKABLE void longPress(int index);
  Q_INVOKABLE void clearSelection();
  // A key-down that reached the screen; true when it was taken.
  Q_INVOKABLE bool keyPressed(int key, int modifiers);
  // Whether "Use as top face" can be chosen for the face at `index`.
  Q_INVOKABLE bool canUseAsTop(int index) const;
  Q_INVOKABLE void notThis() { (void)applyToSelection(false); }
  Q_INVOKABLE void moveOut() { (void)applyToSelection(true); }
  // A choice of the face menu: "open", "cover" or "remove".
  Q_INVOKABLE void chooseFaceAction(int index, const QString& action) {
    (void)faceAction(index, action.toStdString());
  }

  QCoro::Task<> applyToSelection(bool toNewPerson);
  QCoro::Task<> faceAction(int index, std::string action);

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();
  void follow(const std::string& key);
  void toggleAt(int index);
  std::string shownName() const;

  std::shared_ptr<PeopleDialogs> dialogs_;
  FacesScreenChanges changes_;
  KeyCallback onKey_;
  std::string key_;
  PeopleIndexPtr index_;
  std::optional<people::PersonEntry> entry_;
  std::vector<std::string> selection_;
  int anchor_ = -1;
  Subscription indexHeld_;
};

// Makes one model per open faces screen; the screen gives it back when it goes.
class FacesScreenLauncher : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<std::unique_ptr<FacesScreenModel>(std::string key)>;
  // The key callback passed along with the push of the page, by the page's key; none when none was.
  using CallbackOf = std::function<FacesScreenModel::KeyCallback(const std::string& pageKey)>;
  explicit FacesScreenLauncher(Make make, QObject* parent = nullptr)
      : QObject(parent), make_(std::move(make)) {}
  void setCallbackOf(CallbackOf callbackOf) { callbackOf_ = std::move(callbackOf); }
  Q_INVOKABLE QObject* open(const QString& key, const QString& pageKey = QString());
  Q_INVOKABLE void close(QObject* model);
  size_t openCount() const { return open_.size(); }

 private:
  Make make_;
  CallbackOf callbackOf_;
  OpenModels<FacesScreenModel> open_;
};

// "1 face", "3 faces".
std::string facesCountText(size_t count);

}  // namespace ombrel
