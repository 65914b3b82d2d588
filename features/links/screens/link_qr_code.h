#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include "features/links/state/qr_matrix.h"

namespace ombrel {

// A link's address as a QR code filling the item's square, black on white with a four-module quiet
// zone, drawn without antialiasing; the code is made again only when the text changes.
class LinkQrCode : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int modules READ modules NOTIFY textChanged)

 public:
  explicit LinkQrCode(QQuickItem* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  // Modules per side; 0 when the text makes no code.
  int modules() const { return matrix_ ? matrix_->size : 0; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void textChanged();

 private:
  QString text_;
  std::optional<QrMatrix> matrix_;
};

}  // namespace ombrel
