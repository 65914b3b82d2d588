#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "core/container/provider_container.h"
#include "features/files/picker/move_picker.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace ombrel::files {

// Hands the Files area's current index to `onIndex` now and after every change, until the subscription
// goes: the Files index provider's listener.
using FilesIndexWatch = std::function<Subscription(std::function<void(const FilesIndexPtr&)> onIndex)>;

// The move picker sheet's state: the lines of the tree over the current index, the choice, taps, keys and
// "New folder". Closing value: {"folderId": id or null}.
class MovePickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
  Q_PROPERTY(bool hasChoice READ hasChoice NOTIFY changed)

 public:
  MovePickerModel(ProviderContainer& container, FilesMoveRequest request, const FilesIndexWatch& watch,
                  QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(picker_.title()); }
  QVariantList lines() const { return lines_; }
  bool hasChoice() const { return picker_.hasChoice(); }
  const MovePicker& picker() const { return picker_; }
  void setIndex(const FilesIndexPtr& index);

  // Lines are named by their key: "top", else the folder id. The closing value after a double tap, else
  // undefined.
  Q_INVOKABLE QVariant tapRow(const QString& key, double nowMs);
  Q_INVOKABLE void toggle(const QString& key);
  // A Qt key code; true when handled.
  Q_INVOKABLE bool keyPressed(int key);
  Q_INVOKABLE QVariant confirm() const;
  // Asks for a name and makes the folder; it becomes the choice.
  Q_INVOKABLE void newFolder();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> makeFolder();
  void publish();

  ProviderContainer& container_;
  MovePicker picker_;
  QVariantList lines_;
  Subscription subscription_;
};

QVariant choiceValue(const FilesMoveChoice& choice);

// The picker in the app's sheet; the chosen folder, or none when dismissed.
QCoro::Task<std::optional<FilesMoveChoice>> showMovePicker(QObject* context, ProviderContainer& container,
                                                           FilesMoveRequest request, FilesIndexWatch watch);

}  // namespace ombrel::files
