#include "features/timeline/bars/photo_menu_model.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace ombrel {

namespace {

const char* entryTypeName(PhotoMenuEntry::Type type) {
  switch (type) {
    case PhotoMenuEntry::Type::count:
      return "count";
    case PhotoMenuEntry::Type::rate:
      return "rate";
    case PhotoMenuEntry::Type::divider:
      return "divider";
    case PhotoMenuEntry::Type::item:
      break;
  }
  return "item";
}

// The entries that run through FileActions (directly or through the grid's commands).
bool menuNeedsFiles(PhotoMenuAction action) {
  using A = PhotoMenuAction;
  switch (action) {
    case A::saveCopy:
    case A::rotate:
    case A::trash:
    case A::deleteForever:
    case A::openElsewhere:
    case A::favorite:
    case A::rate:
    case A::addToAlbum:
    case A::restore:
      return true;
    default:
      return false;
  }
}

}  // namespace

PhotoMenuModel::PhotoMenuModel(GridCommands& commands, GridCommandHost& host, TimelineSelection& selection,
                               std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending,
                               std::shared_ptr<TimelineRepository> repository, LaterActions later,
                               QObject* parent)
    : QObject(parent),
      commands_(commands),
      host_(host),
      selection_(selection),
      files_(std::move(files)),
      pending_(std::move(pending)),
      repository_(std::move(repository)),
      later_(std::move(later)) {}

QVariantList PhotoMenuModel::entries() const {
  QVariantList list;
  for (const auto& e : entries_) {
    list.push_back(QVariantMap{{"type", QString::fromLatin1(entryTypeName(e.type))},
                               {"action", static_cast<int>(e.action)},
                               {"icon", QString::fromStdString(e.icon)},
                               {"label", QString::fromStdString(e.label)},
                               {"shortcut", QString::fromStdString(e.shortcut)},
                               {"destructive", e.destructive},
                               {"original", e.original},
                               {"smaller", e.smaller},
                               {"rating", e.rating}});
  }
  return list;
}

PhotoMenuOffers PhotoMenuModel::offers() const {
  PhotoMenuOffers o;
  o.info = bool(later_.info);
  o.share = bool(later_.share);
  o.shareLink = bool(later_.shareLink);
  o.showInFiles = bool(later_.showInFiles);
  o.keepIn = bool(later_.keepIn);
  o.setCover = bool(later_.setCover);
  o.edit = bool(later_.edit);
  o.enhance = bool(later_.enhance);
  o.looks = later_.copyLook && later_.pasteLook;
  o.showIn = bool(later_.showIn);
  o.hide = bool(later_.setHidden);
  o.archive = bool(later_.setArchived);
  return o;
}

void PhotoMenuModel::openAtCell(int cell, QPointF globalPosition) {
  const auto* grid = host_.layout();
  if (!grid || cell < 0 || cell >= grid->snapshot()->size()) return;
  const std::string id = grid->snapshot()->entries()[static_cast<size_t>(cell)].id;
  bool inSelection = selection_.contains(id);
  if (inSelection) {
    selection_.setCursor(cell, false);
    ids_ = selection_.ids();
  } else {
    selection_.setSelected(selection_.ids(), false);
    selection_.setCursor(cell, true);
    ids_ = grid->snapshot()->cellFrames(cell);
    if (ids_.empty()) ids_ = {id};
  }
  auto snapshot = host_.snapshot();
  facts_ = photoMenuFacts(ids_, host_.scope(), snapshot.get(), inSelection);
  facts_.hasCopiedLook = later_.copiedLook && later_.copiedLook();
  facts_.severalStores = later_.severalStores && later_.severalStores();
  position_ = globalPosition;
  const uint64_t opening = ++opening_;
  shown_ = false;
  if (ids_.size() == 1 && repository_) {
    QTimer::singleShot(kLookupMs, this, [this, opening] { show(opening); });
    lookUpRating(opening, ids_.front());
  } else {
    show(opening);
  }
}

QCoro::Task<> PhotoMenuModel::lookUpRating(uint64_t opening, std::string id) {
  QPointer<PhotoMenuModel> self(this);
  auto repository = repository_;
  std::optional<sync::db::FileDetails> details;
  try {
    auto lookup = repository->fileDetails(id);
    details = co_await lookup;
  } catch (...) {
    // No rating: the row starts empty.
  }
  if (!self || opening != opening_ || shown_) co_return;
  if (details && details->rating && *details->rating >= 1 && *details->rating <= 5) {
    facts_.rating = static_cast<int>(*details->rating);
  }
  show(opening);
}

void PhotoMenuModel::show(uint64_t opening) {
  if (opening != opening_ || shown_ || !host_.mounted()) return;
  shown_ = true;
  entries_ = photoMenuEntries(facts_, offers());
  emit entriesChanged();
  emit ready(position_);
}

