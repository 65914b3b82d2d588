// What the review's views show, as plain values for QML.
#include "core/ui/qt_text.h"
#include "features/chats/review/chat_review_controller.h"

namespace ombrel::chats {

namespace {

// Only library sections carry this text: gridSections hands it out when section.library is set and
// an empty note otherwise.
const char* kLibraryNote =
    "Sent from this library and back as smaller copies. Ticked, the photo you have goes into the album. "
    "Untick "
    "one to add the copy anyway.";

// Everything but telegram reads as WhatsApp, so a further ChatApp value would show that label
// until it gets a branch here.
std::string appName(ChatApp app) {
  return app == ChatApp::telegram ? "Telegram" : "WhatsApp";
}

}  // namespace

QString ChatReviewController::listIntro() const {
  return QString::number(chatCount()) +
         QStringLiteral(" chats with photos or videos. Tick the ones you want, each becomes an album.");
}

// Rows keep the order of chats_, so a row's position is the index that header, gridSections and
// the other methods take.
QVariantList ChatReviewController::chatRows() const {
  QVariantList rows;
  for (const auto& chat : chats_) {
    // The count covers the whole thread, ticked or not: 1234 media give "1,234 photos and videos,
    // " followed by the date range.
    rows.append(QVariantMap{{"title", qtext(chat.thread.title)},
                            {"subtitle", qtext(groupedCount(static_cast<int64_t>(chat.thread.media.size())) +
                                               " photos and videos, " + chatDateRange(chat.thread.media))},
                            {"opened", chat.opened}});
  }
  return rows;
}

QVariantMap ChatReviewController::header(int index) const {
  // The index comes from the view, so one outside the list gets an empty map instead of reading
  // past chats_.
  if (index < 0 || index >= chatCount()) return {};
  const auto& chat = chats_[index];
  QVariantList notes;
  // A note without progress carries -1.0, which a view can tell from a real 0.0. The action
  // travels as a plain int and comes back through noteAction, which casts it to the enum again.
  for (const auto& note : headerNotes(chat, leftOutOf(index), personNames_))
    notes.append(QVariantMap{{"icon", qtext(note.icon)},
                             {"text", qtext(note.text)},
                             {"progress", note.progress ? *note.progress : -1.0},
                             {"actionLabel", qtext(note.actionLabel)},
                             {"action", static_cast<int>(note.action)}});
  QVariantList segments;
  // Without splits the list stays empty and "One album" isn't offered alone. With two splits there
  // are three segments: "One album" first, then both splits in their own order. Each kind is the
  // int that chooseSplit accepts.
  if (!chat.splits.empty()) {
    segments.append(QVariantMap{{"label", QStringLiteral("One album")},
                                {"kind", static_cast<int>(ChatSplitKind::none)},
                                {"selected", chat.split == ChatSplitKind::none}});
    for (const auto& split : chat.splits)
      segments.append(QVariantMap{{"label", qtext(splitSegmentLabel(split))},
                                  {"kind", static_cast<int>(split.kind)},
                                  {"selected", chat.split == split.kind}});
  }
  // Stays an empty map when namesLine has nothing to say, so the view must allow for missing keys.
  QVariantMap names;
  if (auto line = namesLine(chat, namesState_, namesFromMessages_))
    names = QVariantMap{{"showSwitch", line->showSwitch},
                        {"on", namesFromMessages_},
                        {"text", qtext(line->text)},
                        {"progress", line->progress ? qtext(*line->progress) : QString()}};
  QVariantList chips;
  for (const auto& chip : chatChips(chat))
    chips.append(QVariantMap{{"label", qtext(chip.label)},
                             {"show", static_cast<int>(chip.show)},
                             {"selected", chip.show == chat.show}});
  return QVariantMap{{"title", qtext(headerTitle(chat))},
                     {"subtitle", qtext(headerSubtitle(chat))},
                     {"notes", notes},
                     {"albumName", qtext(chat.name)},
                     {"albumHint", qtext("In Albums, inside " + appName(chat.thread.app))},
                     {"splitText", qtext(splitDescription(chat))},
                     {"segments", segments},
                     {"names", names},
                     {"chips", chips},
                     {"ticked", qtext(tickedLine(chat))}};
}

// Builds the sections afresh on each call. It isn't const because it may reset the chat's filter.
// The position of a section in the result is what tapTile, tickSection and renameSectionAt take as
// their section number.
std::vector<ChatGridSection> ChatReviewController::gridSections(int index) {
  if (index < 0 || index >= chatCount()) return {};
  auto& chat = chats_[index];
  // A chosen filter can stop being offered as the chat changes. Falling back to all has to happen
  // before chatSections is called, so the sections are cut with the filter that stays set.
  if (!showOffered(chat, chat.show)) chat.show = ChatShow::all;
  std::vector<ChatGridSection> out;
  for (const auto& section : chatSections(chat)) {
    // Library sections are ticked in chosenMatches, the others in chosen. Both sets hold media
    // paths, so mixing them up would compile and quietly show the wrong ticks.
    const auto& ticked = section.library ? chat.chosenMatches : chat.chosen;
    // One unticked tile turns this off: with two of three ticked the label is "Tick all", with
    // three of three "Untick". A section without media would keep true.
    bool allTicked = true;
    ChatGridSection shown{
        .title = qtext(section.title),
        .count = qtext(groupedCount(static_cast<int64_t>(section.media.size()))),
        .ownAlbum = section.ownAlbum,
        .tip = section.ownAlbum ? qtext(sectionAlbumTip(chat, section)) : QString(),
        .canRename = section.group.has_value(),
        .library = section.library,
        .note = section.library ? QString::fromUtf8(kLibraryNote) : QString(),
    };
    shown.tiles.reserve(section.media.size());
    for (const auto& media : section.media) {
      const bool selected = ticked.count(media.path) > 0;
      if (!selected) allTicked = false;
      // In a library section an unticked tile isn't left out: the copy from the chat is added in
      // place of the library's file, and badge and accessible name have to say so.
      const bool copyAdded = section.library && !selected;
      // A medium without a look yet gives a null pointer. Otherwise the pointer leads into
      // chat.looks, which must not change while the tile is built.
      auto look = chat.looks.find(media.path);
      const ChatPhotoLook* lookPtr = look == chat.looks.end() ? nullptr : &look->second;
      QVariantList badges;
      for (const auto& badge : tileBadges(media, lookPtr, copyAdded, personNames_))
        badges.append(QVariantMap{{"icon", qtext(badge.icon)}, {"label", qtext(badge.label)}});
      shown.tiles.push_back({.path = qtext(media.path),
                             .video = media.kind == ChatMediaKind::video,
                             .selected = selected,
                             .copyAdded = copyAdded,
                             .badges = std::move(badges),
                             .accessibleName = qtext(tileAccessibleName(media, copyAdded))});
    }
    shown.tickLabel = allTicked ? QStringLiteral("Untick") : QStringLiteral("Tick all");
    out.push_back(std::move(shown));
  }
  return out;
}

// Searches the thread in order and answers with the first medium of that path, or an empty map.
// Paths are compared as QString because the view got them through qtext.
QVariantMap ChatReviewController::details(int index, const QString& path) const {
  if (index < 0 || index >= chatCount()) return {};
  const auto& chat = chats_[index];
  for (const auto& media : chat.thread.media) {
    if (qtext(media.path) != path) continue;
    auto look = chat.looks.find(media.path);
    const auto d = mediaDetails(media, look == chat.looks.end() ? nullptr : &look->second, personNames_);
    return QVariantMap{{"path", path},
                       {"video", media.kind == ChatMediaKind::video},
                       {"sent", qtext(d.sentLine)},
                       {"caption", d.caption ? qtext(*d.caption) : QString()},
                       {"look", d.lookLine ? qtext(*d.lookLine) : QString()}};
  }
  return {};
}

// Toggles one tile. The sections are cut again here, so the number has to refer to the same cut
// the grid shows; one past the end is ignored, as is any tap before ready().
void ChatReviewController::tapTile(int index, int section, const QString& path) {
  if (index < 0 || index >= chatCount() || !ready()) return;
  const auto all = chatSections(chats_[index]);
  if (section < 0 || section >= static_cast<int>(all.size())) return;
  // The section decides which set the tap changes, since the path alone doesn't tell whether it
  // was tapped as a library match.
  if (all[section].library)
    toggleMatch(index, path);
  else
    setChosen(index, path, !chats_[index].chosen.count(path.toStdString()));
}

// Works as the label from gridSections promises: if all are ticked it unticks them, otherwise it
// ticks them all. With two of three ticked, the third joins and the two stay.
void ChatReviewController::tickSection(int index, int section) {
  if (index < 0 || index >= chatCount() || !ready()) return;
  auto& chat = chats_[index];
  const auto all = chatSections(chat);
  if (section < 0 || section >= static_cast<int>(all.size())) return;
  // This refers to the live set, not a copy. The test over the whole section must therefore finish
  // before the loop below starts changing ticks, or the direction could flip halfway.
  const auto& ticked = all[section].library ? chat.chosenMatches : chat.chosen;
  bool allTicked = true;
  for (const auto& media : all[section].media)
    if (!ticked.count(media.path)) allTicked = false;
  for (const auto& media : all[section].media)
    chat.setChosen(media.path, !allTicked);
  // One rebuild and one signal after the loop serve the whole section, instead of one for each
  // tile.
  rebuild();
  Q_EMIT chatChanged(index);
}

QString ChatReviewController::sectionTitle(int index, int section) {
  if (index < 0 || index >= chatCount()) return {};
  const auto all = chatSections(chats_[index]);
  return section >= 0 && section < static_cast<int>(all.size()) ? qtext(all[section].title) : QString();
}

void ChatReviewController::renameSectionAt(int index, int section, const QString& name) {
  if (index < 0 || index >= chatCount() || !ready()) return;
  const auto all = chatSections(chats_[index]);
  // Only sections with a group can be renamed, the same condition as canRename in the grid. The
  // check also protects the dereference of group below.
  if (section < 0 || section >= static_cast<int>(all.size()) || !all[section].group) return;
  renameSection(index, *all[section].group, name.toStdString());
}

void ChatReviewController::chooseSplit(int index, int kind) {
  // The cast needs a checked number. The bound takes months as the highest kind, so a kind added
  // after it would be ignored until this line changes.
  if (kind < 0 || kind > static_cast<int>(ChatSplitKind::months)) return;
  setSplit(index, static_cast<ChatSplitKind>(kind));
}

void ChatReviewController::noteAction(int index, int action) {
  // Valid actions run from 0 (none) to 2 (untickNotPhotos); 3 or -1 is dropped before the cast.
  if (action < 0 || action > static_cast<int>(ChatNoteAction::untickNotPhotos)) return;
  runNoteAction(index, static_cast<ChatNoteAction>(action));
}

void ChatReviewController::tickAllOf(int index, bool value) {
  tickAll(index, value);
}

}  // namespace ombrel::chats
