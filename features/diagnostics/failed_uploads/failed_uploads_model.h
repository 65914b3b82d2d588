#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ui/keyed_list_model.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/diagnostics/failed_uploads/failed_upload_actions.h"
#include "features/diagnostics/failed_uploads/failed_upload_text.h"

namespace ombrel::diagnostics {

// The failed-uploads page: the failed rows and those queued again, grouped by failure code, with their
// explanations, the selection, the groups shown whole, and retry, remove and fix on rows, groups and the
// selection. Its state lasts from open() to close(); answers that come after the page closed change
// nothing of it.
class FailedUploadsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
  Q_PROPERTY(QString loadErrorText READ loadErrorText NOTIFY changed)
  Q_PROPERTY(bool hasRows READ hasRows NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(bool canOpenLog READ canOpenLog NOTIFY changed)
  Q_PROPERTY(QObject* items READ items CONSTANT)

 public:
  explicit FailedUploadsModel(FailedUploadActions& actions, QObject* parent = nullptr);
  ~FailedUploadsModel() override;

  // The page opened or went: a fresh selection and fold each time.
  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  bool isOpen() const { return open_; }

  // The query's answers: rows, a failure (the rows before it stay), the album names.
  void setRows(std::vector<UploadQueueRow> rows);
  void setLoadError(std::exception_ptr error);
  void setAlbumNames(std::map<std::string, std::string> names);

  bool loaded() const { return loaded_; }
  bool loadFailed() const { return loadFailed_; }
  QString loadErrorText() const { return QString::fromStdString(loadErrorText_); }
  bool hasRows() const { return !rows_.empty(); }
  int selectedCount() const { return int(visibleSelection().size()); }
  QString selectionTitle() const;
  bool canOpenLog() const;
  QObject* items() { return &items_; }
  const KeyedListModel& list() const { return items_; }
  // The selection restricted to the rows loaded now, in the rows' order.
  std::vector<int64_t> visibleSelection() const;
  const std::set<std::string>& expanded() const { return expanded_; }

  // A click on a row, with Control (or Command) held or not.
  Q_INVOKABLE void clickRow(qint64 id, bool toggle);
  Q_INVOKABLE void longPressRow(qint64 id);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void expand(const QString& code);
  // "retry", "remove" or "fix" on every row of a group, folded ones too.
  Q_INVOKABLE void groupAction(const QString& code, const QString& action);
  // "retry", "finder", "copyPath" or "remove" from a row's menu.
  Q_INVOKABLE void rowAction(qint64 id, const QString& action);
  Q_INVOKABLE void retryAll();
  Q_INVOKABLE void retrySelection();
  Q_INVOKABLE void removeSelection();
  // The answer to askRemove.
  Q_INVOKABLE void confirmRemove(bool yes);
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void openLog();

  void retryRows(std::vector<int64_t> ids);
  // Asks first (askRemove); confirmRemove goes on.
  void removeRows(std::vector<int64_t> ids);

 Q_SIGNALS:
  void changed();
  // The page opened (the rows are wanted) or went.
  void openChanged(bool open);
  void askRemove(const QString& title, const QString& text);

 private:
  void rebuild();
  std::vector<int64_t> idsOfGroup(const std::string& code) const;
  const UploadQueueRow* rowById(int64_t id) const;
  QVariantList buttonsOf(const std::string& code, size_t rows) const;
  int64_t keyOfCode(const std::string& code);
  void forget(const std::vector<int64_t>& ids);

  FailedUploadActions& actions_;
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  bool open_ = false;
  bool loaded_ = false;
  bool loadFailed_ = false;
  std::string loadErrorText_;
  std::vector<UploadQueueRow> rows_;
  std::map<std::string, std::string> names_;
  std::set<int64_t> selection_;
  std::set<std::string> expanded_;
  std::vector<int64_t> removing_;
  std::map<std::string, int64_t> codeKeys_;
  KeyedListModel items_;
};

}  // namespace ombrel::diagnostics
