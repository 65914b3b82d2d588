/*
 * Turns a question to the user into a coroutine that waits: ask() sets up waiting_ and sends a
 * signal to the QML, and answer() stores the value and resumes the flow. One question is open at a
 * time. The four dialog methods differ in their signal and in which type of value they take as an
 * answer; renamePerson() runs on the PeopleDialogs interface alone and chains two of them.
 */
#include "features/people/screens/people_dialogs.h"

#include <QPointer>
#include <QVariantMap>
#include <string>

#include "features/people/actions/people_actions.h"

namespace ombrel {

ScreenPeopleDialogs::~ScreenPeopleDialogs() {
  answer(QVariant());
}

QCoro::Task<QVariant> ScreenPeopleDialogs::ask(std::function<void()> emitAsk) {
  // Closes the question still open before waiting_ is replaced; otherwise its flow would stay
  // suspended with nothing left to resume it.
  answer(QVariant());
  auto waiting = std::make_shared<Waiting>();
  waiting_ = waiting;
  emitAsk();
  // When a slot answered during emitAsk(), done is set already and await_ready() skips the
  // suspension, so no resume is missed.
  co_return co_await Answer{waiting};
}

QCoro::Task<bool> ScreenPeopleDialogs::confirm(QObject*, std::string title, std::string text,
                                               std::string confirmLabel, bool destructive) {
  const QVariant value = co_await ask([&] {
    Q_EMIT confirmAsked(QString::fromStdString(title), QString::fromStdString(text),
                        QString::fromStdString(confirmLabel), destructive);
  });
  // A string such as "true" would pass toBool(), so the type is checked first; a dismissed dialog
  // counts as no.
  co_return value.typeId() == QMetaType::Bool&& value.toBool();
}

QCoro::Task<std::optional<std::string>> ScreenPeopleDialogs::askName(QObject*, std::string title,
                                                                     std::string current) {
  const QVariant value =
      co_await ask([&] { Q_EMIT nameAsked(QString::fromStdString(title), QString::fromStdString(current)); });
  // Blank input differs from a dismissal: "  " comes back as an empty string, a null value as
  // none.
  if (value.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return value.toString().trimmed().toStdString();
}

QCoro::Task<std::optional<bool>> ScreenPeopleDialogs::chooseSameName(QObject*, std::string title,
                                                                     std::vector<std::string> mergeLines) {
  QStringList lines;
  for (const auto& line : mergeLines)
    lines.push_back(QString::fromStdString(line));
  const QVariant value = co_await ask([&] { Q_EMIT sameNameAsked(QString::fromStdString(title), lines); });
  if (value.typeId() != QMetaType::Bool) co_return std::nullopt;
  co_return value.toBool();
}

QCoro::Task<std::optional<people::PersonEntry>> ScreenPeopleDialogs::pickMergeInto(
    QObject*, std::string title, std::vector<people::PersonEntry> candidates) {
  QVariantList rows;
  for (const auto& candidate : candidates) {
    QVariantMap row;
    row.insert(QStringLiteral("key"), QString::fromStdString(candidate.key));
    row.insert(QStringLiteral("faceId"), QString::fromStdString(candidate.cover.id));
    row.insert(QStringLiteral("name"), QString::fromStdString(shownPersonName(candidate.name)));
    row.insert(QStringLiteral("count"), QString::fromStdString(std::to_string(candidate.fileIds.size())));
    rows.push_back(row);
  }
  const QVariant value = co_await ask([&] { Q_EMIT mergeIntoAsked(QString::fromStdString(title), rows); });
  if (value.typeId() != QMetaType::QString) co_return std::nullopt;
  const std::string key = value.toString().toStdString();
  // A key matching no candidate counts as a dismissal.
  for (auto& candidate : candidates)
    if (candidate.key == key) co_return std::move(candidate);
  co_return std::nullopt;
}

void ScreenPeopleDialogs::answer(const QVariant& value) {
  // waiting_ is emptied before the resume, since the resumed flow may ask again at once and put
  // its own question there.
  auto waiting = std::move(waiting_);
  waiting_.reset();
  if (!waiting || waiting->done) return;
  waiting->value = value;
  waiting->done = true;
  if (waiting->flow) waiting->flow.resume();
}

std::string mergeIntoTitle(const people::PersonEntry& entry) {
  return "Merge " + shownPersonName(entry.name) + " into";
}

std::string nameDialogTitle(const people::PersonEntry& entry) {
  return entry.name && !entry.name->empty() ? "Rename" : "Add a name";
}

// dialogs and changes are references read again after the waits, so both must outlive the flow;
// entry is held by value.
QCoro::Task<std::optional<std::string>> renamePerson(QObject* context, PeopleDialogs& dialogs,
                                                     const RenameChanges& changes,
                                                     people::PersonEntry entry) {
  QPointer<QObject> alive(context);
  // A QPointer is null both for a context never given and for one destroyed meanwhile; this flag
  // tells them apart.
  const bool hadContext = context != nullptr;
  const auto text = co_await dialogs.askName(context, nameDialogTitle(entry), entry.name.value_or(""));
  if (!text) co_return std::nullopt;
  if (hadContext && !alive) co_return std::nullopt;
  const auto step = renameStep(entry, *text, changes.index ? changes.index() : nullptr);
  if (step.kind == RenameStep::nothing) co_return std::nullopt;
  if (step.kind == RenameStep::offerMerge) {
    // The other person is held by value: the index may be rebuilt while the choice is open.
    const people::PersonEntry other = *step.other;
    const auto texts = sameNameTexts(entry, other, *text);
    const auto merge = co_await dialogs.chooseSameName(context, texts.title, texts.mergeLines);
    if (!merge) co_return std::nullopt;
    if (*merge) {
      auto change = changes.merge;
      co_return co_await runPeopleChange<std::string>(
          "merge them", [change, entry, other]() { return change({entry}, other); });
    }
  }
  // Reached by a plain rename and by the choice to keep two people. The lambda holds its own
  // copies.
  auto save = changes.saveName;
  const std::string name = *text;
  co_return co_await runPeopleChange<std::string>("save the name",
                                                  [save, entry, name]() { return save(entry, name); });
}

}  // namespace ombrel
