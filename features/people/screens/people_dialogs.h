#pragma once

// The questions the people screens ask, and the rename flow built on them.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/people/index/people_index.h"

namespace ombrel {

// The dialogs the people screens ask through; the app's are the kit's, tests answer themselves.
class PeopleDialogs {
 public:
  virtual ~PeopleDialogs() = default;
  virtual QCoro::Task<bool> confirm(QObject* context, std::string title, std::string text,
                                    std::string confirmLabel, bool destructive) = 0;
  // The name dialog: the trimmed text, or none when it was closed without one.
  virtual QCoro::Task<std::optional<std::string>> askName(QObject* context, std::string title,
                                                          std::string current) = 0;
  // "Merge them" (true) or "Keep two people" (false); none when cancelled.
  virtual QCoro::Task<std::optional<bool>> chooseSameName(QObject* context, std::string title,
                                                          std::vector<std::string> mergeLines) = 0;
  // The merge-into sheet: the chosen candidate, or none when it was closed without one.
  virtual QCoro::Task<std::optional<people::PersonEntry>> pickMergeInto(
      QObject* context, std::string title, std::vector<people::PersonEntry> candidates) = 0;
};

// The screen's own dialogs: each ask goes to its QML as a signal, which answers through answer(). An ask
// that comes while one is open, and the end of the dialogs, answer the open one with nothing; the waiting
// flow goes on at once, so a flow never outlives its screen half-way.
class ScreenPeopleDialogs : public QObject, public PeopleDialogs {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ScreenPeopleDialogs() override;
  QCoro::Task<bool> confirm(QObject* context, std::string title, std::string text, std::string confirmLabel,
                            bool destructive) override;
  QCoro::Task<std::optional<std::string>> askName(QObject* context, std::string title,
                                                  std::string current) override;
  QCoro::Task<std::optional<bool>> chooseSameName(QObject* context, std::string title,
                                                  std::vector<std::string> mergeLines) override;
  QCoro::Task<std::optional<people::PersonEntry>> pickMergeInto(
      QObject* context, std::string title, std::vector<people::PersonEntry> candidates) override;
  // The dialog's value; null or undefined when it was dismissed.
  Q_INVOKABLE void answer(const QVariant& value);

 Q_SIGNALS:
  void confirmAsked(const QString& title, const QString& text, const QString& confirmLabel, bool destructive);
  void nameAsked(const QString& title, const QString& current);
  void sameNameAsked(const QString& title, const QStringList& mergeLines);
  // Each row a map with "key", "faceId", "name" and "count"; answered with the chosen row's key.
  void mergeIntoAsked(const QString& title, const QVariantList& rows);

 private:
  struct Waiting {
    std::coroutine_handle<> flow;
    QVariant value;
    bool done = false;
  };
  struct Answer {
    std::shared_ptr<Waiting> waiting;
    bool await_ready() const noexcept { return waiting->done; }
    void await_suspend(std::coroutine_handle<> flow) noexcept { waiting->flow = flow; }
    QVariant await_resume() const { return waiting->value; }
  };
  QCoro::Task<QVariant> ask(std::function<void()> emitAsk);
  std::shared_ptr<Waiting> waiting_;
};

// What a rename may change.
struct RenameChanges {
  std::function<QCoro::Task<std::string>(const people::PersonEntry&, std::string name)> saveName;
  std::function<QCoro::Task<std::string>(std::vector<people::PersonEntry>, people::PersonEntry target)> merge;
  // The index as it is now, or none.
  std::function<const people::PeopleIndex*()> index;
};

// Asks for a name and saves it, or offers to merge with the person who already has it. The person's key
// after the change, or none.
QCoro::Task<std::optional<std::string>> renamePerson(QObject* context, PeopleDialogs& dialogs,
                                                     const RenameChanges& changes, people::PersonEntry entry);
// "Merge Ada into", "Merge Unnamed person into".
std::string mergeIntoTitle(const people::PersonEntry& entry);
// "Rename" for a named person, "Add a name" otherwise.
std::string nameDialogTitle(const people::PersonEntry& entry);

}  // namespace ombrel
