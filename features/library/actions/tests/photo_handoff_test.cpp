/*
 * Runs PhotoHandoff's copy and share against a scripted host and checks which files the host
 * receives, under which names and with which bytes, and what the person is told. A test stores
 * rows and original bytes, sets the fakes' answers and starts a handoff; the channel handler
 * records the call, and helpers read its path list back. Handoff folders lie under
 * openedFolder(cache), where refused, cancelled and superseded handoffs must leave nothing. A
 * second fixture puts a trim screen and a trim host in front of the same path for lone videos.
 * Folder removal is waited for, not expected at the moment a handoff ends.
 */
#include "features/library/actions/photo_handoff.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <sstream>

#include "core/channel/method_channel.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/actions/tests/file_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_cache.h"
#include "features/library/repository/database_timeline_repository.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using ombrel::testing::TempDir;

// A file that cannot be opened reads as an empty string. Comparing with expected text therefore
// also proves the file exists, but a check that something is absent would pass on a missing file,
// so such checks stand beside one on the picture's size or header.
std::string handoffRead(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers without suspending, so a handoff that asks goes straight on. The answer starts as a
// refusal: a test that expects no question would see its handoff stop if one were asked.
struct ScriptedQuestion final : HandoffQuestion {
  bool answer = false;
  std::vector<ActionQuestion> asked;
  QCoro::Task<bool> confirm(QObject*, ActionQuestion question) override {
    asked.push_back(question);
    co_return answer;
  }
};

// A JPEG with an APP1 segment that holds a place.
Bytes jpegWithPlace(int width, int height) {
  // One flat colour, so that a single pixel is enough to tell whether an edit changed the
  // brightness.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  // The explicit length keeps the two zero bytes inside the text; without it the string would end
  // after "Exif". It is 4 + 2 + 14 = 20 bytes.
  const std::string app1 = std::string("Exif\0\0GPS 51.5N 0.1W", 20);
  QByteArray segment("\xFF\xE1", 2);
  // A JPEG segment's length counts its own two bytes but not the marker: 20 + 2 = 22, written high
  // byte first as 00 16.
  const int length = int(app1.size()) + 2;
  segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1.data(), qsizetype(app1.size()));
  // Offset 2 is right behind the two-byte start marker, so the segment is the first one in the
  // file.
  data.insert(2, segment);
  return Bytes(data.begin(), data.end());
}

// Member order matters here. The rig is declared first and so destroyed last, as db points into
// it, and handoff is declared last so that it goes before the registry, sweeper and fakes it was
// given.
class PhotoHandoffTest : public ::testing::Test {
 protected:
  PhotoHandoffTest() {
    rig.addAlbum("al");
    DatabaseTimelineRepository::Options options;
    options.db = db;
    options.editCodec = std::make_shared<media::StoredPhotoEdits>();
    PhotoHandoffParts parts;
    parts.repository = std::make_shared<DatabaseTimelineRepository>(std::move(options));
    parts.fetcher = fetcher;
    parts.cacheDir = cache.path();
    parts.notices = rig.notices;
    parts.question = question;
    parts.sweeper = &sweeper;
    parts.isHiddenOpen = [this] { return hiddenOpen; };
    handoff = std::make_shared<PhotoHandoff>(registry, std::move(parts));
    // The call is recorded before the answer goes out, so a handoff the host refuses still shows
    // up in calls. hostAnswer is read at each call and can be changed between two handoffs.
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      result.reply(hostAnswer);
    });
  }

  // Adds the row and puts the original on disk for the fetcher. The bytes live in source, apart
  // from cache, so whatever a test finds under cache was put there by the handoff. An id never
  // passed here has no row at all, which is a different case from a row whose file cannot be
  // fetched.
  void stored(const std::string& id, const std::string& meta, const std::string& bytes) {
    rig.addFile(id, "al", meta);
    const fs::path path = source / (id + ".bin");
    std::ofstream(path, std::ios::binary) << bytes;
    fetcher->files[id] = path;
  }
  // Runs the handoff to its end. Tests that need one still in flight call handoff->copy themselves
  // and keep the task.
  void copy(HandoffRequest request) { rig.run(handoff->copy(&screen, std::move(request))); }

  // The files the host was handed, by name, and their folder.
  std::vector<std::string> handedNames(size_t call = 0) const {
    std::vector<std::string> names;
    for (const auto& path : *ChannelArgs(calls.at(call).arguments).list("paths"))
      names.push_back(fs::path(*path.text()).filename().string());
    return names;
  }
  // Takes the folder from the first path, so the call must hold at least one. For a trimmed video
  // this is the inner "trimmed" folder, not the handoff folder itself.
  fs::path handedFolder(size_t call = 0) const {
    return fs::path(*ChannelArgs(calls.at(call).arguments).list("paths")->front().text()).parent_path();
  }
  std::string lastToast() const { return rig.notices->told.empty() ? "" : rig.notices->last().text; }

  ombrel::testing::ActionsRig rig;
  // The rig keeps ownership of the database. The empty deleter lets the repository take a
  // shared_ptr without the database being destroyed twice.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  TempDir cache, source;
  OriginalCache originals{cache.path(), 1 << 20};
  CacheSweeper sweeper{originals, cache.path()};
  std::shared_ptr<FileFetcher> fetcher = std::make_shared<FileFetcher>();
  std::shared_ptr<ScriptedQuestion> question = std::make_shared<ScriptedQuestion>();
  bool hiddenOpen = false;
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("handoff"), ChannelSide::Host};
  ChannelReply hostAnswer = ChannelReply::success(true);
  std::vector<MethodCall> calls;
  QObject screen;
  std::shared_ptr<PhotoHandoff> handoff;
};

