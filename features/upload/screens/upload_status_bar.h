#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "features/upload/status/upload_status.h"

namespace ombrel {

class UploadStatusHub;

// What the bar selects of the upload status.
struct UploadBarRecord {
  double barValue = 0.0;
  std::string failedLine;
  std::string line;
  std::optional<std::string> lineName;
  // Paused by the person (the stored switch) with files waiting; only then is Resume offered.
  bool paused = false;
  bool pausing = false;
  bool running = false;
  bool visible = false;
  bool operator==(const UploadBarRecord&) const = default;
};

// The sync's line for the bar, given by the sync service's status.
struct SyncBarView {
  std::string text;
  double fraction = 0.0;
  bool syncing = false;
  bool prominent = false;
  bool isError = false;
  bool operator==(const SyncBarView&) const = default;
};

enum class UploadBarAction { none, pause, resume };

// Everything the bar draws.
struct BarDrawing {
  bool empty = true;
  double progress = 0.0;
  bool highlighted = false;
  std::string text;
  bool textIsError = false;
  std::optional<std::string> name;
  // "Uploading" beside the sync line, or "Syncing" beside the upload line.
  std::string aside;
  std::string failedLine;
  UploadBarAction action = UploadBarAction::none;
  bool operator==(const BarDrawing&) const = default;
};

// Counts as the upload displays write them: digit grouping.
std::string uploadCount(int64_t count);
// The parts that are not empty, in order, between separators.
std::string joinedNonEmpty(const std::vector<std::string>& parts, const char* separator = ", ");
UploadBarRecord uploadBarRecord(const UploadStatusView& view);
BarDrawing drawUploadBar(const UploadBarRecord& record, const std::optional<SyncBarView>& sync);

// The status bar's view object: the drawing of the latest status and sync line, and its actions.
class UploadStatusBarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool highlighted READ highlighted NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool textIsError READ textIsError NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString aside READ aside NOTIFY changed)
  Q_PROPERTY(QString failedLine READ failedLine NOTIFY changed)
  // "none", "pause" or "resume".
  Q_PROPERTY(QString action READ action NOTIFY changed)

 public:
  explicit UploadStatusBarModel(UploadStatusHub& hub, QObject* parent = nullptr);

  void setSync(std::optional<SyncBarView> sync);
  const BarDrawing& drawing() const { return drawing_; }

  bool empty() const { return drawing_.empty; }
  double progress() const { return drawing_.progress; }
  bool highlighted() const { return drawing_.highlighted; }
  QString text() const { return QString::fromStdString(drawing_.text); }
  bool textIsError() const { return drawing_.textIsError; }
  QString name() const { return QString::fromStdString(drawing_.name.value_or("")); }
  QString aside() const { return QString::fromStdString(drawing_.aside); }
  QString failedLine() const { return QString::fromStdString(drawing_.failedLine); }
  QString action() const;

  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  // A tap on the bar: the shell opens the activity view.
  Q_INVOKABLE void open() { Q_EMIT openRequested(); }

 Q_SIGNALS:
  void changed();
  void openRequested();

 private:
  void refresh();

  UploadStatusHub& hub_;
  UploadBarRecord record_;
  std::optional<SyncBarView> sync_;
  BarDrawing drawing_;
};

}  // namespace ombrel
