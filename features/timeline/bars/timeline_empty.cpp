/*
 * Picks the icon, title and text an empty grid shows and offers them to QML through one object.
 * The QML kind name becomes a scope kind, the kind becomes a stored text, and the getters for
 * icon, title, text and blankness read it through `shown()`. Both setters emit the shared
 * `changed` signal, and only when the value really differs.
 */
#include "features/timeline/bars/timeline_empty.h"

namespace ombrel {

namespace {

EmptyStateText said(std::string icon, std::string title, std::string text) {
  EmptyStateText shown;
  shown.icon = std::move(icon);
  shown.title = std::move(title);
  shown.text = std::move(text);
  return shown;
}

}  // namespace

EmptyStateText emptyStateFor(TimelineScopeKind kind) {
  using K = TimelineScopeKind;
  switch (kind) {
    case K::timeline: {
      auto none = said("photo_library", "No photos yet",
                       "Drop photos or a folder on this window, or watch a folder to keep it backed up.");
      // `arriving()` and `offersWatchedFolders()` both need this flag; `arrived_` then decides
      // which of the two is true.
      none.noPhotosYet = true;
      return none;
    }
    case K::favorites:
      return said("favorite_border", "No favorites", "Tap the heart on a photo to keep it here.");
    case K::collection:
      return said("photo_album", "This album is empty",
                  "Select photos in the timeline and add them to the album.");
    case K::trash:
    case K::review: {
      EmptyStateText blank;
      blank.blank = true;
      return blank;
    }
    case K::dateRange:
      return said("calendar_today", "Nothing on this day", "No photos or videos were taken in this period.");
    case K::archived:
      return said("archive", "Archive is empty",
                  "Archived photos leave the timeline but stay in albums and search.");
    case K::hidden:
      return said("visibility_off", "Nothing hidden", "Hidden photos show up only here.");
    case K::files:
      return said("place", "Nothing left here", "These photos were moved to the trash, archived or hidden.");
    case K::tag:
      return said("sell", "No photos with this tag",
                  "The tag came off them, or they were moved to the trash, archived or hidden.");
  }
  // Reached only by a value no case names; the result has no texts and is not marked blank.
  return {};
}

TimelineScopeKind scopeKindNamed(const QString& name) {
  using K = TimelineScopeKind;
  for (K kind : {K::timeline, K::favorites, K::collection, K::trash, K::dateRange, K::archived, K::hidden,
                 K::files, K::review, K::tag}) {
    // "TimelineScopeKind.favorites" -> "favorites".
    const std::string full = toString(kind);
    // Without a dot, `npos + 1` wraps to 0 and the whole name is compared. Case matters, and a
    // kind absent from the list above cannot be chosen by name.
    if (name.toStdString() == full.substr(full.find('.') + 1)) return kind;
  }
  return K::timeline;
}

void TimelineEmptyText::setScopeKind(const QString& kind) {
  if (kind == kindName_) return;
  // The name is kept as given, so an unknown one reads back unchanged while the texts are the
  // Photos timeline's.
  kindName_ = kind;
  text_ = emptyStateFor(scopeKindNamed(kind));
  Q_EMIT changed();
}

void TimelineEmptyText::setArrived(bool arrived) {
  if (arrived == arrived_) return;
  arrived_ = arrived;
  Q_EMIT changed();
}

EmptyStateText TimelineEmptyText::shown() const {
  // Before the library has arrived the Photos timeline shows the arriving view, with no text of its own.
  if (arriving()) return {};
  return text_;
}

}  // namespace ombrel