TEST_F(PhotoHandoffTest, ACopyHandsDecryptedOriginalsUnderCleanNamesAndKeepsOnlyTheLastFolder) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG_1.JPG"})", "first");
  // Tests two rules at once: the folder part of a stored name is dropped, and names that differ
  // only in case count as the same, so this becomes "img_1 (2).jpg" beside "IMG_1.JPG".
  stored("b", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"sub/img_1.jpg"})", "second");
  // An empty stored name falls back to "photo", for a video too and without an extension.
  stored("c", R"({"v":1,"kind":"video","mime":"video/mp4","fileName":""})", "third");
  stored("e", R"({"v":1,"kind":"image","mime":"image/heic","fileName":"E.HEIC","edit":{"v":1,"angle":4}})",
         "heic");
  stored("n", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"N.jpg","edit":{"v":9}})", "newer");
  // Six ids but only five rows. "gone" has no details and drops out of the count, which is why the
  // toast below says 3 of 5 with 2 failed, and not 3 of 6.
  copy({{"a", "b", "c", "e", "n", "gone"}});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "copy");
  EXPECT_EQ(handedNames(), (std::vector<std::string>{"IMG_1.JPG", "img_1 (2).jpg", "photo"}));
  // Three files cannot go on the clipboard as one picture, so the flag is off even though two of
  // them are images.
  EXPECT_EQ(ChannelArgs(calls[0].arguments).boolean("image"), false);
  const fs::path first = handedFolder();
  EXPECT_EQ(first.parent_path(), openedFolder(cache.path()));
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the folder name is left open.
  EXPECT_EQ(first.filename().string().rfind("handoff-", 0), 0u);
  EXPECT_EQ(handoffRead(first / "IMG_1.JPG"), "first");
  EXPECT_EQ(handoffRead(first / "img_1 (2).jpg"), "second");
  EXPECT_EQ(handoffRead(first / "photo"), "third");
  // The edited photos (one whose original does not decode, one with an edit of a newer version) failed
  // rather than going out unedited; nothing of them is in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(first), fs::directory_iterator()), 3);
  EXPECT_EQ(lastToast().rfind("Copied 3 of 5. 2 failed. ", 0), 0u) << lastToast();
  EXPECT_TRUE(rig.notices->last().error);
  // The sweeper has to know the folder of the last copy, because the clipboard still refers to the
  // files in it.
  EXPECT_EQ(sweeper.keptCopyFolder(), first);
  EXPECT_TRUE(fetcher->allReleased());
  EXPECT_FALSE(handoff->busy());

  // One picture: the clipboard may take it as an image too. The folder of the copy before goes.
  copy({{"a"}});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(ChannelArgs(calls[1].arguments).boolean("image"), true);
  EXPECT_EQ(lastToast(), "Copied");
  EXPECT_EQ(sweeper.keptCopyFolder(), handedFolder(1));
  // The old folder may go a little after the second copy has ended, so its removal is waited for.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !fs::exists(first); }));
}

