#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "core/ui/keyed_list_model.h"
#include "features/upload/screens/upload_operations.h"

namespace ombrel {

// The files sheet of one import: its unfinished files, a page of 100 at a time as the list nears its end.
class OperationFilesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString description READ description CONSTANT)
  Q_PROPERTY(QObject* files READ files CONSTANT)
  // "loading", "list" or "empty".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(bool atEnd READ atEnd NOTIFY changed)

 public:
  static constexpr int kPageRows = 100;

  // `failure` words a failed row's last error.
  OperationFilesModel(const UploadOperationSummary& summary, int64_t nowMs, OperationFilesReads& reads,
                      std::function<std::string(const std::string&)> failure, QObject* parent = nullptr);
  ~OperationFilesModel() override;

  QString name() const { return name_; }
  QString description() const { return description_; }
  QObject* files() { return &files_; }
  QString body() const;
  QString emptyText() const;
  bool atEnd() const { return atEnd_; }
  bool loading() const { return loading_; }
  int count() const { return files_.count(); }

  // Loads the next page unless one is loading or the end is reached.
  Q_INVOKABLE void loadMore();
  // The list asks with what is left to scroll; below 600 pixels the next page loads.
  Q_INVOKABLE void scrolled(double remaining);

 Q_SIGNALS:
  void changed();

 private:
  int64_t operationId_;
  QString name_, description_;
  OperationFilesReads& reads_;
  std::function<std::string(const std::string&)> failure_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  KeyedListModel files_;
  int64_t lastId_ = 0;
  bool loading_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace ombrel
