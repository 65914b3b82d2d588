#include "features/timeline/bars/timeline_bars.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>

#include "features/albums/writer/album_writer_providers.h"
#include "features/archive/actions/archive_actions.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/edit/tone/enhance.h"
#include "features/timeline/bursts/burst_providers.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {

namespace {

// The app's implementation, or none while start-up has not wired it.
template <class T>
std::shared_ptr<T> wiredOrNone(ProviderContainer& container, const Provider<std::shared_ptr<T>>& provider) {
  try {
    return container.read(provider);
  } catch (...) {
    return nullptr;
  }
}

std::function<void(std::string)>& editorOpener() {
  static std::function<void(std::string)> open;
  return open;
}

BurstOpener& burstOpenerSlot() {
  static BurstOpener open;
  return open;
}

// The runs the Photos grid keeps computing; reading a provider no one built yet would start that work.
std::optional<bursts::BurstRuns> computedBurstRuns(ProviderContainer& container) {
  if (!container.exists(bursts::burstRunsProvider)) return std::nullopt;
  try {
    // The last runs stay while new ones compute and after a failed computation.
    return container.read(bursts::burstRunsProvider).value();
  } catch (...) {
    return std::nullopt;
  }
}

KeepInOpener& keepInOpenerSlot() {
  static KeepInOpener opener;
  return opener;
}

std::function<void(std::vector<std::string>)>& linkSharerSlot() {
  static std::function<void(std::vector<std::string>)> share;
  return share;
}

}  // namespace

void setBurstOpener(BurstOpener open) {
  burstOpenerSlot() = std::move(open);
}

const BurstOpener& burstOpener() {
  return burstOpenerSlot();
}

void setPhotoEditorOpener(std::function<void(std::string id)> open) {
  editorOpener() = std::move(open);
}

void setKeepInOpener(KeepInOpener opener) {
  keepInOpenerSlot() = std::move(opener);
}

const KeepInOpener& keepInOpener() {
  return keepInOpenerSlot();
}

void setLinkSharer(std::function<void(std::vector<std::string> ids)> share) {
  linkSharerSlot() = std::move(share);
}

const std::function<void(std::vector<std::string> ids)>& linkSharer() {
  return linkSharerSlot();
}

const std::function<void(std::string id)>& photoEditorOpener() {
  return editorOpener();
}

TimelineBars* TimelineBars::forScreen(ProviderContainer& container, GridCommands& commands,
                                      GridCommandHost& host, TimelineSelection& selection,
                                      GridMenuCallbacks menu, bool touchLayout, QObject* parent) {
  if (!menu.step) menu.step = [&host](int step) { host.stepGridLevel(step); };
  // The menu's "Info" runs the grid's info rule on the chosen file.
  LaterActions later;
  later.info = [&commands](std::string id) { commands.showInfo(id); };
  if (photoEditorOpener()) later.edit = photoEditorOpener();
  if (burstOpener()) later.compare = [](LaterActions::Ids ids) { burstOpener()(std::move(ids), true, {}); };
  if (keepInOpener().open) {
    later.keepIn = keepInOpener().open;
    later.severalStores = keepInOpener().severalStores;
  }
  if (linkSharer()) later.shareLink = linkSharer();
  later.localCopies = wiredOrNone(container, localFileLocatorProvider);
  if (auto merger = wiredOrNone(container, burstMergerProvider)) {
    later.merge = [merger](LaterActions::Ids ids) { merger->merge(std::move(ids), std::nullopt); };
    later.mergeFrames = [merger](LaterActions::Ids frames, std::optional<std::string> reference) {
      merger->merge(std::move(frames), std::move(reference));
    };
  }
  later.burstRuns = [&container] { return computedBurstRuns(container); };
  // Archive and Hide, and in their own screens Unarchive and Unhide: one undoable step and toast each.
  if (auto archive = wiredOrNone(container, archive::archiveActionsProvider)) {
    later.setArchived = [archive](LaterActions::Ids ids, bool archived) {
      QCoro::connect(archive->setArchived(std::move(ids), archived, {}), QCoreApplication::instance(), [] {});
    };
    later.setHidden = [archive](LaterActions::Ids ids, bool hidden) {
      QCoro::connect(archive->setHidden(std::move(ids), hidden, {}), QCoreApplication::instance(), [] {});
    };
  }
  // Every chosen photo gets the automatic tone, with one progress toast, one summary and one undo.
  later.enhance = [&container](std::vector<std::string> ids) {
    QCoro::connect(edit::enhanceFiles(container, std::move(ids)), QCoreApplication::instance(), [] {});
  };
  // Copy and paste adjustments go through the app's one copied look, which the editor shares.
  later.copyLook = [&container](std::string id) {
    QCoro::connect(edit::copyLook(container, std::move(id)), QCoreApplication::instance(), [] {});
  };
  later.pasteLook = [&container](std::vector<std::string> ids) {
    QCoro::connect(edit::pasteCopiedLook(container, std::move(ids)), QCoreApplication::instance(), [] {});
  };
  later.copiedLook = [] { return edit::copiedLookStore()->look().has_value(); };
  // From the edits the grid already follows; none known yet offers no copy.
  later.copyableLook = [&container](const std::string& id) {
    try {
      const auto& edits = container.read(photoEditsProvider);
      if (!edits.hasData() || !edits.value()) return false;
      const auto it = edits.value()->find(id);
      return it != edits.value()->end() && media::CopiedLook::fromEdit(it->second).has_value();
    } catch (...) {
      return false;
    }
  };
  // A failure is reported by the album guard (one log line, one toast).
  later.setCover = [&container](std::string albumId, std::string id) {
    QCoro::connect(setCollectionCover(container, std::move(albumId), std::move(id)),
                   QCoreApplication::instance(), [](bool) {});
  };
  Parts parts{commands,
              host,
              selection,
              wiredOrNone(container, fileActionsProvider),
              wiredOrNone(container, pendingActionsProvider),
              wiredOrNone(container, timelineRepositoryProvider),
              std::move(later),
              std::move(menu),
              touchLayout};
  return new TimelineBars(std::move(parts), parent);
}

TimelineBars::TimelineBars(Parts parts, QObject* parent) : QObject(parent), touchLayout_(parts.touchLayout) {
  auto& commands = parts.commands;
  auto& selection = parts.selection;
  GridMenuCallbacks menu = std::move(parts.menu);
  if (touchLayout_) {
    menu.select = [&selection] { selection.beginSelecting(); };
  } else {
    menu.selectAll = [&commands] { commands.selectAll(); };
  }
  if (parts.host.scope() == TimelineScope::timeline())
    menu.jumpToDate = [&commands] { commands.jumpToDate(); };
  selectionBar_ = std::make_unique<SelectionBarModel>(commands, parts.host, selection, parts.files,
                                                      parts.pending, parts.later, !touchLayout_);
  gridMenu_ = std::make_unique<GridMenuModel>(parts.host.scope().withoutFilters(), std::move(menu));
  gridMenu_->setTouchLayout(touchLayout_);
  photoMenu_ = std::make_unique<PhotoMenuModel>(commands, parts.host, selection, parts.files, parts.pending,
                                                parts.repository, parts.later);
}

}  // namespace ombrel