TEST_F(PhotoHandoffTest, AnEditedPhotoGoesOutAsItsRender) {
  const Bytes original = jpegWithPlace(64, 48);
  // The stored name ends in .png, but the render is a JPEG, so the file goes out as e.jpg. The
  // crop is given in fractions of the picture, which lets the same edit fit the original and the
  // thumbnail.
  stored("e",
         R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"e.png","quarterTurns":1,"make":"Acme",)"
         R"("edit":{"v":1,"crop":[0,0,0.5,1],"brightness":0.3}})",
         std::string(original.begin(), original.end()));
  fetcher->large["e"] = jpegWithPlace(32, 24);
  copy({{"e"}});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(handedNames(), std::vector<std::string>{"e.jpg"});
  const std::string rendered = handoffRead(handedFolder() / "e.jpg");
  // The render must not carry over the original's place, yet it does get an EXIF block of its own,
  // so the check is on the place text and not on the segment.
  EXPECT_EQ(rendered.find("GPS 51.5N"), std::string::npos);
  EXPECT_NE(rendered.find("Exif"), std::string::npos) << "a fresh EXIF block";
  // Half the width kept, then turned once.
  EXPECT_EQ(QImage(QString::fromStdString((handedFolder() / "e.jpg").string())).size(), QSize(48, 32));
  const QColor brighter =
      QImage(QString::fromStdString((handedFolder() / "e.jpg").string())).pixelColor(20, 10);
  // Dark green has a green value of 128. The margin of 10 keeps small JPEG rounding from passing
  // as the brightness edit.
  EXPECT_GT(brighter.green(), QColor(Qt::darkGreen).green() + 10);

  // Smaller: the large thumbnail with the same look.
  copy({{"e"}, false, false, true});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(QImage(QString::fromStdString((handedFolder(1) / handedNames(1).at(0)).string())).size(),
            QSize(24, 16));
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(PhotoHandoffTest, AnEditThatChangesNothingGoesOutAsTheOriginal) {
  // The bytes "plain" cannot be decoded, so a render would fail. Getting them back unchanged shows
  // that an edit with angle 0 is recognised as no change before any decoding is tried.
  stored("z", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"z.jpg","edit":{"v":1,"angle":0}})",
         "plain");
  copy({{"z"}});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(handedNames(), std::vector<std::string>{"z.jpg"});
  EXPECT_EQ(handoffRead(handedFolder() / "z.jpg"), "plain");
}

TEST_F(PhotoHandoffTest, SmallerCopiesCarryPixelsOnlyAndAreMadeFromTheOriginalWithoutOne) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"a.jpg"})", "original a");
  stored("b", R"({"v":1,"kind":"image","mime":"image/heic","fileName":"b.heic","quarterTurns":1})", "heic b");
  // "n" gets no entry in fetcher->large below, so its smaller copy has to come from these
  // 2000x1500 pixels.
  const Bytes large = jpegWithPlace(2000, 1500);
  stored("n", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"n.jpg"})",
         std::string(large.begin(), large.end()));
  stored("v", R"({"v":1,"kind":"video","mime":"video/mp4","fileName":"v.mp4"})", "video");
  fetcher->large["a"] = jpegWithPlace(160, 120);
  fetcher->large["b"] = jpegWithPlace(160, 120);
  copy({{"a", "b", "n", "v"}, false, false, true});
  ASSERT_EQ(calls.size(), 1u);
  // A smaller copy does not take its original's own name: a.jpg becomes "a (2).jpg". b.heic turns
  // into a JPEG, so b.jpg is already a different name and needs no number. The video has no
  // smaller form and keeps both name and bytes.
  EXPECT_EQ(handedNames(), (std::vector<std::string>{"a (2).jpg", "b.jpg", "n (2).jpg", "v.mp4"}));
  const fs::path folder = handedFolder();
  const std::string smallA = handoffRead(folder / "a (2).jpg");
  EXPECT_EQ(smallA.find("GPS"), std::string::npos);
  // In coded picture data an FF byte is followed by 00 or a restart marker, so FF E1 does not turn
  // up there by chance. Finding the pair would point to a metadata segment.
  EXPECT_EQ(smallA.find("\xFF\xE1"), std::string::npos);
  EXPECT_EQ(smallA.substr(0, 2), "\xFF\xD8");
  // The stored quarter turn is baked in.
  const QImage turned(QString::fromStdString((folder / "b.jpg").string()));
  EXPECT_EQ(turned.size(), QSize(120, 160));
  // No smaller copy: one made from the original's pixels, never the original with its place.
  const std::string smallN = handoffRead(folder / "n (2).jpg");
  EXPECT_EQ(smallN.find("GPS"), std::string::npos);
  // The longer side is brought to 1600: 2000x1500 times 0.8 is 1600x1200.
  EXPECT_EQ(QImage(QString::fromStdString((folder / "n (2).jpg").string())).size(), QSize(1600, 1200));
  EXPECT_EQ(handoffRead(folder / "v.mp4"), "video");
  EXPECT_EQ(lastToast(), "Copied 4 items, photos at 1600 px");
  EXPECT_EQ(fetcher->asked.count("a"), 0u) << "a smaller copy needs no original";
}

