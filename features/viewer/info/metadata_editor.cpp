#include "features/viewer/info/metadata_editor.h"

#include <QString>
#include <algorithm>

#include "core_media/src/metadata_patch.h"

namespace ombrel::viewer {
namespace {

std::string trimmedOf(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

Json ratingPatch(std::optional<int> stars) {
  if (!stars || *stars < 1) return Json{{"rating", nullptr}};
  return Json{{"rating", std::min(*stars, 5)}};
}

std::optional<std::string> saveProblem(MetadataWriteResult result) {
  switch (result) {
    case MetadataWriteResult::tooNew:
      return "Not saved: a newer version of the app wrote this item.";
    case MetadataWriteResult::unavailable:
      return "Not saved: this item is gone or its key has not synced yet.";
    default:
      return std::nullopt;
  }
}

std::string starTooltip(int star, std::optional<int64_t> rating) {
  if (rating && *rating == star) return "Clear the rating";
  return std::to_string(star) + " " + (star == 1 ? "star" : "stars");
}

std::string cutToChars(const std::string& text, int limit) {
  const std::u32string points = QString::fromStdString(text).toStdU32String();
  if (points.size() <= static_cast<size_t>(limit)) return text;
  return QString::fromStdU32String(points.substr(0, static_cast<size_t>(limit))).toStdString();
}

MetadataEditor::MetadataEditor(std::string fileId, const sync::db::FileDetails& details, Deps deps)
    : fileId_(std::move(fileId)),
      details_(details),
      deps_(std::move(deps)),
      caption_(details.caption.value_or("")),
      savedCaption_(caption_) {}

MetadataEditor::~MetadataEditor() {
  saveCaption();
  commitTag(typedTag_);
}

bool MetadataEditor::setDetails(const sync::db::FileDetails& details) {
  details_ = details;
  const std::string stored = details.caption.value_or("");
  if (stored == savedCaption_) return false;
  const bool untouched = trimmedOf(caption_) == savedCaption_;
  savedCaption_ = stored;
  if (!untouched) return false;
  caption_ = stored;
  return true;
}

void MetadataEditor::setCaption(const std::string& text) {
  caption_ = cutToChars(text, kCaptionMaxChars);
}

void MetadataEditor::saveCaption() {
  const std::string text = trimmedOf(caption_);
  if (text == savedCaption_) return;
  savedCaption_ = text;
  auto actions = deps_.actions;
  const std::string id = fileId_;
  const Json patch = captionPatch(text);
  save([actions, id, patch] {
    return actions->writeMetadata(id, [patch](const Json&) -> std::optional<Json> { return patch; });
  });
}

void MetadataEditor::clickStar(int star) {
  const std::optional<int> stars =
      details_.rating && *details_.rating == star ? std::nullopt : std::optional<int>(star);
  auto actions = deps_.actions;
  const std::string id = fileId_;
  const Json patch = ratingPatch(stars);
  save([actions, id, patch] {
    return actions->writeMetadata(id, [patch](const Json&) -> std::optional<Json> { return patch; });
  });
}

void MetadataEditor::removeTag(const std::string& tag) {
  changeTags({.remove = {tag}});
}

bool MetadataEditor::commitTag(const std::string& typed) {
  // The text may be the kept field text itself.
  const std::string text = typed;
  typedTag_.clear();
  if (trimmedOf(text).empty()) return false;
  changeTags({.add = splitAtCommas(text)});
  return true;
}

void MetadataEditor::pickSuggestion(const std::string& tag) {
  typedTag_.clear();
  changeTags({.add = {tag}});
}

bool MetadataEditor::tabTag(const std::string& text, const std::vector<std::string>& libraryTags) {
  if (trimmedOf(text).empty()) return false;
  const auto suggestions = suggestTags(libraryTags, text, details_.tags);
  if (suggestions.empty()) return false;
  pickSuggestion(suggestions.front());
  return true;
}

void MetadataEditor::save(std::function<QCoro::Task<MetadataWriteResult>()> write) {
  if (!deps_.actions) return;
  runSave(std::move(write), deps_.errorToast);
}

QCoro::Task<> MetadataEditor::runSave(std::function<QCoro::Task<MetadataWriteResult>()> write,
                                      std::function<void(const std::string&)> errorToast) {
  std::optional<std::string> problem;
  try {
    auto task = write();
    problem = saveProblem(co_await std::move(task));
  } catch (...) {
    problem = "Not saved.";
  }
  if (problem && errorToast) errorToast(*problem);
}

void MetadataEditor::changeTags(TagChange change) {
  if (!deps_.actions) return;
  chain_->queue.push_back(std::move(change));
  if (chain_->running) return;
  chain_->running = true;
  drain(chain_, fileId_, deps_);
}

// One tag write after the other, each starting from the tags as stored after the one before.
QCoro::Task<> MetadataEditor::drain(std::shared_ptr<Chain> chain, std::string fileId, Deps deps) {
  while (!chain->queue.empty()) {
    TagChange change = std::move(chain->queue.front());
    chain->queue.pop_front();
    std::optional<std::string> problem;
    try {
      std::optional<sync::db::FileDetails> details;
      if (deps.repository) {
        auto read = deps.repository->fileDetails(fileId);
        details = co_await std::move(read);
      }
      if (!details) {
        problem = saveProblem(MetadataWriteResult::unavailable);
      } else {
        // The patch is made from the metadata the writer holds, so a change that synced meanwhile is kept.
        auto write =
            deps.actions->writeMetadata(fileId, [change](const Json& metadata) -> std::optional<Json> {
              return media::tagsPatch(metadata, change.remove, change.add);
            });
        problem = saveProblem(co_await std::move(write));
      }
    } catch (...) {
      problem = "Not saved.";
    }
    if (problem && deps.errorToast) deps.errorToast(*problem);
  }
  chain->running = false;
}

}  // namespace ombrel::viewer
