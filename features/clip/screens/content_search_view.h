#pragma once

// The content-search row of the settings, found by name ("ContentSearchRow"): one view object over the
// switch, the model status and the scan's line. The owner feeds it and answers its requests.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/clip/screens/content_search_texts.h"

namespace ombrel {

class ContentSearchView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString lineKey READ lineKey NOTIFY changed)
  Q_PROPERTY(QString lineText READ lineText NOTIFY changed)
  Q_PROPERTY(int lineLines READ lineLines NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  // Negative: no bar; 2: a bar without a fraction.
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)

 public:
  struct Seams {
    std::function<void(bool on)> toggle;
    std::function<void()> download;  // "Download" and "Try again"
    std::function<void()> cancel;
    std::function<void()> retryScan;
  };
  explicit ContentSearchView(Seams seams, QObject* parent = nullptr)
      : QObject(parent), seams_(std::move(seams)) {}

  void setModelFiles(bool present);
  void setOn(std::optional<bool> on);
  void setStatus(const ClipModelStatus& status);
  void setNeeded(ClipParts needed);
  void setScanLine(const ClipScanLineView& line);

  bool shown() const { return files_; }
  bool on() const { return on_.value_or(false); }
  QString title() const { return QString::fromUtf8(kContentSearchTitle); }
  QString lineKey() const;
  QString lineText() const;
  int lineLines() const;
  QString actionLabel() const;
  double fraction() const;

  Q_INVOKABLE void toggled(bool on);
  Q_INVOKABLE void actionPressed();

 Q_SIGNALS:
  void changed();

 private:
  Seams seams_;
  bool files_ = false;
  std::optional<bool> on_;
  ClipModelStatus status_;
  ClipParts needed_{ClipPart::vision, ClipPart::text};
  ClipScanLineView scanLine_;
};

}  // namespace ombrel
