#pragma once

// Caption, rating and tags of one file, edited in the info panel. Every change is a small metadata patch
// written through the file actions; failures come back as error toasts. A file gets a fresh editor.

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_media/src/metadata_patch.h"
#include "features/tags/data/tag_suggestions.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::viewer {

inline constexpr int kCaptionMaxChars = 2000;
inline constexpr int kTagMaxChars = 100;

using media::captionPatch;
// {"rating": stars within 1..5, or null for none or below 1}.
Json ratingPatch(std::optional<int> stars);
// The error toast of a write's outcome; none when it went through.
std::optional<std::string> saveProblem(MetadataWriteResult result);
// "Clear the rating", "1 star", "3 stars".
std::string starTooltip(int star, std::optional<int64_t> rating);
// The first `limit` characters (code points) of a text.
std::string cutToChars(const std::string& text, int limit);

class MetadataEditor {
 public:
  struct Deps {
    std::shared_ptr<FileActions> actions;
    std::shared_ptr<TimelineRepository> repository;
    std::function<void(const std::string&)> errorToast;
  };

  MetadataEditor(std::string fileId, const sync::db::FileDetails& details, Deps deps);
  // Saves the caption and the typed tag; the writes started run to their end.
  ~MetadataEditor();
  MetadataEditor(const MetadataEditor&) = delete;
  MetadataEditor& operator=(const MetadataEditor&) = delete;

  const std::string& fileId() const { return fileId_; }
  const std::string& caption() const { return caption_; }
  std::optional<int64_t> rating() const { return details_.rating; }
  const std::vector<std::string>& tags() const { return details_.tags; }

  // Newer details: a caption the person has not touched follows them, one being edited stays.
  // True when the caption field's text changed.
  bool setDetails(const sync::db::FileDetails& details);
  // The field's text as typed; cut at 2000 characters.
  void setCaption(const std::string& text);
  // The field lost the focus.
  void saveCaption();
  void clickStar(int star);
  void removeTag(const std::string& tag);
  // Submitting the tag field: its text split at commas adds tags; false when it held nothing.
  bool commitTag(const std::string& text);
  void pickSuggestion(const std::string& tag);
  // Tab in the tag field: takes the first suggestion; false when there is none (focus moves on).
  bool tabTag(const std::string& text, const std::vector<std::string>& libraryTags);
  // The tag field's text, kept so that leaving the editor still adds it.
  void setTypedTag(const std::string& text) { typedTag_ = text; }
  // A tag write asked for has not ended yet.
  bool tagsBusy() const { return chain_->running || !chain_->queue.empty(); }

 private:
  struct TagChange {
    std::vector<std::string> add{};
    std::vector<std::string> remove{};
  };
  struct Chain {
    std::deque<TagChange> queue;
    bool running = false;
  };
  void changeTags(TagChange change);
  void save(std::function<QCoro::Task<MetadataWriteResult>()> write);
  static QCoro::Task<> runSave(std::function<QCoro::Task<MetadataWriteResult>()> write,
                               std::function<void(const std::string&)> errorToast);
  static QCoro::Task<> drain(std::shared_ptr<Chain> chain, std::string fileId, Deps deps);

  std::string fileId_;
  sync::db::FileDetails details_;
  Deps deps_;
  std::string caption_;
  std::string savedCaption_;
  std::string typedTag_;
  std::shared_ptr<Chain> chain_ = std::make_shared<Chain>();
};

}  // namespace ombrel::viewer