TEST_F(PhotoHandoffTest, ASmallerCopyWhoseSegmentsCannotBeWalkedIsEncodedFromItsPixels) {
  // A place, a camera comment, then a marker standing alone: the walk stops there, the decoder does not.
  const auto broken = [] {
    Bytes bytes = jpegWithPlace(160, 120);
    const std::string camera = "Canon EOS 5D";
    // A comment segment: marker FF FE, then a length of 12 + 2 = 14 that again counts its own two
    // bytes.
    Bytes comment{0xFF, 0xFE, 0x00, uint8_t(camera.size() + 2)};
    comment.insert(comment.end(), camera.begin(), camera.end());
    // FF 01 is a marker with no length and no data. Code that reads the next two bytes as a length
    // cannot step over it.
    comment.push_back(0xFF);
    comment.push_back(0x01);
    // Inserted at offset 2, so the bytes run start marker, comment, FF 01 and then the segment
    // with the place.
    bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
    return bytes;
  }();
  // The picture has to stay decodable. Otherwise the test would exercise a failed decode and not
  // the way out through the pixels.
  ASSERT_FALSE(
      QImage::fromData(QByteArray(reinterpret_cast<const char*>(broken.data()), qsizetype(broken.size())))
          .isNull());
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"a.jpg"})", "original a");
  stored("t", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"t.jpg","quarterTurns":3})",
         "original t");
  fetcher->large["a"] = broken;
  fetcher->large["t"] = broken;
  copy({{"a", "t"}, false, false, true});
  ASSERT_EQ(calls.size(), 1u);
  const fs::path folder = handedFolder();
  struct Case {
    std::string name;
    QSize size;
  };
  // "t" has three quarter turns, so its sides swap from 160x120 to 120x160. This shows the turn is
  // still applied when the copy is encoded afresh.
  for (const auto& [name, size] : {Case{"a (2).jpg", {160, 120}}, Case{"t (2).jpg", {120, 160}}}) {
    const std::string copied = handoffRead(folder / name);
    EXPECT_EQ(copied.find("GPS"), std::string::npos) << name;
    EXPECT_EQ(copied.find("Canon"), std::string::npos) << name;
    EXPECT_EQ(copied.find("\xFF\xE1"), std::string::npos) << name;
    EXPECT_EQ(QImage(QString::fromStdString((folder / name).string())).size(), size) << name;
  }
}

