/*
 * Checks the fingerprint of a link's publication, the rules for automatic adding, and the signed
 * upload form that a manifest carries. The fingerprint must change whenever the published result
 * would, and must stay equal otherwise. It is tested against a fixed hash, against single changes
 * and against a second, simpler way of building the same text. The upload tests follow one window
 * of time: when it ends, when it may be kept and what forces a new form. Times are fixed
 * milliseconds passed in as arguments, so no test depends on a clock.
 */
#include "core_links/src/formats/link_content.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_links/src/formats/b64u.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"

namespace ombrel::links {
namespace {

LinkConfig tripConfig() {
  LinkConfig config;
  config.id = "00112233445566778899aabbccddeeff";
  config.key = Bytes(32, 1);
  config.nameKey = Bytes(32, 2);
  config.title = "Trip";
  config.viewer = 16;
  return config;
}

// The section lists f2, but no file of that id is stored. This is the case of a file that has gone
// while the link still names it.
LinkContent twoFiles() {
  LinkContent content;
  content.sections.push_back({std::nullopt, {"f1", "f2"}});
  LinkFile file;
  file.id = "f1";
  file.kind = "image";
  file.up = {"c1", "c2"};
  content.files["f1"] = file;
  return content;
}

LinkConfig addingConfig() {
  auto config = tripConfig();
  LinkAdd add;
  add.on = true;
  // Only the public half of the pair is filled in, as that is all the digest takes from it.
  add.pk = Bytes(32, 3);
  config.add = add;
  return config;
}

// The fingerprint is of a fixed text: keys in their order, absent facts null, a missing file an empty list.
TEST(LinkContentTest, DigestIsTheHashOfTheOrderedCompactText) {
  // Pins the exact text behind the digest. Comparing two ways of building it would miss a change
  // made to both, whereas this hash fails on any change of key order, names or facts, and such a
  // change would alter the fingerprint of each link already published.
  EXPECT_EQ(linkDigest(tripConfig(), twoFiles(), false, std::nullopt, 0),
            "731f3ee2b0bf67d23647ac36361eb1d62a42cc018aee562c8b181ccfeac50b17");
}

TEST(LinkContentTest, DigestChangesWithWhatThePublicationWouldWrite) {
  const auto config = addingConfig();
  const auto content = twoFiles();
  // The starting point of all changes below: adding is on, the signer is "AK" and nothing waits.
  // Computing it twice must give the same hash, or the differences would prove nothing.
  const std::string base = linkDigest(config, content, true, "AK", 0);
  EXPECT_EQ(linkDigest(config, content, true, "AK", 0), base);
  using Change = std::function<std::string()>;
  // Each change works on its own copy or passes one different argument, so a differing hash can
  // have just one cause.
  for (const auto& [name, change] : std::vector<std::pair<std::string, Change>>{
           {"title",
            [&] {
              auto c = config;
              c.title = "Trip 2";
              return linkDigest(c, content, true, "AK", 0);
            }},
           {"caption",
            [&] {
              auto t = content;
              t.files["f1"].caption = "Beach";
              return linkDigest(config, t, true, "AK", 0);
            }},
           {"order",
            [&] {
              auto t = content;
              std::swap(t.sections[0].fileIds[0], t.sections[0].fileIds[1]);
              return linkDigest(config, t, true, "AK", 0);
            }},
           {"waiting", [&] { return linkDigest(config, content, true, "AK", 1); }},
           {"signer", [&] { return linkDigest(config, content, true, "AK2", 0); }},
           {"no signer", [&] { return linkDigest(config, content, true, std::nullopt, 0); }},
           {"not adding", [&] { return linkDigest(config, content, false, "AK", 0); }}})
    EXPECT_NE(change(), base) << name;
  // Without uploads neither the signer nor the waiting count is part of it.
  EXPECT_EQ(linkDigest(config, content, false, "AK", 3), linkDigest(config, content, false, std::nullopt, 0));
}

// The digest's text as a JSON tree would give it, key by key in the documented order: the oracle for the
// text the digest writes straight into its hash.
std::string digestOfTree(const LinkConfig& config, const LinkContent& content, bool adding,
                         const std::optional<std::string>& signer, int64_t waiting) {
  // Asks whether the optional is set, not whether its value is zero: a height of 0 stays 0 and
  // only an unset one becomes null.
  auto orNull = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  Json json = Json::object();
  json["viewer"] = config.viewer;
  bool automatic = autoAddOn(config);
  if (adding && config.add) {
    Json add = Json::array({base64UrlNoPad(config.add->pk), config.add->maxBytes});
    // The waiting count is written when it is above zero or when adding is automatic, so that
    // "auto" always stands fourth. With nothing waiting the array has two entries without
    // automatic adding, and with it becomes [pk, max, 0, "auto"].
    if (waiting > 0 || automatic) add.push_back(waiting);
    if (automatic) add.push_back("auto");
    json["add"] = add;
  }
  if (adding && signer) json["signer"] = *signer;
  json["key"] = base64Encode(config.key);
  json["title"] = config.title;
  json["expires"] = orNull(config.expiresMs);
  json["originals"] = config.originals;
  // Only whether there is a salt enters the text, not the salt itself.
  json["locked"] = config.salt.has_value();
  // The key is left out altogether when details are off, so place has no effect by itself. With
  // details on, the value is "place" or true.
  if (config.details) json["details"] = config.place ? Json("place") : Json(true);
  Json sections = Json::array();
  Json files = Json::array();
  for (const auto& section : content.sections) {
    sections.push_back(Json::array({orNull(section.title), section.fileIds}));
    for (const auto& id : section.fileIds) {
      auto found = content.files.find(id);
      // The empty list holds the absent file's position, so files still match the section ids one
      // by one. The fingerprint therefore changes when the file comes back. A file listed in two
      // sections is written twice.
      if (found == content.files.end()) {
        files.push_back(Json::array());
        continue;
      }
      const LinkFile& file = found->second;
      // The first ten facts are known by position, so an unset one must be written as null and not
      // skipped.
      Json facts = Json::array({file.id, orNull(file.kind), orNull(file.mime), orNull(file.fileName),
                                orNull(file.captureMs), orNull(file.caption), orNull(file.w), orNull(file.h),
                                orNull(file.dur), file.quarterTurns});
      // The edit, the list of uploads and the details are appended only when present, while the
      // five numbers between them are always written, as null if unset.
      if (file.edit) facts.push_back(file.edit->toJson());
      for (const auto& value : {file.size, file.encVersion, file.sBytes, file.lBytes, file.oBytes})
        facts.push_back(orNull(value));
      if (!file.up.empty()) {
        std::string joined;
        for (const auto& up : file.up)
          joined += (joined.empty() ? "" : ",") + up;
        facts.push_back("up:" + joined);
      }
      if (file.details) facts.push_back(file.details->toJson());
      files.push_back(facts);
    }
  }
  json["sections"] = sections;
  json["files"] = files;
  return storage::sha256Hex(asBytes(compactJson(json)));
}

TEST(LinkContentTest, DigestEqualsTheHashOfTheTreeTextForEveryKindOfFact) {
  // Sets every fact, with values that are awkward to write by hand: a capture time one day before
  // 1970, a height of zero, the largest 64-bit duration, and text with quotes, a backslash,
  // control characters and a four-byte character.
  LinkFile full;
  full.id = "f1";
  full.kind = "video";
  full.mime = "video/mp4";
  full.fileName = "Caf\xC3\xA9 \"night\"\\1.mp4";
  full.captureMs = -86'400'000;
  full.caption = "tab\there\nline \x01 \x7F \xF0\x9F\x8C\x8A";
  full.w = 4032;
  full.h = 0;
  full.dur = 9'223'372'036'854'775'807;
  full.quarterTurns = 3;
  full.edit = LinkEdit::fromJson(Json::parse(R"({"l":0.125,"t":0.1,"r":0.9,"b":1,"angle":-2.5})"));
  full.size = 123;
  full.encVersion = 2;
  full.sBytes = 1;
  full.lBytes = 2;
  full.oBytes = 3;
  full.up = {"", "c1", "", "c2"};
  full.details = LinkDetails::fromJson(
      Json::parse(R"({"v":1,"tz":-330,"make":"Ñikon","f":1.8,"exp":0.0003333,"iso":6400,"mm":35.5})"));
  // Both values come from parsing and may be empty. Without this line a failed parse would quietly
  // leave the edit and the details out of both texts, and the comparison would still pass.
  ASSERT_TRUE(full.edit && full.details);
  LinkFile bare;
  bare.id = "f2";

  LinkContent content;
  // The sections cover an id without a file, a section with neither title nor files, and an empty
  // title, which must differ from none. The last one repeats two files in reverse order.
  content.sections.push_back({"Day \xE2\x80\x94 one", {"f1", "gone", "f2"}});
  content.sections.push_back({std::nullopt, {}});
  content.sections.push_back({"", {"f2", "f1"}});
  content.files["f1"] = full;
  content.files["f2"] = bare;

  auto config = addingConfig();
  config.title = "\xE6\x97\x85 \"trip\"";
  config.expiresMs = 1'800'000'000'000;
  config.originals = true;
  config.salt = Bytes(16, 5);
  config.details = true;
  config.place = true;
  config.kind = LinkKind::album;
  config.collectionId = "c";
  // Together with the album kind, the collection id and the salt set above, this turns automatic
  // adding on, so the "auto" entry is part of the comparison.
  config.add->autoAdd = true;
  auto plain = tripConfig();
  plain.details = true;
  struct Case {
    const char* name;
    LinkConfig config;
    LinkContent content;
    bool adding;
    std::optional<std::string> signer;
    int64_t waiting;
  };
  // The signer in the first case contains a quote, so it has to be escaped like any other text.
  // The second case passes a signer and a count that must be ignored.
  for (const auto& c : std::vector<Case>{{"everything", config, content, true, "AK\"1", 7},
                                         {"not adding", config, content, false, "AK", 7},
                                         {"plain", plain, content, false, std::nullopt, 0},
                                         {"no sections", plain, LinkContent{}, false, std::nullopt, 0},
                                         {"two files", tripConfig(), twoFiles(), false, std::nullopt, 0}})
    EXPECT_EQ(linkDigest(c.config, c.content, c.adding, c.signer, c.waiting),
              digestOfTree(c.config, c.content, c.adding, c.signer, c.waiting))
        << c.name;
}

TEST(LinkContentTest, TextThatIsNoUtf8FailsTheDigestAsItFailsTheTree) {
  auto content = twoFiles();
  // 0xC3 opens a two-byte character, but "(" is no continuation byte. Both ways must throw, as a
  // digest of broken text would stand for a publication that cannot be written.
  content.files["f1"].caption = "bad \xC3(";
  EXPECT_ANY_THROW(digestOfTree(tripConfig(), content, false, std::nullopt, 0));
  EXPECT_ANY_THROW(linkDigest(tripConfig(), content, false, std::nullopt, 0));
}

TEST(LinkContentTest, AutomaticAddingNeedsAPasswordedAlbumLinkWithItsAlbum) {
  // Meets every condition at once; each copy below takes away exactly one, so none of them can be
  // dropped from autoAddOn unnoticed.
  auto album = addingConfig();
  album.kind = LinkKind::album;
  album.collectionId = "c";
  album.salt = Bytes(16, 4);
  album.add->autoAdd = true;
  EXPECT_TRUE(autoAddOn(album));
  auto noPassword = album;
  noPassword.salt.reset();
  auto selection = album;
  selection.kind = LinkKind::selection;
  auto noAlbum = album;
  noAlbum.collectionId.reset();
  auto off = album;
  off.add->on = false;
  auto reviewed = album;
  reviewed.add->autoAdd = false;
  for (const auto& config : {noPassword, selection, noAlbum, off, reviewed})
    EXPECT_FALSE(autoAddOn(config));
}

TEST(LinkContentTest, UploadWindowEndsAtTheSoonerOfThreeDaysAndTheExpiryToTheSecond) {
  constexpr int64_t now = 1'700'000'000'123;
  constexpr int64_t hour = 3'600'000;
  auto config = tripConfig();
  // Three days are 259,200,000 ms, which gives 1,700,259,200,123, and the last 123 ms are cut off.
  // With an expiry ten hours away the sooner end wins and is cut in the same way.
  EXPECT_EQ(uploadWindowEnd(config, now), 1'700'259'200'000);
  config.expiresMs = now + 10 * hour;
  EXPECT_EQ(uploadWindowEnd(config, now), 1'700'036'000'000);
}

TEST(LinkContentTest, WindowIsRenewedWhenClosingOrWhenTheLinkNowEndsBeforeIt) {
  constexpr int64_t now = 1'700'000'000'000;
  constexpr int64_t hour = 3'600'000;
  auto config = tripConfig();
  // A window with 40 hours left is kept and one with 30 is renewed, so the limit lies between the
  // two.
  EXPECT_FALSE(needsNewWindow(config, now + 40 * hour, now));
  EXPECT_TRUE(needsNewWindow(config, now + 30 * hour, now));
  config.expiresMs = now + 30 * hour;
  // The same 30 hours are kept here, because the link itself ends at that moment and a new window
  // could not last longer.
  EXPECT_FALSE(needsNewWindow(config, now + 30 * hour, now));
  config.expiresMs = now + 20 * hour;
  // Plenty of time is left, but the window now outlasts the link by 20 hours, so it has to be
  // shortened.
  EXPECT_TRUE(needsNewWindow(config, now + 40 * hour, now));
}

}  // namespace
}  // namespace ombrel::links

