#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <set>
#include <string>

#include "core/log/log_buffer_provider.h"
#include "core/ui/keyed_list_model.h"

namespace ombrel::diagnostics {

// What the log page does outside itself: the buffer's text and its switches, the clipboard, the save
// panel and toasts.
class LogScreenActions {
 public:
  virtual ~LogScreenActions() = default;
  virtual std::string text() = 0;
  virtual void clear() = 0;
  virtual void keepDebugLines(bool on) = 0;
  virtual void copy(const std::string& text) = 0;
  // Offers `text` under the suggested file name; `done(true)` once written, `done(false)` when the
  // person cancelled.
  virtual void save(const std::string& name, const std::string& text, std::function<void(bool)> done,
                    std::function<void(std::exception_ptr)> failed) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
  virtual int64_t nowMs() const = 0;
};

// The log page: the buffer's lines under the severity chips and the filter text, the counts, the menu's
// actions and whether the list follows its newest line. Its filters last from open() to close().
class LogScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* lines READ lines CONSTANT)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY changed)
  Q_PROPERTY(bool noneMatch READ noneMatch NOTIFY changed)
  Q_PROPERTY(QString footerCount READ footerCount NOTIFY changed)
  Q_PROPERTY(bool debugOn READ debugOn NOTIFY changed)
  Q_PROPERTY(bool follow READ follow NOTIFY changed)

 public:
  explicit LogScreenModel(LogScreenActions& actions, QObject* parent = nullptr);

  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  bool isOpen() const { return open_; }

  void setState(LogBufferState state);

  QObject* lines() { return &lines_; }
  const KeyedListModel& lineList() const { return lines_; }
  QVariantList chips() const;
  QString query() const { return QString::fromStdString(query_); }
  bool hasEntries() const { return !state_.entries.empty(); }
  bool noneMatch() const { return hasEntries() && lines_.count() == 0; }
  QString footerCount() const;
  bool debugOn() const;
  bool follow() const { return follow_; }

  Q_INVOKABLE void setQuery(const QString& query);
  // A chip's severity key ("error", "warning", "info", "debug"): in the choice or out of it.
  Q_INVOKABLE void toggleChip(const QString& key);
  Q_INVOKABLE void showAll();
  Q_INVOKABLE void copyAll();
  Q_INVOKABLE void saveAsFile();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void toggleDebugLines();
  // The list's scroll position: at its end (within 48 pixels) or away from it.
  Q_INVOKABLE void setAtEnd(bool atEnd);
  // "Latest": follow again and go to the end.
  Q_INVOKABLE void jumpToLatest();

 Q_SIGNALS:
  void changed();
  void openChanged(bool open);
  // The list should move to its end after the next frame.
  void jumpRequested();

 private:
  void rebuild();

  LogScreenActions& actions_;
  bool open_ = false;
  LogBufferState state_;
  std::string query_;
  std::set<LogSeverity> shown_;
  bool follow_ = true;
  int lastCount_ = -1;
  QString lastKey_;
  KeyedListModel lines_;
};

}  // namespace ombrel::diagnostics
