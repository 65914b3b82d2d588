/*
 * Checks the sentences the link screens show by passing hand-built configs, records and counts to
 * plain functions and comparing what comes back. Functions with many outcomes run through a table
 * of cases; longer texts are checked by their start, their end or a telling phrase. Small builders
 * make the album links, selections and contributed items, and a test then changes just the fields
 * its rule depends on. Dates print in local time, so the test for them sets its own time zone. A
 * change of wording in the functions has to be made here as well.
 */
#include "features/links/state/link_texts.h"

#include <gtest/gtest.h>

#include "testing/src/scoped_time_zone.h"

namespace ombrel::link_texts_test {

using links::LinkConfig;
using links::LinkKind;
using links::LinkProblem;
using links::LinkRecord;
using links::LinkSkipReason;

// 2024-03-05 14:07 in UTC.
constexpr int64_t kMarch5 = 1709647620000;

// Passing no collection gives an album link that points to no album, which the texts treat like a
// deleted one.
LinkConfig album(std::optional<std::string> collection, bool subAlbums) {
  LinkConfig config;
  config.kind = LinkKind::album;
  config.collectionId = std::move(collection);
  config.subAlbums = subAlbums;
  return config;
}

// The ids are just f0, f1 and so on; the scope text uses their number.
LinkConfig selection(size_t files) {
  LinkConfig config;
  config.kind = LinkKind::selection;
  for (size_t i = 0; i < files; ++i)
    config.fileIds.push_back("f" + std::to_string(i));
  return config;
}

TEST(LinkTexts, ScopeNamesWhatTheLinkFollows) {
  // Three situations look alike but read differently. With no map at all the names are not known
  // yet, so a1 is "an album"; a2 is in the map with an empty name and reads the same; an id
  // missing from the map counts as deleted.
  std::map<std::string, std::string> names = {{"a1", "Summer"}, {"a2", ""}};
  struct Case {
    LinkConfig config;
    AlbumNames names;
    std::string text;
  } cases[] = {
      {selection(1), std::nullopt, "A selection of 1 file"},
      {selection(3), names, "A selection of 3 files"},
      {album("a1", true), names, "Follows Summer and its sub-albums"},
      {album("a1", false), names, "Follows Summer"},
      {album("a1", false), std::nullopt, "Follows an album"},
      {album("a2", false), names, "Follows an album"},
      {album("gone", false), names, "An album that was deleted"},
      {album(std::nullopt, false), names, "An album that was deleted"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linkScopeText(c.config, c.names), c.text);
}

TEST(LinkTexts, FactsCountSizeOriginalsAndPassword) {
  LinkRecord one;
  one.items = 1;
  // Sizes use decimal units: 8400000 / 1000000 is 8.4 MB, where binary units would give about 8.0.
  one.bytes = 8400000;
  EXPECT_EQ(linkFactsText(one), "1 item, 8.4 MB, previews only");
  EXPECT_EQ(linkFactsLine(one), "1 item, 8.4 MB, previews only");
  LinkRecord locked = one;
  locked.items = 12;
  locked.config.originals = true;
  // The salt is what marks a link as having a password. linkFactsLine mentions it and
  // linkFactsText leaves it out.
  locked.config.salt = Bytes(16, 1);
  EXPECT_EQ(linkFactsText(locked), "12 items, 8.4 MB, with originals");
  EXPECT_EQ(linkFactsLine(locked), "12 items, 8.4 MB, with originals, password");
}

TEST(LinkTexts, SkippedOriginalsSayWhy) {
  // A count of 0 gives no text even when a reason is set. The count also picks the wording, "1
  // original stayed a preview" against "2 originals stayed previews". Without a reason the text
  // falls back to a refusal and puts the code in brackets.
  struct Case {
    int skipped;
    std::optional<LinkSkipReason> reason;
    std::optional<std::string> code;
    std::optional<std::string> text;
  } cases[] = {
      {0, LinkSkipReason::tooLarge, std::nullopt, std::nullopt},
      {1, LinkSkipReason::noPartCopy, std::nullopt,
       "1 original stayed a preview: this provider has no part copy, which 5.4 GB or more needs."},
      {2, LinkSkipReason::tooLarge, std::nullopt,
       "2 originals stayed previews: the provider says too large to copy."},
      {1, LinkSkipReason::elsewhere, std::nullopt,
       "1 original stayed a preview: kept only in a store links cannot reach. A link copies from the "
       "library's own "
       "bucket."},
      {3, LinkSkipReason::refused, std::nullopt,
       "3 originals stayed previews: the provider refused the copy."},
      {3, std::nullopt, "AccessDenied",
       "3 originals stayed previews: the provider refused the copy (AccessDenied)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skippedOriginalsText(c.skipped, c.reason, c.code), c.text);
}

TEST(LinkTexts, LastTryFollowsTheFirstMatchingRule) {
  // Codes with a text of their own come before the general forms: StoreNetworkFailure ends like
  // CryptoFailure, yet is told as a provider that was not reached. A three-digit code reads as an
  // HTTP status, an error type name as a failure in the app, and whatever is left is shown as it
  // stands.
  struct Case {
    std::string code;
    std::string text;
  } cases[] = {
      {"refused", "The provider refused the last try."},
      {"PreconditionFailed",
       "The provider refused to replace the link's list of files three times in a row. The next sync tries "
       "again; if "
       "this stays, test the bucket under Settings, Shared links."},
      {"RequestTimeTooSkewed",
       "The provider refused the last try because this device's clock is too far off. Set the date and time "
       "to "
       "automatic."},
      {"SignatureDoesNotMatch",
       "The provider refused the app's keys at the last try (SignatureDoesNotMatch). If they were changed or "
       "lost a "
       "permission, links need that fixed."},
      {"403", "The provider refused the last try (HTTP 403)."},
      {"StoreNetworkFailure",
       "The last try did not reach the provider (StoreNetworkFailure). The next sync tries again."},
      {"CryptoFailure", "The last try failed in the app (CryptoFailure). The next sync tries again."},
      {"FormatError", "The last try failed in the app (FormatError). The next sync tries again."},
      {"InternalError", "The last try failed: InternalError"},
      {"4030", "The last try failed: 4030"},
      // Text from another device's newer app, shown as it is.
      {"SlowDown", "The last try failed: SlowDown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastTryText(c.code), c.text) << c.code;
}

TEST(LinkTexts, ErrorTypeNamesAndStatuses) {
  for (const char* name : {"_Foo", "StateError", "FormatException", "CryptoFailure", "Error"})
    EXPECT_TRUE(isErrorTypeName(name)) << name;
  // Ending in Error is not enough: StateError passes and InternalError does not, so lastTryText
  // shows the latter as plain text. Exception in the middle of a name does not count either.
  for (const char* name : {"InternalError", "AnExceptionHere", "refused", ""})
    EXPECT_FALSE(isErrorTypeName(name)) << name;
  // A status is exactly three digits, which is why lastTryText does not call 4030 an HTTP status.
  EXPECT_TRUE(isHttpStatus("403"));
  EXPECT_FALSE(isHttpStatus("40a"));
  EXPECT_FALSE(isHttpStatus("4033"));
}

TEST(LinkTexts, ExpiryAndSyncLinesInLocalTime) {
  // Berlin is one hour ahead of UTC in early March, so 14:07 UTC prints as 15:07. Without a fixed
  // zone the expected texts would depend on the machine.
  ombrel::testing::ScopedTimeZone zone("Europe/Berlin");
  LinkRecord record;
  EXPECT_EQ(lastSyncText(record), "Not synced yet");
  EXPECT_EQ(expiryText(record, kMarch5), "Never");
  EXPECT_EQ(linkExpiryLine(record, false), "No expiry, not synced yet");
  record.report.syncedMs = kMarch5;
  EXPECT_EQ(lastSyncText(record), "Last synced 5 Mar 2024, 15:07");
  // 86400000 ms is 24 * 60 * 60 * 1000, one day, which moves the date from 5 to 6 March. The
  // expiry shows its date without the time, unlike the last sync.
  record.config.expiresMs = kMarch5 + 86400000;
  EXPECT_EQ(expiryText(record, kMarch5), "6 Mar 2024");
  EXPECT_EQ(linkExpiryLine(record, false), "Expires 6 Mar 2024, last synced 5 Mar 2024, 15:07");
  // linkExpiryLine takes the verdict from its caller: the same record gives "Expires" or "Expired"
  // by the flag alone. Once expired, the sync part is left out.
  EXPECT_EQ(linkExpiryLine(record, true), "Expired 6 Mar 2024");
  // The expiry's own millisecond already counts as expired.
  EXPECT_FALSE(isExpired(record.config, kMarch5 + 86399999));
  EXPECT_TRUE(isExpired(record.config, kMarch5 + 86400000));
  // expiryText is given the current time and decides for itself, at the same millisecond as
  // isExpired.
  EXPECT_EQ(expiryText(record, kMarch5 + 86400000), "Expired 6 Mar 2024");
}

TEST(LinkTexts, AutoAddNeedsAPasswordedAlbumLink) {
  // This link meets every condition: an album, a password, adding switched on and autoAdd set. The
  // variants below take one away at a time.
  auto locked = album("a1", false);
  locked.salt = Bytes(16, 2);
  locked.add = links::LinkAdd{};
  locked.add->on = true;
  locked.add->autoAdd = true;
  EXPECT_EQ(autoAddBlockedReason(locked), std::nullopt);
  EXPECT_TRUE(autoAddInEffect(locked));

  auto open = locked;
  // The stored autoAdd flag stays true here, so the flag alone does not tell whether photos go in
  // unasked; autoAddInEffect does.
  open.salt.reset();
  EXPECT_EQ(autoAddBlockedReason(open),
            "Needs a password on the link, so only people you gave it to can put photos into your library.");
  EXPECT_FALSE(autoAddInEffect(open));

  auto chosen = selection(2);
  // The selection gets a password too, so the reason given can only be its kind.
  chosen.salt = Bytes(16, 2);
  chosen.add = locked.add;
  EXPECT_EQ(autoAddBlockedReason(chosen), "Only for a link to an album: a selection has no album to add to.");
  EXPECT_FALSE(autoAddInEffect(chosen));

  auto noAlbum = locked;
  // Being of the album kind is not enough: without a collection id there is nowhere to add to.
  noAlbum.collectionId.reset();
  EXPECT_FALSE(autoAddInEffect(noAlbum));
}

TEST(LinkTexts, ProblemTextsWithAndWithoutHetzner) {
  auto access = linkProblemText(LinkProblem::pageRefused, false, "photos");
  EXPECT_EQ(access.title, "People cannot open links on this bucket");
  EXPECT_TRUE(access.offersPolicy);
  EXPECT_TRUE(access.text.ends_with(
      " To set it by hand, use your provider's console or an S3 tool, then test again."));
  // These problems share one answer with pageRefused, and the comparison covers the title, the
  // text and the offer of a policy.
  for (auto problem : {LinkProblem::noPublicAccess, LinkProblem::lockRefused, LinkProblem::manifestRefused,
                       LinkProblem::previewRefused})
    EXPECT_EQ(linkProblemText(problem, false, "photos"), access);

  // The bucket name goes into the command itself; when it is unknown, "your-bucket" takes its
  // place.
  auto hetzner = linkProblemText(LinkProblem::noPublicAccess, true, "photos");
  EXPECT_NE(hetzner.text.find("s3cmd setpolicy policy.json s3://photos. Hetzner says"), std::string::npos);
  auto unnamed = linkProblemText(LinkProblem::noPublicAccess, true, std::nullopt);
  EXPECT_NE(unnamed.text.find("s3://your-bucket."), std::string::npos);

  EXPECT_TRUE(linkProblemText(LinkProblem::policyPending, true, {}).text.starts_with("Hetzner took it"));
  EXPECT_TRUE(
      linkProblemText(LinkProblem::policyPending, false, {}).text.starts_with("The provider took it"));
  EXPECT_NE(linkProblemText(LinkProblem::bucketOpen, true, {}).text.find("Reset visibility/policy"),
            std::string::npos);
  // For other providers the text must not name Hetzner, whose console steps would not apply.
  EXPECT_EQ(linkProblemText(LinkProblem::bucketOpen, false, {}).text.find("Hetzner"), std::string::npos);

  // Every other problem has its own title and offers no policy.
  std::set<std::string> titles;
  for (auto problem : {LinkProblem::policyPending, LinkProblem::htmlNotInline, LinkProblem::noCopy,
                       LinkProblem::anonymousList, LinkProblem::bucketOpen, LinkProblem::pageMissing,
                       LinkProblem::lockMissing, LinkProblem::manifestMissing, LinkProblem::manifestSealed,
                       LinkProblem::noAnswer}) {
    auto text = linkProblemText(problem, false, "photos");
    EXPECT_FALSE(text.offersPolicy);
    // insert reports false for a title already in the set, so two problems sharing one fail here,
    // with the title printed.
    EXPECT_TRUE(titles.insert(text.title).second) << text.title;
  }
  // Setting a password writes the lock again, under a new address.
  EXPECT_EQ(
      linkProblemText(LinkProblem::lockMissing, false, {}).text,
      "So its page says it is no longer available. Set a password again, which writes it again and makes a "
      "new address.");
}

TEST(LinkTexts, WithdrawQuestionNamesWhatWaits) {
  const std::string head =
      "The link stops working right away and its copies are deleted from your bucket. What people already "
      "downloaded stays with them.";
  // With nothing waiting, the question ends after the first paragraph.
  EXPECT_EQ(withdrawText(0, 0), head);
  // The verb and pronouns follow the total of photos and videos: 1 + 0 gives "waits" and "It
  // stays", 3 + 1 gives "wait" and "They stay". A count of zero is not mentioned.
  EXPECT_EQ(withdrawText(1, 0),
            head +
                "\n\n1 photo people sent through it still waits for a look. It stays in Activity "
                "until you add or discard it.");
  EXPECT_EQ(withdrawText(3, 1),
            head +
                "\n\n3 photos and 1 video people sent through it still wait for a look. They stay "
                "in Activity until you add or discard them.");
}

TEST(LinkTexts, NotesOnOriginals) {
  // The second argument has three answers: true when a test of part copy passed, false when the
  // provider has none, and no value when that is not known. A count of 0 gives no note, whatever
  // the answer.
  EXPECT_EQ(largeOriginalsNote(0, true), std::nullopt);
  EXPECT_EQ(largeOriginalsNote(1, false),
            "1 original is 5.4 GB or more and stays previews-only: this provider has no part copy, which a "
            "file that "
            "large needs to be copied inside the bucket.");
  EXPECT_EQ(
      largeOriginalsNote(1, true),
      "1 original is 5.4 GB or more. This bucket passed a test of part copy, so it should go in. If the "
      "provider refuses one, it stays previews-only and the link says why.");
  EXPECT_EQ(
      largeOriginalsNote(2, true),
      "2 originals are 5.4 GB or more. This bucket passed a test of part copy, so they should go in. If the "
      "provider refuses one, it stays previews-only and the link says why.");
  // With no test result the note promises nothing and says what happens on a refusal.
  EXPECT_EQ(
      largeOriginalsNote(2, std::nullopt),
      "2 originals are 5.4 GB or more. They need part copy, which this provider may not have. If it refuses, "
      "they stay previews-only and the link says why.");
  // As with large originals, zero gives no note, and the count changes "another store" to "other
  // stores".
  EXPECT_EQ(elsewhereNote(0), std::nullopt);
  EXPECT_EQ(elsewhereNote(1),
            "1 original is kept only in another store. Links copy from the library's own bucket, so it goes "
            "in as a "
            "preview.");
  EXPECT_EQ(
      elsewhereNote(4),
      "4 originals are kept only in other stores. Links copy from the library's own bucket, so they go in as "
      "previews.");
}

TEST(LinkTexts, NewAddressTextsSayTheOldOneStops) {
  EXPECT_TRUE(newLinkText(true, false).starts_with("The old link held the key"));
  EXPECT_TRUE(newLinkText(true, false, true).starts_with("The old link and the old password no longer open"));
  // The first argument tells whether the new link has a password: false ends by saying none is
  // needed, while true can ask for the password to be sent separately.
  EXPECT_TRUE(newLinkText(false, false).ends_with("It needs no password."));
  EXPECT_TRUE(newLinkText(false, true).ends_with("This one already opens without it. Send this one."));
  EXPECT_TRUE(newLinkText(true, true).ends_with("Send this one, and the password some other way."));
  // Changing a password makes a new address as well, so neither intro promises the same link.
  for (bool has : {false, true}) {
    // The intro must announce a new link whether or not a password is already set.
    EXPECT_NE(passwordIntro(has).find("makes a new link"), std::string::npos);
    EXPECT_EQ(passwordIntro(has).find("stays the same"), std::string::npos);
  }
}

// An empty from means the sender gave no name. The defaults make a photo that is not held back.
ContribItem item(std::string from, std::string kind = "image", std::optional<ContribHeld> held = {}) {
  ContribItem out;
  out.from = std::move(from);
  out.kind = std::move(kind);
  out.held = held;
  return out;
}

TEST(LinkTexts, BatchHeadlinesAndHeldNotes) {
  // Names appear once, in order of first appearance, and at most two are spelled out: Ann, Bob, Cy
  // and Dee become "Ann, Bob and 2 more". Unnamed senders beside named ones turn into "and
  // others"; with no names at all the sentence turns passive. Photos and videos are counted apart.
  struct Case {
    std::vector<ContribItem> items;
    std::string text;
  } cases[] = {
      {{item(""), item(""), item("")}, "3 photos were added"},
      {{item("", "video")}, "1 video was added"},
      {{item("Ann"), item("Bob"), item("Ann", "video"), item("Bob"), item("Ann")},
       "Ann and Bob added 4 photos and 1 video"},
      {{item("Ann"), item(""), item("Bob")}, "Ann and Bob and others added 3 photos"},
      {{item("Ann"), item("Bob"), item("Cy"), item("Dee")}, "Ann, Bob and 2 more added 4 photos"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contribBatchText({"l", c.items}), c.text);

  EXPECT_EQ(heldNotes({"l", {item("")}}), std::nullopt);
  // The notes come in a fixed order by reason, not by item: the failed item is first in the list,
  // but the two over the limit are told first. Items with the same reason are counted together.
  EXPECT_EQ(heldNotes({"l",
                       {item("", "image", ContribHeld::failed), item("", "image", ContribHeld::limit),
                        item("", "image", ContribHeld::limit)}}),
            "2 of them came after the day's limit for adding without asking, 200 files or 2 GB. 1 of them "
            "could not "
            "be queued for upload.");
  EXPECT_EQ(heldNotes({"l", {item("", "image", ContribHeld::album)}}),
            "1 of them had no album to go into, since the link's album is gone.");
}

TEST(LinkTexts, UnreviewedAndChoiceLabels) {
  EXPECT_EQ(unreviewedText(1, "Summer"), "1 photo joined \"Summer\" without asking");
  EXPECT_EQ(unreviewedText(5, "Summer"), "5 photos joined \"Summer\" without asking");
  // Zero means nothing is picked, and the button then acts on everything.
  EXPECT_EQ(choiceLabel("Add", 0), "Add all");
  EXPECT_EQ(choiceLabel("Discard", 3), "Discard 3");
}

}  // namespace ombrel::link_texts_test