void PhotoMenuModel::closed() {
  if (host_.mounted()) selection_.hideCursor();
}

std::vector<std::string> PhotoMenuModel::inLibrary() {
  auto snapshot = host_.snapshot();
  if (!snapshot) return ids_;
  std::vector<std::string> kept;
  for (const auto& id : ids_) {
    const TimelineEntry* entry = snapshot->entryOf(id);
    if (!entry || !entry->pending) kept.push_back(id);
  }
  if (kept.size() < ids_.size()) host_.showToast(skippedWaitingText(ids_.size() - kept.size()));
  return kept;
}

void PhotoMenuModel::spend(const std::function<void(const std::vector<std::string>&)>& action) {
  const auto uploaded = inLibrary();
  selection_.clear();
  if (!uploaded.empty()) action(uploaded);
}

void PhotoMenuModel::choose(int actionValue, int stars, bool smaller, bool original) {
  using A = PhotoMenuAction;
  const auto action = static_cast<A>(actionValue);
  const bool offered = std::any_of(entries_.begin(), entries_.end(), [&](const PhotoMenuEntry& e) {
    return e.type != PhotoMenuEntry::Type::divider && e.type != PhotoMenuEntry::Type::count &&
           e.action == action;
  });
  if (!offered || ids_.empty()) return;
  if (!files_ && menuNeedsFiles(action)) return;
  if (!pending_ && action == A::removeFromQueue) return;
  const auto ids = ids_;
  const std::string first = ids.front();
  const auto files = files_;
  const auto later = later_;
  QObject* context = host_.context();
  const auto album = facts_.scope.collectionId();
  const bool favourite = !facts_.allFavourite;
  switch (action) {
    case A::open: {
      const auto* grid = host_.layout();
      const int cell = grid ? grid->snapshot()->cellIndexOf(first) : -1;
      if (cell >= 0) host_.openViewer(cell, false);
      break;
    }
    case A::copy:
      host_.copyFiles(ids, smaller);
      break;
    case A::share:
      later.share(ids, smaller, original);
      break;
    case A::saveCopy: {
      auto uploaded = inLibrary();
      if (!uploaded.empty()) files->exportFiles(context, uploaded);
      break;
    }
    case A::shareLink: {
      auto uploaded = inLibrary();
      if (!uploaded.empty()) later.shareLink(uploaded);
      break;
    }
    case A::keepIn: {
      auto uploaded = inLibrary();
      if (!uploaded.empty()) later.keepIn(uploaded);
      break;
    }
    case A::rotate: {
      auto uploaded = inLibrary();
      if (!uploaded.empty()) files->rotate(uploaded, 1);
      break;
    }
    case A::edit: {
      auto uploaded = inLibrary();
      if (uploaded.size() == 1) later.edit(uploaded.front());
      break;
    }
    case A::trash:
    case A::deleteForever: {
      // The grid's one way to the trash and to deleting for good, with its confirmation.
      auto uploaded = inLibrary();
      if (!uploaded.empty()) commands_.trashSelection(uploaded);
      break;
    }
    case A::openElsewhere:
      files->openElsewhere(context, first);
      break;
    case A::showInFiles:
      later.showInFiles(first);
      break;
    case A::setCover:
      if (album) later.setCover(*album, first);
      break;
    case A::copyAdjustments:
      later.copyLook(first);
      break;
    case A::info:
      later.info(first);
      break;
    case A::showIn:
      later.showIn(first);
      break;
    case A::removeFromQueue:
      pending_->removeFromQueue(context, ids);
      break;
    case A::favorite:
      spend([&](const auto& up) { files->setFavorite(up, favourite); });
      break;
    case A::rate:
      spend([&](const auto& up) {
        files->setRating(up, stars >= 1 && stars <= 5 ? std::optional<int>(stars) : std::nullopt);
      });
      break;
    case A::addToAlbum:
      spend([&](const auto& up) { files->addToAlbum(context, up); });
      break;
    case A::enhance:
      spend([&](const auto& up) { later.enhance(up); });
      break;
    case A::pasteAdjustments:
      spend([&](const auto& up) { later.pasteLook(up); });
      break;
    case A::hide:
    case A::unhide:
      spend([&](const auto& up) { later.setHidden(up, action == A::hide); });
      break;
    case A::archive:
    case A::unarchive:
      spend([&](const auto& up) { later.setArchived(up, action == A::archive); });
      break;
    case A::restore:
      spend([&](const auto& up) { files->restore(up, {}); });
      break;
    case A::compareFrames:
    case A::mergeFrames:
    case A::playClip:
      // Burst frames and motion clips are not offered from the grid yet.
      break;
  }
}

}  // namespace ombrel
