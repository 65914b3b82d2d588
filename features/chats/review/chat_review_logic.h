#pragma once

// The chat review's choices and texts: what each chat holds, what is ticked, how its grid is cut into
// sections, and what its header, tiles and import bar say. Plain C++, no window.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_chats/src/events/chat_splits.h"
#include "features/chats/look/chat_look.h"
#include "features/chats/names/chat_names.h"

namespace ombrel::chats {

enum class ChatStep { notStarted, running, done };
enum class ChatShow { all, people, notPhotos, leftOut };
// "_Show.leftOut".
std::string chatShowText(ChatShow show);

// One chat of the export under review.
struct ReviewChat : ChatSplitState {
  ChatThread thread;
  // The album name field's text.
  std::string name;
  std::set<std::string> chosen;
  std::set<std::string> touched;
  // Media path → the library file that is the same photo.
  std::map<std::string, std::string> matches;
  // Matched paths whose library file joins the album.
  std::set<std::string> chosenMatches;
  ChatStep libraryStep = ChatStep::notStarted;
  ChatStep lookStep = ChatStep::notStarted;
  ChatStep namingStep = ChatStep::notStarted;
  std::map<std::string, ChatPhotoLook> looks;
  int looked = 0;
  bool canSort = false;
  int named = 0;
  int namingPass = 0;
  ChatShow show = ChatShow::all;
  bool opened = false;

  // Every medium but the forwarded starts ticked.
  static ReviewChat of(ChatThread thread, bool opened);

  std::string albumName() const;
  bool isChosen(const std::string& path) const;
  int64_t chosenCount() const;
  int64_t chosenOfKind(ChatMediaKind kind) const;
  // "Family", or "Family and 3 albums inside".
  std::string summary() const;
  void setChosen(const std::string& path, bool value);
  void toggleMatch(const std::string& path);
  // A look unticks what is no photo and shows nobody known, and ticks a forwarded photo of someone
  // known, unless the user decided or the library has the photo.
  void applyLook(const ChatMedia& media, const ChatPhotoLook& look);
  // Adds the library's finds; their library files take the copies' place.
  void addMatches(const std::map<std::string, std::string>& found);
  std::vector<std::string> unmatchedPaths() const;
  int64_t forwardedCount() const;
};

// Digits in groups of three: "1,234".
std::string groupedCount(int64_t n);
// "1 photo and 1,234 videos"; none when both are 0.
std::optional<std::string> importCounts(int64_t photos, int64_t videos);

// What the bar at the bottom says over the chats taken into the import.
struct ImportBarFigures {
  std::optional<std::string> adds;
  std::optional<std::string> into;
  bool canAdd = false;
};
// The chats that are opened and hold something ticked.
std::vector<const ReviewChat*> importableChats(const std::vector<ReviewChat>& chats);
ImportBarFigures importBarFigures(const std::vector<ReviewChat>& chats);

bool showsPeople(const ReviewChat& chat, const ChatMedia& media);
bool looksNotPhoto(const ReviewChat& chat, const ChatMedia& media);
bool showsMedia(const ReviewChat& chat, const ChatMedia& media);
bool showOffered(const ReviewChat& chat, ChatShow show);

// "Anna, Ben and 2 more", "someone from your library".
std::string peoplePhrase(const std::vector<std::string>& ids,
                         const std::map<std::string, std::string>& names);
// "9 Mar 2024", "9 Mar to 12 Apr 2024", "30 Dec 2023 to 2 Jan 2024", on the senders' clocks.
std::string chatDateRange(const std::vector<ChatMedia>& media, const char* locale = nullptr);

struct ChatSection {
  std::string title;
  std::vector<ChatMedia> media;
  std::optional<ChatGroup> group;
  bool ownAlbum = false;
  bool library = false;
};
std::vector<ChatSection> chatSections(const ReviewChat& chat, const char* locale = nullptr);
// Where a section's album name comes from, as its tooltip says.
std::string sectionAlbumTip(const ReviewChat& chat, const ChatSection& section, const char* locale = nullptr);
void renameSection(ReviewChat& chat, const ChatGroup& group, const std::string& answer);

std::string splitDescription(const ReviewChat& chat);
// "One album", "One per month (4)", "One per event (3)".
std::string splitSegmentLabel(const ChatSplit& split);

// One line of a chat's header.
enum class ChatNoteAction { none, tickNotPhotos, untickNotPhotos };
struct ChatNote {
  std::string icon;
  std::string text;
  std::optional<double> progress;
  ChatNoteAction action = ChatNoteAction::none;
  std::string actionLabel;
};
std::vector<ChatNote> headerNotes(const ReviewChat& chat, int64_t leftOut,
                                  const std::map<std::string, std::string>& personNames);
void runNoteAction(ReviewChat& chat, ChatNoteAction action);
// "12 photos and videos", and "WhatsApp, 9 Mar to 12 Apr 2024" under it.
std::string headerTitle(const ReviewChat& chat);
std::string headerSubtitle(const ReviewChat& chat, const char* locale = nullptr);

struct NamesLine {
  bool showSwitch = false;
  std::string text;
  // "Naming the events, 2 of 5" while the chat's naming runs.
  std::optional<std::string> progress;
};
// Only under an events split; none for states that say nothing.
std::optional<NamesLine> namesLine(const ReviewChat& chat, ChatNamesState state, bool fromMessages);

struct ChatChip {
  ChatShow show;
  std::string label;
};
// Empty when only "All" would be offered.
std::vector<ChatChip> chatChips(const ReviewChat& chat);
std::string tickedLine(const ReviewChat& chat);

// "Looks like a screenshot"; empty for a photo.
std::string sortLabel(ChatPhotoSort sort);
struct TileBadge {
  std::string icon;
  std::string label;
};
std::vector<TileBadge> tileBadges(const ChatMedia& media, const ChatPhotoLook* look, bool copyAdded,
                                  const std::map<std::string, std::string>& personNames);
std::string tileAccessibleName(const ChatMedia& media, bool copyAdded);
// The details under a photo: sender and time, caption, people and sort.
struct MediaDetails {
  std::string sentLine;
  std::optional<std::string> caption;
  std::optional<std::string> lookLine;
};
MediaDetails mediaDetails(const ChatMedia& media, const ChatPhotoLook* look,
                          const std::map<std::string, std::string>& personNames,
                          const char* locale = nullptr);

}  // namespace ombrel::chats
