/*
 * Holds the row's state for QML and turns its questions into awaitable calls. The setters store
 * what the owner feeds in and emit changed(), after which the getters derive text, label and bar
 * afresh from contentSearchLine, so they cannot disagree. A question suspends its flow in ask()
 * until answer() stores a value and resumes it.
 */
#include "features/clip/screens/content_search_view.h"

#include <QVariantMap>

namespace ombrel {

ContentSearchView::~ContentSearchView() {
  answer(QVariant());
}

QCoro::Task<QVariant> ContentSearchView::ask(std::function<void()> emitAsk) {
  // Closes an earlier question first, since waiting_ has room for one.
  answer(QVariant());
  auto waiting = std::make_shared<Waiting>();
  // Stored before the signal goes out, so a handler that answers straight away finds it; the await
  // then sees done and does not suspend.
  waiting_ = waiting;
  emitAsk();
  co_return co_await Answer{waiting};
}

QCoro::Task<bool> ContentSearchView::confirm(std::string title, std::string text, std::string confirmLabel) {
  const QVariant value = co_await ask([&] {
    Q_EMIT confirmAsked(QString::fromStdString(title), QString::fromStdString(text),
                        QString::fromStdString(confirmLabel));
  });
  // A dismissed dialog yields a null or undefined value, which is not a Bool and counts as a
  // refusal.
  co_return value.typeId() == QMetaType::Bool&& value.toBool();
}

QCoro::Task<std::optional<bool>> ContentSearchView::choose(std::string title, std::string note,
                                                           std::vector<ClipChoice> choices) {
  QVariantList rows;
  for (const auto& choice : choices) {
    QVariantMap row;
    row.insert(QStringLiteral("value"), choice.value);
    row.insert(QStringLiteral("label"), QString::fromStdString(choice.label));
    row.insert(QStringLiteral("details"), QStringList{QString::fromStdString(choice.note)});
    rows.push_back(row);
  }
  const QVariant value = co_await ask([&] {
    Q_EMIT choiceAsked(QString::fromStdString(title), QStringList{QString::fromStdString(note)}, rows);
  });
  // The type check keeps a dismissal apart from a chosen false, which toBool() alone would merge.
  if (value.typeId() != QMetaType::Bool) co_return std::nullopt;
  co_return value.toBool();
}

void ContentSearchView::answer(const QVariant& value) {
  // Emptied before the resume below, because the resumed flow runs inside this call and may ask
  // its next question, which fills waiting_ again.
  auto waiting = std::move(waiting_);
  waiting_.reset();
  // An answer with no open question, or a second one to the same question, is ignored.
  if (!waiting || waiting->done) return;
  waiting->value = value;
  waiting->done = true;
  if (waiting->flow) waiting->flow.resume();
}

void ContentSearchView::setModelFiles(bool present) {
  files_ = present;
  Q_EMIT changed();
}

void ContentSearchView::setOn(std::optional<bool> on) {
  on_ = on;
  Q_EMIT changed();
}

void ContentSearchView::setStatus(const ClipModelStatus& status) {
  status_ = status;
  Q_EMIT changed();
}

void ContentSearchView::setNeeded(ClipParts needed) {
  needed_ = std::move(needed);
  Q_EMIT changed();
}

void ContentSearchView::setScanLine(const ClipScanLineView& line) {
  scanLine_ = line;
  Q_EMIT changed();
}

QString ContentSearchView::lineKey() const {
  // An unknown switch value reads as off, here and in the other getters.
  if (!on()) return QStringLiteral("off");
  switch (contentSearchLine(files_, status_, needed_).kind) {
    case ContentSearchLineView::Kind::nothing:
      return QStringLiteral("nothing");
    case ContentSearchLineView::Kind::scanLine:
      return QStringLiteral("scan");
    case ContentSearchLineView::Kind::missing:
      return QStringLiteral("missing");
    case ContentSearchLineView::Kind::stopped:
      return QStringLiteral("stopped");
    case ContentSearchLineView::Kind::downloading:
      return QStringLiteral("downloading");
  }
  return {};
}

QString ContentSearchView::lineText() const {
  if (!on()) return QString::fromUtf8(kContentSearchOffLine);
  auto line = contentSearchLine(files_, status_, needed_);
  // contentSearchLine leaves the text empty for this kind; the wording comes from the separately
  // fed scan line.
  if (line.kind == ContentSearchLineView::Kind::scanLine) return QString::fromStdString(scanLine_.text);
  return QString::fromStdString(line.text);
}

int ContentSearchView::lineLines() const {
  if (!on()) return 2;
  auto kind = contentSearchLine(files_, status_, needed_).kind;
  // The two kinds that offer a download get a third line; the others stay at two.
  return kind == ContentSearchLineView::Kind::missing || kind == ContentSearchLineView::Kind::stopped ? 3 : 2;
}

QString ContentSearchView::actionLabel() const {
  if (!on()) return {};
  auto line = contentSearchLine(files_, status_, needed_);
  if (line.kind == ContentSearchLineView::Kind::scanLine)
    return scanLine_.retry ? QStringLiteral("Try again") : QString();
  return QString::fromStdString(line.action);
}

double ContentSearchView::fraction() const {
  if (!on()) return -1;
  auto line = contentSearchLine(files_, status_, needed_);
  if (line.kind != ContentSearchLineView::Kind::downloading) return -1;
  // 2 lies outside the 0 to 1 range of real fractions, so QML can tell a running download of
  // unknown size from a measured one.
  return line.fraction.value_or(2.0);
}

// Does not touch on_: the row changes when the owner reports the new value through setOn(), so a
// refused question leaves it as it was.
void ContentSearchView::toggled(bool on) {
  if (seams_.toggle) seams_.toggle(on);
}

void ContentSearchView::actionPressed() {
  if (!on()) return;
  auto line = contentSearchLine(files_, status_, needed_);
  // Works out the kind afresh at the press, so the action follows the present state and not the
  // label drawn earlier.
  switch (line.kind) {
    case ContentSearchLineView::Kind::missing:
    case ContentSearchLineView::Kind::stopped:
      if (seams_.download) seams_.download();
      break;
    case ContentSearchLineView::Kind::downloading:
      if (seams_.cancel) seams_.cancel();
      break;
    case ContentSearchLineView::Kind::scanLine:
      if (scanLine_.retry && seams_.retryScan) seams_.retryScan();
      break;
    case ContentSearchLineView::Kind::nothing:
      break;
  }
}

}  // namespace ombrel
