#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/trash/confirm/permanent_delete.h"

#include "core/container/shared_future.h"

namespace ombrel::trash {

// "Items are removed for good after 30 days.", "The oldest goes today.", "The oldest goes in 3 days.".
std::string trashFooterText(std::optional<int64_t> oldestTrashedMs, int days, int64_t nowMs);
// The empty trash's sentence.
std::string trashEmptyText(int days);

// The trash page around the trash grid: its empty state's text, the footer and its two actions.
class TrashScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool known READ known NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
  Q_PROPERTY(QString emptyLabel READ emptyLabel NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

 public:
  // Without `ask` the page asks through confirmationRequested.
  TrashScreenModel(ProviderContainer& container, AskConfirmation ask = {}, std::function<int64_t()> now = {},
                   QObject* parent = nullptr);
  ~TrashScreenModel() override;

  bool known() const { return ids_.has_value(); }
  int count() const { return ids_ ? static_cast<int>(ids_->size()) : 0; }
  QString footerText() const;
  QString emptyLabel() const { return QStringLiteral("Empty trash (%1)").arg(count()); }
  QString emptyText() const { return QString::fromStdString(trashEmptyText(days_)); }

  Q_INVOKABLE void restoreAll() { (void)restoreEverything(); }
  Q_INVOKABLE void emptyTrash() { (void)emptyEverything(); }
  QCoro::Task<> restoreEverything();
  QCoro::Task<> emptyEverything();
  // The page's answer to a question asked through confirmationRequested.
  Q_INVOKABLE void answerConfirmation(int request, bool confirmed);

 Q_SIGNALS:
  void changed();
  void confirmationRequested(int request, const QString& title, const QString& text,
                             const QString& confirmLabel, bool destructive);

 private:
  ProviderContainer& container_;
  AskConfirmation ask_;
  std::function<int64_t()> now_;
  Subscription snapshot_;
  Subscription retention_;
  std::optional<std::vector<std::string>> ids_;
  std::optional<int64_t> oldest_;
  int days_ = 30;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int lastQuestion_ = 0;
  std::map<int, SharedFuture<bool>> questions_;
};

// The ids among these that are still in the trash (and not deleted), read now. Blocking.
std::vector<std::string> stillTrashed(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

}  // namespace ombrel::trash
