#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/search/text_scan/text_scan_line.h"

namespace ombrel::search {

// What the row "Find text in photos" shows and what its switch and button do. UI thread.
class FindTextView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
  Q_PROPERTY(bool lineShown READ lineShown NOTIFY changed)
  Q_PROPERTY(QString lineForm READ lineForm NOTIFY changed)
  Q_PROPERTY(QString lineText READ lineText NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
  Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)

 public:
  struct Actions {
    std::function<void(bool on)> setOn;
    std::function<void()> retry;
  };
  explicit FindTextView(Actions actions, QObject* parent = nullptr);

  // The stored switch (none while it loads: shown on), whether a scanner runs, its status and counts.
  void show(std::optional<bool> enabled, bool hasScanner, const ScanStatus& status,
            std::optional<TextScanCounts> counts);

  bool switchOn() const { return switchOn_; }
  bool lineShown() const { return line_.has_value(); }
  QString lineForm() const { return line_ ? QString::fromStdString(line_->form) : QString(); }
  QString lineText() const { return line_ ? QString::fromStdString(line_->text) : QString(); }
  QString confirmTitle() const;
  QString confirmText() const;
  QString confirmLabel() const;

  // Switching on is asked for by the row after its dialog; off is not asked.
  Q_INVOKABLE void switchTo(bool on);
  Q_INVOKABLE void retry();

  // Numbers with the desktop's grouping (English grouping where the desktop has none).
  static std::string grouped(int64_t value);

 Q_SIGNALS:
  void changed();

 private:
  Actions actions_;
  bool switchOn_ = true;
  std::optional<TextScanLine> line_;
};

}  // namespace ombrel::search
