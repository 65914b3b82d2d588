#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "features/albums/flows/album_merge_dialog.h"

namespace ombrel {

// The merge dialog's controller: the options, the survivor, the phase, the progress and every text, and
// the run on the blocking pool. The dialog draws it; `finished` closes it with its result text (empty after
// Close in part).
class AlbumMergeController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(int phase READ phase NOTIFY changed)
  Q_PROPERTY(QStringList optionTitles READ optionTitles CONSTANT)
  Q_PROPERTY(QStringList optionCounts READ optionCounts CONSTANT)
  Q_PROPERTY(int survivorIndex READ survivorIndex WRITE choose NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool closable READ closable NOTIFY changed)

 public:
  // The merge itself, blocking (mergeAlbums over the library's parts); progress may come from any thread.
  using Merge =
      std::function<AlbumMergeResult(const std::vector<std::string>& others, const std::string& survivorId,
                                     const std::function<void(int64_t, int64_t)>& onProgress)>;

  AlbumMergeController(AlbumMergeDialogState state, Merge merge, QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(state_.title()); }
  int phase() const { return int(state_.phase()); }
  QStringList optionTitles() const;
  QStringList optionCounts() const;
  int survivorIndex() const { return int(state_.survivorIndex()); }
  void choose(int index);
  QString explanation() const { return QString::fromStdString(state_.explanation()); }
  // done / total, or below 0 while the total is not known.
  double progress() const;
  QString progressLine() const { return QString::fromStdString(state_.progressLine()); }
  QString message() const { return QString::fromStdString(state_.message()); }
  // Escape and back close the dialog only outside the run.
  bool closable() const { return state_.phase() != MergePhase::running; }

  Q_INVOKABLE void merge();
  // Close after a merge in part.
  Q_INVOKABLE void close();
  // The run's progress, on the UI thread.
  void applyProgress(int64_t done, int64_t total);

 Q_SIGNALS:
  void changed();
  void finished(QString result);

 private:
  AlbumMergeDialogState state_;
  Merge merge_;
};

}  // namespace ombrel
