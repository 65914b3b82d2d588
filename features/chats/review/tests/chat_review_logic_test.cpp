/*
 * Checks the review's rules and texts on chats built in memory, without controller, event loop or
 * files. A thread becomes a ReviewChat, the test changes its ticks, matches, looks or split, and
 * the functions for sections, filters, notes and the import bar then derive what is shown from
 * that state. Ticks live in two sets, one for the chat's own copies and one for library files that
 * join the album, and many of the expected counts depend on a photo being in only one of them.
 */
#include "features/chats/review/chat_review_logic.h"

#include <gtest/gtest.h>

namespace ombrel::chats::review_logic_test {

constexpr int64_t kDay = 86'400'000;
// 9 Mar 2024, 12:00 UTC.
constexpr int64_t kMar9 = 1'709'985'600'000;

// The path serves only as an identity and is never opened. With an offset of 0 the sender's clock
// is UTC, so dates can be read straight off sentMs.
ChatMedia photo(const std::string& path, int64_t sentMs, bool forwarded = false,
                ChatMediaKind kind = ChatMediaKind::photo) {
  return ChatMedia{.path = path, .kind = kind, .sentMs = sentMs, .offsetMinutes = 0, .forwarded = forwarded};
}

// The id and title are the same for every chat built here. The title matters in some tests, as the
// album name used when the chat's own name is blank.
ChatThread threadOf(std::vector<ChatMedia> media, ChatApp app = ChatApp::whatsapp) {
  ChatThread thread;
  thread.app = app;
  thread.id = "whatsapp:family";
  thread.title = "Family";
  thread.media = std::move(media);
  return thread;
}

// A chat of `n` photos a day apart, with the splits given rather than found.
ReviewChat chatOf(std::vector<ChatMedia> media, std::vector<ChatSplit> splits = {}) {
  auto chat = ReviewChat::of(threadOf(std::move(media)), true);
  // Replaces whatever splits were found in the media, so the groups do not depend on how events
  // are detected.
  chat.splits = std::move(splits);
  return chat;
}

TEST(ChatReviewCounts, countsAreGroupedAndPhrased) {
  EXPECT_EQ(groupedCount(0), "0");
  EXPECT_EQ(groupedCount(999), "999");
  EXPECT_EQ(groupedCount(1000), "1,000");
  EXPECT_EQ(groupedCount(1234567), "1,234,567");
  struct Case {
    int64_t photos, videos;
    std::optional<std::string> text;
  };
  // A kind with a count of zero is left out of the phrase, and with both at zero there is no
  // phrase at all rather than "0 photos".
  const Case cases[] = {{0, 0, std::nullopt},
                        {1, 0, "1 photo"},
                        {0, 2, "2 videos"},
                        {1, 1234, "1 photo and 1,234 videos"},
                        {2, 1, "2 photos and 1 video"}};
  for (const auto& c : cases)
    EXPECT_EQ(importCounts(c.photos, c.videos), c.text) << c.photos << " " << c.videos;
}

TEST(ChatReviewChoices, forwardedMediaStartUntickedAndMatchesSwapWithTheirCopies) {
  auto chat = chatOf({photo("/a", kMar9), photo("/b", kMar9 + 1, true), photo("/c", kMar9 + 2)});
  EXPECT_EQ(chat.chosen, (std::set<std::string>{"/a", "/c"}));
  // The match moves /a from chosen to chosenMatches: the library's file joins the album in place
  // of the copy. The count stays at 2, now /c plus the match.
  chat.addMatches({{"/a", "lib-a"}});
  EXPECT_TRUE(chat.isChosen("/a"));
  EXPECT_FALSE(chat.chosen.count("/a"));
  EXPECT_EQ(chat.chosenCount(), 2);

  // Unticking the library's file adds the chat's copy: chosen and counted once either way.
  chat.toggleMatch("/a");
  EXPECT_TRUE(chat.isChosen("/a"));
  EXPECT_TRUE(chat.chosen.count("/a"));
  EXPECT_EQ(chat.chosenCount(), 2);
  // For a matched path, ticking means taking the library's file, so /a moves back to chosenMatches
  // and its copy leaves.
  chat.setChosen("/a", true);
  EXPECT_TRUE(chat.chosenMatches.count("/a"));

  // Untick all touches only the unmatched.
  for (const auto& path : chat.unmatchedPaths())
    chat.setChosen(path, false);
  // Only /a is left, through its match; /b and /c were the unmatched ones.
  EXPECT_EQ(chat.chosenCount(), 1);
  EXPECT_TRUE(chat.isChosen("/a"));
  // /b counts as touched although it was already unticked: setting a tick by hand records it even
  // when nothing changes.
  EXPECT_EQ(chat.touched, (std::set<std::string>{"/a", "/b", "/c"}));
}

// A photo already in the library, unticked there, goes in as the chat's copy: the header's count, the import
// bar and what the import is given all hold it, and the Unticked filter does not.
TEST(ChatReviewChoices, aMatchUntickedInTheLibrarySectionIsAddedAsItsCopyAndCountedEverywhere) {
  auto chat = chatOf({photo("/a", kMar9), photo("/b", kMar9 + 1), photo("/c", kMar9 + 2)});
  chat.opened = true;
  chat.addMatches({{"/a", "lib-a"}});
  const struct {
    const char* name;
    bool libraryFile;
  } cases[] = {{"ticked: the library's file", true}, {"unticked: the copy", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the chat into the state of the case, toggling only if it is not there yet. The first
    // case finds /a in chosenMatches and leaves it; the second finds 1 where it wants 0 and
    // toggles.
    if (chat.chosenMatches.count("/a") != static_cast<size_t>(c.libraryFile)) chat.toggleMatch("/a");
    EXPECT_EQ(tickedLine(chat), "3 of 3 ticked");
    const auto figures = importBarFigures({chat});
    EXPECT_EQ(figures.adds, "3 photos");
    // What the import takes: the chat's copies plus the library files that join the album.
    EXPECT_EQ(chat.chosen.size() + chat.chosenMatches.size(), 3u);
    EXPECT_EQ(chat.chosen.count("/a"), static_cast<size_t>(!c.libraryFile));
    EXPECT_FALSE(showOffered(chat, ChatShow::leftOut));
    // Sets the filter directly, although it is not offered, to check the photo itself against it.
    // It is put back to all so that the next case starts the same way.
    chat.show = ChatShow::leftOut;
    EXPECT_FALSE(showsMedia(chat, chat.thread.media[0]));
    chat.show = ChatShow::all;
  }
}

// Someone known on a photo outweighs both a sort that is no photo and a forwarded mark. A tick set
// by hand outweighs the look.
TEST(ChatReviewChoices, looksUntickWhatIsNoPhotoUnlessSomebodyKnownIsOnIt) {
  struct Case {
    const char* name;
    bool forwarded;
    ChatPhotoLook look;
    bool touched, matched;
    bool chosenAfter;
  };
  const ChatPhotoLook screenshot{ChatPhotoSort::screenshot, {}};
  const ChatPhotoLook screenshotOfAnna{ChatPhotoSort::screenshot, {"p:anna"}};
  const ChatPhotoLook photoOfAnna{ChatPhotoSort::photo, {"p:anna"}};
  const ChatPhotoLook plain{ChatPhotoSort::photo, {}};
  const Case cases[] = {
      {"a screenshot of nobody", false, screenshot, false, false, false},
      {"a screenshot with someone known", false, screenshotOfAnna, false, false, true},
      {"a forwarded photo of someone known", true, photoOfAnna, false, false, true},
      {"a forwarded photo of nobody known", true, plain, false, false, false},
      {"ticked by hand", false, screenshot, true, false, true},
      {"in the library", false, screenshot, false, true, false},
  };
  for (const auto& c : cases) {
    auto chat = chatOf({photo("/a", kMar9, c.forwarded)});
    // /a is ticked already; the call is there to mark it as touched, which keeps the look from
    // changing it.
    if (c.touched) chat.setChosen("/a", true);
    if (c.matched) chat.addMatches({{"/a", "lib"}});
    chat.applyLook(chat.thread.media[0], c.look);
    EXPECT_EQ(chat.chosen.count("/a") > 0, c.chosenAfter) << c.name;
    // The look is stored in every case, even where it may not change the tick, since badges and
    // filters use it too.
    EXPECT_EQ(chat.looks.at("/a"), c.look) << c.name;
  }
}

TEST(ChatReviewImportBar, countsOnlyTheChatsTakenIn) {
  std::vector<ReviewChat> chats;
  for (int i = 0; i < 3; ++i) {
    auto chat = chatOf({photo("/p" + std::to_string(i), kMar9),
                        photo("/v" + std::to_string(i), kMar9 + 1, false, ChatMediaKind::video)});
    // A chat that is not opened adds nothing to the bar, whatever is ticked in it.
    chat.opened = false;
    chat.name = "Chat " + std::to_string(i);
    chats.push_back(std::move(chat));
  }
  EXPECT_FALSE(importBarFigures(chats).canAdd);
  EXPECT_FALSE(importBarFigures(chats).into.has_value());
  chats[1].opened = true;
  auto figures = importBarFigures(chats);
  EXPECT_EQ(figures.adds, "1 photo and 1 video");
  // One opened chat is called by its name, while two or more are only counted as albums.
  EXPECT_EQ(figures.into, "Chat 1");
  EXPECT_TRUE(figures.canAdd);
  chats[2].opened = true;
  EXPECT_EQ(importBarFigures(chats).into, "2 albums");
  // Opened chats with nothing ticked leave no figures and nothing to add, so being opened is not
  // enough.
  for (auto& chat : chats)
    chat.chosen.clear();
  EXPECT_FALSE(importBarFigures(chats).canAdd);
  EXPECT_FALSE(importBarFigures(chats).adds.has_value());
}

TEST(ChatReviewImportBar, aSplitChatIsSummedUpWithItsInnerAlbums) {
  // The three photos are sent on 9, 14 and 19 March: three events of one photo each, but a single
  // month. That gives both the plural and the singular of the albums inside.
  const auto a = photo("/a", kMar9), b = photo("/b", kMar9 + 5 * kDay), c = photo("/c", kMar9 + 10 * kDay);
  auto chat = chatOf({a, b, c}, {ChatSplit{ChatSplitKind::events, {{a}, {b}, {c}}, false},
                                 ChatSplit{ChatSplitKind::months, {{a, b, c}}, false}});
  chat.name = "  Trip  ";
  EXPECT_EQ(chat.summary(), "Trip");
  chat.split = ChatSplitKind::events;
  EXPECT_EQ(chat.summary(), "Trip and 3 albums inside");
  chat.split = ChatSplitKind::months;
  EXPECT_EQ(chat.summary(), "Trip and 1 album inside");
  // A name of nothing but spaces counts as no name, so the thread's title is used.
  chat.name = " ";
  EXPECT_EQ(chat.albumName(), "Family");
}

TEST(ChatReviewTexts, peoplePhrases) {
  const std::map<std::string, std::string> names{{"a", "Anna"}, {"b", "Ben"}, {"c", "Cleo"}};
  struct Case {
    std::vector<std::string> ids;
    const char* text;
  };
  // People without a known name are counted, never shown by id. At most two names are spelled out:
  // Anna, Ben, Cleo and an unknown x give two names and "2 more". An id that occurs twice counts
  // once, and with no name at all one id gives the singular and none the plural.
  const Case cases[] = {
      {{"x"}, "someone from your library"},
      {{"x", "y"}, "people from your library"},
      {{}, "people from your library"},
      {{"a"}, "Anna"},
      {{"a", "a", "b"}, "Anna and Ben"},
      {{"a", "x"}, "Anna and 1 more"},
      {{"a", "b", "c", "x"}, "Anna, Ben and 2 more"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(peoplePhrase(c.ids, names), c.text);
}

TEST(ChatReviewTexts, dateRangesOnTheSendersClock) {
  // Two photos on the same day give one date, not a range.
  EXPECT_EQ(chatDateRange({photo("/a", kMar9), photo("/b", kMar9 + 3600'000)}, "en"), "9 Mar 2024");
  // 40 days after 9 March is 18 April. Within one year the year is written once, at the end;
  // across two years, as in the next check, both dates carry it.
  EXPECT_EQ(chatDateRange({photo("/a", kMar9), photo("/b", kMar9 + 40 * kDay)}, "en"),
            "9 Mar to 18 Apr 2024");
  EXPECT_EQ(chatDateRange({photo("/a", kMar9 - 80 * kDay), photo("/b", kMar9)}, "en"),
            "20 Dec 2023 to 9 Mar 2024");
  // Sent at 23:30 UTC by a clock two hours ahead: the next day for the sender.
  auto late = photo("/c", kMar9 + 11 * 3600'000 + 1800'000);
  // 120 minutes take 23:30 to 01:30 on 10 March.
  late.offsetMinutes = 120;
  EXPECT_EQ(chatDateRange({late}, "en"), "10 Mar 2024");
  EXPECT_EQ(chatDateRange({}, "en"), "");
}

TEST(ChatReviewSections, libraryEventsAndTheRest) {
  const auto a = photo("/a", kMar9), b = photo("/b", kMar9 + 1), c = photo("/c", kMar9 + 10 * kDay),
             d = photo("/d", kMar9 + 30 * kDay);
  // /d is in no event, so it has to turn up in the section for the rest.
  auto chat = chatOf({a, b, c, d}, {ChatSplit{ChatSplitKind::events, {{a, b}, {c}}, false}});
  chat.addMatches({{"/b", "lib"}});
  chat.split = ChatSplitKind::events;
  // The key is worked out from the kind of split and the group's media, so it has to be built from
  // exactly the photos of that event.
  chat.places[chatGroupKey(ChatSplitKind::events, {c})] = "Lisbon, PT";
  auto sections = chatSections(chat, "en");
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].title, "Already in your library");
  EXPECT_TRUE(sections[0].library);
  EXPECT_EQ(sections[1].title, "9 Mar 2024");
  EXPECT_EQ(sections[1].media.size(), 1u);  // the matched photo shows only above
  EXPECT_TRUE(sections[1].ownAlbum);
  EXPECT_EQ(sections[2].title, "Lisbon, PT, 19 Mar 2024");
  EXPECT_EQ(sectionAlbumTip(chat, sections[2], "en"),
            "An album of its own, named after where your photos of these days were taken");
  EXPECT_EQ(sections[3].title, "Between the events");
  EXPECT_FALSE(sections[3].ownAlbum);
  // With busyDays set, the groups are single days and not events, so the heading for the rest
  // changes with it.
  chat.splits[0].busyDays = true;
  EXPECT_EQ(chatSections(chat, "en").back().title, "The other days");

  // One album: months, not albums of their own; all matched: the library alone.
  chat.split = ChatSplitKind::none;
  sections = chatSections(chat, "en");
  ASSERT_EQ(sections.size(), 3u);
  // March holds /a and /c, since /b is matched and shows under the library, and April holds /d,
  // sent on 8 April.
  EXPECT_EQ(sections[1].title, "March 2024");
  EXPECT_EQ(sections[2].title, "April 2024");
  EXPECT_FALSE(sections[1].ownAlbum);
  // Adds to the earlier match of /b rather than replacing it, so all four are now in the library
  // and no month is left to show.
  chat.addMatches({{"/a", "l"}, {"/c", "l"}, {"/d", "l"}});
  sections = chatSections(chat, "en");
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "Already in your library");
}

TEST(ChatReviewSections, renamingToSpacesBringsTheAutomaticNameBack) {
  const auto a = photo("/a", kMar9);
  auto chat = chatOf({a}, {ChatSplit{ChatSplitKind::events, {{a}}, false}});
  chat.split = ChatSplitKind::events;
  // The spaces around a name are dropped before it is kept.
  renameSection(chat, {a}, "  Birthday ");
  EXPECT_EQ(chatSections(chat, "en")[0].title, "Birthday");
  // A blank name removes the one given before, and the section goes back to its date.
  renameSection(chat, {a}, "   ");
  EXPECT_EQ(chatSections(chat, "en")[0].title, "9 Mar 2024");
}

TEST(ChatReviewFilters, offeredFiltersAndChips) {
  auto chat = chatOf({photo("/a", kMar9), photo("/b", kMar9 + 1)});
  EXPECT_TRUE(chatChips(chat).empty());
  // The Unticked filter is offered only when some photos are unticked but not all. With none it
  // would be empty, and with all it would show the same as no filter.
  EXPECT_FALSE(showOffered(chat, ChatShow::leftOut));  // nothing unchosen
  // The look as a meme also unticks /a, which is why two filters become available at once.
  chat.applyLook(chat.thread.media[0], {ChatPhotoSort::meme, {}});
  EXPECT_TRUE(showOffered(chat, ChatShow::leftOut));
  EXPECT_TRUE(showOffered(chat, ChatShow::notPhotos));
  EXPECT_FALSE(showOffered(chat, ChatShow::people));
  const auto chips = chatChips(chat);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[1].label, "Not photos (1)");
  EXPECT_EQ(chips[2].label, "Unticked (1)");
  chat.setChosen("/b", false);
  EXPECT_FALSE(showOffered(chat, ChatShow::leftOut));  // everything unchosen
  chat.show = ChatShow::notPhotos;
  // The filter applies within the sections too: /b is no longer listed, and a single section with
  // /a remains.
  ASSERT_EQ(chatSections(chat, "en").size(), 1u);
  EXPECT_EQ(chatSections(chat, "en")[0].media.size(), 1u);
  EXPECT_EQ(chatShowText(ChatShow::leftOut), "_Show.leftOut");
}

TEST(ChatReviewHeader, splitDescriptions) {
  const auto a = photo("/a", kMar9);
  auto chat = chatOf({a}, {ChatSplit{ChatSplitKind::months, {{a}}, false}});
  // Without a split chosen, the text says what choosing the one on offer would do. Once chosen,
  // only the effect itself is described.
  EXPECT_EQ(splitDescription(chat),
            "All of it in one album. Split by month, each month gets an album inside the chat's.");
  chat.split = ChatSplitKind::months;
  EXPECT_EQ(splitDescription(chat), "Each month gets an album inside the chat's.");
  // With busyDays set the text speaks of the busiest days, and says where the photos of the other
  // days stay.
  chat.splits = {ChatSplit{ChatSplitKind::events, {{a}}, true}};
  chat.split = ChatSplitKind::none;
  EXPECT_EQ(
      splitDescription(chat),
      "All of it in one album. Split by event, the busiest days get albums of their own inside the chat's. "
      "The photos of the other days stay in the chat's album.");
  EXPECT_EQ(splitSegmentLabel(chat.splits[0]), "One per event (1)");
  // A default split has no groups, and stands for keeping everything in one album.
  EXPECT_EQ(splitSegmentLabel(ChatSplit{}), "One album");
}

TEST(ChatReviewHeader, notesSayWhatStartsTickedAndWhatStaysOut) {
  // /b is forwarded and starts unticked. The looks below then untick /a as a screenshot and leave
  // /c ticked, so each rule has one photo to report.
  auto chat = chatOf({photo("/a", kMar9), photo("/b", kMar9 + 1, true), photo("/c", kMar9 + 2)});
  chat.thread.missing = 2;
  chat.lookStep = ChatStep::running;
  chat.looked = 1;
  chat.applyLook(chat.thread.media[0], {ChatPhotoSort::screenshot, {}});
  chat.applyLook(chat.thread.media[2], {ChatPhotoSort::photo, {"p:anna"}});
  // 1,234 is the number of things in the chat that are neither photo nor video; with 0, as further
  // down, their note is left out.
  auto notes = headerNotes(chat, 1234, {{"p:anna", "Anna"}});
  std::vector<std::string> texts;
  for (const auto& note : notes)
    texts.push_back(note.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "Looking for screenshots, memes and people you know, 1 of 3.",
                "1 show Anna. They start ticked, forwarded or not.",
                "1 look like screenshots, memes or documents and start unticked, unless somebody you know "
                "is on them.",
                "2 more are only on the phone. The phone's export left them out.",
                "1 forwarded from other chats start unticked.",
                "1,234 stickers, GIFs, voice messages and documents stay out.",
            }));
  // One of three looked at; the fraction and the numbers in the text come from the same count.
  EXPECT_DOUBLE_EQ(*notes[0].progress, 1.0 / 3);
  EXPECT_EQ(notes[2].actionLabel, "Tick them");
  runNoteAction(chat, notes[2].action);
  EXPECT_TRUE(chat.isChosen("/a"));
  // Ticking the screenshot turned the action round, so the same note now offers the opposite.
  EXPECT_EQ(headerNotes(chat, 0, {})[2].actionLabel, "Untick them");

  chat.thread.app = ChatApp::telegram;
  chat.lookStep = ChatStep::done;
  // With the looks done the progress note is gone and the rest move up by one, so index 2 is no
  // longer the note about screenshots.
  notes = headerNotes(chat, 0, {});
  EXPECT_EQ(
      notes[2].text,
      "With Search by what is in a photo turned on in Settings, screenshots and memes would start unticked "
      "too.");
  EXPECT_EQ(notes[3].text, "2 more were left out of the export, too large or no longer there.");
  // /a was ticked through the note's action and /c from the start, while the forwarded /b is still
  // out.
  EXPECT_EQ(tickedLine(chat), "2 of 3 ticked");
}

TEST(ChatReviewHeader, theNamesLineFollowsTheModelsState) {
  const auto a = photo("/a", kMar9), b = photo("/b", kMar9 + 9 * kDay);
  auto chat = chatOf({a, b}, {ChatSplit{ChatSplitKind::events, {{a}, {b}}, false}});
  // The line is about naming events, so it appears only while the chat is split by them, whatever
  // the model's state.
  EXPECT_FALSE(namesLine(chat, ChatNamesState::available, true).has_value());  // not split by events
  chat.split = ChatSplitKind::events;
  chat.namingStep = ChatStep::running;
  chat.named = 1;
  auto line = namesLine(chat, ChatNamesState::available, true);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->showSwitch);
  // The total is the number of events in the split, here two, not the number of photos.
  EXPECT_EQ(line->progress, "Naming the events, 1 of 2");
  EXPECT_EQ(
      namesLine(chat, ChatNamesState::available, false)->text,
      "The events are named after your trips where it can tell, and after their dates. No message is read.");
  // When the model is off the line stays, but without a switch that could do nothing. In the
  // states os and unknown there is no line at all.
  EXPECT_FALSE(namesLine(chat, ChatNamesState::off, true)->showSwitch);
  EXPECT_FALSE(namesLine(chat, ChatNamesState::os, true).has_value());
  EXPECT_FALSE(namesLine(chat, ChatNamesState::unknown, true).has_value());
}

TEST(ChatReviewTiles, badgesInOrderAndDetails) {
  auto video = photo("/v", kMar9, true, ChatMediaKind::video);
  video.from = "Anna";
  video.caption = "At the lake";
  // p:x has no name in the map, so it appears only as the "1 more" after Ben.
  const ChatPhotoLook look{ChatPhotoSort::meme, {"p:ben", "p:x"}};
  const auto badges = tileBadges(video, &look, true, {{"p:ben", "Ben"}});
  std::vector<std::string> labels;
  for (const auto& badge : badges)
    labels.push_back(badge.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Video", "Forwarded", "Copy added", "Ben and 1 more",
                                              "Looks like a meme or a graphic"}));
  // A null look stands for a photo not looked at yet, and gives no badge of its own.
  EXPECT_TRUE(tileBadges(photo("/p", kMar9), nullptr, false, {}).empty());
  EXPECT_EQ(tileAccessibleName(video, false), "Video");
  EXPECT_EQ(tileAccessibleName(video, true), "Photo, its copy is added");
  const auto details = mediaDetails(video, &look, {{"p:ben", "Ben"}}, "en");
  // An offset of 0 makes the time shown the same 12:00 as in kMar9.
  EXPECT_EQ(details.sentLine, "Anna, 9 Mar 2024, 12:00");
  EXPECT_EQ(details.caption, "At the lake");
  // The people come before the sort, each as a part of its own, so one line holds all that the
  // look found.
  EXPECT_EQ(details.lookLine, "With Ben and 1 more. Looks like a meme or a graphic");
}

}  // namespace ombrel::chats::review_logic_test
