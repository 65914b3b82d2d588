/*
 * Turns the plain result of keptInContent into values QML can bind to, and lets QML ask for one
 * such model per file. Each setState rebuilds the whole row and ends in a single signal that
 * covers all its properties.
 */
#include "features/settings/storage/kept_in_model.h"

#include <QQmlEngine>
#include <QVariantMap>

#include "features/stores/texts/store_name_sentence.h"

namespace ombrel::settings::storage {

KeptInModel::KeptInModel(std::function<std::string(int64_t)> formatDay, std::function<int64_t()> now,
                         QObject* parent)
    : QObject(parent), formatDay_(std::move(formatDay)), now_(std::move(now)) {}

void KeptInModel::setState(bool severalStores, const std::optional<stores::LibraryStores>& stores,
                           const std::optional<stores::FilePlacement>& placement) {
  // Cleared first, so a missing input leaves nothing of the previous state behind.
  sentence_.clear();
  lines_.clear();
  shown_ = severalStores && stores && placement;
  if (shown_) {
    // Without a clock the time is 0, which makes practically all leaving dates count as still to
    // come. `content.held` points into `stores`, so it is used up within this call.
    auto content = keptInContent(*stores, *placement, now_ ? now_() : 0, formatDay_);
    std::vector<::ombrel::stores::SentenceStore> named;
    for (const auto* entry : content.held)
      named.push_back({entry->name, entry->colour});
    if (!named.empty()) {
      for (const auto& span : ::ombrel::stores::sentenceSpans(named, "Kept in", std::nullopt, std::nullopt)) {
        bool dot = span.kind == ::ombrel::stores::SentenceSpan::Kind::dot;
        sentence_.append(QVariantMap{{"kind", dot ? QStringLiteral("dot") : QStringLiteral("text")},
                                     {"text", QString::fromStdString(span.text)},
                                     {"colour", span.colour},
                                     {"diameter", span.diameter}});
      }
    }
    for (const auto& line : content.lines)
      lines_.append(QString::fromStdString(line));
  }
  Q_EMIT changed();
}

QObject* KeptInRows::forFile(const QString& fileId) {
  if (fileId.isEmpty() || !make_) return nullptr;
  QObject* model = make_(fileId.toStdString());
  // The JavaScript engine's garbage collector now decides when the model dies; C++ code must not
  // rely on a pointer to it afterwards.
  if (model) QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

void KeptInModel::change() {
  if (change_) change_();
}

}  // namespace ombrel::settings::storage
