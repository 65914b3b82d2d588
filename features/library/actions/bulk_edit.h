#pragma once

// "Edit details" for many files at once: tags added and removed, a rating, a caption. The sheet only
// describes the change; each file's patch is made from its own metadata, so tags are added to and removed
// from what each file carries rather than replaced.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::library {

struct BulkEdit {
  std::vector<std::string> addTags;
  std::set<std::string> removeTags;
  bool ratingSet = false;
  std::optional<int> rating;
  bool captionSet = false;
  std::optional<std::string> caption;

  bool isEmpty() const { return addTags.empty() && removeTags.empty() && !ratingSet && !captionSet; }
  // One file's patch from its current metadata.
  Json patchFor(const Json& metadata) const;
  bool operator==(const BulkEdit&) const = default;
};

using TagCounts = std::vector<std::pair<std::string, int64_t>>;

// The tags the files carry with how many carry each, most frequent first, then by tag. Blocking.
TagCounts tagCountsOf(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

// Suggestions for the tag being typed; the library's tag list belongs to the albums and tags screens.
class TagSuggester {
 public:
  virtual ~TagSuggester() = default;
  // Tags that complete `typed`, best first, leaving out those already in `parts`.
  virtual std::vector<std::string> suggest(const std::string& typed,
                                           const std::vector<std::string>& parts) = 0;
};

// The sheet's state; the QML sheet draws it and calls its actions.
class BulkEditSheetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString applyLabel READ applyLabel CONSTANT)
  Q_PROPERTY(QString addTagsText READ addTagsText WRITE setAddTagsText NOTIFY changed)
  Q_PROPERTY(QString captionText READ captionText WRITE setCaptionText NOTIFY changed)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY changed)
  Q_PROPERTY(QString ratingStatus READ ratingStatus NOTIFY changed)
  Q_PROPERTY(int filledStars READ filledStars NOTIFY changed)
  Q_PROPERTY(QString ratingButton READ ratingButton NOTIFY changed)
  Q_PROPERTY(bool removeCaptions READ removeCaptions NOTIFY changed)
  Q_PROPERTY(QString captionLabel READ captionLabel NOTIFY changed)
  Q_PROPERTY(bool canApply READ canApply NOTIFY changed)

 public:
  static constexpr int kShownTags = 24;

  BulkEditSheetModel(int count, TagCounts tagCounts, std::shared_ptr<TagSuggester> suggester = nullptr,
                     QObject* parent = nullptr);

  QString title() const;
  QString applyLabel() const;
  QString addTagsText() const { return addTags_; }
  void setAddTagsText(const QString& text);
  QString captionText() const { return caption_; }
  void setCaptionText(const QString& text);
  // One map per shown tag: "tag", "label", "removed", "tooltip".
  QVariantList chips() const;
  QString ratingStatus() const;
  int filledStars() const { return ratingSet_ && rating_ ? *rating_ : 0; }
  QString ratingButton() const {
    return ratingSet_ && !rating_ ? QStringLiteral("Keep") : QStringLiteral("Remove");
  }
  bool removeCaptions() const { return removeCaptions_; }
  QString captionLabel() const {
    return removeCaptions_ ? QStringLiteral("Removes the caption") : QStringLiteral("Caption");
  }
  bool canApply() const { return !editNow().isEmpty(); }

  Q_INVOKABLE void toggleTag(const QString& tag);
  Q_INVOKABLE void pressStar(int star);
  Q_INVOKABLE void pressRatingButton();
  Q_INVOKABLE void toggleRemoveCaptions();
  // Library tags for the part of "Add tags" after its last comma; none while that part is blank.
  QStringList suggestions() const;
  // The part being typed becomes `tag`, and the text ends in ", " for the next one.
  Q_INVOKABLE void pickSuggestion(const QString& tag);
  // Tab in "Add tags": completes the part being typed with the first suggestion; false when there is none.
  Q_INVOKABLE bool completeTag();

  BulkEdit editNow() const;

 Q_SIGNALS:
  void changed();

 private:
  int count_;
  TagCounts tagCounts_;
  std::shared_ptr<TagSuggester> suggester_;
  QString addTags_;
  QString caption_;
  std::set<std::string> removed_;
  bool ratingSet_ = false;
  std::optional<int> rating_;
  bool removeCaptions_ = false;
};

// Shows the sheet; none when it is dismissed. Tests answer it.
class BulkEditPrompt {
 public:
  virtual ~BulkEditPrompt() = default;
  virtual QCoro::Task<std::optional<BulkEdit>> showBulkEditSheet(QObject* context, int count,
                                                                 TagCounts tagCounts) = 0;
};

}  // namespace ombrel::library
