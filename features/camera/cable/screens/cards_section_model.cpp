/*
 * Turns the mounted cards, their records and the state of the one import into rows, and hands the
 * rows to QML as maps. Each setInputs replaces all three inputs, rebuilds the rows and then emits
 * changed, so the rows are a snapshot of that moment. An import starts through the injected
 * callback, which also receives a question: it goes out as copyQuestion and its answer comes back
 * through answerCopy.
 */
#include "features/camera/cable/screens/cards_section_model.h"

#include <qcoro/qcorosignal.h>
#include <QPointer>
#include <QVariantMap>

namespace ombrel::camera {

std::vector<CardsSectionRow> cardsSectionRows(const std::vector<CardVolume>& volumes,
                                              const CardRecords& records, const CardImportState& state,
                                              int64_t nowMs) {
  std::vector<CardsSectionRow> rows;
  for (const auto& volume : volumes) {
    const bool mine = state.cardUuid == volume.uuid;
    const CardImportState shown = mine ? state : CardImportState::idle();
    auto record = records.find(volume.uuid);
    const std::string idle = cardLastImportText(
        record == records.end() ? std::nullopt : std::optional<CardRecord>(record->second), nowMs);
    // The importing card stays enabled during its own run: with u-2 copying, u-1 gets false and
    // u-2 true.
    rows.push_back(CardsSectionRow{
        .volume = volume, .line = cardRowText(shown, idle), .importEnabled = mine || !state.busy()});
  }
  return rows;
}

CardsSectionModel::CardsSectionModel(Start start, std::function<int64_t()> nowMs, QObject* parent)
    : QObject(parent), start_(std::move(start)), nowMs_(std::move(nowMs)) {}

void CardsSectionModel::setInputs(std::vector<CardVolume> volumes, CardRecords records,
                                  CardImportState state) {
  volumes_ = std::move(volumes);
  records_ = std::move(records);
  state_ = std::move(state);
  rows_ = cardsSectionRows(volumes_, records_, state_, nowMs_());
  Q_EMIT changed();
}

QVariantList CardsSectionModel::rows() const {
  QVariantList out;
  for (const auto& row : rows_) {
    QVariantMap map;
    map[QStringLiteral("title")] = QString::fromStdString(row.volume.name);
    map[QStringLiteral("text")] = QString::fromStdString(row.line.text);
    map[QStringLiteral("bar")] = row.line.bar;
    // -1 tells QML that the row has no progress value.
    map[QStringLiteral("progress")] = row.line.progress ? *row.line.progress : -1.0;
    map[QStringLiteral("importShown")] = row.line.importButton;
    map[QStringLiteral("importEnabled")] = row.importEnabled;
    map[QStringLiteral("error")] = row.line.error;
    out.push_back(map);
  }
  return out;
}

void CardsSectionModel::importCard(int index) {
  // The index comes from QML, so it is checked against the current rows; the sign goes first,
  // because -1 cast to size_t would be a huge number.
  if (index < 0 || static_cast<size_t>(index) >= rows_.size() || !rows_[index].importEnabled || !start_)
    return;
  // The question may come long after the click. By then the model can be gone, which counts as a
  // no, or its rows rebuilt, so the name is copied now.
  QPointer<CardsSectionModel> self(this);
  const std::string name = rows_[index].volume.name;
  start_(rows_[index].volume, [self, name](int64_t count, int64_t bytes) -> QCoro::Task<bool> {
    if (!self) co_return false;
    Q_EMIT self->copyQuestion(QString::fromStdString(cardCopyTitle(count, name)),
                              QString::fromStdString(cardCopyText(bytes)));
    // A slot of copyQuestion may have deleted the model.
    if (!self) co_return false;
    const bool copy = co_await qCoro(self.data(), &CardsSectionModel::copyAnswered);
    co_return copy;
  });
}

void CardsSectionModel::answerCopy(bool copy) {
  Q_EMIT copyAnswered(copy);
}

}  // namespace ombrel::camera
