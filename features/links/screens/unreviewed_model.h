#pragma once
// The sheet of files that joined a link's album without asking and still carry the mark "New from a
// link": pick some or take all, keep them (the mark goes) or remove them to the trash. One action at a time.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_links/src/records/link_records.h"
#include "features/links/actions/link_actions.h"
#include "features/links/state/link_state_queries.h"

namespace ombrel {

struct UnreviewedHandlers {
  std::function<QCoro::Task<bool>(LinkQuestion question)> confirm;
  // The mark off each file; how many were written.
  std::function<QCoro::Task<int64_t>(std::vector<std::string> fileIds)> keep;
  // The files, with the other halves of their pairs, to the trash.
  std::function<QCoro::Task<>(std::vector<std::string> fileIds)> remove;
};

class UnreviewedModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString headline READ headline NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  // Each {id, selected}.
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(QString keepLabel READ keepLabel NOTIFY changed)
  Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  UnreviewedModel(links::LinkRecord record, UnreviewedHandlers handlers, QObject* parent = nullptr);
  ~UnreviewedModel() override { *alive_ = false; }

  void setUnreviewed(const UnreviewedFiles& files);

  bool empty() const { return ids_.empty(); }
  QString headline() const;
  QString explanation() const;
  QVariantList tiles() const;
  QString keepLabel() const;
  QString removeLabel() const;
  bool busy() const { return busy_; }

  Q_INVOKABLE void toggle(const QString& fileId);
  Q_INVOKABLE void keep();
  Q_INVOKABLE void remove();

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<> keeping(QPointer<UnreviewedModel> self, std::shared_ptr<bool> alive);
  static QCoro::Task<> removing(QPointer<UnreviewedModel> self, std::shared_ptr<bool> alive);
  std::vector<std::string> chosen() const;
  void setBusy(bool busy);

  links::LinkRecord record_;
  UnreviewedHandlers handlers_;
  std::vector<std::string> ids_;
  std::set<std::string> selected_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
