#pragma once

#include <QObject>
#include <QVariantList>

#include <functional>
#include <vector>

#include "features/camera/cable/card_import.h"
#include "features/camera/cable/card_records.h"
#include "features/camera/cable/card_texts.h"
#include "features/camera/cable/card_volume.h"

namespace ombrel::camera {

struct CardsSectionRow {
  CardVolume volume;
  CardRowText line;
  // False while another card imports.
  bool importEnabled = true;
};

// One row per mounted card, in the volume list's order: a card shows the import's state when the import
// is about it, else its last-import text.
std::vector<CardsSectionRow> cardsSectionRows(const std::vector<CardVolume>& volumes,
                                              const CardRecords& records, const CardImportState& state,
                                              int64_t nowMs);

// The cards section of the Cameras page: its rows and the large-copy question, asked through the QML.
class CardsSectionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // The rows keep their items while the count stays: a new state changes a row in place.
  Q_PROPERTY(int count READ count NOTIFY changed)

 public:
  // `start` runs an import of the card with the question to ask before a large copy.
  using Start = std::function<void(CardVolume, CardCopyConfirm)>;
  CardsSectionModel(Start start, std::function<int64_t()> nowMs, QObject* parent = nullptr);

  void setInputs(std::vector<CardVolume> volumes, CardRecords records, CardImportState state);
  QVariantList rows() const;
  bool empty() const { return rows_.empty(); }
  int count() const { return static_cast<int>(rows_.size()); }

  Q_INVOKABLE void importCard(int index);
  // The owner's answer to the last copyQuestion; closing the dialog any other way is a no.
  Q_INVOKABLE void answerCopy(bool copy);

 Q_SIGNALS:
  void changed();
  void copyQuestion(const QString& title, const QString& text);
  void copyAnswered(bool copy);

 private:
  Start start_;
  std::function<int64_t()> nowMs_;
  std::vector<CardVolume> volumes_;
  CardRecords records_;
  CardImportState state_;
  std::vector<CardsSectionRow> rows_;
};

}  // namespace ombrel::camera