namespace ombrel::links {
namespace {

// Gives the tests a config that takes uploads, with a real key pair and a limit of 4096 bytes, and
// a store that can sign forms. The time ends in 123 ms, so an end that is not cut to the second
// would show.
class LinkAddBlockTest : public ::testing::Test {
 protected:
  LinkAddBlockTest() {
    config_.id = "00112233445566778899aabbccddeeff";
    config_.key = Bytes(32, 1);
    config_.nameKey = Bytes(32, 2);
    config_.add = LinkAdd::create();
    config_.add->on = true;
    config_.add->maxBytes = 4096;
  }
  static constexpr int64_t kNow = 1'800'000'000'123;
  static constexpr int64_t kHour = 3'600'000;
  storage::MemoryObjectStore store_;
  LinkConfig config_;
};

TEST_F(LinkAddBlockTest, AFreshBlockCarriesAFormThatUploadsIntoTheInboxOnly) {
  std::optional<std::string> signer = postSigner(config_, store_, kNow);
  EXPECT_EQ(signer, storage::MemoryObjectStore::postConfig().accessKey());
  // With no previous block there is no window to keep, so a new form is signed.
  ManifestAdd block = addBlock(config_, std::nullopt, 2, signer, store_, kNow);
  EXPECT_EQ(block.pk, base64UrlNoPad(config_.add->pk));
  EXPECT_EQ(block.prefix, "inbox/" + config_.id + "/");
  EXPECT_EQ(block.maxBytes, 4096);
  EXPECT_EQ(block.untilMs, uploadWindowEnd(config_, kNow));
  EXPECT_EQ(block.waiting, 2);
  EXPECT_FALSE(block.autoAdd);

  auto upload = [&](const std::string& key) {
    // The uploader adds the object key and the content type to a copy of the signed fields. The
    // form allows keys under this link's inbox prefix, so the first upload gets 204 and one aimed
    // at another link's inbox does not.
    storage::FormFields fields = block.fields;
    fields.emplace_back("key", key);
    fields.emplace_back("Content-Type", "application/octet-stream");
    return store_.anonymousPost(storage::MemoryObjectStore::publicBaseUrl() + "/", fields, Bytes(10, 7))
        .status;
  };
  EXPECT_EQ(upload(block.prefix + "c1"), 204);
  EXPECT_NE(upload("inbox/ffeeddccbbaa99887766554433221100/c1"), 204);

  config_.add.reset();
  // The signer is still valid here; the absent add settings alone make the call fail.
  EXPECT_THROW(addBlock(config_, std::nullopt, 0, signer, store_, kNow), storage::FormatError);
}

TEST_F(LinkAddBlockTest, TheWindowIsKeptUntilItClosesOrWhatItWasSignedForChanges) {
  std::optional<std::string> signer = postSigner(config_, store_, kNow);
  ManifestAdd previous = addBlock(config_, std::nullopt, 0, signer, store_, kNow);
  previous.untilMs = kNow + 40 * kHour;
  // No newly signed form would contain this field, so finding it again proves that the old form
  // was taken over unchanged.
  previous.fields.emplace_back("marker", "old form");

  ManifestAdd kept = addBlock(config_, previous, 5, signer, store_, kNow);
  EXPECT_EQ(kept.fields, previous.fields);
  EXPECT_EQ(kept.untilMs, previous.untilMs);
  // The count is not part of what was signed, so it is brought up to date even while the window is
  // kept.
  EXPECT_EQ(kept.waiting, 5);

  struct Case {
    const char* name;
    // Each case changes one of the three things a kept form depends on: the link's config, the
    // previous block or the signer.
    std::function<void(LinkConfig&, ManifestAdd&, std::optional<std::string>&)> change;
  } cases[] = {
      {"30 hours left", [](LinkConfig&, ManifestAdd& p, auto&) { p.untilMs = kNow + 30 * kHour; }},
      {"expiry now before the window",
       [](LinkConfig& c, ManifestAdd&, auto&) { c.expiresMs = kNow + 20 * kHour; }},
      {"other credentials", [](LinkConfig&, ManifestAdd&, auto& s) { s = "OTHERKEY"; }},
      {"other size limit", [](LinkConfig& c, ManifestAdd&, auto&) { c.add->maxBytes = 8192; }},
      {"other key pair", [](LinkConfig& c, ManifestAdd&, auto&) { c.add = LinkAdd::create(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkConfig config = config_;
    // Works on copies, so that each case starts from a block which would otherwise be kept.
    ManifestAdd before = previous;
    std::optional<std::string> now = signer;
    c.change(config, before, now);
    ManifestAdd renewed = addBlock(config, before, 1, now, store_, kNow);
    EXPECT_NE(renewed.fields, before.fields);
    // The end follows the changed config: with the expiry 20 hours away it is 1,800,072,000,000,
    // in the other cases three days from now.
    EXPECT_EQ(renewed.untilMs, uploadWindowEnd(config, kNow));
  }
}

TEST_F(LinkAddBlockTest, UploadsNeedTheSwitchABucketThatConfinesThemAndAPublishingStore) {
  LinkAccess confined{.postUpload = true};
  // An unset answer means it is not known whether the bucket confines uploads, and that counts as
  // no. Uploads open only on a clear yes.
  LinkAccess unknown{.postUpload = std::nullopt};
  EXPECT_TRUE(canTakeUploads(config_, confined, &store_));
  EXPECT_FALSE(canTakeUploads(config_, unknown, &store_));
  EXPECT_FALSE(canTakeUploads(config_, LinkAccess{.postUpload = false}, &store_));
  EXPECT_FALSE(canTakeUploads(config_, std::nullopt, &store_));
  // A null pointer is a store that cannot publish and so cannot offer a form, whatever the
  // bucket's access says.
  EXPECT_FALSE(canTakeUploads(config_, confined, nullptr));
  config_.add->on = false;
  EXPECT_FALSE(canTakeUploads(config_, confined, &store_));
}

}  // namespace
}  // namespace ombrel::links
