/*
 * Keeps the selection bar's view state in step with the selection and carries out its actions. A
 * change of the selection leads to a refresh, which computes the facts, then the action lists, and
 * emits the one signal the properties share if something differs. A press comes back as a kind
 * number and is checked against the current lists before anything runs. Many actions then go
 * through `run`, which clears the selection first and hands over ids copied beforehand; the others
 * are passed on with the selection left alone here.
 */
#include "features/timeline/bars/selection_bar_model.h"

#include <algorithm>

namespace ombrel {

namespace {

// The actions that run through FileActions (directly or through the grid's commands).
bool needsFiles(BarActionKind kind) {
  using K = BarActionKind;
  // A kind not listed here counts as needing files, and `trigger` drops it when there are none. A
  // new kind served by a later owner must therefore be listed. Remove from queue depends on the
  // pending actions instead, which `trigger` checks separately.
  switch (kind) {
    case K::selectAll:
    case K::copy:
    case K::share:
    case K::removeFromQueue:
    case K::compare:
    case K::merge:
    case K::shareLink:
    case K::enhance:
    case K::pasteAdjustments:
    case K::albumCover:
    case K::keepIn:
    case K::archive:
    case K::unarchive:
    case K::hide:
    case K::unhide:
      return false;
    default:
      return true;
  }
}

QVariantMap actionMap(const BarAction& a) {
  // The kind number is what `trigger` takes back. An empty short label falls back to the full one,
  // so Copy reads "Copy" in both, and a disabled action never shows its smaller variant.
  return {{"kind", static_cast<int>(a.kind)},
          {"icon", QString::fromStdString(a.icon)},
          {"label", QString::fromStdString(a.label)},
          {"shortLabel", QString::fromStdString(a.shortLabel.empty() ? a.label : a.shortLabel)},
          {"hint", QString::fromStdString(a.hint)},
          {"enabled", a.enabled},
          {"smaller", a.enabled && a.smaller}};
}

QVariantList actionMaps(const std::vector<BarAction>& list) {
  QVariantList maps;
  for (const auto& a : list)
    maps.push_back(actionMap(a));
  return maps;
}

}  // namespace

SelectionBarModel::SelectionBarModel(GridCommands& commands, GridCommandHost& host,
                                     TimelineSelection& selection, std::shared_ptr<FileActions> files,
                                     std::shared_ptr<PendingActions> pending, LaterActions later,
                                     bool keyHints, QObject* parent)
    : QObject(parent),
      commands_(commands),
      host_(host),
      selection_(selection),
      files_(std::move(files)),
      pending_(std::move(pending)),
      later_(std::move(later)),
      keyHints_(keyHints) {
  listening_ = selection_.listen([this] { refresh(); });
  // Fills the lists before anyone can read them. `shownActive_` is still empty at this point, so
  // this first call cannot take the early return in `refresh`.
  refresh();
}

QString SelectionBarModel::title() const {
  return QString::fromStdString(selectionTitle(static_cast<size_t>(selection_.count()), windowWidth_));
}

QVariantMap SelectionBarModel::selectAllAction() const {
  return actionMap(actions_.selectAll);
}
QVariantList SelectionBarModel::mainActions() const {
  return actionMaps(actions_.main);
}
QVariantList SelectionBarModel::moreActions() const {
  return actionMaps(actions_.more);
}
QVariantList SelectionBarModel::bottomMainActions() const {
  return actionMaps(actions_.bottomMain);
}
QVariantList SelectionBarModel::bottomMoreActions() const {
  return actionMaps(actions_.bottomMore);
}

bool SelectionBarModel::bottomMoreEnabled() const {
  // False for an empty list too, as in the trash scope, where both actions sit in the bottom row.
  return std::any_of(actions_.bottomMore.begin(), actions_.bottomMore.end(),
                     [](const BarAction& a) { return a.enabled; });
}

void SelectionBarModel::setWindowWidth(double width) {
  // The width feeds the title alone, so the signal is enough and the lists need no refresh. The
  // equality test keeps a repeated value from making QML read the properties again.
  if (width == windowWidth_) return;
  windowWidth_ = width;
  Q_EMIT changed();
}

bool SelectionBarModel::labelled(double width, double textScale) const {
  return selectionBarLabelled(actions_.main.size(), width, textScale);
}

BarOffers SelectionBarModel::offers() const {
  BarOffers o;
  // An empty function means there is no owner. `trigger` relies on these flags: it calls the later
  // functions without testing them again, because an action without an owner is not listed.
  o.share = bool(later_.share);
  o.archive = bool(later_.setArchived);
  o.hide = bool(later_.setHidden);
  o.compare = bool(later_.compare);
  o.merge = bool(later_.merge);
  o.shareLink = bool(later_.shareLink);
  o.enhance = bool(later_.enhance);
  o.pasteLook = bool(later_.pasteLook);
  o.keepIn = bool(later_.keepIn);
  o.albumCover = bool(later_.setCover);
  // Read only while a photo is selected: the look is pasted on photos.
  o.copiedLook = o.pasteLook && later_.copiedLook && facts_.hasPhoto && later_.copiedLook();
  o.severalStores = o.keepIn && later_.severalStores && later_.severalStores();
  return o;
}

void SelectionBarModel::refresh() {
  auto snapshot = host_.snapshot();
  SelectionFacts facts = selectionFacts(selection_.ids(), snapshot.get());
  // Compared before the move below empties `facts`. The new facts must then be stored before
  // `offers` is called, since it reads hasPhoto from `facts_`.
  const bool sameFacts = facts == facts_;
  facts_ = std::move(facts);
  BarActions actions =
      selectionBarActions(host_.scope(), facts_, selection_.selecting(), offers(), keyHints_);
  // Every list of a drop and every upload's progress refreshes the bar: when its facts stay, its texts and
  // actions are not made again in QML.
  if (sameFacts && actions == actions_ && shownActive_ == selection_.isActive()) return;
  actions_ = std::move(actions);
  shownActive_ = selection_.isActive();
  Q_EMIT changed();
}

const BarAction* SelectionBarModel::offered(BarActionKind kind) const {
  // The pointer leads into `actions_` and holds only until the next refresh replaces the lists.
  // The first match is enough, because a kind has the same flags in each list.
  if (actions_.selectAll.kind == kind) return &actions_.selectAll;
  for (const auto* list : {&actions_.main, &actions_.more, &actions_.bottomMain, &actions_.bottomMore}) {
    for (const auto& a : *list)
      if (a.kind == kind) return &a;
  }
  return nullptr;
}

void SelectionBarModel::clear() {
  selection_.clear();
}

void SelectionBarModel::run(const std::function<void(const std::vector<std::string>&)>& action) {
  // The lists of this build: clearing the selection below recomputes the facts.
  const auto uploaded = facts_.uploaded;
  // With five files selected and two of them waiting, the toast tells of two and the action gets
  // three ids. With waiting files alone there is only the toast, so an action can count on at
  // least one id.
  const auto skipped = facts_.pendingCount;
  selection_.clear();
  if (skipped > 0) host_.showToast(skippedWaitingText(skipped));
  if (!uploaded.empty()) action(uploaded);
}

std::vector<std::string> SelectionBarModel::uploadedPhotos(bool byCaptureTime) const {
  auto snapshot = host_.snapshot();
  std::vector<std::pair<int64_t, std::string>> photos;
  for (const auto& id : facts_.uploaded) {
    const TimelineEntry* entry = snapshot ? snapshot->entryOf(id) : nullptr;
    if (entry && entry->isVideo) continue;
    // An id without an entry gets time 0 and so sorts ahead of photos taken after the epoch.
    photos.emplace_back(entry ? entry->captureMs : 0, id);
  }
  if (byCaptureTime) {
    // Stable, so photos with equal capture times keep their order in the selection.
    std::stable_sort(photos.begin(), photos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<std::string> ids;
  for (auto& photo : photos)
    ids.push_back(std::move(photo.second));
  return ids;
}

void SelectionBarModel::trigger(int kindValue, bool smaller) {
  using K = BarActionKind;
  // Any number may arrive from QML; one that matches no listed action finds nothing below and ends
  // there.
  const auto kind = static_cast<K>(kindValue);
  const BarAction* action = offered(kind);
  if (!action || !action->enabled) return;
  if (needsFiles(kind) && !files_) return;
  if (kind == K::removeFromQueue && !pending_) return;
  smaller = smaller && action->smaller;
  // Copied up front, like the album and the files, because clearing the selection in `run`
  // replaces the facts and lists; `action` must not be used after that either.
  const auto selected = facts_.selected;
  const auto files = files_;
  QObject* context = host_.context();
  const auto album = host_.scope().collectionId().value_or("");
  switch (kind) {
    case K::selectAll:
      commands_.selectAll();
      return;
    case K::copy:
      // Copy and Share pass on all selected ids, waiting ones included, and do not go through
      // `run`, so the selection stays.
      host_.copyFiles(selected, smaller);
      return;
    case K::share:
      later_.share(selected, smaller, false);
      return;
    case K::trash:
    case K::deleteForever:
      // The one way to the trash and to deleting for good, with its confirmation.
      commands_.trashSelection();
      return;
    case K::editDetails:
      commands_.editDetails(selected);
      return;
    case K::removeFromQueue:
      pending_->removeFromQueue(context, selected);
      return;
    case K::rotate:
      // Takes the uploaded ids but leaves the selection in place, so the same photos can be turned
      // again.
      files->rotate(facts_.uploaded, 1);
      return;
    case K::compare: {
      // Checked before `run`, so the selection survives the refusal: with 31 photos the user sees
      // the toast and can deselect one.
      if (facts_.photoCount > kCompareLimit) {
        host_.showToast(kCompareTooMany);
        return;
      }
      // Gathered before `run`, which empties the facts this reads. The ids `run` passes are
      // ignored because they may include videos.
      const auto photos = uploadedPhotos(true);
      auto compare = later_.compare;
      run([&](const std::vector<std::string>&) {
        // `uploadedPhotos` reads the snapshot afresh, so the count can differ from the one that
        // listed the action.
        if (photos.size() >= 2) compare(photos);
      });
      return;
    }
    case K::merge: {
      // Keeps the order of the selection, where Compare sorts by capture time.
      const auto photos = uploadedPhotos(false);
      auto merge = later_.merge;
      run([&](const std::vector<std::string>&) {
        if (!photos.empty()) merge(photos);
      });
      return;
    }
    default:
      break;
  }
  // Has to be read before `run`: an empty selection has allFavourite false, so reading it
  // afterwards would give true each time and Unfavorite would add instead.
  const bool favourite = !facts_.allFavourite;
  const auto later = later_;
  // Capturing by reference works because `run` calls the lambda before it returns.
  run([&](const std::vector<std::string>& ids) {
    switch (kind) {
      case K::unarchive:
        later.setArchived(ids, false);
        break;
      case K::archive:
        later.setArchived(ids, true);
        break;
      case K::unhide:
        later.setHidden(ids, false);
        break;
      case K::hide:
        later.setHidden(ids, true);
        break;
      case K::restore:
        files->restore(ids, {});
        break;
      case K::confirmDate:
        files->confirmDates(ids);
        break;
      case K::favorite:
        files->setFavorite(ids, favourite);
        break;
      case K::addToAlbum:
        files->addToAlbum(context, ids);
        break;
      case K::shareLink:
        later.shareLink(ids);
        break;
      case K::exportCopy:
        files->exportFiles(context, ids);
        break;
      case K::setDate:
        files->setDate(context, ids);
        break;
      case K::enhance:
        later.enhance(ids);
        break;
      case K::pasteAdjustments:
        later.pasteLook(ids);
        break;
      case K::albumCover:
        // The action is listed only for a single selected file that is uploaded, so the first id
        // is that file.
        later.setCover(album, ids.front());
        break;
      case K::moveToAlbum:
        files->moveToAlbum(context, ids, album);
        break;
      case K::removeFromAlbum:
        files->removeFromAlbum(ids, album);
        break;
      case K::keepIn:
        later.keepIn(ids);
        break;
      default:
        break;
    }
  });
}

}  // namespace ombrel
