/*
 * Lists what visitors added through links, as rows for a view, and opens the sheet for a chosen
 * row. The setters replace one of three inputs each and emit changed(); rows() joins them by link
 * id and gives every row a key, and open() takes that key back apart to pick the handler.
 */
#include "features/links/screens/contrib_activity_model.h"

#include <QVariantMap>

#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

QVariantMap activityRow(const std::string& key, const std::string& title, const std::string& subtitle) {
  return {{QStringLiteral("key"), QString::fromStdString(key)},
          {QStringLiteral("title"), QString::fromStdString(title)},
          {QStringLiteral("subtitle"), QString::fromStdString(subtitle)}};
}

}  // namespace

ContribActivityModel::ContribActivityModel(ContribActivityHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

void ContribActivityModel::setLinks(std::optional<SharedLinks> links) {
  links_ = std::move(links);
  Q_EMIT changed();
}

void ContribActivityModel::setPending(std::map<std::string, ContribBatch> pending) {
  // Empty batches are dropped here, so rows() never has to show a link with nothing waiting.
  std::erase_if(pending, [](const auto& entry) { return entry.second.items.empty(); });
  pending_ = std::move(pending);
  Q_EMIT changed();
}

void ContribActivityModel::setUnreviewed(UnreviewedFiles files) {
  std::erase_if(files, [](const auto& entry) { return entry.second.empty(); });
  unreviewed_ = std::move(files);
  Q_EMIT changed();
}

// The pointer leads into links_ and is good only until the next setLinks(). Null means ended,
// unknown or not loaded yet.
const links::LinkRecord* ContribActivityModel::live(const std::string& linkId) const {
  if (!links_ || !*links_) return nullptr;
  for (const auto& record : **links_)
    if (record.config.id == linkId && record.state == links::LinkState::live) return &record;
  return nullptr;
}

QVariantList ContribActivityModel::rows() const {
  QVariantList out;
  for (const auto& [linkId, ids] : unreviewed_) {
    // The sheet works on the link's record: an ended link's files are not listed here.
    const auto* record = live(linkId);
    if (!record) continue;
    out.append(activityRow("new:" + linkId,
                           unreviewedText(static_cast<int64_t>(ids.size()), record->config.title),
                           "Marked \"New from a link\" until you keep or remove them."));
  }
  // Until the links are loaded, a batch whose link is not found is held back, because it cannot
  // yet be said that the link ended.
  const bool loaded = links_ && *links_;
  for (const auto& [linkId, batch] : pending_) {
    const auto* record = live(linkId);
    if (record)
      out.append(
          activityRow("wait:" + linkId, contribBatchText(batch),
                      "Through \"" + record->config.title + "\". They join nothing until you look at them."));
    else if (loaded)
      out.append(activityRow("wait:" + linkId, contribBatchText(batch),
                             "Through a link that ended. They join nothing until you look at them."));
  }
  return out;
}

// "new:abc" leads to link "abc" and needs it to be live. "wait:abc" needs only a pending batch, so
// uploads through an ended link can still be looked at. A key that no longer fits the data does
// nothing.
void ContribActivityModel::open(const QString& key) {
  const std::string text = key.toStdString();
  if (text.starts_with("new:")) {
    const auto* record = live(text.substr(4));
    if (record && handlers_.openUnreviewed) handlers_.openUnreviewed(*record);
  } else if (text.starts_with("wait:") && pending_.contains(text.substr(5))) {
    if (handlers_.openReview) handlers_.openReview(text.substr(5));
  }
}

}  // namespace ombrel
