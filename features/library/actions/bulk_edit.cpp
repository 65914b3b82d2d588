/*
 * Turns what the bulk edit sheet gathers into one metadata patch per item. tagCountsOf() supplies
 * the tags for the sheet's chips, BulkEditSheetModel tracks presses and typed text, editNow()
 * freezes them into a BulkEdit, and patchFor() applies that to one item's metadata. Throughout, a
 * field that was not set is left out of the patch, while one that was set without a value becomes
 * null.
 */
#include "features/library/actions/bulk_edit.h"

#include <algorithm>
#include <map>

#include "core_media/src/metadata_patch.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"

namespace ombrel::library {

namespace {

// Text of blanks alone gives an empty string. For "  a b " the first kept index is 2 and the last
// 4, so 3 characters remain.
std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Splitting empty text still yields one empty part, so the result has at least one entry; callers
// rely on that for back() and pop_back().
std::vector<std::string> commaParts(const QString& text) {
  std::vector<std::string> parts;
  for (const auto& part : text.split(QLatin1Char(',')))
    parts.push_back(part.toStdString());
  return parts;
}

QString itemLabel(int count) {
  return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

}  // namespace

Json BulkEdit::patchFor(const Json& metadata) const {
  Json patch = Json::object();
  if (!addTags.empty() || !removeTags.empty()) {
    const std::vector<std::string> remove(removeTags.begin(), removeTags.end());
    // Worked out per item, because the resulting tag list depends on the tags that item already
    // has.
    patch["tags"] = media::tagsPatch(metadata, remove, addTags)["tags"];
  }
  // No rating or one below 1 becomes null, and a larger one is capped: 7 gives 5.
  if (ratingSet) patch["rating"] = !rating || *rating < 1 ? Json(nullptr) : Json(std::min(*rating, 5));
  if (captionSet) {
    const std::string text = caption ? trimmedText(*caption) : std::string();
    patch["caption"] = text.empty() ? Json(nullptr) : Json(text);
  }
  return patch;
}

TagCounts tagCountsOf(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  // Sums a tag over the slices: 3 items in one and 2 in the next give 5.
  std::map<std::string, int64_t> counts;
  for (const auto& slice : sync::db::chunksOf(ids)) {
    db.call([&](sync::db::DbContext& context) {
      const auto rows = context.select(
          "SELECT t.value AS tag, COUNT(*) AS n FROM files f, json_each(f.meta_json, '$.tags') t WHERE f.id "
          "IN (" +
              sync::db::placeholders(slice.size()) + ") AND f.meta_json IS NOT NULL GROUP BY t.value",
          std::vector<sync::db::DbValue>(slice.begin(), slice.end()));
      for (const auto& row : rows) {
        const auto* tag = std::get_if<std::string>(&row["tag"]);
        // A JSON array may hold values that are not strings; those are not counted as tags.
        if (!tag) continue;
        counts[*tag] += sync::db::convertInteger(row["n"], "n");
      }
    });
  }
  TagCounts ordered(counts.begin(), counts.end());
  // The map delivers tags in name order and the stable sort keeps it among equals: beach 2, cat 5,
  // dog 2 becomes cat, beach, dog.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return ordered;
}

BulkEditSheetModel::BulkEditSheetModel(int count, TagCounts tagCounts,
                                       std::shared_ptr<TagSuggester> suggester, QObject* parent)
    : QObject(parent), count_(count), tagCounts_(std::move(tagCounts)), suggester_(std::move(suggester)) {}

QString BulkEditSheetModel::title() const {
  return QStringLiteral("Edit ") + itemLabel(count_);
}

QString BulkEditSheetModel::applyLabel() const {
  return QStringLiteral("Apply to ") + itemLabel(count_);
}

void BulkEditSheetModel::setAddTagsText(const QString& text) {
  if (text == addTags_) return;
  addTags_ = text;
  Q_EMIT changed();
}

void BulkEditSheetModel::setCaptionText(const QString& text) {
  // While captions are to be removed, typed text is ignored, so the two choices cannot contradict
  // each other.
  if (text == caption_ || removeCaptions_) return;
  caption_ = text;
  Q_EMIT changed();
}

QVariantList BulkEditSheetModel::chips() const {
  QVariantList list;
  // The count is shown only for tags that not all items carry: of 4 items, a tag on all reads
  // "beach", one on 3 reads "beach (3)".
  for (size_t i = 0; i < tagCounts_.size() && i < size_t(kShownTags); ++i) {
    const auto& [tag, n] = tagCounts_[i];
    const QString name = QString::fromStdString(tag);
    const bool removed = removed_.contains(tag);
    list.append(QVariantMap{
        {"tag", name},
        {"label", n == count_ ? name : QStringLiteral("%1 (%2)").arg(name).arg(n)},
        {"removed", removed},
        {"tooltip", removed ? QStringLiteral("Keep this tag") : QStringLiteral("Remove this tag")}});
  }
  return list;
}

QString BulkEditSheetModel::ratingStatus() const {
  if (!ratingSet_) return QStringLiteral("Rating stays as it is");
  if (!rating_) return QStringLiteral("Removes the rating");
  return *rating_ == 1 ? QStringLiteral("Sets 1 star") : QStringLiteral("Sets %1 stars").arg(*rating_);
}

void BulkEditSheetModel::toggleTag(const QString& tag) {
  const std::string key = tag.toStdString();
  // erase() returns 0 when the tag was not marked, and only then is it added.
  if (!removed_.erase(key)) removed_.insert(key);
  Q_EMIT changed();
}

void BulkEditSheetModel::pressStar(int star) {
  if (star < 1 || star > 5) return;
  // Pressing the chosen star again takes the choice back, so the rating stays as it is instead of
  // being removed.
  if (ratingSet_ && rating_ == star) {
    ratingSet_ = false;
    rating_.reset();
  } else {
    ratingSet_ = true;
    rating_ = star;
  }
  Q_EMIT changed();
}

void BulkEditSheetModel::pressRatingButton() {
  // Any label but "Keep" selects removal, which is ratingSet_ true with rating_ empty.
  ratingSet_ = ratingButton() != QLatin1String("Keep");
  rating_.reset();
  Q_EMIT changed();
}

void BulkEditSheetModel::toggleRemoveCaptions() {
  removeCaptions_ = !removeCaptions_;
  if (removeCaptions_) caption_.clear();
  Q_EMIT changed();
}

QStringList BulkEditSheetModel::suggestions() const {
  const auto parts = commaParts(addTags_);
  // Only the part after the last comma is being typed: in "beach, su" that is "su", and after a
  // closing comma it is empty and nothing is suggested.
  const std::string typing = trimmedText(parts.back());
  if (typing.empty() || !suggester_) return {};
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.push_back(trimmedText(part));
  QStringList list;
  for (const auto& tag : suggester_->suggest(typing, all))
    list.append(QString::fromStdString(tag));
  return list;
}

void BulkEditSheetModel::pickSuggestion(const QString& tag) {
  auto parts = commaParts(addTags_);
  // The half-typed part gives way to the picked tag: "beach, su" with "sunset" becomes "beach,
  // sunset, ", ready for the next one.
  parts.pop_back();
  QStringList kept;
  for (const auto& part : parts)
    kept.append(QString::fromStdString(trimmedText(part)));
  kept.append(tag);
  setAddTagsText(kept.join(QStringLiteral(", ")) + QStringLiteral(", "));
}

bool BulkEditSheetModel::completeTag() {
  const QStringList suggested = suggestions();
  if (suggested.isEmpty()) return false;
  pickSuggestion(suggested.front());
  return true;
}

BulkEdit BulkEditSheetModel::editNow() const {
  BulkEdit edit;
  edit.addTags = media::splitTagList(commaParts(addTags_));
  edit.removeTags = removed_;
  edit.ratingSet = ratingSet_;
  edit.rating = rating_;
  if (removeCaptions_) {
    // Set with no caption, which patchFor() turns into null. A blank field without this choice
    // leaves the captions untouched.
    edit.captionSet = true;
  } else {
    const std::string text = trimmedText(caption_.toStdString());
    edit.captionSet = !text.empty();
    if (edit.captionSet) edit.caption = text;
  }
  return edit;
}

}  // namespace ombrel::library
