/*
 * Keeps the tick state of one chat under review and turns it into the sections, filters, notes and
 * texts that a view shows. ReviewChat::of seeds the ticks from the thread, addMatches and
 * applyLook adjust them as background results arrive, and setChosen and toggleMatch record what
 * the user decides. A ticked path sits either in chosen, for the chat's own file, or in
 * chosenMatches, for the library's file; the counts rely on it never being in both. The display
 * functions derive their results from this state on each call, so nothing has to be refreshed
 * after a change.
 */
#include "features/chats/review/chat_review_logic.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace ombrel::chats {

namespace {

// Builds the plural by adding an "s", so the noun must be a regular English one: 1 gives "1
// photo", while 0 and 1200 give "0 photos" and "1,200 photos".
std::string countOf(int64_t n, const char* noun) {
  return groupedCount(n) + " " + noun + (n == 1 ? "" : "s");
}

// Prints the time as the sender's clock showed it, by shifting the instant by the sender's offset
// and formatting the result as UTC. With an offset of 120, a photo sent at 23:30 UTC prints as
// 01:30 on the next day. A file without an offset prints in UTC. A null locale means ICU's default
// one, and the text is empty if ICU can't build the format.
std::string formatOnSendersClock(const ChatMedia& m, const char16_t* pattern, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
  icu::SimpleDateFormat format(icu::UnicodeString(pattern), where, status);
  if (U_FAILURE(status)) return {};
  // The format takes ownership of the zone. It has to be UTC: with the format's default zone, the
  // computer's own offset would be added to the one already in the timestamp.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
  icu::UnicodeString out;
  // The widening to int64_t comes before the multiplication, so minutes times 60,000 is computed
  // in 64 bits.
  format.format(static_cast<UDate>(m.sentMs + int64_t(m.offsetMinutes.value_or(0)) * 60'000), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string appDisplayName(ChatApp app) {
  return app == ChatApp::telegram ? "Telegram" : "WhatsApp";
}

std::string upperFirst(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The sentences begin in lower case because splitDescription puts them after a comma in one case
// and raises the first letter in the other. A split of kind none has no sentence here and would
// fall through to the last one, so callers handle it first.
const char* splitSentence(const ChatSplit& split) {
  if (split.kind == ChatSplitKind::months) return "each month gets an album inside the chat's.";
  if (split.busyDays)
    return "the busiest days get albums of their own inside the chat's. The photos of the other days stay in "
           "the chat's album.";
  return "each run of photos between quiet days gets an album of its own inside the chat's.";
}

}  // namespace

std::string chatShowText(ChatShow show) {
  switch (show) {
    case ChatShow::all:
      return "_Show.all";
    case ChatShow::people:
      return "_Show.people";
    case ChatShow::notPhotos:
      return "_Show.notPhotos";
    case ChatShow::leftOut:
      return "_Show.leftOut";
  }
  return {};
}

// Everything not forwarded starts ticked, and forwarded files start unticked until a look finds a
// known person on them or a library match is added.
ReviewChat ReviewChat::of(ChatThread thread, bool opened) {
  ReviewChat chat;
  chat.name = thread.title;
  chat.splits = splitsFor(thread.media);
  for (const auto& m : thread.media)
    if (!m.forwarded) chat.chosen.insert(m.path);
  // The move comes last because the title, the splits and the first ticks are all read from the
  // thread above.
  chat.thread = std::move(thread);
  chat.opened = opened;
  return chat;
}

// Trims the name the user gave; a blank one falls back to the thread's title. "  Lake  " gives
// "Lake".
std::string ReviewChat::albumName() const {
  const auto first = name.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return thread.title;
  const auto last = name.find_last_not_of(" \t\r\n");
  return name.substr(first, last - first + 1);
}

// A matched photo unticked in the library section is not left out: its copy from the chat goes into the
// album in place of the library's file, so it counts as chosen either way, as chosenCount counts it.
bool ReviewChat::isChosen(const std::string& path) const {
  return chosen.count(path) > 0 || (matches.count(path) > 0 && chosenMatches.count(path) > 0);
}

// Adding the two sizes is right only while no path is in both sets. toggleMatch and addMatches
// move a path from one to the other, and applyLook leaves matched paths alone, to keep it so.
int64_t ReviewChat::chosenCount() const {
  return static_cast<int64_t>(chosen.size() + chosenMatches.size());
}

int64_t ReviewChat::chosenOfKind(ChatMediaKind kind) const {
  int64_t n = 0;
  for (const auto& m : thread.media)
    if (m.kind == kind && isChosen(m.path)) ++n;
  return n;
}

// Counts the groups of the current split, with or without ticked files in them: three groups give
// "Lake and 3 albums inside" for a chat named "Lake".
std::string ReviewChat::summary() const {
  const ChatSplit& split = currentSplit(*this);
  if (split.kind == ChatSplitKind::none) return albumName();
  const size_t groups = split.groups.size();
  return albumName() + " and " + std::to_string(groups) + " album" + (groups == 1 ? "" : "s") + " inside";
}

// For a matched path the value picks between two files: true means the library's file, false the
// chat's own copy. Either way the path still counts as chosen. For an unmatched path it is a plain
// tick.
void ReviewChat::setChosen(const std::string& path, bool value) {
  // Recorded even if the tick stays as it was, so that a later look result doesn't override what
  // the user has settled.
  touched.insert(path);
  if (!matches.count(path)) {
    if (value)
      chosen.insert(path);
    else
      chosen.erase(path);
    return;
  }
  // toggleMatch flips the state, so it runs only when the wanted value differs; otherwise setting
  // the same value twice would undo the first call.
  if (value != (chosenMatches.count(path) > 0)) toggleMatch(path);
}

// Swaps a matched photo between the library's file and the chat's copy. The path must be a key of
// matches: with any other, chosenMatches would hold a path that chosenCount counts and isChosen
// denies.
void ReviewChat::toggleMatch(const std::string& path) {
  touched.insert(path);
  if (chosenMatches.erase(path)) {
    chosen.insert(path);
  } else {
    chosenMatches.insert(path);
    chosen.erase(path);
  }
}

// Adjusts the starting tick once a file has been looked at. A screenshot with nobody known on it
// loses its tick, a forwarded file with a known person gains one, and an ordinary photo that
// wasn't forwarded keeps what it had. A screenshot with a known person isn't unticked.
void ReviewChat::applyLook(const ChatMedia& media, const ChatPhotoLook& look) {
  // Stored before the early return, because filters, badges and notes need the look even where the
  // tick must not change.
  looks[media.path] = look;
  // A touched path keeps the user's decision. A matched path is skipped because inserting it into
  // chosen could put it in both sets and count it twice.
  if (touched.count(media.path) || matches.count(media.path)) return;
  if (look.sort != ChatPhotoSort::photo && look.people.empty())
    chosen.erase(media.path);
  else if (media.forwarded && !look.people.empty())
    chosen.insert(media.path);
}

// Each path found starts with the library's file chosen, whatever its tick was before, so a
// forwarded photo that was unticked becomes chosen. Calling this again for a path the user has
// since toggled would set it back to the library's file.
void ReviewChat::addMatches(const std::map<std::string, std::string>& found) {
  for (const auto& [path, id] : found) {
    matches[path] = id;
    chosenMatches.insert(path);
    chosen.erase(path);
  }
}

std::vector<std::string> ReviewChat::unmatchedPaths() const {
  std::vector<std::string> paths;
  for (const auto& m : thread.media)
    if (!matches.count(m.path)) paths.push_back(m.path);
  return paths;
}

int64_t ReviewChat::forwardedCount() const {
  return std::count_if(thread.media.begin(), thread.media.end(),
                       [](const ChatMedia& m) { return m.forwarded; });
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one before the 2 and one before the 5, giving "1,234,567". The sign is set aside first, since
// counting it as a digit would turn -123 into "-,123".
std::string groupedCount(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// No value means there is nothing to add, which differs from an empty text. A kind with a count of
// zero is left out: 3 and 1 give "3 photos and 1 video", 0 and 2 give "2 videos".
std::optional<std::string> importCounts(int64_t photos, int64_t videos) {
  if (photos == 0 && videos == 0) return std::nullopt;
  std::string text;
  if (photos > 0) text = countOf(photos, "photo");
  if (videos > 0) text += (text.empty() ? "" : " and ") + countOf(videos, "video");
  return text;
}

// A chat takes part only if it is opened and has at least one tick. The pointers lead into the
// given vector, so they must not be kept past a change to it.
std::vector<const ReviewChat*> importableChats(const std::vector<ReviewChat>& chats) {
  std::vector<const ReviewChat*> out;
  for (const auto& chat : chats)
    if (chat.opened && chat.chosenCount() > 0) out.push_back(&chat);
  return out;
}

// Matched photos are counted too, as isChosen holds for them. One importable chat is described by
// its summary with the albums inside; from two on, only the chats are counted, so three of them
// give "3 albums" however they are split.
ImportBarFigures importBarFigures(const std::vector<ReviewChat>& chats) {
  const auto importable = importableChats(chats);
  int64_t photos = 0, videos = 0;
  for (const auto* chat : importable) {
    photos += chat->chosenOfKind(ChatMediaKind::photo);
    videos += chat->chosenOfKind(ChatMediaKind::video);
  }
  ImportBarFigures figures;
  figures.adds = importCounts(photos, videos);
  if (importable.size() == 1)
    figures.into = importable.front()->summary();
  else if (importable.size() > 1)
    figures.into = std::to_string(importable.size()) + " albums";
  figures.canAdd = photos + videos > 0;
  return figures;
}

// False for a file that hasn't been looked at yet, as it is for looksNotPhoto. Such a file
// therefore appears under neither filter until its look arrives.
bool showsPeople(const ReviewChat& chat, const ChatMedia& media) {
  auto it = chat.looks.find(media.path);
  return it != chat.looks.end() && !it->second.people.empty();
}

bool looksNotPhoto(const ReviewChat& chat, const ChatMedia& media) {
  auto it = chat.looks.find(media.path);
  return it != chat.looks.end() && it->second.sort != ChatPhotoSort::photo;
}

bool showsMedia(const ReviewChat& chat, const ChatMedia& media) {
  switch (chat.show) {
    case ChatShow::all:
      return true;
    case ChatShow::people:
      return showsPeople(chat, media);
    case ChatShow::notPhotos:
      return looksNotPhoto(chat, media);
    case ChatShow::leftOut:
      return !chat.isChosen(media.path);
  }
  return true;
}

// A filter is offered only if it would show something. The unticked one must also hide something:
// with 3 of 10 files unticked it is offered, but with all 10 unticked it would show the same as
// "All" and is not.
bool showOffered(const ReviewChat& chat, ChatShow show) {
  const auto& media = chat.thread.media;
  switch (show) {
    case ChatShow::all:
      return true;
    case ChatShow::people:
      return std::any_of(media.begin(), media.end(),
                         [&](const ChatMedia& m) { return showsPeople(chat, m); });
    case ChatShow::notPhotos:
      return std::any_of(media.begin(), media.end(),
                         [&](const ChatMedia& m) { return looksNotPhoto(chat, m); });
    case ChatShow::leftOut: {
      const auto unchosen = std::count_if(media.begin(), media.end(),
                                          [&](const ChatMedia& m) { return !chat.isChosen(m.path); });
      return unchosen >= 1 && static_cast<size_t>(unchosen) < media.size();
    }
  }
  return false;
}

// Names at most two people and counts the rest. Equal names are merged, so ids may repeat. Three
// different names and one id without a name give "A, B and 2 more"; one name and one such id give
// "A and 1 more". With no name at all the phrase stays general.
std::string peoplePhrase(const std::vector<std::string>& ids,
                         const std::map<std::string, std::string>& names) {
  std::vector<std::string> named;
  int64_t unnamed = 0;
  for (const auto& id : ids) {
    auto it = names.find(id);
    if (it == names.end()) {
      ++unnamed;
    } else if (std::find(named.begin(), named.end(), it->second) == named.end()) {
      named.push_back(it->second);
    }
  }
  if (named.empty()) return unnamed == 1 ? "someone from your library" : "people from your library";
  const size_t shown = std::min<size_t>(2, named.size());
  const int64_t rest = static_cast<int64_t>(named.size() - shown) + unnamed;
  if (rest == 0) return shown == 1 ? named[0] : named[0] + " and " + named[1];
  std::string text = named[0];
  if (shown == 2) text += ", " + named[1];
  return text + " and " + std::to_string(rest) + " more";
}

// Takes the first and last entries as the ends of the range, so media must be in order of time.
// Each end is read on its own sender's clock. The year is written once if both share it, as in "3
// May to 9 Jun 2024", and a single day is written once.
std::string chatDateRange(const std::vector<ChatMedia>& media, const char* locale) {
  if (media.empty()) return {};
  const auto& first = media.front();
  const auto& last = media.back();
  const auto a = chatWallTime(first), b = chatWallTime(last);
  if (a.year == b.year && a.month == b.month && a.day == b.day)
    return formatOnSendersClock(first, u"d MMM y", locale);
  if (a.year == b.year)
    return formatOnSendersClock(first, u"d MMM", locale) + " to " +
           formatOnSendersClock(last, u"d MMM y", locale);
  return formatOnSendersClock(first, u"d MMM y", locale) + " to " +
         formatOnSendersClock(last, u"d MMM y", locale);
}

// Splits the chat's files into titled sections, with library matches first and each file in at
// most one of them if the split's groups don't overlap. The chat's filter applies throughout, and
// a section it leaves empty is dropped.
std::vector<ChatSection> chatSections(const ReviewChat& chat, const char* locale) {
  std::vector<ChatSection> sections;
  const auto& media = chat.thread.media;
  ChatSection library{"Already in your library", {}, std::nullopt, false, true};
  std::vector<ChatMedia> unmatched;
  for (const auto& m : media) {
    if (chat.matches.count(m.path)) {
      if (showsMedia(chat, m)) library.media.push_back(m);
    } else {
      unmatched.push_back(m);
    }
  }
  if (!library.media.empty()) sections.push_back(std::move(library));

  const ChatSplit& split = currentSplit(chat);
  if (split.kind == ChatSplitKind::events) {
    std::set<std::string> grouped;
    // The section carries the whole group even if the filter hides some of its files.
    // renameSection derives its key from the group, so a name typed under a filter must be stored
    // for the same group as without one.
    for (const auto& group : split.groups) {
      ChatSection section{sectionName(chat, group, locale).second, {}, group, true, false};
      for (const auto& m : group) {
        grouped.insert(m.path);
        if (!chat.matches.count(m.path) && showsMedia(chat, m)) section.media.push_back(m);
      }
      if (!section.media.empty()) sections.push_back(std::move(section));
    }
    ChatSection others{
        split.busyDays ? "The other days" : "Between the events", {}, std::nullopt, false, false};
    // Unmatched files that belong to no event are collected here, so that they stay visible and
    // can still be ticked.
    for (const auto& m : unmatched)
      if (!grouped.count(m.path) && showsMedia(chat, m)) others.media.push_back(m);
    if (!others.media.empty()) sections.push_back(std::move(others));
    return sections;
  }
  // Used for the month split and for a single album alike: the sections look the same, and only
  // the flag tells whether the month is an album. Months are formed before filtering, so the
  // filter can empty a section but not shift its limits.
  for (const auto& month : monthGroups(unmatched)) {
    ChatSection section{formatOnSendersClock(month.front(), u"MMMM y", locale),
                        {},
                        std::nullopt,
                        split.kind == ChatSplitKind::months,
                        false};
    for (const auto& m : month)
      if (showsMedia(chat, m)) section.media.push_back(m);
    if (!section.media.empty()) sections.push_back(std::move(section));
  }
  return sections;
}

// Only an event section carries a group, so a month gets the general tip, as does an event whose
// name comes from neither the messages nor a place.
std::string sectionAlbumTip(const ReviewChat& chat, const ChatSection& section, const char* locale) {
  if (section.group) {
    switch (sectionName(chat, *section.group, locale).first) {
      case ChatNameFrom::messages:
        return "An album of its own, named from the messages";
      case ChatNameFrom::place:
        return "An album of its own, named after where your photos of these days were taken";
      default:
        break;
    }
  }
  return "An album of its own";
}

// A blank answer removes the typed name instead of storing an empty one. Other answers are trimmed
// and stored under the group's events key, which is why this is meant for event groups only.
void renameSection(ReviewChat& chat, const ChatGroup& group, const std::string& answer) {
  const std::string key = chatGroupKey(ChatSplitKind::events, group);
  const auto first = answer.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    chat.typedNames.erase(key);
    return;
  }
  const auto last = answer.find_last_not_of(" \t\r\n");
  chat.typedNames[key] = answer.substr(first, last - first + 1);
}

// While everything goes into one album, the text tells what the first split on offer would do;
// otherwise it describes the current split. The check for no splits must come first, because
// front() needs an element.
std::string splitDescription(const ReviewChat& chat) {
  if (chat.splits.empty()) return {};
  const ChatSplit& current = currentSplit(chat);
  if (current.kind == ChatSplitKind::none) {
    const ChatSplit& first = chat.splits.front();
    return std::string("All of it in one album. Split by ") +
           (first.kind == ChatSplitKind::months ? "month" : "event") + ", " + splitSentence(first);
  }
  return upperFirst(splitSentence(current));
}

std::string splitSegmentLabel(const ChatSplit& split) {
  if (split.kind == ChatSplitKind::none) return "One album";
  return std::string(split.kind == ChatSplitKind::months ? "One per month (" : "One per event (") +
         std::to_string(split.groups.size()) + ")";
}

// Builds the notes in the order they are returned: running steps first, then what the looks found,
// then what is missing, forwarded or left out. Each note depends on its own condition, so an
// untroubled chat gives an empty list.
std::vector<ChatNote> headerNotes(const ReviewChat& chat, int64_t leftOut,
                                  const std::map<std::string, std::string>& personNames) {
  std::vector<ChatNote> notes;
  const auto& media = chat.thread.media;
  const int64_t total = static_cast<int64_t>(media.size());
  if (chat.libraryStep == ChatStep::running)
    notes.push_back(
        {"photo_library",
         "Looking for photos you have already, to put your originals into the album in place of their "
         "copies.",
         std::nullopt, ChatNoteAction::none, ""});
  if (chat.lookStep == ChatStep::running) {
    ChatNote note{"image_search",
                  "Looking for screenshots, memes and people you know, " + groupedCount(chat.looked) +
                      " of " + groupedCount(total) + ".",
                  std::nullopt, ChatNoteAction::none, ""};
    // Without media there is nothing to divide by, and the note goes without a progress value. The
    // clamp keeps the value within 0 to 1 whatever the counter says.
    if (total > 0) note.progress = std::clamp(double(chat.looked) / double(total), 0.0, 1.0);
    notes.push_back(std::move(note));
  }
  std::vector<std::string> people;
  int64_t peopleMedia = 0, notPhotoMedia = 0;
  // Decides what the button does. One unticked file is enough to offer "Tick them"; only when all
  // are chosen does it offer to untick them.
  bool allNotPhotosChosen = true;
  for (const auto& m : media) {
    auto it = chat.looks.find(m.path);
    // A file not looked at yet adds to neither count, so the figures grow while the step runs.
    if (it == chat.looks.end()) continue;
    if (!it->second.people.empty()) {
      ++peopleMedia;
      people.insert(people.end(), it->second.people.begin(), it->second.people.end());
    }
    if (it->second.sort != ChatPhotoSort::photo) {
      ++notPhotoMedia;
      if (!chat.isChosen(m.path)) allNotPhotosChosen = false;
    }
  }
  const int64_t forwarded = chat.forwardedCount();
  if (peopleMedia > 0)
    notes.push_back({"face",
                     groupedCount(peopleMedia) + " show " + peoplePhrase(people, personNames) + ". " +
                         (forwarded == 0 ? "They start ticked." : "They start ticked, forwarded or not."),
                     std::nullopt, ChatNoteAction::none, ""});
  if (notPhotoMedia > 0)
    notes.push_back(
        {"screenshot",
         groupedCount(notPhotoMedia) +
             " look like screenshots, memes or documents and start unticked, unless somebody you know "
             "is on them.",
         std::nullopt, allNotPhotosChosen ? ChatNoteAction::untickNotPhotos : ChatNoteAction::tickNotPhotos,
         allNotPhotosChosen ? "Untick them" : "Tick them"});
  if (chat.lookStep == ChatStep::done && !chat.canSort)
    notes.push_back(
        {"info",
         "With Search by what is in a photo turned on in Settings, screenshots and memes would start "
         "unticked too.",
         std::nullopt, ChatNoteAction::none, ""});
  if (chat.thread.missing > 0)
    notes.push_back({"cloud_off",
                     groupedCount(chat.thread.missing) +
                         (chat.thread.app == ChatApp::whatsapp
                              ? " more are only on the phone. The phone's export left them out."
                              : " more were left out of the export, too large or no longer there."),
                     std::nullopt, ChatNoteAction::none, ""});
  if (forwarded > 0)
    notes.push_back({"forward", groupedCount(forwarded) + " forwarded from other chats start unticked.",
                     std::nullopt, ChatNoteAction::none, ""});
  if (leftOut > 0)
    notes.push_back({"block",
                     groupedCount(leftOut) + " stickers, GIFs, voice messages and documents stay out.",
                     std::nullopt, ChatNoteAction::none, ""});
  return notes;
}

void runNoteAction(ReviewChat& chat, ChatNoteAction action) {
  // Without this return, none would count as false below and untick the files.
  if (action == ChatNoteAction::none) return;
  const bool value = action == ChatNoteAction::tickNotPhotos;
  // Going through setChosen marks the files as touched, so looks that arrive later leave them
  // alone, and a matched file is switched to its chat copy rather than dropped.
  for (const auto& m : chat.thread.media)
    if (looksNotPhoto(chat, m)) chat.setChosen(m.path, value);
}

std::string headerTitle(const ReviewChat& chat) {
  return groupedCount(static_cast<int64_t>(chat.thread.media.size())) + " photos and videos";
}

std::string headerSubtitle(const ReviewChat& chat, const char* locale) {
  return appDisplayName(chat.thread.app) + ", " + chatDateRange(chat.thread.media, locale);
}

// No value means the line is hidden: for a split other than events, and for states not handled
// below. The switch is shown only where names can really be made.
std::optional<NamesLine> namesLine(const ReviewChat& chat, ChatNamesState state, bool fromMessages) {
  if (currentSplit(chat).kind != ChatSplitKind::events) return std::nullopt;
  NamesLine line;
  switch (state) {
    case ChatNamesState::available: {
      line.showSwitch = true;
      line.text = fromMessages
                      ? "The on-device model reads the messages written around each event, here on this "
                        "computer, and suggests a name. Nothing of them is kept."
                      : "The events are named after your trips where it can tell, and after their "
                        "dates. No message is read.";
      if (chat.namingStep == ChatStep::running) {
        // The split is looked up by pointer and may be absent; the total then reads 0. With 12
        // events and 3 named the text is "Naming the events, 3 of 12".
        const auto* events = eventsSplit(chat);
        line.progress = "Naming the events, " + std::to_string(chat.named) + " of " +
                        std::to_string(events ? events->groups.size() : 0);
      }
      return line;
    }
    case ChatNamesState::off:
      line.text =
          "With the on-device model turned on in System Settings, the events would get names from the "
          "messages, "
          "read here on this computer.";
      return line;
    case ChatNamesState::notReady:
      line.text =
          "The on-device model is still downloading. Once it is there, the events get names from the "
          "messages, "
          "read here on this computer.";
      return line;
    default:
      return std::nullopt;
  }
}

// Each count uses the same test as its filter in showsMedia, over the whole thread, so the number
// agrees with what choosing the chip shows.
std::vector<ChatChip> chatChips(const ReviewChat& chat) {
  std::vector<ChatChip> chips{{ChatShow::all, "All"}};
  const auto& media = chat.thread.media;
  if (showOffered(chat, ChatShow::people))
    chips.push_back({ChatShow::people, "People you know (" +
                                           groupedCount(std::count_if(
                                               media.begin(), media.end(),
                                               [&](const ChatMedia& m) { return showsPeople(chat, m); })) +
                                           ")"});
  if (showOffered(chat, ChatShow::notPhotos))
    chips.push_back({ChatShow::notPhotos, "Not photos (" +
                                              groupedCount(std::count_if(media.begin(), media.end(),
                                                                         [&](const ChatMedia& m) {
                                                                           return looksNotPhoto(chat, m);
                                                                         })) +
                                              ")"});
  if (showOffered(chat, ChatShow::leftOut))
    chips.push_back({ChatShow::leftOut, "Unticked (" +
                                            groupedCount(std::count_if(
                                                media.begin(), media.end(),
                                                [&](const ChatMedia& m) { return !chat.isChosen(m.path); })) +
                                            ")"});
  // "All" alone offers no choice, so the row is emptied.
  if (chips.size() == 1) chips.clear();
  return chips;
}

std::string tickedLine(const ReviewChat& chat) {
  return groupedCount(chat.chosenCount()) + " of " +
         groupedCount(static_cast<int64_t>(chat.thread.media.size())) + " ticked";
}

// Empty for a plain photo; tileBadges and mediaDetails test the sort first, so they never show an
// empty label.
std::string sortLabel(ChatPhotoSort sort) {
  switch (sort) {
    case ChatPhotoSort::screenshot:
      return "Looks like a screenshot";
    case ChatPhotoSort::meme:
      return "Looks like a meme or a graphic";
    case ChatPhotoSort::document:
      return "Looks like a document";
    case ChatPhotoSort::photo:
      break;
  }
  return {};
}

// A null look stands for a file without a result, which gets no badge for people or sort. Badges
// add up: a forwarded video gets both "Video" and "Forwarded".
std::vector<TileBadge> tileBadges(const ChatMedia& media, const ChatPhotoLook* look, bool copyAdded,
                                  const std::map<std::string, std::string>& personNames) {
  std::vector<TileBadge> badges;
  if (media.kind == ChatMediaKind::video) badges.push_back({"play_arrow", "Video"});
  if (media.forwarded) badges.push_back({"forward", "Forwarded"});
  if (copyAdded) badges.push_back({"library_add", "Copy added"});
  if (look && !look->people.empty()) badges.push_back({"face", peoplePhrase(look->people, personNames)});
  if (look && look->sort != ChatPhotoSort::photo)
    badges.push_back(
        {look->sort == ChatPhotoSort::document ? "description" : "screenshot", sortLabel(look->sort)});
  return badges;
}

std::string tileAccessibleName(const ChatMedia& media, bool copyAdded) {
  if (copyAdded) return "Photo, its copy is added";
  return media.kind == ChatMediaKind::video ? "Video" : "Photo";
}

// Fields with nothing to say stay unset, and an empty sender or caption is treated like an absent
// one. The time is on the sender's clock, as in the date range.
MediaDetails mediaDetails(const ChatMedia& media, const ChatPhotoLook* look,
                          const std::map<std::string, std::string>& personNames, const char* locale) {
  MediaDetails details;
  const std::string when = formatOnSendersClock(media, u"d MMM y, HH:mm", locale);
  details.sentLine = media.from && !media.from->empty() ? *media.from + ", " + when : when;
  if (media.caption && !media.caption->empty()) details.caption = media.caption;
  std::vector<std::string> parts;
  if (look && !look->people.empty()) parts.push_back("With " + peoplePhrase(look->people, personNames));
  if (look && look->sort != ChatPhotoSort::photo) parts.push_back(sortLabel(look->sort));
  if (!parts.empty()) {
    std::string line = parts[0];
    // Joins the parts as sentences, so a screenshot with a known person reads "With A. Looks like
    // a screenshot".
    for (size_t i = 1; i < parts.size(); ++i)
      line += ". " + parts[i];
    details.lookLine = line;
  }
  return details;
}

}  // namespace ombrel::chats