TEST_F(PhotoHandoffTest, ALargeHandoffAsksFirstAndARefusalDoesNothing) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"a.jpg"})", "a");
  // Only "a" has a row; x1 to x49 just fill up the number. The limit is therefore measured on the
  // ids asked for, not on the files found: 50 pass without a question, 51 do not.
  std::vector<std::string> fifty{"a"};
  for (int i = 1; i < 50; ++i)
    fifty.push_back("x" + std::to_string(i));
  copy({fifty});
  EXPECT_TRUE(question->asked.empty());
  EXPECT_EQ(calls.size(), 1u);

  auto many = fifty;
  many.push_back("x50");
  // The question's answer is still false here, so this handoff is refused. Neither the number of
  // host calls nor the fetch count of "a" may grow.
  copy({many});
  ASSERT_EQ(question->asked.size(), 1u);
  EXPECT_EQ(question->asked[0].title, "Copy 51 items?");
  EXPECT_EQ(question->asked[0].confirmLabel, "Copy");
  const std::string text = question->asked[0].text;
  EXPECT_EQ(text.rfind("That is ", 0), 0u);
  EXPECT_NE(
      text.find(". What is not on this device yet gets downloaded first. The decrypted copies stay in the "
                "app's cache until your next copy, an hour after a lock, or until you restart the app, "
                "whichever comes first."),
      std::string::npos);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(fetcher->asked["a"], 1) << "nothing downloaded after a refusal";
  EXPECT_FALSE(handoff->busy());
  question->answer = true;
  copy({many});
  EXPECT_EQ(calls.size(), 2u);
  // Built directly, because only the wording for a share is wanted. Shared files have other
  // lifetimes than copied ones, and the text has to say so.
  EXPECT_NE(largeHandoffQuestion(HandoffPurpose::share, 3, 1)
                .text.find("cache for about an hour, 5 minutes after a lock, or until you restart the app"),
            std::string::npos);
}

TEST_F(PhotoHandoffTest, EveryRefusalIsToldAndLeavesNoFolderBehind) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"a.jpg"})", "a");
  stored("b", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"b.jpg"})", "b");
  // Only a true answer counts as taken. false, an empty success and an error all give the same
  // toast, while a host that does not know the method gets one of its own.
  struct Case {
    ChannelReply answer;
    std::string toast;
  } cases[] = {
      {ChannelReply::success(false), "The clipboard did not take it."},
      {ChannelReply::success(), "The clipboard did not take it."},
      {ChannelReply::error("busy"), "The clipboard did not take it."},
      {ChannelReply::notImplemented(), "Needs a full rebuild"},
  };
  for (const auto& c : cases) {
    hostAnswer = c.answer;
    copy({{"a"}});
    EXPECT_EQ(lastToast(), c.toast);
    EXPECT_TRUE(rig.notices->last().error);
  }
  hostAnswer = ChannelReply::success(false);
  // The pair is the point on the screen where the share sheet belongs, and its first number
  // reaches the host as "x". Two JPEGs have one type in common, so the exact type is sent.
  rig.run(handoff->share(&screen, {{"a", "b"}}, std::make_pair(10.0, 20.0)));
  EXPECT_EQ(lastToast(), "Nothing here can share this.");
  EXPECT_EQ(ChannelArgs(calls.back().arguments).text("mime"), "image/jpeg");
  EXPECT_EQ(ChannelArgs(calls.back().arguments).number("x"), 10.0);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fs::is_empty(openedFolder(cache.path())); }));
  // A refused copy must not be registered as the one to keep.
  EXPECT_FALSE(sweeper.keptCopyFolder());

  // Nothing could be prepared; nothing had details; hidden items closed; no files or no screen.
  fetcher->files.clear();
  copy({{"a", "b"}});
  EXPECT_EQ(lastToast().rfind("Could not copy these 2 files. ", 0), 0u) << lastToast();
  copy({{"gone"}});
  EXPECT_EQ(lastToast(), "Could not copy this.");
  const size_t told = rig.notices->told.size();
  // The second field marks a request for hidden items. hiddenOpen is false, so the person gets a
  // hint, which is not styled as an error.
  copy({{"a"}, true});
  EXPECT_EQ(lastToast(), "Open Hidden again to copy this.");
  EXPECT_FALSE(rig.notices->last().error);
  copy({{}});
  rig.run(handoff->copy(nullptr, {{"a"}}));
  // Only the hidden request added a notice. An empty selection and a missing screen both end in
  // silence.
  EXPECT_EQ(rig.notices->told.size(), told + 1);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fs::is_empty(openedFolder(cache.path())); }));
}

