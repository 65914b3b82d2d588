/*
 * Pins down the viewer's rules as input and output pairs: which commands an item allows, what a
 * key does, which buttons the bars hold, and how titles, sizes, gestures and the id list are
 * worked out. Small helpers build items in a known state, and tables vary that state and name the
 * case that fails. The rules take their whole state as arguments, so the cases need no window.
 * Where several rules could apply to one input, the tables also fix which one wins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <Qt>

#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::viewer {
namespace {

using A = ViewerAction;
using C = PhotoCommand;
using K = ViewerKeyAction;
using Kind = TimelineScopeKind;

// The baseline for the items below: a 4000 by 3000 photo whose other fields keep their defaults.
// Helpers change a field or two from here, so a differing result can be traced to that change.
TimelineEntry photo() {
  TimelineEntry entry;
  entry.id = "a";
  entry.captureMs = 1'700'000'000'000;
  entry.width = 4000;
  entry.height = 3000;
  return entry;
}

// An empty entry stands for an item still loading, and then video is false. The flag is read from
// item.entry because entry has been moved from by that point.
ViewerItem itemOf(std::optional<TimelineEntry> entry, Kind kind = Kind::timeline) {
  ViewerItem item;
  item.scopeKind = kind;
  item.entry = std::move(entry);
  item.video = item.entry && item.entry->isVideo;
  return item;
}

ViewerItem video() {
  auto entry = photo();
  entry.isVideo = true;
  return itemOf(entry);
}

// Sets both signs of the trash, the entry's time and the scope. The command table also uses the
// trash scope without an entry, where the scope alone has to decide.
ViewerItem trashedItem() {
  auto entry = photo();
  entry.trashedMs = 1;
  return itemOf(entry, Kind::trash);
}

ViewerItem pendingItem() {
  auto entry = photo();
  entry.pending = true;
  return itemOf(entry);
}

// An empty want means the command is not available for the item.
struct CommandCase {
  const char* name;
  ViewerItem item;
  C command;
  std::optional<A> want;
};

TEST(ViewerRules, CommandAvailabilityFollowsTheItemsState) {
  ViewerItem withLooks = itemOf(photo());
  withLooks.features.lookClipboard = true;
  withLooks.features.enhance = true;
  // Copied before lookCopied is set, so the two items differ in that field alone and the paste
  // cases test just that.
  ViewerItem withCopiedLook = withLooks;
  withCopiedLook.lookCopied = true;
  ViewerItem noHandoff = itemOf(photo());
  // The plain photo item below can be copied without setting this feature, so it has to be
  // switched off explicitly here.
  noHandoff.features.copy = false;
  // The item's state is weighed before the command's own needs. C::trash gives moveToTrash in the
  // timeline, deletePermanently in the trash and nothing while pending. In the trash scope it
  // already means deletePermanently before the entry loads, so a slow load cannot turn it into
  // another move to the trash. Favourite waits for the entry, while adding to an album works
  // without one.
  const CommandCase cases[] = {
      {"info always", pendingItem(), C::info, A::infoToggle},
      {"info in the trash", trashedItem(), C::info, A::infoToggle},
      {"copy", itemOf(photo()), C::copy, A::copy},
      {"copy smaller", itemOf(photo()), C::copySmaller, A::copySmaller},
      {"copy while waiting to upload", pendingItem(), C::copy, A::copy},
      {"copy needs the hand-off", noHandoff, C::copy, std::nullopt},
      {"no copy in the trash", trashedItem(), C::copy, std::nullopt},
      {"pending removes from queue", pendingItem(), C::removeFromQueue, A::removeFromQueue},
      {"pending refuses trash", pendingItem(), C::trash, std::nullopt},
      {"pending refuses favourite", pendingItem(), C::favorite, std::nullopt},
      {"trash outside the trash", itemOf(photo()), C::trash, A::moveToTrash},
      {"trash in the trash deletes", trashedItem(), C::trash, A::deletePermanently},
      {"trash scope before its entry loads", itemOf(std::nullopt, Kind::trash), C::trash,
       A::deletePermanently},
      {"restore in the trash", trashedItem(), C::restore, A::restore},
      {"restore before the entry loads", itemOf(std::nullopt, Kind::trash), C::restore, A::restore},
      {"restore outside the trash", itemOf(photo()), C::restore, std::nullopt},
      {"nothing else in the trash", trashedItem(), C::favorite, std::nullopt},
      {"rotate in the trash", trashedItem(), C::rotate, std::nullopt},
      {"rating", itemOf(photo()), C::rate3, A::rate},
      {"clearing the rating", itemOf(photo()), C::rate0, A::rate},
      {"favourite with an entry", itemOf(photo()), C::favorite, A::favorite},
      {"favourite while loading", itemOf(std::nullopt), C::favorite, std::nullopt},
      {"album while loading", itemOf(std::nullopt), C::addToAlbum, A::addToAlbum},
      {"export", itemOf(photo()), C::exportCopy, A::exportCopy},
      {"set date", itemOf(photo()), C::setDate, A::setDate},
      {"edit details", itemOf(photo()), C::editDetails, A::editDetails},
      {"rotate a photo", itemOf(photo()), C::rotate, A::rotate},
      {"rotate a video", video(), C::rotate, std::nullopt},
      {"enhance without the tone", itemOf(photo()), C::enhance, std::nullopt},
      {"enhance with the tone", withLooks, C::enhance, A::enhance},
      {"copy adjustments", withLooks, C::copyAdjustments, A::copyAdjustments},
      {"paste with nothing copied", withLooks, C::pasteAdjustments, std::nullopt},
      {"paste a copied look", withCopiedLook, C::pasteAdjustments, A::pasteAdjustments},
      {"open is the grid's", itemOf(photo()), C::open, std::nullopt},
      {"select all is the grid's", itemOf(photo()), C::selectAll, std::nullopt},
      {"jump to date is the grid's", itemOf(photo()), C::jumpToDate, std::nullopt},
      {"cover waits for albums", itemOf(photo(), Kind::collection), C::setCover, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewerActionFor(c.command, c.item), c.want) << c.name;
}

// Code and text are given separately because rules may depend on either: Shift+3 comes with the
// code for the number sign and the text "#".
KeyPress key(int code, std::string text = {}, KeyPress::Type type = KeyPress::Type::down) {
  KeyPress press;
  press.key = code;
  press.text = std::move(text);
  press.type = type;
  return press;
}

// Overwrites the three modifiers together, so one left out of the call is cleared even if the
// press had it set.
KeyPress withMods(KeyPress press, bool ctrl, bool shift = false, bool alt = false) {
  press.ctrl = ctrl;
  press.shift = shift;
  press.alt = alt;
  return press;
}

// handled and run differ for a held key. A repeat of F is handled but not run, so it still counts
// as the viewer's key without switching the favourite back and forth.
struct KeyCase {
  const char* name;
  KeyPress press;
  ViewerKeyState state;
  bool handled;
  bool run;
  K action;
  std::optional<C> command;
};

TEST(ViewerRules, KeyMapResolvesInItsOrder) {
  ViewerKeyState plain{.item = itemOf(photo())};
  ViewerKeyState zoomable = plain;
  zoomable.hasZoomSetter = true;
  // Has a zoom and an open inspector at once, so the Escape case proves that the zoom is reset
  // before the inspector closes.
  ViewerKeyState zoomed = zoomable;
  zoomed.zoomed = true;
  zoomed.inspectorShown = true;
  ViewerKeyState inspector = plain;
  inspector.inspectorShown = true;
  // The video keys are a separate switch from the item being a video; this state sets both.
  ViewerKeyState videoKeys{.item = video(), .hasVideoKeys = true};
  ViewerKeyState trash{.item = trashedItem()};
  ViewerKeyState pending{.item = pendingItem()};
  ViewerKeyState editor = plain;
  editor.item.features.editor = true;
  ViewerKeyState editorBusyButton = editor;
  // Differs from the editor state by a focused control that would take Enter. The key must then
  // stay unhandled so that the control receives it.
  editorBusyButton.controlWouldActivate = true;
  const auto up = KeyPress::Type::up;
  const auto repeat = KeyPress::Type::repeat;
  // Several keys depend on the state. Escape resets the zoom, then closes the inspector, then
  // closes the viewer, one step a press. Space toggles the bars on a photo and playback on a
  // video. R restores in the trash and is ignored elsewhere, while Shift+R rotates outside the
  // trash and is ignored in it. Repeats run for stepping and seeking, but not for F or H.
  // Ctrl+Right is left alone, although plain Right steps forward.
  const KeyCase cases[] = {
      {"key up ignored", key(Qt::Key_Right, {}, up), plain, false, false, K::none, {}},
      {"right steps", key(Qt::Key_Right), plain, true, true, K::stepForward, {}},
      {"page down steps", key(Qt::Key_PageDown), plain, true, true, K::stepForward, {}},
      {"left repeats stepping", key(Qt::Key_Left, {}, repeat), plain, true, true, K::stepBack, {}},
      {"page up steps back", key(Qt::Key_PageUp), plain, true, true, K::stepBack, {}},
      {"F favourites", key(Qt::Key_F, "f"), plain, true, true, K::command, C::favorite},
      {"held F runs once", key(Qt::Key_F, "f", repeat), plain, true, false, K::command, C::favorite},
      {"I is info", key(Qt::Key_I, "i"), plain, true, true, K::command, C::info},
      {"Ctrl+I is info", withMods(key(Qt::Key_I), true), plain, true, true, K::command, C::info},
      {"Delete trashes", key(Qt::Key_Delete), plain, true, true, K::command, C::trash},
      {"Backspace trashes", key(Qt::Key_Backspace), plain, true, true, K::command, C::trash},
      {"R restores in the trash", key(Qt::Key_R, "r"), trash, true, true, K::command, C::restore},
      {"R elsewhere does nothing", key(Qt::Key_R, "r"), plain, false, false, K::none, {}},
      {"Shift+R rotates", withMods(key(Qt::Key_R, "R"), false, true), plain, true, true, K::command,
       C::rotate},
      {"Shift+R in the trash", withMods(key(Qt::Key_R, "R"), false, true), trash, false, false, K::none, {}},
      {"X removes from the queue", key(Qt::Key_X, "x"), pending, true, true, K::command, C::removeFromQueue},
      {"X on a library item", key(Qt::Key_X, "x"), plain, false, false, K::none, {}},
      {"3 rates", key(Qt::Key_3, "3"), plain, true, true, K::command, C::rate3},
      {"Shift+3 rates", withMods(key(Qt::Key_NumberSign, "#"), false, true), plain, true, true, K::command,
       C::rate3},
      {"Ctrl+Right is not paging", withMods(key(Qt::Key_Right), true), plain, false, false, K::none, {}},
      {"Escape resets a zoom first", key(Qt::Key_Escape), zoomed, true, true, K::resetZoom, {}},
      {"Escape then closes the inspector", key(Qt::Key_Escape), inspector, true, true, K::closeInspector, {}},
      {"Escape then closes", key(Qt::Key_Escape), plain, true, true, K::close, {}},
      {"Home", key(Qt::Key_Home), plain, true, true, K::goFirst, {}},
      {"End", key(Qt::Key_End), plain, true, true, K::goLast, {}},
      {"H toggles the bars", key(Qt::Key_H, "h"), plain, true, true, K::toggleChrome, {}},
      {"held H handled, not run", key(Qt::Key_H, "h", repeat), plain, true, false, K::toggleChrome, {}},
      {"Space on a photo", key(Qt::Key_Space, " "), plain, true, true, K::toggleChrome, {}},
      {"Space on a video", key(Qt::Key_Space, " "), videoKeys, true, true, K::videoTogglePlay, {}},
      {"K on a photo", key(Qt::Key_K, "k"), plain, false, false, K::none, {}},
      {"M mutes a video", key(Qt::Key_M, "m"), videoKeys, true, true, K::videoMute, {}},
      {"J seeks a video", key(Qt::Key_J, "j"), videoKeys, true, true, K::videoSeekBack, {}},
      {"L repeats seeking", key(Qt::Key_L, "l", repeat), videoKeys, true, true, K::videoSeekForward, {}},
      {"period steps a frame", key(Qt::Key_Period, "."), videoKeys, true, true, K::videoFrameForward, {}},
      {"> speeds up",
       withMods(key(Qt::Key_Greater, ">"), false, true),
       videoKeys,
       true,
       true,
       K::videoFaster,
       {}},
      {"Z without a zoom setter", key(Qt::Key_Z, "z"), plain, false, false, K::none, {}},
      {"Z toggles the zoom", key(Qt::Key_Z, "z"), zoomable, true, true, K::toggleZoom, {}},
      {"plus zooms in", key(Qt::Key_Plus, "+"), zoomable, true, true, K::zoomIn, {}},
      {"equals zooms in", key(Qt::Key_Equal, "="), zoomable, true, true, K::zoomIn, {}},
      {"minus zooms out", key(Qt::Key_Minus, "-"), zoomable, true, true, K::zoomOut, {}},
      {"Enter without an editor", key(Qt::Key_Return), plain, false, false, K::none, {}},
      {"Enter opens the editor", key(Qt::Key_Return), editor, true, true, K::openEditor, {}},
      {"Enter presses a focused button", key(Qt::Key_Return), editorBusyButton, false, false, K::none, {}},
      {"unknown key", key(Qt::Key_Q, "q"), plain, false, false, K::none, {}},
  };
  for (const auto& c : cases) {
    // The action and command are compared even for unhandled keys, so those must come back as none
    // and empty, not as leftovers.
    const auto result = resolveViewerKey(c.press, c.state);
    EXPECT_EQ(result.handled, c.handled) << c.name;
    EXPECT_EQ(result.run, c.run) << c.name;
    EXPECT_EQ(result.action, c.action) << c.name;
    EXPECT_EQ(result.command, c.command) << c.name;
  }
}

TEST(ViewerRules, BarLayoutBySize) {
  struct Case {
    double width, height;
    BarLayout want;
  };
  // Width decides at both ends: 399 gives icons and 700 gives the inline row, whatever the heights
  // tried here. Between them height decides: 500 wide is stacked at 600 high but inline at 400
  // high, where a second row would cost too much of the picture. The pair 699 by 500 and 700 by
  // 900 marks the upper width limit.
  const Case cases[] = {{380, 800, BarLayout::icons},     {399, 400, BarLayout::icons},
                        {500, 600, BarLayout::stacked},   {500, 400, BarLayout::inlineRow},
                        {699, 500, BarLayout::stacked},   {700, 900, BarLayout::inlineRow},
                        {1200, 300, BarLayout::inlineRow}};
  for (const auto& c : cases)
    EXPECT_EQ(barLayoutFor(c.width, c.height), c.want) << c.width << "x" << c.height;
  EXPECT_EQ(viewerBarHeight(BarLayout::inlineRow, 2), 48);
  EXPECT_EQ(viewerBarHeight(BarLayout::stacked, 1), 62);
  // Growth is checked as a comparison, so the exact height at 1.5 may change without breaking the
  // test.
  EXPECT_GT(viewerBarHeight(BarLayout::stacked, 1.5), viewerBarHeight(BarLayout::stacked, 1));
}

// Keeps the order of the buttons, so comparing names also checks their places in the bar.
std::vector<std::string> namesOf(const std::vector<BarButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons)
    out.push_back(b.name);
  return out;
}

using Names = std::vector<std::string>;

TEST(ViewerRules, MergeIsOfferedForAnUnmergedBurstOfAPhotoOnWideWindows) {
  ViewerItem photoItem = itemOf(photo());
  ViewerItem plain = photoItem;
  plain.plainFile = true;
  // Meets the conditions for offering the merge. The refused cases below each break one of them,
  // either through the item or through the state, so a refusal points at a single rule.
  const auto burst = [](ViewerItem item) {
    return TopBarState{.item = item, .wide = true, .burstFrames = true, .canMerge = true};
  };
  // Applies the change last, to a copy, so it overrides what burst has set.
  const auto with = [&](ViewerItem item, auto change) {
    TopBarState state = burst(item);
    change(state);
    return state;
  };
  struct Case {
    const char* name;
    TopBarState top;
    bool offered;
  };
  const Case cases[] = {
      {"burst photo", burst(photoItem), true},
      {"narrow", with(photoItem, [](TopBarState& s) { s.wide = false; }), false},
      {"no frames", with(photoItem, [](TopBarState& s) { s.burstFrames = false; }), false},
      {"merged run", with(photoItem, [](TopBarState& s) { s.mergedRun = true; }), false},
      {"no merger", with(photoItem, [](TopBarState& s) { s.canMerge = false; }), false},
      {"loading", burst(itemOf(std::nullopt)), false},
      {"pending", burst(pendingItem()), false},
      {"trashed", burst(trashedItem()), false},
      {"video", burst(video()), false},
      {"plain file", burst(plain), false},
  };
  for (const auto& c : cases) {
    const auto names = namesOf(topBarButtons(c.top));
    // Counting instead of searching also catches a button that is added twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), "mergeBurst"), c.offered ? 1 : 0) << c.name;
  }
  // Kept in a variable because the iterator found next points into it.
  const auto buttons = topBarButtons(burst(photoItem));
  const auto merge =
      std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.name == "mergeBurst"; });
  // Has to stop the test here, since the lines below dereference the iterator.
  ASSERT_NE(merge, buttons.end());
  EXPECT_EQ(merge->icon, "layers");
  EXPECT_EQ(tooltipOf(*merge), "Merge into one photo");
}

TEST(ViewerRules, BurstsShowOnlyOverThePlainTimelineWithStacking) {
  EXPECT_TRUE(showsBursts(TimelineScope::timeline(), true));
  EXPECT_FALSE(showsBursts(TimelineScope::timeline(), false));
  EXPECT_FALSE(showsBursts(TimelineScope(TimelineScopeKind::favorites), true));
  EXPECT_FALSE(showsBursts(TimelineScope(TimelineScopeKind::trash), true));
  // A filter is enough to leave the plain timeline, even though the scope itself is still the
  // timeline one.
  EXPECT_FALSE(
      showsBursts(TimelineScope::timeline().withFilters(SearchFilters{.favoritesOnly = true}), true));
}

TEST(ViewerRules, BarsShowTheButtonsOfTheState) {
  ViewerItem withArchive = itemOf(photo());
  withArchive.features.archive = true;
  ViewerItem loading = itemOf(std::nullopt);
  loading.features.archive = true;
  ViewerItem videoItem = video();
  // Assigning the whole struct puts features not named here back to their defaults. The editor and
  // enhance stay on for the video on purpose: its expected bars list neither, which shows that
  // being a video overrules the features.
  videoItem.features = {.editor = true, .enhance = true};
  ViewerItem editable = itemOf(photo());
  editable.features = {.editor = true, .enhance = true};
  ViewerItem plain = editable;
  plain.plainFile = true;
  struct Case {
    const char* name;
    TopBarState top;
    Names wantTop;
    Names wantBottom;
  };
  // The lists are exact and in order. A wide window adds rotate for the editable photo, and a
  // running enhancement replaces the enhance button in its place instead of adding another.
  // Trashed and pending items swap the whole bottom bar for their own actions. While loading, the
  // archive and trash actions are already there, but edit is not.
  const Case cases[] = {
      {"loading",
       {.item = loading, .wide = true},
       {"favorite", "info", "more"},
       {"addToAlbum", "exportCopy", "archive", "trash"}},
      {"photo wide",
       {.item = editable, .wide = true},
       {"favorite", "enhance", "rotate", "info", "more"},
       {"addToAlbum", "edit", "exportCopy", "trash"}},
      {"photo narrow",
       {.item = editable},
       {"favorite", "enhance", "info", "more"},
       {"addToAlbum", "edit", "exportCopy", "trash"}},
      {"enhancing",
       {.item = editable, .enhancing = true},
       {"favorite", "enhancing", "info", "more"},
       {"addToAlbum", "edit", "exportCopy", "trash"}},
      {"video",
       {.item = videoItem, .wide = true},
       {"favorite", "info", "more"},
       {"addToAlbum", "exportCopy", "trash"}},
      {"trashed",
       {.item = trashedItem(), .wide = true},
       {"favorite", "info", "more"},
       {"restore", "deletePermanently"}},
      {"pending", {.item = pendingItem(), .wide = true}, {"favorite", "info", "more"}, {"removeFromQueue"}},
      {"archive",
       {.item = withArchive},
       {"favorite", "info", "more"},
       {"addToAlbum", "exportCopy", "archive", "trash"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(topBarButtons(c.top)), c.wantTop) << c.name;
    // The bottom bar is built from the item alone, so the window's width has no say in it.
    EXPECT_EQ(namesOf(bottomBarActions(c.top.item)), c.wantBottom) << c.name;
  }
  // Favourite needs a known library entry.
  // A photo with a motion clip gets its button before Rotate, on wide windows only.
  const auto motion = topBarButtons({.item = editable, .wide = true, .clipLabel = "Live Photo"});
  ASSERT_GE(motion.size(), 2u);
  const auto button =
      std::find_if(motion.begin(), motion.end(), [](const auto& b) { return b.name == "motion"; });
  ASSERT_NE(button, motion.end());
  // The label passed in as clipLabel becomes part of the tooltip, so a Motion Photo would be named
  // there in the same way.
  EXPECT_EQ(tooltipOf(*button), "Play the Live Photo (V)");
  EXPECT_EQ((button + 1)->name, "rotate");
  const auto narrow = topBarButtons({.item = editable, .wide = false, .clipLabel = "Live Photo"});
  EXPECT_TRUE(std::none_of(narrow.begin(), narrow.end(), [](const auto& b) { return b.name == "motion"; }));
  // Favourite keeps its place at the front while the item is loading or pending and is merely
  // disabled, so the bar does not shift when the entry arrives.
  EXPECT_FALSE(topBarButtons({.item = loading}).front().enabled);
  EXPECT_FALSE(topBarButtons({.item = pendingItem()}).front().enabled);
  EXPECT_TRUE(topBarButtons({.item = editable}).front().enabled);
  auto favourite = photo();
  favourite.favorite = true;
  EXPECT_EQ(topBarButtons({.item = itemOf(favourite)}).front().icon, "favorite");
  EXPECT_EQ(tooltipOf(topBarButtons({.item = editable}).front()), "Favorite (F)");
  // A button without a shortcut gets no key in brackets, unlike Favourite above.
  EXPECT_EQ(tooltipOf(topBarButtons({.item = editable}).back()), "More");
}

TEST(ViewerRules, WaitingLabelByPhase) {
  EXPECT_EQ(waitingText(PendingPhase::uploading), "Uploading from this device");
  EXPECT_EQ(waitingText(PendingPhase::failed), "Upload failed. See Failed uploads.");
  EXPECT_EQ(waitingText(PendingPhase::waiting), "Waiting to upload. Not in the library yet.");
}

TEST(ViewerRules, ArchiveActionNamesFollowTheScope) {
  // In the archived and hidden scopes the same action undoes the state, so its name turns round.
  // The other two scopes tried here use the plain name.
  EXPECT_EQ(archiveLabel(Kind::archived), "Unarchive");
  EXPECT_EQ(archiveLabel(Kind::hidden), "Unhide");
  EXPECT_EQ(archiveLabel(Kind::timeline), "Archive");
  EXPECT_EQ(archiveLabel(Kind::collection), "Archive");
}

TEST(ViewerRules, TitleTexts) {
  struct Case {
    double width;
    bool place;
    const char* want;
  };
  // A place name takes room from the date. At 450 wide the time fits without a place but is
  // dropped with one; at 560 both fit. At 399 the time goes even without a place.
  const Case cases[] = {{600, true, "d MMM yyyy, HH:mm"},
                        {560, true, "d MMM yyyy, HH:mm"},
                        {450, false, "d MMM yyyy, HH:mm"},
                        {450, true, "d MMM yyyy"},
                        {399, false, "d MMM yyyy"}};
  for (const auto& c : cases)
    EXPECT_EQ(titleDatePattern(c.width, c.place), c.want) << c.width;
  // 2023-11-14 22:13:20 UTC, shown at the wall-clock time where it was taken.
  EXPECT_EQ(titleDate(1'700'000'000'000, 120, "d MMM yyyy, HH:mm"), "15 Nov 2023, 00:13");
  // The offset is in minutes and can move the day. Adding 120 to 22:13 crosses midnight into the
  // 15th, while taking off 300 gives 17:13, still on the 14th.
  EXPECT_EQ(titleDate(1'700'000'000'000, -300, "d MMM yyyy"), "14 Nov 2023");
  // A capture time of 0 counts as unknown, like an absent one, so the title does not show a date
  // in 1970.
  EXPECT_EQ(titleDate(0, 0, "d MMM yyyy"), "");
  EXPECT_EQ(titleDate(std::nullopt, 0, "d MMM yyyy"), "");
  // The index counts from 0 and the text from 1, so index 2 of 5 reads as 3.
  EXPECT_EQ(positionText(2, 5), "3 / 5");
  EXPECT_EQ(titleDetails("1 Jan 2024", std::string("Oslo")), "1 Jan 2024 · Oslo");
  // The separator appears just when there is a place to set apart.
  EXPECT_EQ(titleDetails("1 Jan 2024", std::nullopt), "1 Jan 2024");
  EXPECT_EQ(titleDetails("", std::nullopt), "");
}

TEST(ViewerRules, PictureSizes) {
  // Keeps half of the width and the full height, so 4000 by 3000 becomes 2000 by 3000.
  const media::PhotoEdit leftHalf(Json{{"crop", {0, 0, 0.5, 1}}});
  const media::PhotoEdit brighter(Json{{"brightness", 0.4}});
  // An odd number of quarter turns swaps width and height, after the crop: the left half is 2000
  // by 3000 first and 3000 by 2000 once turned. Cropping after the turn would give 1500 by 4000
  // instead. Brightness alone leaves the size as it was.
  const struct {
    std::optional<media::PhotoEdit> edit;
    int turns;
    SizeD want;
  } sizes[] = {
      {std::nullopt, 0, {4000, 3000}}, {std::nullopt, 1, {3000, 4000}}, {std::nullopt, 2, {4000, 3000}},
      {std::nullopt, 3, {3000, 4000}}, {leftHalf, 0, {2000, 3000}},     {leftHalf, 1, {3000, 2000}},
      {brighter, 1, {3000, 4000}},
  };
  for (const auto& [edit, turns, want] : sizes)
    EXPECT_EQ(fitSizeInto({4000, 3000}, edit, turns), want) << turns;
  // Straightening keeps the largest upright part of the turned picture.
  const SizeD straightened = fitSizeInto({4000, 3000}, media::PhotoEdit(Json{{"angle", 10}}), 0);
  const media::PixelSizeF inner = media::rotatedInnerSize({4000, 3000}, 10);
  // Checked on its own, because the comparison below would also hold if the shared helper returned
  // the full size.
  EXPECT_LT(straightened.width, 4000);
  EXPECT_EQ(straightened, (SizeD{inner.width, inner.height}));
  // The quarter turn comes after straightening, so it just swaps the two sides.
  EXPECT_EQ(fitSizeInto({4000, 3000}, media::PhotoEdit(Json{{"angle", 10}}), 1),
            (SizeD{straightened.height, straightened.width}));
  // A square cell flight: cover crop at the start, contained fit at the end.
  EXPECT_EQ(coverSize(1.5, {100, 100}), (SizeD{150, 100}));
  // A ratio of 1.5 in a 150 square is limited by the width: 150 / 1.5 gives a height of 100. The
  // ratio 0.5 in the next line is limited by the height: 100 * 0.5 gives a width of 50.
  EXPECT_EQ(containSize(1.5, {150, 150}), (SizeD{150, 100}));
  EXPECT_EQ(containSize(0.5, {100, 100}), (SizeD{50, 100}));
  // An empty box gives an empty size, as can happen before a first layout.
  EXPECT_EQ(containSize(1, {0, 0}), (SizeD{0, 0}));
}

TEST(ViewerRules, ComparingNeedsABrightnessOrATone) {
  // What counts is whether the edit changes how the picture is drawn, not whether a key is
  // present. Exposure 0 with amount 1 is neutral, and so is an amount of 0.5 with nothing to apply
  // it to. Faces count once a face light of 0.4 goes with them. A tone that is a string instead of
  // an object is ignored and must not throw.
  const struct {
    Json stored;
    bool want;
  } edits[] = {
      {Json{{"crop", {0, 0, 0.5, 1}}, {"angle", 5}}, false},
      {Json{{"brightness", 0.2}}, true},
      {Json{{"brightness", 0},
            {"tone", {{"exposure", 0}, {"amount", 1}, {"auto", false}, {"faces", Json::array()}}}},
       false},
      {Json{{"tone", {{"exposure", 0.3}}}}, true},
      // Automatic at some strength, or faces without face light, draw nothing.
      {Json{{"tone", {{"auto", true}}}}, false},
      {Json{{"tone", {{"amount", 0.5}}}}, false},
      {Json{{"tone", {{"faces", {{0.1, 0.1, 0.2, 0.2}}}}}}, false},
      {Json{{"tone", {{"faceLight", 0.4}, {"faces", {{0.1, 0.1, 0.2, 0.2}}}}}}, true},
      {Json{{"tone", {{"denoise", 0.4}}}}, true},
      {Json{{"tone", "warm"}}, false},
  };
  for (const auto& [stored, want] : edits)
    EXPECT_EQ(hasToneOrBrightness(media::PhotoEdit(stored)), want) << stored.dump();
  EXPECT_FALSE(hasToneOrBrightness(std::nullopt));
  // No edit reads as the default tone, so callers need no separate case for it.
  EXPECT_EQ(toneOf(std::nullopt), media::PhotoTone{});
}

TEST(ViewerRules, GeometryIsTheTurnsTheCropAndTheAngle) {
  const media::PhotoEdit cropped(Json{{"crop", {0, 0, 0.5, 1}}, {"brightness", 0.2}});
  EXPECT_EQ(geometryOf(std::nullopt, 0), PictureGeometry{});
  // Turns wrap at four: 5 equals 1, and -1 equals 3. The negative case matters because the
  // remainder operator in C++ gives -1 for -1 % 4, so a plain remainder would make two equal
  // positions look different.
  EXPECT_EQ(geometryOf(std::nullopt, 5), geometryOf(std::nullopt, 1));
  EXPECT_EQ(geometryOf(std::nullopt, -1), geometryOf(std::nullopt, 3));
  EXPECT_EQ(geometryOf(media::PhotoEdit(Json{{"brightness", 0.2}}), 0), PictureGeometry{})
      << "brightness does not move the picture";
  // This edit has brightness as well, but the crop is enough to make the geometry differ from the
  // default.
  EXPECT_NE(geometryOf(cropped, 0), PictureGeometry{});
  EXPECT_NE(geometryOf(media::PhotoEdit(Json{{"angle", 3}}), 0), PictureGeometry{});
}

TEST(ViewerRules, TonedOriginalsDecodeWithinTwiceTheLargestDisplay) {
  // The limit is twice the display's side, at most 4096: 1920 gives 3840, while 2560 would give
  // 5120 and is capped. 1000.4 doubles to 2000.8 and comes out as the whole number 2001. An
  // absent, zero, negative or infinite side is no usable measure and falls back to 4096, which
  // also keeps infinity from reaching a conversion to int.
  const std::pair<std::optional<double>, int> limits[] = {
      {std::nullopt, 4096}, {0.0, 4096},    {-5.0, 4096},   {std::numeric_limits<double>::infinity(), 4096},
      {1920.0, 3840},       {1000.4, 2001}, {2560.0, 4096}, {3840.0, 4096},
  };
  for (const auto& [side, want] : limits)
    EXPECT_EQ(decodeSideLimit(side), want) << side.value_or(-1);
}

TEST(ViewerRules, DurationsAndTheRing) {
  // Part seconds are cut off, so 999 ms still reads 0:00. Hours appear from 3,600,000 ms on, and
  // the minutes are then padded: 3,725,000 ms is 1 h, 2 min and 5 s, shown as 1:02:05. A negative
  // length is treated as zero.
  const std::pair<int64_t, const char*> durations[] = {
      {0, "0:00"},          {999, "0:00"},          {75'000, "1:15"},
      {3'599'000, "59:59"}, {3'600'000, "1:00:00"}, {3'725'000, "1:02:05"},
      {-5, "0:00"}};
  for (const auto& [ms, want] : durations)
    EXPECT_EQ(formatDuration(ms), want) << ms;
  // The percentage is rounded to the nearest whole number: 0.4 falls to 0 and 99.5 rises to 100. A
  // fraction above 1 stops at 100.
  EXPECT_EQ(ringPercent(0.004), 0);
  EXPECT_EQ(ringPercent(0.995), 100);
  EXPECT_EQ(ringPercent(0.5), 50);
  EXPECT_EQ(ringPercent(2), 100);
}

TEST(ViewerRules, ASecondaryClickIsAPressAndAReleaseCloseTogether) {
  struct Case {
    const char* name;
    std::optional<PointD> press;
    PointD release;
    bool cancelled;
    std::optional<PointD> want;
  };
  // Moving from (10, 10) to (20, 24) is about 17.2 in a straight line and still counts, while a
  // move of 18 does not. An accepted click reports the release point, not the press, so a menu
  // opens where the pointer is now.
  const Case cases[] = {
      {"in place", PointD{10, 10}, {10, 10}, false, PointD{10, 10}},
      {"moved a little", PointD{10, 10}, {20, 24}, false, PointD{20, 24}},
      {"moved 18", PointD{10, 10}, {28, 10}, false, std::nullopt},
      {"dragged away", PointD{10, 10}, {60, 80}, false, std::nullopt},
      {"no press", std::nullopt, {10, 10}, false, std::nullopt},
      {"cancelled", PointD{10, 10}, {10, 10}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new object for each case, so a press left over from one cannot complete the next.
    SecondaryClick click;
    if (c.press) click.press(*c.press);
    // Cancelling comes between press and release, as when another gesture takes over, and must
    // leave nothing for the release to match.
    if (c.cancelled) click.cancel();
    EXPECT_EQ(click.release(c.release), c.want) << c.name;
    // Every release forgets the press.
    EXPECT_EQ(click.release(c.release), std::nullopt) << c.name;
  }
}

// The new position is the new focal point minus the old focal point's distance from the picture's
// corner, scaled by new scale over old. A starting scale of 0 would divide by zero, so that case
// returns the position it was given.
TEST(ViewerRules, PinchKeepsThePointUnderTheFingers) {
  // Still fingers at (100, 50): the picture point under them stays there while the scale doubles.
  const PointD still = pinchPosition({100, 50}, {100, 50}, {0, 0}, 1, 2);
  EXPECT_EQ(still, (PointD{-100, -50}));
  // The point under the fingers, (100 - x) / scale, is the same before and after.
  EXPECT_DOUBLE_EQ((100 - still.x) / 2, (100 - 0) / 1.0);
  // Moving fingers: the picture follows by the movement, scaled about the new focal point.
  EXPECT_EQ(pinchPosition({110, 60}, {100, 50}, {0, 0}, 1, 1), (PointD{10, 10}));
  // The old focal point is (80, 50) from the corner. Going from scale 2 to 4 doubles that to (160,
  // 100), and (110, 60) minus it gives (-50, -40).
  EXPECT_EQ(pinchPosition({110, 60}, {100, 50}, {20, 0}, 2, 4), (PointD{-50, -40}));
  // No scale yet: the view's own position.
  EXPECT_EQ(pinchPosition({110, 60}, {100, 50}, {7, 8}, 0, 2), (PointD{7, 8}));
}

TEST(ViewerRules, RemovingAndPuttingBackIds) {
  struct Case {
    const char* name;
    int index;
    const char* removed;
    int wantIndex;
    std::optional<std::string> wantCurrent;
  };
  // The index follows the current id, not the number. Removing "a" ahead of "d" moves the index
  // from 3 to 2 and "d" stays shown. Removing the current "c" leaves the index at 2, where "d" has
  // moved in. Removing the current last item has nothing after it to show, so the index steps back
  // to 3.
  const Case cases[] = {
      {"current in the middle shows the next", 2, "c", 2, "d"},
      {"current last shows the one before", 4, "e", 3, "d"},
      {"one before keeps the current", 3, "a", 2, "d"},
      {"one after keeps the current", 1, "d", 1, "b"},
      {"unknown id changes nothing", 1, "z", 1, "b"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since remove changes the list in place.
    ViewerIds ids({"a", "b", "c", "d", "e"}, c.index);
    ids.remove(c.removed);
    EXPECT_EQ(ids.index(), c.wantIndex) << c.name;
    EXPECT_EQ(ids.current(), c.wantCurrent) << c.name;
  }
  // Undo after trashing the third of five puts it back third and shows it.
  ViewerIds ids({"a", "b", "c", "d", "e"}, 2);
  ASSERT_TRUE(ids.remove("c"));
  EXPECT_EQ(ids.current(), "d");
  // Putting an id back also makes it current, although "d" was shown just before: the index stays
  // at 2 and "c" takes that place again.
  ASSERT_TRUE(ids.insert("c", 2));
  EXPECT_EQ(ids.ids(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(ids.current(), "c");
  // An id already in the list is refused even at another position, so ids stay unique and remove
  // has a single match.
  EXPECT_FALSE(ids.insert("c", 0));
  // Positions past the end are clamped; the only item removed leaves an empty list.
  ViewerIds one({"x"}, 7);
  // Index 7 in a list of one is brought back to 0, the last valid position.
  EXPECT_EQ(one.index(), 0);
  ASSERT_TRUE(one.remove("x"));
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(one.current(), std::nullopt);
  // Position 9 is past the end of the empty list, so the id goes in at the end and becomes
  // current.
  ASSERT_TRUE(one.insert("x", 9));
  EXPECT_EQ(one.current(), "x");
  // An empty list reports index 0 although nothing is there, so check empty or current before
  // using the index to read an id.
  EXPECT_EQ(ViewerIds({}, 3).index(), 0);
}

}  // namespace
}  // namespace ombrel::viewer
