#pragma once

// The content-search row of the settings, found by name ("ContentSearchRow"): one view object over the
// switch, the model status and the scan's line. The owner feeds it and answers its requests.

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

#include "features/clip/screens/content_search_flows.h"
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

  // The row's questions: each goes to its QML as a signal and comes back through answer(). A new question,
  // and the end of the view, answer the open one with nothing, so a waiting flow never hangs.
  QCoro::Task<bool> confirm(std::string title, std::string text, std::string confirmLabel);
  // The chosen value; none when cancelled or dismissed.
  QCoro::Task<std::optional<bool>> choose(std::string title, std::string note,
                                          std::vector<ClipChoice> choices);
  // The dialog's value; null or undefined when it was dismissed.
  Q_INVOKABLE void answer(const QVariant& value);

  ~ContentSearchView() override;

 Q_SIGNALS:
  void changed();
  void confirmAsked(const QString& title, const QString& text, const QString& confirmLabel);
  // Each choice a map with "value", "label" and "details" (its note), as the choice dialog takes them.
  void choiceAsked(const QString& title, const QStringList& notes, const QVariantList& choices);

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
  Seams seams_;
  bool files_ = false;
  std::optional<bool> on_;
  ClipModelStatus status_;
  ClipParts needed_{ClipPart::vision, ClipPart::text};
  ClipScanLineView scanLine_;
};

}  // namespace ombrel
