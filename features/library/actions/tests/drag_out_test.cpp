/*
 * Drives DragOut from both ends. A test calls start and plays the host on the other side of the
 * channel, then sends the host's write and ended calls back and looks at the reply, the folder on
 * disk and the notices. The fixture joins a real repository over the rig's database to a fetcher
 * that serves local files, and to fake timers that the tests advance by hand. OwnDragFiles is one
 * instance for the whole process, so the fixture clears it before and after a test; the two tests
 * without a fixture cover writeFileBytes and OwnDragFiles directly.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <sstream>

#include "core/channel/method_channel.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/library/actions/drag_out.h"
#include "features/library/actions/file_bytes.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/own_drag_files.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/actions/tests/file_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/repository/database_timeline_repository.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using ombrel::testing::TempDir;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a missing file shows up as a failed comparison and not as an exception.
std::string dragRead(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted because directory_iterator promises no order, so a test can compare the whole list at
// once. It throws when the folder is not there.
std::vector<std::string> dragEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DragOutTest : public ::testing::Test {
 protected:
  DragOutTest() {
    rig.addAlbum("al");
    DatabaseTimelineRepository::Options options;
    options.db = db;
    options.editCodec = std::make_shared<media::StoredPhotoEdits>();
    DragOutParts parts;
    parts.repository = std::make_shared<DatabaseTimelineRepository>(std::move(options));
    parts.fetcher = fetcher;
    parts.cacheDir = cache.path();
    parts.notices = rig.notices;
    parts.timers = &timers;
    dragOut = std::make_shared<DragOut>(registry, std::move(parts));
    // The host's side of start: the call is kept for the test to look at and answered with what
    // startAnswer holds at that moment, so a test can change the answer between two starts.
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      starts.push_back(call);
      result.reply(startAnswer);
    });
    fs::create_directories(folder);
    OwnDragFiles::instance().clear();
  }
  ~DragOutTest() override { OwnDragFiles::instance().clear(); }

  // Adds a row to the album and puts the original's bytes in a file that the fetcher serves for
  // the id. The bytes need not fit the mime in meta, which is how a test stores an original that
  // does not decode.
  void stored(const std::string& id, const std::string& meta, const std::string& bytes) {
    rig.addFile(id, "al", meta);
    fs::create_directories(source.path());
    const fs::path path = source / (id + ".bin");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // fetcher learns of it.
    std::ofstream(path, std::ios::binary) << bytes;
    fetcher->files[id] = path;
  }

  // Runs the event loop until start has finished. A test that has to act while start is still
  // waiting, for instance on a gated preview, must keep the task itself and wait for it later.
  bool start(std::vector<std::string> ids, std::string anchor) {
    return QCoro::waitFor(dragOut->start(std::move(ids), std::move(anchor)));
  }

  // What the host gets when it asks the app.
  ChannelReply ask(const std::string& method, ChannelValue arguments) {
    std::optional<ChannelReply> reply;
    registry.send(ChannelSide::App, channelName("drag_out"), MethodCall{method, std::move(arguments)},
                  [&](const ChannelReply& answer) { reply = answer; });
    // The answer may come after send has returned, so the loop is spun until it is there. If none
    // comes, the test fails here and goes on with an error reply instead of reading an empty
    // optional.
    EXPECT_TRUE(ombrel::testing::spinUntil([&] { return reply.has_value(); }));
    return reply.value_or(ChannelReply::error("no answer"));
  }
  ChannelReply write(const std::string& id, const fs::path& path) {
    return ask("write", ChannelMap{{"id", id}, {"path", path.string()}});
  }
  // Empty when the reply carries no error, so a comparison with an error code fails on a success
  // as well as on another code.
  static std::string codeOf(const ChannelReply& reply) { return reply.error() ? reply.error()->code : ""; }

  // Members are built in the order they stand here, before the constructor body runs. db takes its
  // pointer from rig, folder its path from cache, and host joins registry, so each has to stay
  // below what it uses.
  ombrel::testing::ActionsRig rig;
  // The index keeps ownership of the database. The empty deleter lets the repository hold a
  // shared_ptr to it without deleting it a second time.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  TempDir cache, source;
  // One level below the opened folder, as a drag's files must be: a path directly in the opened
  // folder is refused.
  fs::path folder = openedFolder(cache.path()) / "drag-1";
  std::shared_ptr<FileFetcher> fetcher = std::make_shared<FileFetcher>();
  ombrel::testing::FakeUiTimers timers;
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("drag_out"), ChannelSide::Host};
  ChannelReply startAnswer = ChannelReply::success(true);
  std::vector<MethodCall> starts;
  // Declared last, so this reference is dropped first, while the registry and the timers it was
  // given still exist.
  std::shared_ptr<DragOut> dragOut;
};

// A failure names what could not be done: making the file, or writing over the one there.
TEST(FileBytes, AFailureSaysWhetherTheFileCouldNotBeMadeOrWritten) {
  TempDir folder;
  // Each path fails for its own reason: with create set the parent folder is missing, without it
  // the file itself is. Both give the same error code, so only the words in the message tell the
  // two apart.
  const struct {
    std::filesystem::path path;
    bool create;
    const char* said;
  } cases[] = {
      {folder / "missing" / "a.jpg", true, "could not create"},
      {folder / "absent.jpg", false, "could not write"},
  };
  for (const auto& c : cases) {
    try {
      writeFileBytes(c.path, Bytes{1, 2, 3}, c.create, false);
      ADD_FAILURE() << c.path << " was written";
    } catch (const std::filesystem::filesystem_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
      EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
  }
}

TEST_F(DragOutTest, AnEditedPhotoIsWrittenAsItsRender) {
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(QColor(200, 200, 200));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 95);
  stored("e",
         R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"E.JPG","edit":{"v":1,"brightness":-0.5}})",
         jpeg.toStdString());
  ASSERT_TRUE(start({"e"}, "e"));
  // create_directories accepts a folder that is already there, so this line holds whether or not
  // the one from the constructor is still in place.
  fs::create_directories(folder);
  EXPECT_EQ(write("e", folder / "E.jpg"), ChannelReply::success(true));
  const QImage written(QString::fromStdString((folder / "E.jpg").string()));
  EXPECT_EQ(written.size(), QSize(30, 20));
  // The picture is a flat gray of 200 and JPEG at quality 95 shifts that only slightly, so a red
  // value below 160 can only come from the brightness edit. The unedited original would read close
  // to 200.
  EXPECT_LT(written.pixelColor(15, 10).red(), 160) << "darker";
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(DragOutTest, APromisedFileIsWrittenByteForByteOnlyWhenTheDropTargetAsks) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "first original");
  // This name carries a path. Only its last part, IMG.JPG, may reach the host, and there it
  // clashes with the name of a.
  stored("b", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"../IMG.JPG"})", "second original");
  stored("e",
         R"({"v":1,"kind":"image","mime":"image/heic","fileName":"IMG_2.HEIC","edit":{"v":1,"angle":4}})",
         "heic");
  // An edit of a newer version is read as none here, but it is an edit all the same.
  stored("n", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"new.jpg","edit":{"v":9}})", "newer");
  fetcher->thumbs["b"] = Bytes{0xFF, 0xD8, 0xFF};
  // The anchor b goes first whatever its place in the list. The id gone has no row and is dropped,
  // so five ids become four promised files.
  ASSERT_TRUE(start({"a", "b", "e", "n", "gone"}, "b"));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].method, "start");
  ChannelArgs args(starts[0].arguments);
  // Names are settled in the order of this list: b comes first and keeps IMG.JPG, a comes second
  // and becomes IMG (2).JPG. The edited HEIC is promised as a JPEG because an edited photo goes
  // out as its render.
  const ChannelList expected{
      ChannelMap{{"id", "b"}, {"name", "IMG.JPG"}, {"mime", "image/jpeg"}},
      ChannelMap{{"id", "a"}, {"name", "IMG (2).JPG"}, {"mime", "image/jpeg"}},
      ChannelMap{{"id", "e"}, {"name", "IMG_2.jpg"}, {"mime", "image/jpeg"}},
      ChannelMap{{"id", "n"}, {"name", "new.jpg"}, {"mime", "image/jpeg"}},
  };
  ASSERT_NE(args.list("files"), nullptr);
  EXPECT_EQ(*args.list("files"), expected);
  ASSERT_NE(args.list("images"), nullptr);
  // Previews go with the first three files only.
  EXPECT_EQ(*args.list("images"), (ChannelList{ChannelValue(Bytes{0xFF, 0xD8, 0xFF}), {}, {}}));
  EXPECT_EQ(dragOut->startedAtMs(), timers.nowMs());
  EXPECT_EQ(OwnDragOut::startedAtMs(), timers.nowMs()) << "the window's drop zone hears of it";
  // Nothing is fetched before a drop target asks.
  EXPECT_TRUE(fetcher->asked.empty());
  EXPECT_FALSE(fs::exists(folder / "IMG.JPG"));

  EXPECT_EQ(write("b", folder / "IMG.JPG"), ChannelReply::success(true));
  EXPECT_EQ(write("a", folder / "IMG (2).JPG"), ChannelReply::success(true));
  // An edited photo whose original does not decode, or whose edit is a newer version's, never goes out
  // unedited, and leaves nothing behind.
  EXPECT_EQ(codeOf(write("e", folder / "IMG_2.jpg")), "not_written");
  EXPECT_EQ(codeOf(write("n", folder / "new.jpg")), "not_written");
  EXPECT_EQ(dragEntries(folder), (std::vector<std::string>{"IMG (2).JPG", "IMG.JPG"}));
  // Both rows ask for the same file name but hold different bytes, so these two reads show that
  // the renumbering did not swap the originals.
  EXPECT_EQ(dragRead(folder / "IMG.JPG"), "second original");
  EXPECT_EQ(dragRead(folder / "IMG (2).JPG"), "first original");
  EXPECT_TRUE(fetcher->allReleased());

  EXPECT_EQ(ask("ended", {}), ChannelReply::success());
  // The end of the drag empties both start times, the one on the object and the static one that
  // the drop zone reads.
  EXPECT_FALSE(dragOut->startedAtMs());
  EXPECT_FALSE(OwnDragOut::startedAtMs());
  // One toast for the failures of one second.
  EXPECT_TRUE(rig.notices->told.empty());
  // Failures are gathered until this delay has run out, which is why nothing was told before. e
  // and n failed, hence the 2 in the text.
  timers.advance(DragOut::kFailureDelay);
  ASSERT_EQ(rig.notices->told.size(), 1u);
  EXPECT_EQ(rig.notices->last().text, "2 dragged files could not be written.");
  EXPECT_TRUE(rig.notices->last().error);
}

// There are two kinds of refusal. A malformed call gets bad_arguments, while a well-formed one
// whose path is not allowed gets not_written; only the second kind is counted in the toast at the
// end.
TEST_F(DragOutTest, WhatTheHostAsksIsCheckedBeforeAnythingIsWritten) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "jpeg");
  EXPECT_EQ(codeOf(ask("write", ChannelMap{{"id", "a"}})), "bad_arguments");
  EXPECT_EQ(codeOf(ask("write", ChannelMap{{"path", (folder / "x.jpg").string()}})), "bad_arguments");
  EXPECT_EQ(codeOf(ask("write", ChannelValue("a"))), "bad_arguments");
  EXPECT_TRUE(ask("promise", {}).isNotImplemented());
  // The folder exists, so a refusal cannot be put down to a missing parent, and it can be checked
  // for stray files afterwards.
  fs::create_directories(cache / "elsewhere");
  const fs::path refused[] = {
      openedFolder(cache.path()) / "x.jpg",  // in the opened folder itself, not a drag's folder
      cache / "elsewhere" / "x.jpg",         // outside the opened folder
      folder / ".." / ".." / "x.jpg",        // climbing out
      fs::path("drag-1/x.jpg"),              // relative
      folder / "..",                         // not a file name
      folder / std::string("x\nb.jpg"),      // a name that is not clean
  };
  for (const auto& path : refused)
    EXPECT_EQ(codeOf(write("a", path)), "not_written") << path;
  // A link inside the opened folder that leads out of it is refused too.
  fs::create_directory_symlink(cache / "elsewhere", openedFolder(cache.path()) / "drag-link");
  // By its spelling this path is fine, as it sits in a folder inside the opened folder. Only
  // resolving the link shows that it ends up in elsewhere.
  EXPECT_EQ(codeOf(write("a", openedFolder(cache.path()) / "drag-link" / "x.jpg")), "not_written");
  EXPECT_TRUE(fs::is_empty(cache / "elsewhere"));
  EXPECT_TRUE(fs::is_empty(folder));
  // The index operator adds an id that was never asked for with a count of 0, so this reads 0 when
  // every refusal came before the fetch.
  EXPECT_EQ(fetcher->asked["a"], 0);

  // A file that cannot be fetched: a cancelled download is tried three times in all.
  fetcher->cancelled.push_back("a");
  EXPECT_EQ(codeOf(write("a", folder / "IMG.JPG")), "not_written");
  // The id stays in the cancelled list, so each try throws again and the count goes from 0 to 3.
  EXPECT_EQ(fetcher->asked["a"], 3);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fetcher->allReleased());
  EXPECT_EQ(codeOf(write("missing", folder / "m.jpg")), "not_written");
  timers.advance(DragOut::kFailureDelay);
  ASSERT_FALSE(rig.notices->told.empty());
  // The 6 refused paths plus the link, the cancelled download and the id without a row make 9. The
  // calls with bad arguments are not among them. Searching backwards from position 0 matches only
  // at the start, so the text may go on after this sentence.
  EXPECT_EQ(rig.notices->last().text.rfind(
                std::to_string(std::size(refused) + 3) + " dragged files could not be written.", 0),
            0u)
      << rig.notices->last().text;
  EXPECT_EQ(rig.notices->told.size(), 1u);
}

TEST_F(DragOutTest, ATakenNameGetsTheNextNumberUpToTheLast) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "jpeg");
  std::ofstream(folder / "IMG.JPG") << "someone else's";
  // The asked path is a wish, not a promise: the reply is still a success when the bytes land
  // under the next free name.
  EXPECT_EQ(write("a", folder / "IMG.JPG"), ChannelReply::success(true));
  EXPECT_EQ(dragRead(folder / "IMG.JPG"), "someone else's");
  EXPECT_EQ(dragRead(folder / "IMG (2).JPG"), "jpeg");

  const fs::path full = openedFolder(cache.path()) / "drag-full";
  fs::create_directories(full);
  std::ofstream(full / "x.jpg") << "";
  // x.jpg together with x (2).jpg to x (999).jpg makes 999 files, so every name that may be tried
  // is taken.
  for (int i = 2; i <= 999; ++i)
    std::ofstream(full / ("x (" + std::to_string(i) + ").jpg")) << "";
  // Once the numbers run out createFreeFile throws and leaves the existing files alone, and the
  // write over the channel answers not_written.
  EXPECT_THROW(createFreeFile(full / "x.jpg"), fs::filesystem_error);
  EXPECT_EQ(codeOf(write("a", full / "x.jpg")), "not_written");
  // Still 999: neither attempt added a file or removed one.
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 999);
}

TEST_F(DragOutTest, WrittenFilesAreTheAppsOwnWhileWrittenAndTwoMinutesAfter) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "jpeg");
  // With the name taken, the write goes to IMG (2).JPG, so the asked path and the made one differ
  // and both can be checked.
  std::ofstream(folder / "IMG.JPG") << "someone else's";
  auto& own = OwnDragFiles::instance();
  fetcher->gate = std::make_shared<FetchGate>();
  std::optional<ChannelReply> reply;
  // Sent by hand and not through ask, which would wait for a reply that the closed gate holds
  // back.
  registry.send(ChannelSide::App, channelName("drag_out"),
                MethodCall{"write", ChannelMap{{"id", "a"}, {"path", (folder / "IMG.JPG").string()}}},
                [&reply](const ChannelReply& answer) { reply = answer; });
  // A waiter at the gate means the write has got as far as its fetch. By then both paths must
  // already be marked, since the file exists under its new name before its bytes arrive.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fetcher->gate->waiting.size() == 1; }));
  // Being written: the asked path and the one made count without end.
  const int64_t muchLater = timers.nowMs() + 24 * 3600 * 1000;
  EXPECT_TRUE(own.isOwn((folder / "IMG.JPG").string(), muchLater));
  EXPECT_TRUE(own.isOwn((folder / "IMG (2).JPG").string(), muchLater));
  EXPECT_FALSE(own.isOwn((folder / "other.jpg").string(), muchLater));
  fetcher->gate->open();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, ChannelReply::success(true));
  // The last millisecond that still counts. The bound is inclusive, so hold passes and hold + 1
  // does not.
  const int64_t hold = timers.nowMs() + OwnDragFiles::kHoldMs;
  EXPECT_TRUE(own.isOwn((folder / "IMG (2).JPG").string(), hold));
  EXPECT_FALSE(own.isOwn((folder / "IMG (2).JPG").string(), hold + 1));
  EXPECT_FALSE(own.isOwn((folder / "IMG.JPG").string(), hold + 1));

  // A failed write counts too, for the same two minutes.
  EXPECT_EQ(codeOf(write("gone", folder / "gone.jpg")), "not_written");
  EXPECT_TRUE(own.isOwn((folder / "gone.jpg").string(), timers.nowMs() + OwnDragFiles::kHoldMs));
  EXPECT_FALSE(own.isOwn((folder / "gone.jpg").string(), timers.nowMs() + OwnDragFiles::kHoldMs + 1));
}

TEST(OwnDragFiles, APathCountsThroughItsLinksAndAsWrittenEvenWhenTheFileIsGone) {
  TempDir dir;
  auto& own = OwnDragFiles::instance();
  // There is no fixture here to clear the shared instance, so the test does it at both ends; marks
  // left behind would show up in other tests.
  own.clear();
  const fs::path real = dir / "real";
  fs::create_directories(real);
  fs::create_symlink(real, dir / "alias");
  std::ofstream(real / "a.jpg") << "a";
  // Marked through the link: asked by either path.
  own.writing((dir / "alias" / "a.jpg").string(), 0);
  EXPECT_TRUE(own.isOwn((real / "a.jpg").string(), 0));
  EXPECT_TRUE(own.isOwn((dir / "alias" / "." / "a.jpg").string(), 0));
  fs::remove(real / "a.jpg");
  // Gone before it was written: the resolved path it had still gets its end.
  own.written((dir / "alias" / "a.jpg").string(), 0);
  EXPECT_TRUE(own.isOwn((real / "a.jpg").string(), OwnDragFiles::kHoldMs));
  EXPECT_FALSE(own.isOwn((real / "a.jpg").string(), OwnDragFiles::kHoldMs + 1));
  // Both spellings have to end together. If only one of them got its end, the other would go on
  // counting as the app's own.
  EXPECT_FALSE(own.isOwn((dir / "alias" / "a.jpg").string(), OwnDragFiles::kHoldMs + 1));
  own.clear();
}

TEST_F(DragOutTest, AtMostFourFilesAreWrittenAtOnceTheRestInTheirOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    const std::string id = "f" + std::to_string(i);
    stored(id, R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"P.jpg"})", "bytes " + id);
  }
  fetcher->gate = std::make_shared<FetchGate>();
  // One slot for each request, filled by index. The callbacks take i by value because the loop is
  // over by the time a gated reply comes.
  std::vector<std::optional<ChannelReply>> replies(6);
  for (int i = 0; i < 6; ++i)
    registry.send(
        ChannelSide::App, channelName("drag_out"),
        MethodCall{"write", ChannelMap{{"id", "f" + std::to_string(i)},
                                       {"path", (folder / ("P" + std::to_string(i) + ".jpg")).string()}}},
        [&replies, i](const ChannelReply& reply) { replies[size_t(i)] = reply; });
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fetcher->gate->waiting.size() == 4; }));
  EXPECT_EQ(dragOut->writing(), DragOut::kMaxWrites);
  // Uses count because the index operator would add f4. The fifth write has not even asked for its
  // original while four are in progress.
  EXPECT_EQ(fetcher->asked.count("f4"), 0u);
  // This resumes the four that wait. As they finish, the last two start and pass the open gate
  // without stopping.
  fetcher->gate->open();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); });
  }));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(*replies[size_t(i)], ChannelReply::success(true));
    // All six rows share one file name but not their bytes, so a write that mixed up ids and paths
    // would show here.
    EXPECT_EQ(dragRead(folder / ("P" + std::to_string(i) + ".jpg")), "bytes f" + std::to_string(i));
  }
  EXPECT_EQ(dragOut->writing(), 0);
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(DragOutTest, APreviewThatTakesTooLongIsLeftOut) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "jpeg");
  fetcher->thumbs["a"] = Bytes{1, 2, 3};
  fetcher->gate = std::make_shared<FetchGate>();
  // Kept as a task: waiting for it here would hang on the closed gate. It runs up to the preview
  // and stops there.
  auto starting = dragOut->start({"a"}, "a");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return fetcher->gate->waiting.size() == 1; }));
  timers.advance(DragOut::kPreviewLimit);
  EXPECT_TRUE(QCoro::waitFor(std::move(starting)));
  ASSERT_EQ(starts.size(), 1u);
  // The preview that was given up leaves a null in its place, so the images still line up with the
  // files.
  EXPECT_EQ(*ChannelArgs(starts[0].arguments).list("images"), ChannelList{ChannelValue()});
  // The late thumbnail finds nobody waiting.
  fetcher->gate->open();
  // Lets whatever the late thumbnail queued run while the fixture is still alive, so that trouble
  // shows in this test.
  QCoreApplication::processEvents();
}

TEST_F(DragOutTest, StartsThatCannotBeginGiveFalse) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG.JPG"})", "jpeg");
  std::vector<std::string> many;
  // Counting from 0 to 500 inclusive gives 501 ids, one over the limit. None of them has a row, so
  // the limit is judged by what was asked for and not by what was found.
  for (int i = 0; i <= 500; ++i)
    many.push_back("id" + std::to_string(i));
  EXPECT_FALSE(start(many, "id0"));
  EXPECT_TRUE(starts.empty());
  ASSERT_EQ(rig.notices->told.size(), 1u);
  EXPECT_EQ(rig.notices->last().text, "Drag up to 500 at a time. Save a copy takes any number.");
  EXPECT_FALSE(rig.notices->last().error);

  EXPECT_FALSE(start({}, ""));
  EXPECT_FALSE(start({"unknown"}, "unknown"));
  EXPECT_TRUE(starts.empty()) << "nothing to promise";

  // A host that refuses, answers null, or has no drag out.
  startAnswer = ChannelReply::success(false);
  EXPECT_FALSE(start({"a"}, "a"));
  startAnswer = ChannelReply::success();
  EXPECT_FALSE(start({"a"}, "a"));
  host.setCallHandler({});
  EXPECT_FALSE(start({"a"}, "a"));
  EXPECT_FALSE(dragOut->startedAtMs());

  // A second start while one is prepared.
  startAnswer = ChannelReply::success(true);
  // The handler from the constructor was replaced by an empty one above, so it has to be set again
  // before a start can succeed.
  host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    starts.push_back(call);
    result.reply(startAnswer);
  });
  // Left unfinished on purpose, so that the second call meets a start in progress. The second
  // gives false, and the first must still succeed.
  auto first = dragOut->start({"a"}, "a");
  EXPECT_FALSE(start({"a"}, "a"));
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
}

}  // namespace
}  // namespace ombrel::library
