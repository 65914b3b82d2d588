#pragma once

// The make-home flow's screen state: the question before a move, the progress dialog of a running move
// and the card of a move that stopped part way. QML shows them; the home-move controller does the work.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "features/stores/home/home_move_state.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

// The progress dialog "Moving the home". Without a container it only shows the states it is given.
class HomeMoveDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString line READ line NOTIFY changed)
  Q_PROPERTY(bool barShown READ barShown NOTIFY changed)
  Q_PROPERTY(double share READ share NOTIFY changed)
  Q_PROPERTY(bool stopShown READ stopShown NOTIFY changed)
  Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY changed)
  Q_PROPERTY(bool closeShown READ closeShown NOTIFY changed)
  Q_PROPERTY(bool finished READ finished NOTIFY changed)

 public:
  HomeMoveDialogModel(ProviderContainer* container, StoreEntry target, QObject* parent = nullptr);
  ~HomeMoveDialogModel() override;

  QString title() const { return QStringLiteral("Moving the home"); }
  QString line() const { return QString::fromStdString(view_.line); }
  bool barShown() const { return view_.barShown; }
  // -1 while the bar is indeterminate.
  double share() const { return view_.share.value_or(-1); }
  bool stopShown() const { return view_.stopShown; }
  bool stopEnabled() const { return view_.stopEnabled; }
  bool closeShown() const { return view_.closeShown; }
  bool finished() const { return finished_; }
  bool stopping() const { return stopping_; }

  // Runs the move once the dialog is open.
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();
  // The keyboard or the back action: true when the dialog may close; while copying it acts as Stop.
  Q_INVOKABLE bool dismissAttempt();

  // The dialog as it shows `state` (tests and screenshots).
  void show(HomeMoveState state, bool stopping = false, bool finished = false);

 Q_SIGNALS:
  void changed();
  // The move switched this device: the dialog closes itself.
  void succeeded();

 private:
  void refresh();

  ProviderContainer* container_;
  StoreEntry target_;
  HomeMoveState state_;
  MoveDialogView view_;
  bool stopping_ = false;
  bool finished_ = false;
  bool started_ = false;
  Subscription watching_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// The card on the page of a store a move to which stopped part way.
class InterruptedMoveCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(QString targetId READ targetId CONSTANT)

 public:
  InterruptedMoveCardModel(ProviderContainer* container, QString targetId, const std::string& homeName,
                           QObject* parent = nullptr);
  ~InterruptedMoveCardModel() override;
  QString title() const { return QString::fromUtf8(kInterruptedTitle); }
  QString text() const { return text_; }
  bool working() const { return working_; }
  QString targetId() const { return targetId_; }

  Q_INVOKABLE void stop();
  // "Go on": the page asks again to make the store the home.
  Q_INVOKABLE void goOn() { Q_EMIT goOnAsked(targetId_); }

 Q_SIGNALS:
  void workingChanged();
  void goOnAsked(const QString& targetId);

 private:
  ProviderContainer* container_;
  QString targetId_;
  QString text_;
  bool working_ = false;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// From a store's page: checks the store, asks (or shows why links stand in the way) and opens the move.
class MakeHomeFlow : public QObject {
  Q_OBJECT
 public:
  explicit MakeHomeFlow(ProviderContainer& container, QObject* parent = nullptr);
  ~MakeHomeFlow() override;

  Q_INVOKABLE void begin(const QString& targetId);
  // Goes on with a move to the store that stopped part way: the person said yes to it already, so only
  // what stands in the way (the checks, the links) is shown; otherwise the move opens at once.
  Q_INVOKABLE void goOn(const QString& targetId);
  // A progress dialog's model for the store, owned by the caller's dialog (parented here).
  Q_INVOKABLE QObject* moveDialog(const QString& targetId);

 Q_SIGNALS:
  void confirmAsked(const QString& targetId, const QString& title, const QString& body,
                    const QString& confirmLabel, const QString& cancelLabel);
  void linksBlocked(const QString& title, const QString& body);
  // Nothing to ask: the move dialog opens for the store.
  void moveReady(const QString& targetId);

 private:
  void prepare(const QString& targetId, bool asked);

  ProviderContainer& container_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::stores
