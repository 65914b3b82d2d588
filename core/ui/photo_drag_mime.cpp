/*
 * Writes a drag's photos as compact JSON, an "ids" array and a "scope" string, and reads them
 * back. Decoding goes from the byte size to the JSON form, the member types, the list length and
 * then each id, and the first failure rejects the whole payload.
 */
#include "core/ui/photo_drag_mime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrel {

// Applies no limits itself: an empty list is encoded, yet decodes to none.
QByteArray encodePhotoDrag(const PhotoDragPayload& payload) {
  QJsonArray ids;
  for (const auto& id : payload.ids)
    ids.append(QString::fromStdString(id));
  return QJsonDocument(QJsonObject{{"ids", ids}, {"scope", QString::fromStdString(payload.scopeKey)}})
      .toJson(QJsonDocument::Compact);
}

// The size cap works out at 200,000 × 259 + 4096 = 51,804,096 bytes.
std::optional<PhotoDragPayload> decodePhotoDrag(const QByteArray& data) {
  // Every id at its longest, quoted and separated, plus the scope: nothing larger is read at all.
  if (data.size() > static_cast<qsizetype>(kMaxDragIds * (kMaxDragIdLength + 3) + 4096)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue ids = object.value(QStringLiteral("ids"));
  const QJsonValue scope = object.value(QStringLiteral("scope"));
  if (!ids.isArray() || !scope.isString()) return std::nullopt;
  const QJsonArray list = ids.toArray();
  // Checked before the reserve below, which bounds what it can allocate.
  if (list.isEmpty() || static_cast<size_t>(list.size()) > kMaxDragIds) return std::nullopt;
  PhotoDragPayload payload;
  payload.scopeKey = scope.toString().toStdString();
  payload.ids.reserve(static_cast<size_t>(list.size()));
  for (const auto& each : list) {
    if (!each.isString()) return std::nullopt;
    std::string id = each.toString().toStdString();
    // The length counts UTF-8 bytes, not characters: "é" takes 2.
    if (id.empty() || id.size() > kMaxDragIdLength) return std::nullopt;
    payload.ids.push_back(std::move(id));
  }
  return payload;
}

}  // namespace ombrel