TEST_F(PhotoHandoffTest, ANewerHandoffCancelsTheRunningOne) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"a.jpg"})", "a");
  stored("b", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"b.jpg"})", "b");
  fetcher->gate = std::make_shared<FetchGate>();
  // A QCoro task starts running when it is created, so the fetch is already on its way before
  // anything waits for this task.
  auto first = handoff->copy(&screen, {{"a"}});
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fetcher->gate->waiting.size() == 1; }));
  // The same request again is the running one.
  auto same = handoff->copy(&screen, {{"a"}});
  // This ends while the first fetch is still held at the gate, so a repeated request neither waits
  // for the running handoff nor cancels it.
  rig.run(std::move(same));
  EXPECT_TRUE(handoff->busy());
  fetcher->gate->opened = true;
  auto second = handoff->copy(&screen, {{"b"}});
  // The cancel must be seen before the gate is opened. Otherwise the first fetch could finish by
  // itself and the test would no longer prove that it was cancelled.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fetcher->cancelled.size() == 1; }));
  EXPECT_EQ(fetcher->cancelled[0], "a");
  fetcher->cancelled.clear();
  fetcher->gate->open();
  rig.run(std::move(first));
  rig.run(std::move(second));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(handedNames(), std::vector<std::string>{"b.jpg"});
  EXPECT_EQ(lastToast(), "Copied");
  // Only the second handoff's folder is left; the cancelled one has cleaned up after itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(openedFolder(cache.path())), fs::directory_iterator()), 1);
  EXPECT_TRUE(fetcher->allReleased());
}

// No answer stands for a person who closes the screen. Each showing is recorded with its label and
// file, so a test can also prove that the screen never appeared.
struct ScriptedTrimScreens final : TrimScreens {
  std::optional<TrimChoice> answer;
  std::vector<std::pair<std::string, fs::path>> shown;
  QCoro::Task<std::optional<TrimChoice>> showTrimScreen(QObject*, std::string label, fs::path file) override {
    shown.emplace_back(label, file);
    co_return answer;
  }
};

// A lone video goes through the trim screen; the host's trim writes the asked stretch as text.
class HandoffTrimTest : public PhotoHandoffTest {
 protected:
  HandoffTrimTest() {
    PhotoHandoffParts parts;
    DatabaseTimelineRepository::Options options;
    options.db = db;
    options.editCodec = std::make_shared<media::StoredPhotoEdits>();
    parts.repository = std::make_shared<DatabaseTimelineRepository>(std::move(options));
    parts.fetcher = fetcher;
    parts.cacheDir = cache.path();
    parts.notices = rig.notices;
    parts.question = question;
    parts.trimScreens = screens;
    // Replaces the handoff made by the base fixture. This one has trim screens but no sweeper and
    // no hidden check; the base's host handler goes on receiving the finished files.
    handoff = std::make_shared<PhotoHandoff>(registry, std::move(parts));
    trimHost.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      trims.push_back(call);
      if (holdTrim) {
        // Keeps the result so that a test can answer later, while the handoff is still waiting for
        // the cut.
        heldTrim = result;
        return;
      }
      answerTrim(result);
    });
    stored("v", R"({"v":1,"kind":"video","mime":"video/mp4","fileName":"v.mp4"})", "whole video");
  }
  // Plays the host's cut. A preset answer wins and writes nothing; otherwise a file naming the
  // range is written and its real path returned, which may differ from the target in its
  // extension. The range comes from the last recorded trim call, so that call must be the one this
  // result belongs to.
  void answerTrim(const ChannelResult& result) {
    if (trimAnswer) return result.reply(*trimAnswer);
    ChannelArgs args(trims.back().arguments);
    fs::path written = *args.text("target");
    if (writesAs) written.replace_extension(*writesAs);
    fs::create_directories(written.parent_path());
    std::ofstream(written) << "cut " << *args.integer("startMs") << "-" << *args.integer("endMs");
    result.success(written.string());
  }

  std::shared_ptr<ScriptedTrimScreens> screens = std::make_shared<ScriptedTrimScreens>();
  MethodChannel trimHost{registry, channelName("trim"), ChannelSide::Host};
  std::vector<MethodCall> trims;
  // None: the host cuts.
  std::optional<ChannelReply> trimAnswer;
  std::optional<std::string> writesAs;
  bool holdTrim = false;
  std::optional<ChannelResult> heldTrim;
};

