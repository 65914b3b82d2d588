#pragma once

// The "Keep in" dialog's screen state over the choice's logic, and showKeepInDialog, which loads what
// the dialog needs for files or an album or folder and opens it over the caller's window.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "features/stores/keep/keep_in.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

class KeepInDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QStringList footer READ footer NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool followShown READ followShown CONSTANT)

 public:
  // Without a container the dialog shows and toggles but saves nothing.
  KeepInDialogModel(ProviderContainer* container, KeepInInputs inputs, QObject* parent = nullptr);
  ~KeepInDialogModel() override;

  QString title() const { return QString::fromStdString(keep_.title()); }
  QString explanation() const { return QString::fromStdString(keep_.explanation()); }
  QVariantList rows() const;
  QStringList footer() const;
  QString errorText() const { return QString::fromStdString(error_.value_or("")); }
  bool saving() const { return saving_; }
  bool followShown() const { return !keep_.forCollection() && keep_.anyOwnRule(); }
  const storage::StoreIds& ticks() const { return ticks_; }

  Q_INVOKABLE void toggle(const QString& storeId);
  // Writes the choice; `clear` lets the files follow their albums again.
  Q_INVOKABLE void save(bool clear = false);
  void setSpace(const std::string& storeId, SpaceAnswer space);
  void showError(std::optional<std::string> error);

 Q_SIGNALS:
  void changed();
  // The choice was saved: the dialog closes.
  void saved();

 private:
  void refresh();
  ProviderContainer* container_;
  KeepIn keep_;
  storage::StoreIds ticks_;
  KeepTallies tallies_;
  std::map<std::string, SpaceAnswer> spaces_;
  std::vector<Subscription> watches_;
  bool saving_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// Loads what the choice needs and opens the dialog; completes when it closes. Nothing while locked.
QCoro::Task<> showKeepInDialog(QObject* context, ProviderContainer& container, KeepTarget target);
// The same without waiting, for menus: a failure is logged.
void openKeepInDialog(QObject* context, ProviderContainer& container, KeepTarget target);

}  // namespace ombrel::stores
