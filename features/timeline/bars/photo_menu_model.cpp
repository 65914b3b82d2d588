/*
 * Runs one photo menu from the click to the chosen action, for a timeline grid or for another site
 * that supplies its own handlers. Opening gathers the facts, waits briefly for look-ups made only
 * for a single file, then publishes the rows once and signals where to show them. A choice comes
 * back as a number, is checked against the published rows, and goes to a handler, a later action,
 * the site or the file actions. Each opening has its own number, and an answer belonging to an
 * earlier one is dropped.
 */
#include "features/timeline/bars/photo_menu_model.h"

#include "features/timeline/contracts/timeline_contracts.h"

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

// The entries that run through FileActions directly.
bool menuNeedsFiles(PhotoMenuAction action) {
  using A = PhotoMenuAction;
  // An action listed here is refused by choose when there are no file actions. One that uses them
  // but is missing from the list would reach a null pointer there.
  switch (action) {
    case A::saveCopy:
    case A::rotate:
    case A::openElsewhere:
    case A::favorite:
    case A::rate:
    case A::addToAlbum:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The grid as the menu sees it.
class PhotoMenuModel::GridSite final : public PhotoMenuSite {
 public:
  explicit GridSite(GridCommandHost& host) : host_(host) {}
  TimelineScope menuScope() const override { return host_.scope(); }
  std::optional<TimelineEntry> menuEntryOf(const std::string& id) const override {
    auto snapshot = host_.snapshot();
    const TimelineEntry* entry = snapshot ? snapshot->entryOf(id) : nullptr;
    return entry ? std::optional<TimelineEntry>(*entry) : std::nullopt;
  }
  bool menuMounted() const override { return host_.mounted(); }
  QObject* menuContext() override { return host_.context(); }
  void menuToast(const std::string& text) override { host_.showToast(text); }
  void copyFiles(const std::vector<std::string>& ids, bool smaller, bool) override {
    host_.copyFiles(ids, smaller);
  }

 private:
  GridCommandHost& host_;
};

// Keeps the commands, host and selection by address only, so they must outlive the menu's use of
// them. site_ refers to *gridSite_, which has to be initialised first; the order of the member
// declarations decides that, not the order written here.
PhotoMenuModel::PhotoMenuModel(GridCommands& commands, GridCommandHost& host, TimelineSelection& selection,
                               std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending,
                               std::shared_ptr<TimelineRepository> repository, LaterActions later,
                               QObject* parent)
    : QObject(parent),
      commands_(&commands),
      gridHost_(&host),
      selection_(&selection),
      gridSite_(std::make_unique<GridSite>(host)),
      site_(*gridSite_),
      files_(std::move(files)),
      pending_(std::move(pending)),
      repository_(std::move(repository)),
      later_(std::move(later)) {}

// Without a grid, openAtCell returns at once and closed has no selection to touch; the site's
// owner calls open with its own handlers. The site is held by reference and must outlive the
// menu's use of it.
PhotoMenuModel::PhotoMenuModel(PhotoMenuSite& site, std::shared_ptr<FileActions> files,
                               std::shared_ptr<PendingActions> pending,
                               std::shared_ptr<TimelineRepository> repository, LaterActions later,
                               QObject* parent)
    : QObject(parent),
      site_(site),
      files_(std::move(files)),
      pending_(std::move(pending)),
      repository_(std::move(repository)),
      later_(std::move(later)) {}

// Defined here because GridSite is complete only in this file, and a unique_ptr cannot delete a
// class that is merely declared.
PhotoMenuModel::~PhotoMenuModel() = default;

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

// Info, hide and archive depend on the handlers of the current opening, so handlers_ must be set
// before this runs; the rest comes from later_ and the site.
PhotoMenuOffers PhotoMenuModel::offers() const {
  PhotoMenuOffers o;
  o.info = bool(handlers_.onInfo);
  o.share = bool(later_.share);
  o.shareLink = bool(later_.shareLink);
  o.showInFiles = bool(later_.localCopies);
  o.keepIn = bool(later_.keepIn);
  o.setCover = bool(later_.setCover);
  o.edit = bool(later_.edit);
  o.enhance = bool(later_.enhance);
  o.looks = later_.copyLook && later_.pasteLook;
  o.showIn = bool(later_.showIn);
  o.copy = site_.canCopy();
  o.hide = bool(handlers_.onSetHidden);
  o.archive = bool(handlers_.onSetArchived);
  return o;
}

// Needs a grid and at least one id, which openAtCell makes sure of: the grid pointers and
// ids.front() are used untested. The handlers hold references to the host, the commands and the
// selection.
PhotoMenuHandlers PhotoMenuModel::gridHandlers(const std::vector<std::string>& ids) {
  PhotoMenuHandlers h;
  auto& commands = *commands_;
  auto& host = *gridHost_;
  auto& selection = *selection_;
  const std::string first = ids.front();
  h.onOpen = [&host, first] {
    const auto* grid = host.layout();
    const int cell = grid ? grid->snapshot()->cellIndexOf(first) : -1;
    if (cell >= 0) host.openViewer(cell, false);
  };
  if (later_.info) h.onInfo = [info = later_.info, first] { info(first); };
  if (later_.burstRuns) {
    const auto runs = later_.burstRuns();
    h.burstFrames = gridBurstFrames(site_.menuScope(), runs ? &*runs : nullptr, ids);
  }
  if (h.burstFrames && later_.mergeFrames) {
    // burstFrames is filled only when burstRuns exists, so runsNow can be called without a test.
    // The runs are asked for again at the moment of merging.
    h.onMergeFrames = [merge = later_.mergeFrames, runsNow = later_.burstRuns](
                          std::vector<std::string> frames, std::optional<std::string> reference) {
      // A whole run is aligned to the frame the grid shows for it.
      if (!reference && !frames.empty())
        if (auto runs = runsNow()) reference = runs->pickOf(frames.front());
      merge(std::move(frames), std::move(reference));
    };
  }
  h.onSpent = [&selection] { selection.clear(); };
  // The grid's one way to the trash and to deleting for good, with its confirmation.
  h.onTrash = [&commands](std::vector<std::string> uploaded) { commands.trashSelection(uploaded); };
  h.onDeleteForever = h.onTrash;
  if (files_) {
    h.onRestore = [files = files_](std::vector<std::string> uploaded) { files->restore(uploaded, {}); };
  }
  if (later_.setHidden) h.onSetHidden = later_.setHidden;
  if (later_.setArchived) h.onSetArchived = later_.setArchived;
  if (pending_) {
    h.onRemoveFromQueue = [pending = pending_, &host](std::vector<std::string> all) {
      pending->removeFromQueue(host.context(), all);
    };
  }
  return h;
}

void PhotoMenuModel::openAtCell(int cell, QPointF globalPosition) {
  if (!gridHost_) return;
  const auto* grid = gridHost_->layout();
  if (!grid || cell < 0 || cell >= grid->snapshot()->size()) return;
  const std::string id = grid->snapshot()->entries()[static_cast<size_t>(cell)].id;
  bool inSelection = selection_->contains(id);
  std::vector<std::string> ids;
  // A click inside the selection keeps it and acts on all of it; elsewhere the selection is
  // emptied and the menu is about the clicked cell's frames.
  if (inSelection) {
    selection_->setCursor(cell, false);
    ids = selection_->ids();
  } else {
    selection_->setSelected(selection_->ids(), false);
    selection_->setCursor(cell, true);
    ids = grid->snapshot()->cellFrames(cell);
    if (ids.empty()) ids = {id};
  }
  // Built on its own line because the call below moves ids away, and C++ does not fix the order in
  // which arguments are evaluated.
  auto handlers = gridHandlers(ids);
  open(std::move(ids), globalPosition, std::move(handlers), inSelection, false);
}

void PhotoMenuModel::open(std::vector<std::string> ids, QPointF globalPosition, PhotoMenuHandlers handlers,
                          bool inSelection, bool inViewer) {
  if (ids.empty()) return;
  ids_ = std::move(ids);
  handlers_ = std::move(handlers);
  PhotoMenuSite* site = &site_;
  facts_ = photoMenuFacts(
      ids_, site_.menuScope(), [site](const std::string& id) { return site->menuEntryOf(id); }, inSelection);
  facts_.inViewer = inViewer;
  if (handlers_.burstFrames) facts_.burstFrames = handlers_.burstFrames;
  facts_.canPlayClip = bool(handlers_.onPlayClip);
  facts_.clipLabel = handlers_.clipLabel;
  facts_.hasCopiedLook = later_.copiedLook && later_.copiedLook();
  facts_.hasCopyableLook = ids_.size() == 1 && later_.copyableLook && later_.copyableLook(ids_.front());
  facts_.severalStores = later_.severalStores && later_.severalStores();
  position_ = globalPosition;
  const uint64_t opening = ++opening_;
  shown_ = false;
  lookingUp_ = 0;
  if (ids_.size() == 1 && (repository_ || later_.localCopies)) {
    // Both look-ups run at once; the menu shows when both answered or the time is up, whichever is first.
    lookingUp_ = (repository_ ? 1 : 0) + (later_.localCopies ? 1 : 0);
    // The timer is bound to this, so it dies with the model. lookingUp_ already holds its full
    // value, 2 with both sources: counted up one by one, a look-up that answers at once would show
    // the menu before the second had started.
    QTimer::singleShot(kLookupMs, this, [this, opening] { show(opening); });
    if (repository_) lookUpRating(opening, ids_.front());
    if (later_.localCopies) lookUpLocalFile(opening, ids_.front());
  } else {
    show(opening);
  }
}

QCoro::Task<> PhotoMenuModel::lookUpRating(uint64_t opening, std::string id) {
  // The model may be gone when the wait ends. The QPointer tells, and no member is touched before
  // it is checked; the repository pointer and the id are the coroutine's own copies.
  QPointer<PhotoMenuModel> self(this);
  auto repository = repository_;
  std::optional<sync::db::FileDetails> details;
  try {
    auto lookup = repository->fileDetails(id);
    details = co_await lookup;
  } catch (...) {
    // No rating: the row starts empty.
  }
  // A dropped answer must not reach lookedUp: the counter then belongs to a newer opening, or the
  // rows are already out.
  if (!self || opening != opening_ || shown_) co_return;
  if (details && details->rating && *details->rating >= 1 && *details->rating <= 5) {
    facts_.rating = static_cast<int>(*details->rating);
  }
  lookedUp(opening);
}

// Guards its wait as lookUpRating does. A failure still counts as an answer, so the menu does not
// have to wait for the timer.
QCoro::Task<> PhotoMenuModel::lookUpLocalFile(uint64_t opening, std::string id) {
  QPointer<PhotoMenuModel> self(this);
  auto copies = later_.localCopies;
  bool here = false;
  try {
    auto lookup = copies->hasLocalFile(id);
    here = co_await lookup;
  } catch (...) {
    // Not found: "Show in Files" is left out.
  }
  if (!self || opening != opening_ || shown_) co_return;
  facts_.hasLocalFile = here;
  lookedUp(opening);
}

void PhotoMenuModel::lookedUp(uint64_t opening) {
  if (--lookingUp_ <= 0) show(opening);
}

// The timer and the last look-up may both arrive here; shown_ lets only the first through. The
// rows go out before ready, so a listener finds them in place when it opens the menu.
void PhotoMenuModel::show(uint64_t opening) {
  if (opening != opening_ || shown_ || !site_.menuMounted()) return;
  shown_ = true;
  entries_ = photoMenuEntries(facts_, offers());
  Q_EMIT entriesChanged();
  Q_EMIT ready(position_);
}

void PhotoMenuModel::closed() {
  if (selection_ && site_.menuMounted()) selection_->hideCursor();
}

// Of 5 ids with 2 waiting, 3 come back and the notice is about 2. The state is read anew, as an
// upload may have finished since the menu opened. An id without an entry counts as uploaded, as in
// photoMenuFacts. Call it once per action, or the notice appears again.
std::vector<std::string> PhotoMenuModel::inLibrary() {
  std::vector<std::string> kept;
  for (const auto& id : ids_) {
    const auto entry = site_.menuEntryOf(id);
    if (!entry || !entry->pending) kept.push_back(id);
  }
  if (kept.size() < ids_.size()) site_.menuToast(skippedWaitingText(ids_.size() - kept.size()));
  return kept;
}

// The order matters: ids are sorted out first, then onSpent runs, then the action. In a grid
// onSpent clears the selection, even when all ids are waiting and the action is skipped; ids_ is a
// separate list and is not emptied by it.
void PhotoMenuModel::spend(const std::function<void(const std::vector<std::string>&)>& action) {
  const auto uploaded = inLibrary();
  if (handlers_.onSpent) handlers_.onSpent();
  if (!uploaded.empty()) action(uploaded);
}

void PhotoMenuModel::choose(int actionValue, int stars, bool smaller, bool original) {
  using A = PhotoMenuAction;
  const auto action = static_cast<A>(actionValue);
  // Count and divider rows are passed over because their action field keeps its default, open, and
  // would let Open through where it was not offered. The later actions called below without a null
  // test rely on this check, as their rows need an owner.
  const bool offered = std::any_of(entries_.begin(), entries_.end(), [&](const PhotoMenuEntry& e) {
    return e.type != PhotoMenuEntry::Type::divider && e.type != PhotoMenuEntry::Type::count &&
           e.action == action;
  });
  if (!offered || ids_.empty() || !site_.menuMounted() || !site_.menuKeeps(ids_)) return;
  if (!files_ && menuNeedsFiles(action)) return;
  const auto ids = ids_;
  const std::string first = ids.front();
  const auto files = files_;
  const auto later = later_;
  // A handler may close the screen that holds the menu: run it from a copy.
  const auto handlers = handlers_;
  QObject* context = site_.menuContext();
  const auto album = facts_.scope.collectionId();
  // Turns the flag on unless all uploaded ids have it already: two favourites and one plain photo
  // all become favourites, three favourites all lose it.
  const bool favourite = !facts_.allFavourite;
  const auto handOff = [&handlers] {
    if (handlers.beforeHandoff) handlers.beforeHandoff();
  };
  switch (action) {
    case A::open:
      if (handlers.onOpen) handlers.onOpen();
      break;
    case A::copy:
      handOff();
      site_.copyFiles(ids, smaller, original);
      break;
    case A::share:
      handOff();
      later.share(ids, smaller, original);
      break;
    case A::saveCopy: {
      auto uploaded = inLibrary();
      handOff();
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
    case A::trash: {
      auto uploaded = inLibrary();
      if (!uploaded.empty() && handlers.onTrash) handlers.onTrash(uploaded);
      break;
    }
    case A::deleteForever: {
      auto uploaded = inLibrary();
      if (!uploaded.empty() && handlers.onDeleteForever) handlers.onDeleteForever(uploaded);
      break;
    }
    case A::openElsewhere:
      files->openElsewhere(context, first);
      break;
    case A::showInFiles:
      later.localCopies->revealLocalCopy(first);
      break;
    case A::setCover:
      if (album) later.setCover(*album, first);
      break;
    case A::copyAdjustments:
      later.copyLook(first);
      break;
    case A::info:
      if (handlers.onInfo) handlers.onInfo();
      break;
    case A::showIn:
      later.showIn(first);
      break;
    case A::playClip:
      if (handlers.onPlayClip) handlers.onPlayClip();
      break;
    // Gets the ids unfiltered, since inLibrary would drop the very ones that wait in the queue.
    case A::removeFromQueue:
      if (handlers.onRemoveFromQueue) handlers.onRemoveFromQueue(ids);
      break;
    case A::favorite:
      spend([&](const auto& up) { files->setFavorite(up, favourite); });
      break;
    case A::rate:
      spend([&](const auto& up) {
        // With stars at 4 the rating passed is 4; 0, or another number outside 1 to 5, passes no
        // rating.
        files->setRating(up, stars >= 1 && stars <= 5 ? std::optional<int>(stars) : std::nullopt);
      });
      break;
    case A::addToAlbum:
      spend([&](const auto& up) { files->addToAlbum(context, up); });
      break;
    case A::enhance:
      // The viewer toggles the one photo it shows; a grid enhances what the menu stands for.
      if (facts_.inViewer) {
        later.enhance({first});
      } else {
        spend([&](const auto& up) { later.enhance(up); });
      }
      break;
    case A::pasteAdjustments:
      spend([&](const auto& up) { later.pasteLook(up); });
      break;
    case A::hide:
    case A::unhide:
      // The flag is true for Hide and false for Unhide. Without a handler spend is not called, so
      // the selection stays.
      if (handlers.onSetHidden) spend([&](const auto& up) { handlers.onSetHidden(up, action == A::hide); });
      break;
    case A::archive:
    case A::unarchive:
      if (handlers.onSetArchived) {
        spend([&](const auto& up) { handlers.onSetArchived(up, action == A::archive); });
      }
      break;
    case A::restore:
      if (handlers.onRestore) spend([&](const auto& up) { handlers.onRestore(up); });
      break;
    case A::compareFrames:
      if (!facts_.burstFrames) break;
      // gridHandlers sets no onCompareFrames, so a grid goes on to the opener set for the whole
      // app; false says the frames are a burst's, not picked photos.
      if (handlers.onCompareFrames)
        handlers.onCompareFrames(*facts_.burstFrames);
      else if (burstOpener())
        burstOpener()(*facts_.burstFrames, false, {});
      break;
    case A::mergeFrames:
      // A menu opened for one id names it as the frame to align to. With several, none is given
      // and the grid's handler asks the runs for their pick.
      if (facts_.burstFrames && handlers.onMergeFrames)
        handlers.onMergeFrames(*facts_.burstFrames, ids.size() == 1 ? std::optional(first) : std::nullopt);
      break;
  }
}

}  // namespace ombrel