TEST_F(HandoffTrimTest, ARangeHandsOverOnlyTheCutCopyWithTheTypeOfItsContainer) {
  screens->answer = TrimChoice{TrimRange{1'500, 4'250}};
  writesAs = ".mov";
  rig.run(handoff->share(&screen, {{"v"}}, std::nullopt));
  ASSERT_EQ(screens->shown.size(), 1u);
  EXPECT_EQ(screens->shown[0].first, "Share");
  EXPECT_EQ(screens->shown[0].second.filename(), "v.mp4");
  ASSERT_EQ(trims.size(), 1u);
  ChannelArgs args(trims[0].arguments);
  EXPECT_EQ(args.integer("startMs"), 1'500);
  EXPECT_EQ(args.integer("endMs"), 4'250);
  EXPECT_EQ(fs::path(*args.text("target")).parent_path().filename(), "trimmed");
  ASSERT_EQ(calls.size(), 1u);
  const fs::path handed(*ChannelArgs(calls[0].arguments).list("paths")->front().text());
  EXPECT_EQ(handed.filename(), "v.mov");
  EXPECT_EQ(handed.parent_path().filename(), "trimmed");
  // The stored type is video/mp4, but the host wrote a .mov, so the type has to follow the file
  // that is really handed over.
  EXPECT_EQ(ChannelArgs(calls[0].arguments).text("mime"), "video/quicktime");
  EXPECT_EQ(handoffRead(handed), "cut 1500-4250");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !fs::exists(screens->shown[0].second); }))
      << "the untrimmed copy goes";

  // The whole video goes as it is, with no trimmed folder.
  screens->answer = kWholeVideo;
  copy({{"v"}});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(handedNames(1), std::vector<std::string>{"v.mp4"});
  EXPECT_EQ(handoffRead(handedFolder(1) / "v.mp4"), "whole video");
  EXPECT_FALSE(fs::exists(handedFolder(1) / "trimmed"));
  EXPECT_EQ(screens->shown.back().first, "Copy");
  EXPECT_EQ(lastToast(), "Copied");
}

TEST_F(HandoffTrimTest, OnlyALoneVideoIsOfferedTheScreen) {
  stored("w", R"({"v":1,"kind":"video","mime":"video/mp4","fileName":"w.mp4"})", "other video");
  stored("p", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"p.jpg"})", "photo");
  // Two videos, then a single photo: each misses one half of the condition, and both handoffs
  // still reach the host.
  copy({{"v", "w"}});
  copy({{"p"}});
  EXPECT_TRUE(screens->shown.empty());
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HandoffTrimTest, CancellingOrAFailedCutEndsTheHandoffAndLeavesNothing) {
  struct Case {
    std::optional<TrimChoice> choice;
    std::optional<ChannelReply> answer;
    std::string toast;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, ""},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::error("unsupported"),
       "This video cannot be cut without encoding it again."},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::error("failed"), "The video could not be trimmed."},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::success(), "The video could not be trimmed."},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::notImplemented(), "Needs a full rebuild"},
  };
  for (const auto& c : cases) {
    const size_t told = rig.notices->told.size();
    screens->answer = c.choice;
    trimAnswer = c.answer;
    copy({{"v"}});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(handoff->busy());
    if (c.toast.empty()) {
      EXPECT_EQ(rig.notices->told.size(), told) << "a cancel is quiet";
    } else {
      EXPECT_EQ(lastToast(), c.toast);
      EXPECT_TRUE(rig.notices->last().error);
    }
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fs::is_empty(openedFolder(cache.path())); }));
  }
}

TEST_F(HandoffTrimTest, ACancelWhileTheHostCutsDeletesTheCopyQuietly) {
  screens->answer = TrimChoice{TrimRange{0, 2'000}};
  holdTrim = true;
  auto copying = handoff->copy(&screen, {{"v"}});
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return heldTrim.has_value(); }));
  const size_t told = rig.notices->told.size();
  // The cancel finishes although the host has not answered yet.
  rig.run(handoff->cancelCurrent());
  // The late answer still writes its file and creates the folders again if they are gone. The
  // handoff therefore has to clean up after the host's answer too, not only at the cancel.
  answerTrim(*heldTrim);
  rig.run(std::move(copying));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(rig.notices->told.size(), told);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fs::is_empty(openedFolder(cache.path())); }));
}

TEST(CommonMimeType, OneTypeOneMajorOrAny) {
  EXPECT_EQ(commonMimeType({"image/jpeg", "image/jpeg"}), "image/jpeg");
  EXPECT_EQ(commonMimeType({"image/jpeg", "image/heic"}), "image/*");
  EXPECT_EQ(commonMimeType({"image/jpeg", "video/mp4"}), "*/*");
}

}  // namespace
}  // namespace ombrel::library
