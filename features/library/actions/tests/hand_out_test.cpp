/*
 * Drives export and opening in another app against scripted fakes: a file row and its bytes go in,
 * and the checks read the chosen folder, the cache's opened folder, the calls made to the host
 * channel and the last toast. The fixture wires the parts once, and each action builds a new
 * FileHandOut from them and is run to its end through the rig. Answers of the person and the host
 * are fields that a test sets before the action. Separate tests pin down the naming rules and
 * which photo facts may go into a render.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/channel/method_channel.h"
#include "core/ui/toast_state.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/library/actions/edited_render.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/local_names.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/library/actions/tests/file_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_cache.h"
#include "features/library/originals/original_download.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

namespace fs = std::filesystem;
using ombrel::testing::TempDir;

// Binary mode keeps the bytes as they are, which the byte-for-byte checks need. A file that cannot
// be opened reads as an empty string, so a missing copy shows up as a mismatch.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  // A folder not yet created counts as empty, since directory_iterator would throw on it.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so names are sorted to compare with fixed lists. The order is
  // by byte: the space in "IMG_1 (2).jpg" (0x20) comes before the dot in "IMG_1.jpg" (0x2E).
  std::sort(names.begin(), names.end());
  return names;
}

// A raw name is reduced to its last path part, with slash and backslash both counting as
// separators, and loses control characters and outer blanks. When nothing or just a dot name is
// left, the result is "photo".
TEST(LocalNames, HostileStoredNamesBecomeOneNameInsideTheFolder) {
  // With ".jpeg" the 300 byte stem is cut to 250, so that 250 + 5 = 255 and the extension
  // survives; without an extension the stem itself may fill the 255.
  const std::string longStem(300, 'a');
  const std::string accents = std::string(127, 'a') + "\xC3\xA9\xC3\xA9";  // é é across the cut
  struct Case {
    std::string raw;
    std::string expected;
  } cases[] = {
      {"", "photo"},
      {".", "photo"},
      {"..", "photo"},
      {"  \t ", "photo"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"dir/..", "photo"},
      {std::string("a\0b.jpg", 7), "ab.jpg"},
      {"IMG\n\r\x01\x7f_1.JPG", "IMG_1.JPG"},
      {" holiday.jpg ", "holiday.jpg"},
      {".hidden", ".hidden"},
      {longStem + ".jpeg", std::string(250, 'a') + ".jpeg"},
      {longStem, std::string(255, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeLocalName(c.raw), c.expected) << c.raw;
  }
  // A cut never splits a character.
  std::string cut = safeLocalName(accents + accents + ".png");
  EXPECT_LE(cut.size(), kLocalNameMaxBytes);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".png");
  EXPECT_NE(static_cast<unsigned char>(cut[cut.size() - 5]), 0xC3);

  TempDir dir;
  // The third argument keeps room for a sidecar: four bytes, the length of ".xmp", stay free under
  // the limit. An unchanged parent path shows that none of the raw names climbed out of the
  // folder.
  for (const auto& c : cases) {
    auto path = freeNameIn(dir.path(), c.raw, true);
    EXPECT_EQ(path.parent_path(), dir.path()) << c.raw;
    EXPECT_LE(path.filename().string().size() + 4, kLocalNameMaxBytes) << c.raw;
  }
}

TEST(LocalNames, TakenNamesGetANumberKeepingTheExtension) {
  TempDir dir;
  writeAll(dir / "IMG_1.jpg", "x");
  EXPECT_EQ(freeNameIn(dir.path(), "IMG_1.jpg").filename(), "IMG_1 (2).jpg");
  writeAll(dir / "IMG_2.jpg.xmp", "x");
  // A stray sidecar blocks the name only when the caller asks for the pair: IMG_2.jpg is free by
  // itself, but with the flag its IMG_2.jpg.xmp is taken and the number moves to 2.
  EXPECT_EQ(freeNameIn(dir.path(), "IMG_2.jpg").filename(), "IMG_2.jpg");
  EXPECT_EQ(freeNameIn(dir.path(), "IMG_2.jpg", true).filename(), "IMG_2 (2).jpg");
  // A dangling link still takes its name.
  fs::create_symlink(dir / "nowhere", dir / "clip.mov");
  // A check that follows links would call this name free, as the target is missing. The link
  // itself has to count, or a write to clip.mov would go through it to the target.
  EXPECT_EQ(freeNameIn(dir.path(), "clip.mov").filename(), "clip (2).mov");
  // A long name with a number still fits.
  writeAll(dir / std::string(251, 'b').append(".jpg"), "x");
  // 251 + 4 bytes is exactly 255, so " (2)" has to take its four bytes from the stem: 247 + 4 + 4
  // = 255.
  auto numbered = freeNameIn(dir.path(), std::string(251, 'b') + ".jpg").filename().string();
  EXPECT_EQ(numbered.size(), kLocalNameMaxBytes);
  EXPECT_EQ(numbered.substr(numbered.size() - 8), " (2).jpg");

  // No folder is looked at here; the set remembers the names given out. Letter case is ignored
  // when comparing, so img.JPG clashes with IMG.jpg yet keeps its own spelling, and the fallback
  // name is numbered as well.
  std::set<std::string> taken;
  EXPECT_EQ(uniqueExportName("a/IMG.jpg", taken), "IMG.jpg");
  EXPECT_EQ(uniqueExportName("img.JPG", taken), "img (2).JPG");
  EXPECT_EQ(uniqueExportName("", taken), "photo");
  EXPECT_EQ(uniqueExportName("..", taken), "photo (2)");
}

// Answers both dialogs from fields set by the test; an unset folder or app stands for a dialog
// closed without a choice. pickerFails is looked at before noChooser, so a test of the second has
// to clear the first.
struct ScriptedPrompts final : HandOutPrompts {
  std::optional<fs::path> folder;
  bool pickerFails = false;
  bool noChooser = false;
  std::optional<std::string> app;
  std::vector<std::vector<AppOption>> offered;
  QCoro::Task<std::optional<fs::path>> pickFolder(QObject*, std::string) override {
    // The co_return below makes this a coroutine, so the exception is kept in the task and comes
    // out where the caller awaits it.
    if (pickerFails) throw std::runtime_error("no portal");
    if (noChooser) throw FolderChooserUnavailable();
    auto chosen = folder;
    co_return chosen;
  }
  QCoro::Task<std::optional<std::string>> chooseApp(QObject*, std::string,
                                                    std::vector<AppOption> options) override {
    // Recorded before answering, so an empty list proves that the dialog was never reached.
    offered.push_back(options);
    co_return app;
  }
};

// Holds the rig and the fakes, with one album to store files in. Member order matters: source
// comes before originals and registry before the host channel, because the later ones are built
// from the earlier ones.
class HandOutTest : public ::testing::Test {
 protected:
  HandOutTest() {
    rig.addAlbum("al");
    fs::create_directories(out.path());
    // The rig keeps ownership of the database, so this shared pointer gets a deleter that does
    // nothing; a default one would delete it a second time.
    parts.db = std::shared_ptr<sync::db::LibraryDb>(rig.index.db.get(), [](sync::db::LibraryDb*) {});
    parts.edits = std::make_shared<media::StoredPhotoEdits>();
    parts.fetcher = fetcher;
    parts.cacheDir = cache.path();
    parts.apps = std::make_shared<OpenElsewhere>(registry);
    parts.prompts = prompts;
    parts.notices = rig.notices;
    // Asked through a callback that reads the field, so a test can switch sidecars on after the
    // constructor ran.
    parts.sidecars = [this] { return sidecars; };
    prompts->folder = out.path();
    // "handlers" gets the app list and any other method gets opens. Both are read at call time, so
    // changing the fields between two actions changes the answer.
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      if (call.method == "handlers")
        result.reply(ChannelReply::success(apps));
      else
        result.reply(ChannelReply::success(opens));
    });
  }

  // A stored file whose original holds `bytes`.
  void stored(const std::string& id, const std::string& meta, const std::string& bytes) {
    // The row goes into the index and the bytes to the fetcher, so erasing the fetcher's entry
    // gives a file that is known but cannot be downloaded. The original is called id.bin, so a
    // name seen in an output folder comes from the metadata.
    rig.addFile(id, "al", meta);
    auto path = originals / (id + ".bin");
    fs::create_directories(originals);
    writeAll(path, bytes);
    fetcher->files[id] = path;
  }

  std::shared_ptr<FileHandOut> handOut() { return std::make_shared<FileHandOut>(parts); }
  // An empty string means that nothing was told, which lets a test check for silence the same way
  // as for text.
  std::string lastToast() const { return rig.notices->told.empty() ? "" : rig.notices->last().text; }

  ombrel::testing::ActionsRig rig;
  TempDir cache, out, source;
  fs::path originals = source / "originals";
  std::shared_ptr<FileFetcher> fetcher = std::make_shared<FileFetcher>();
  std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("open_elsewhere"), ChannelSide::Host};
  ChannelList apps{ChannelMap{{"name", "Viewer"}, {"path", "/apps/viewer.desktop"}}};
  ChannelValue opens{true};
  std::vector<MethodCall> calls;
  bool sidecars = false;
  HandOutParts parts;
  QObject screen;
};

// "a" finds IMG_1.jpg taken and gets number 2; "b" loses its "../", asks for the same name and
// gets 3. "missing" has no row and counts neither as exported nor as failed, so the toast says 3.
TEST_F(HandOutTest, ExportCopiesEachOriginalByteForByteUnderAFreeName) {
  stored("a", R"({"v":1,"kind":"image","fileName":"IMG_1.jpg","quarterTurns":1})", "first original");
  stored("b", R"({"v":1,"kind":"image","fileName":"../IMG_1.jpg"})", "second original");
  stored("c", R"({"v":1,"kind":"file","fileName":"..\\..\\x\u0000.txt"})", "third");
  writeAll(out / "IMG_1.jpg", "already there");
  rig.run(handOut()->exportFiles(&screen, {"a", "b", "c", "missing"}));
  EXPECT_EQ(entriesOf(out.path()),
            (std::vector<std::string>{"IMG_1 (2).jpg", "IMG_1 (3).jpg", "IMG_1.jpg", "x.txt"}));
  EXPECT_EQ(readAll(out / "IMG_1.jpg"), "already there");
  EXPECT_EQ(readAll(out / "IMG_1 (2).jpg"), "first original");
  EXPECT_EQ(readAll(out / "IMG_1 (3).jpg"), "second original");
  EXPECT_EQ(readAll(out / "x.txt"), "third");
  // With sidecars off, the quarter turn of "a" cannot travel with the untouched bytes, so the
  // summary counts it; "b" and "c" have none.
  EXPECT_EQ(lastToast(),
            "3 items exported. 1 left without their rotation: the file itself does not change. Write XMP "
            "sidecars in Settings carries it.");
  EXPECT_FALSE(rig.notices->last().error);
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(HandOutTest, SidecarsFollowMediaButNotPlainFiles) {
  sidecars = true;
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG_1.jpg","quarterTurns":1})",
         "jpeg");
  stored("f", R"({"v":1,"kind":"file","fileName":"notes.pdf"})", "pdf");
  // IMG_1.jpg itself is free, but its sidecar would overwrite this one. Photo and sidecar
  // therefore move to number 2 together.
  writeAll(out / "IMG_1.jpg.xmp", "someone else's");
  rig.run(handOut()->exportFiles(&screen, {"a", "f"}));
  EXPECT_EQ(entriesOf(out.path()),
            (std::vector<std::string>{"IMG_1 (2).jpg", "IMG_1 (2).jpg.xmp", "IMG_1.jpg.xmp", "notes.pdf"}));
  EXPECT_NE(readAll(out / "IMG_1 (2).jpg.xmp").find("<x:xmpmeta"), std::string::npos);
  EXPECT_EQ(lastToast(), "2 items exported.");
}

TEST_F(HandOutTest, ExportAndOpenWithTellAnEditedPhotoByTheAppsOwnEditReader) {
  // What goes out unrendered goes out byte for byte; an edited photo whose original does not decode, or
  // whose edit a newer version wrote, fails rather than going out unedited.
  struct Case {
    std::string id;
    std::string name;
    std::string meta;
    // True when the stored bytes must not go out. A crop of the whole frame changes nothing, an
    // edit that is plain text counts as none, and a video goes out as stored despite its edit, so
    // those three are false.
    bool edited;
  } cases[] = {
      {"turned", "t.HEIC",
       R"({"v":1,"kind":"image","mime":"image/heic","fileName":"t.HEIC","edit":{"v":1,"angle":4}})", true},
      {"newer", "n.jpg", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"n.jpg","edit":{"v":9}})",
       true},
      {"same", "s.jpg",
       R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"s.jpg","edit":{"v":1,"crop":[0,0,1,1]}})",
       false},
      {"broken", "b.jpg",
       R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"b.jpg","edit":"not an edit"})", false},
      {"clip", "c.mp4",
       R"({"v":1,"kind":"video","mime":"video/mp4","fileName":"c.mp4","edit":{"v":1,"angle":4}})", false},
  };
  prompts->app = "/apps/viewer.desktop";
  const fs::path opened = openedFolder(cache.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    stored(c.id, c.meta, "bytes of " + c.id);
    const std::string& name = c.name;
    rig.run(handOut()->exportFiles(&screen, {c.id}));
    EXPECT_EQ(entriesOf(out.path()), c.edited ? std::vector<std::string>{} : std::vector<std::string>{name});
    EXPECT_EQ(lastToast(),
              c.edited ? "0 items exported; 1 failed (Could not export them.)" : "1 item exported.");
    if (!c.edited) {
      EXPECT_EQ(readAll(out / name), "bytes of " + c.id);
    }
    fs::remove_all(out.path());
    // Made again because an export into a missing folder is refused.
    fs::create_directories(out.path());

    // The export above left its own toast; once it is cleared, an empty lastToast means that
    // opening told nothing.
    rig.notices->told.clear();
    rig.run(handOut()->openElsewhere(&screen, c.id));
    EXPECT_EQ(entriesOf(opened), c.edited ? std::vector<std::string>{} : std::vector<std::string>{name});
    EXPECT_EQ(lastToast(), c.edited ? "Could not open it in another app." : "");
    fs::remove_all(opened);
    EXPECT_TRUE(fetcher->allReleased());
  }
}

TEST_F(HandOutTest, ExportAndOpenWithHandOutTheRenderOfAnEditedPhoto) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(QColor(40, 90, 160));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 95);
  sidecars = true;
  stored("e",
         R"({"v":1,"kind":"image","mime":"image/png","fileName":"E.png","orientation":1,"quarterTurns":1,)"
         R"("edit":{"v":1,"crop":[0,0,0.5,1],"tone":{"warmth":0.5}}})",
         jpeg.toStdString());
  rig.run(handOut()->exportFiles(&screen, {"e"}));
  // The stored name and mime say PNG, but the render goes out as E.jpg, and the sidecar follows
  // that new name.
  EXPECT_EQ(entriesOf(out.path()), (std::vector<std::string>{"E.jpg", "E.jpg.xmp"}));
  EXPECT_EQ(lastToast(), "1 item exported.");
  const QImage rendered(QString::fromStdString((out / "E.jpg").string()));
  // 60 x 40 cropped to half its width is 30 x 40, and one quarter turn makes it 40 x 30.
  EXPECT_EQ(rendered.size(), QSize(40, 30)) << "half the width kept, then turned once";
  // The picture was filled with blue 160, and a flat colour hardly shifts in JPEG, so a value
  // under 150 shows that the tone was applied.
  EXPECT_LT(rendered.pixelColor(20, 15).blue(), 150) << "warmer";
  // The sidecar tells of the upright, turned pixels: no rotation is applied twice.
  const std::string xmp = readAll(out / "E.jpg.xmp");
  EXPECT_NE(xmp.find("<tiff:Orientation>1</tiff:Orientation>"), std::string::npos) << xmp;

  prompts->app = "/apps/viewer.desktop";
  rig.run(handOut()->openElsewhere(&screen, "e"));
  const fs::path opened = openedFolder(cache.path());
  EXPECT_EQ(entriesOf(opened), std::vector<std::string>{"E.jpg"});
  EXPECT_EQ(QImage(QString::fromStdString((opened / "E.jpg").string())).size(), QSize(40, 30));
  EXPECT_TRUE(fetcher->allReleased());
}

// Values that cannot hold are dropped one by one: NaN is no aperture, 0, 0 counts as no place, and
// 100'000 minutes is about 69 days, beyond any time zone. The make and the focal length beside
// them still go through.
TEST(EditedExif, OnlySoundFactsOfTheDetailsGoIntoARender) {
  sync::db::FileDetails details;
  details.cameraMake = "Acme";
  details.fNumber = std::numeric_limits<double>::quiet_NaN();
  details.focalMm = 4.2;
  details.lat = 0;
  details.lon = 0;
  details.tzOffsetMin = 100'000;
  media::EditedExif exif = editedExifOf(details);
  EXPECT_EQ(exif.cameraMake, "Acme");
  EXPECT_FALSE(exif.fNumber);
  EXPECT_EQ(exif.focalMm, 4.2);
  EXPECT_FALSE(exif.lat) << "no place at 0, 0";
  EXPECT_FALSE(exif.captureMs) << "no capture time known";
  EXPECT_FALSE(exif.tzOffsetMin);
  details.captureMs = 1'700'000'000'000;
  details.tzOffsetMin = 60;
  details.lat = 46.9;
  details.lon = 7.4;
  exif = editedExifOf(details);
  EXPECT_EQ(exif.captureMs, 1'700'000'000'000);
  EXPECT_EQ(exif.tzOffsetMin, 60);
  EXPECT_EQ(exif.lat, 46.9);
}

TEST_F(HandOutTest, ThePickerDecidesWhetherAnythingHappens) {
  stored("a", R"({"v":1,"kind":"image","fileName":"IMG_1.jpg"})", "jpeg");
  // No folder means that the picker was closed, which is a choice and not an error, so nothing is
  // told.
  prompts->folder.reset();
  rig.run(handOut()->exportFiles(&screen, {"a"}));
  EXPECT_TRUE(rig.notices->told.empty());
  // A picker that fails, or answers a folder that is not one: nothing lands anywhere else.
  for (const fs::path& answer : {fs::path(), fs::path("relative"), out / "missing"}) {
    prompts->folder = answer;
    rig.run(handOut()->exportFiles(&screen, {"a"}));
    EXPECT_EQ(lastToast(), "Could not open the export folder.") << answer;
  }
  prompts->pickerFails = true;
  rig.run(handOut()->exportFiles(&screen, {"a"}));
  EXPECT_EQ(lastToast(), "Could not open the export folder.");
  // No chooser at all: said as such.
  prompts->pickerFails = false;
  prompts->noChooser = true;
  rig.run(handOut()->exportFiles(&screen, {"a"}));
  EXPECT_EQ(lastToast(), "Could not open the folder chooser.");
  // The text of an earlier toast could satisfy the checks above; the count shows that each attempt
  // told its own: three bad folders, one failing picker and one missing chooser.
  EXPECT_EQ(rig.notices->told.size(), 5u);
  EXPECT_TRUE(entriesOf(out.path()).empty());
  // No holds means that no original was asked for: the folder is settled before any download
  // starts.
  EXPECT_TRUE(fetcher->holds.empty());
}

// Sets the process's umask for one scope.
struct ScopedUmask {
  // umask returns the mask it replaces, so one call both sets and remembers, and the destructor
  // puts the old one back however the scope is left. The mask belongs to the whole process, so
  // files made by other threads meanwhile get it too.
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  // The failure value has bits above 07777, which the masked result below cannot have, so a
  // missing file never matches an expected mode.
  if (::stat(path.c_str(), &info) != 0) return mode_t(-1);
  return info.st_mode & 07777;
}

// A saved copy is the person's own file in the folder they chose, with the mode any program gives a new
// file there; a copy handed to another app stays in the app's cache, readable by this user alone.
TEST_F(HandOutTest, SavedCopiesTakeTheUmaskAndCopiesInTheCacheStayPrivate) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(QColor(40, 90, 160));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 95);
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG_1.jpg"})", "plain original");
  stored("e",
         R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"E.jpg","edit":{"v":1,"crop":[0,0,0.5,1]}})",
         jpeg.toStdString());
  stored("p", R"({"v":1,"kind":"image","fileName":"IMG_5.HEIC","ext":{"livePairId":"pair-1"}})", "still");
  stored("c",
         R"({"v":1,"kind":"video","fileName":"IMG_5.MOV","ext":{"livePairId":"pair-1","pairRole":"clip"}})",
         "motion");
  sidecars = true;
  prompts->app = "/apps/viewer.desktop";
  const fs::path opened = openedFolder(cache.path());
  // Saved files should have 0666 less the mask: 022 gives 0644, 027 gives 0640 and 077 gives 0600.
  // Copies in the cache must be 0600 under all three, which the first two masks would not bring
  // about by themselves.
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    SCOPED_TRACE(mask);
    ScopedUmask scoped(mask);
    rig.run(handOut()->exportFiles(&screen, {"a", "e", "p"}));
    const struct {
      const char* name;
      const char* what;
    } saved[] = {{"IMG_1.jpg", "a copy of the original"},
                 {"E.jpg", "the render of an edit"},
                 {"IMG_1.jpg.xmp", "a sidecar"},
                 {"IMG_5.HEIC", "a motion photo"},
                 {"IMG_5.MOV", "its clip"}};
    for (const auto& file : saved)
      EXPECT_EQ(modeOf(out / file.name), 0666 & ~mask) << file.what;
    EXPECT_EQ(lastToast(), "3 items exported.");

    rig.run(handOut()->openElsewhere(&screen, "a"));
    rig.run(handOut()->openElsewhere(&screen, "e"));
    EXPECT_EQ(modeOf(opened / "IMG_1.jpg"), mode_t(0600)) << "a copy for another app";
    EXPECT_EQ(modeOf(opened / "E.jpg"), mode_t(0600)) << "a render for another app";
    // Both folders are emptied between masks; otherwise new copies would be numbered and the plain
    // names would still show the mode from the round before.
    fs::remove_all(out.path());
    fs::create_directories(out.path());
    fs::remove_all(opened);
  }
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(HandOutTest, AMotionPhotoTakesItsClipAlong) {
  stored("p", R"({"v":1,"kind":"image","fileName":"IMG_5.HEIC","ext":{"livePairId":"pair-1"}})", "still");
  stored("c",
         R"({"v":1,"kind":"video","fileName":"IMG_5.MOV","ext":{"livePairId":"pair-1","pairRole":"clip"}})",
         "motion");
  // Just the still is asked for; the clip comes along through the pair metadata they share, and
  // the two count as one item.
  rig.run(handOut()->exportFiles(&screen, {"p"}));
  EXPECT_EQ(entriesOf(out.path()), (std::vector<std::string>{"IMG_5.HEIC", "IMG_5.MOV"}));
  EXPECT_EQ(readAll(out / "IMG_5.MOV"), "motion");
  EXPECT_EQ(lastToast(), "1 item exported.");
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(HandOutTest, CancellingDuringTheFirstDownloadSavesNothing) {
  stored("a", R"({"v":1,"kind":"image","fileName":"a.jpg"})", "a");
  stored("b", R"({"v":1,"kind":"image","fileName":"b.jpg"})", "b");
  ombrel::testing::FakeClock clock{5'000'000};
  ToastCenter::setClock(&clock);
  ToastHostState toasts;
  std::vector<std::string> shown;
  fetcher->onOriginal = [&](const std::string&) {
    // Moving past one tick makes the progress toast due, and the poll brings it up. If it has no
    // action yet, there is nothing to press; otherwise the first action is run, which stops the
    // export in the middle of the download.
    clock.advance(std::chrono::milliseconds(ProgressToast::tickMs + 1));
    ToastCenter::poll();
    if (!toasts.current() || !toasts.current()->action) return;
    shown.push_back(toasts.current()->message);
    toasts.runAction(0);
  };
  rig.run(handOut()->exportFiles(&screen, {"a", "b"}));
  // The clock is a local of this test, so the shared toast center must let go of it before the
  // test returns.
  ToastCenter::setClock(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"Saving 1 of 2"});
  // The stop reaches the download under way, not just the loop over the files.
  EXPECT_EQ(fetcher->cancelled, std::vector<std::string>{"a"});
  EXPECT_TRUE(entriesOf(out.path()).empty());
  EXPECT_EQ(lastToast(), "Stopped, 0 of 2 saved.");
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(HandOutTest, OpenElsewhereHandsACopyInTheOpenedFolderThatTheHourSweepRemoves) {
  stored("v", R"({"v":1,"kind":"video","mime":"video/avi","fileName":"../clip.AVI"})", "avi bytes");
  stored("w", R"({"v":1,"kind":"video","mime":"video/avi","fileName":"clip.AVI"})", "more avi");
  prompts->app = "/apps/viewer.desktop";
  rig.run(handOut()->openElsewhere(&screen, "v"));
  rig.run(handOut()->openElsewhere(&screen, "w"));
  const fs::path opened = openedFolder(cache.path());
  EXPECT_EQ(entriesOf(opened), (std::vector<std::string>{"clip (2).AVI", "clip.AVI"}));
  EXPECT_EQ(readAll(opened / "clip.AVI"), "avi bytes");
  // Each file makes two calls, "handlers" and then "open", so index 1 is the open of the first
  // file. Its stored mime video/avi is passed on as video/x-msvideo.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].method, "open");
  EXPECT_EQ(calls[1].arguments, ChannelValue(ChannelMap{{"path", (opened / "clip.AVI").string()},
                                                        {"mime", "video/x-msvideo"},
                                                        {"app", "/apps/viewer.desktop"}}));
  EXPECT_EQ(prompts->offered.at(0),
            (std::vector<AppOption>{{"Viewer", "/apps/viewer.desktop", std::nullopt}}));
  EXPECT_TRUE(rig.notices->told.empty());
  EXPECT_TRUE(fetcher->allReleased());

  // The fake clock takes the sweeper past the hour without waiting: after 6 minutes both copies
  // remain, after 6 + 55 = 61 they are gone.
  ombrel::testing::FakeClock clock{1'000'000};
  OriginalCache cacheFiles(cache.path(), kOriginalCacheLimit, clock);
  CacheSweeper sweeper(cacheFiles, cache.path(), clock);
  sweeper.start();
  clock.advance(std::chrono::minutes(6));
  sweeper.runDue();
  EXPECT_EQ(entriesOf(opened).size(), 2u);
  clock.advance(std::chrono::minutes(55));
  sweeper.runDue();
  EXPECT_TRUE(entriesOf(opened).empty());
}

TEST_F(HandOutTest, AScreenGoneDuringTheDownloadLeavesNoCopy) {
  stored("a", R"({"v":1,"kind":"image","fileName":"IMG_1.jpg"})", "jpeg");
  auto* closing = new QObject;
  // Runs while the original is being fetched, so the screen dies between the request and the copy.
  // It must run just once, as it deletes the same object.
  fetcher->onOriginal = [&](const std::string&) { delete closing; };
  prompts->app = "/apps/viewer.desktop";
  rig.run(handOut()->openElsewhere(closing, "a"));
  EXPECT_TRUE(entriesOf(openedFolder(cache.path())).empty());
  EXPECT_TRUE(prompts->offered.empty());
  EXPECT_TRUE(fetcher->allReleased());
}

TEST_F(HandOutTest, ACopyNoAppTookIsDeleted) {
  stored("a", R"({"v":1,"kind":"image","mime":"image/jpeg","fileName":"IMG_1.jpg"})", "jpeg");
  const fs::path opened = openedFolder(cache.path());
  // The dialog closed.
  rig.run(handOut()->openElsewhere(&screen, "a"));
  EXPECT_TRUE(entriesOf(opened).empty());
  EXPECT_TRUE(rig.notices->told.empty());
  // No app for it, then the host refusing.
  prompts->app = "/apps/viewer.desktop";
  apps.clear();
  rig.run(handOut()->openElsewhere(&screen, "a"));
  EXPECT_EQ(lastToast(), kNoAppTookIt);
  apps.push_back(ChannelMap{{"name", "Viewer"}, {"path", "/apps/viewer.desktop"}});
  // A null value plays a host that did not open the file. This case and the empty app list share
  // one text, so the count of 2 shows that both attempts told it.
  opens = ChannelValue();
  rig.run(handOut()->openElsewhere(&screen, "a"));
  EXPECT_EQ(rig.notices->told.size(), 2u);
  EXPECT_EQ(lastToast(), kNoAppTookIt);
  EXPECT_TRUE(entriesOf(opened).empty());
  // A failed download.
  rig.run(handOut()->openElsewhere(&screen, "gone"));
  stored("b", R"({"v":1,"kind":"image","fileName":"b.jpg"})", "b");
  // The row stays but the fetcher has no bytes, so the download fails, and the toast speaks of a
  // failure instead of a missing app.
  fetcher->files.erase("b");
  rig.run(handOut()->openElsewhere(&screen, "b"));
  EXPECT_EQ(lastToast(), "Could not open it in another app.");
  EXPECT_TRUE(entriesOf(opened).empty());
  EXPECT_TRUE(fetcher->allReleased());
}

// Plays the trim screen: it notes the label and file it was given and returns the preset answer,
// where none stands for a cancel.
struct ExportTrimScreens final : TrimScreens {
  std::optional<TrimChoice> answer;
  std::vector<std::pair<std::string, fs::path>> shown;
  QCoro::Task<std::optional<TrimChoice>> showTrimScreen(QObject*, std::string label, fs::path file) override {
    shown.emplace_back(label, file);
    co_return answer;
  }
};

// Exports with the trim screen and the host's trim channel, which writes the asked stretch as text.
class ExportTrimTest : public HandOutTest {
 protected:
  // The base constructor has already filled parts, which gains the channels and the trim screens
  // here; handOut() reads it later, when a test calls it.
  ExportTrimTest() {
    parts.channels = &registry;
    parts.trimScreens = screens;
    trimHost.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      ChannelArgs args(call.arguments);
      targets.push_back(*args.text("target"));
      if (trimAnswer) return result.reply(*trimAnswer);
      // The requested target ends in .mp4, but this host writes a .mov and answers the path it
      // really used, so the caller has to take the name from the answer. The text written, such as
      // "cut 1500-4250", lets a test read the range back.
      fs::path written = targets.back();
      written.replace_extension(".mov");
      writeAll(written, "cut " + std::to_string(*args.integer("startMs")) + "-" +
                            std::to_string(*args.integer("endMs")));
      result.success(written.string());
    });
    stored("v", R"({"v":1,"kind":"video","mime":"video/mp4","fileName":"../clip.mp4"})", "whole video");
  }

  std::shared_ptr<ExportTrimScreens> screens = std::make_shared<ExportTrimScreens>();
  MethodChannel trimHost{registry, channelName("trim"), ChannelSide::Host};
  // None: the host cuts.
  std::optional<ChannelReply> trimAnswer;
  std::vector<fs::path> targets;
};

TEST_F(ExportTrimTest, ALoneVideoSavesTheChosenStretchOrTheWholeFile) {
  screens->answer = TrimChoice{TrimRange{1'500, 4'250}};
  sidecars = true;
  writeAll(out / "clip.mov", "already there");
  rig.run(handOut()->exportFiles(&screen, {"v"}));
  ASSERT_EQ(screens->shown.size(), 1u);
  EXPECT_EQ(screens->shown[0].first, "Save");
  EXPECT_EQ(screens->shown[0].second, fetcher->files["v"]);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].filename(), "clip.mp4");
  // The host cuts into a handoff- folder of its own inside the opened folder; the person's folder
  // receives the result afterwards, under a free name, here "clip (2).mov" because clip.mov is
  // taken.
  EXPECT_EQ(targets[0].parent_path().parent_path(), openedFolder(cache.path()));
  EXPECT_EQ(targets[0].parent_path().filename().string().rfind("handoff-", 0), 0u);
  EXPECT_EQ(readAll(out / "clip (2).mov"), "cut 1500-4250") << "the host's container names the copy";
  EXPECT_TRUE(fs::exists(out / "clip (2).mov.xmp"));
  EXPECT_EQ(lastToast(), "1 item exported.");
  EXPECT_TRUE(entriesOf(openedFolder(cache.path())).empty()) << "the cut copy does not stay behind";
  EXPECT_TRUE(fetcher->allReleased());

  // The whole video needs no cut: the original goes out under its own name and the host is not
  // asked, so targets stays at one.
  screens->answer = kWholeVideo;
  rig.run(handOut()->exportFiles(&screen, {"v"}));
  EXPECT_EQ(readAll(out / "clip.mp4"), "whole video");
  EXPECT_EQ(targets.size(), 1u);

  // Two files, or a photo alone, are saved without the screen.
  stored("p", R"({"v":1,"kind":"image","fileName":"p.jpg"})", "photo");
  rig.run(handOut()->exportFiles(&screen, {"v", "p"}));
  rig.run(handOut()->exportFiles(&screen, {"p"}));
  // The two lone exports of "v" account for both showings; the later two exports add none.
  EXPECT_EQ(screens->shown.size(), 2u);
}

TEST_F(ExportTrimTest, ACancelledScreenOrAFailedCutSavesNothing) {
  struct Case {
    std::optional<TrimChoice> choice;
    std::optional<ChannelReply> answer;
    std::string toast;
  };
  // In order: a cancelled screen, a host that refuses with "unsupported", and a host that reports
  // success but gives no path, which counts as a failed cut.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, ""},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::error("unsupported"),
       "This video cannot be cut without encoding it again."},
      {TrimChoice{TrimRange{0, 1'000}}, ChannelReply::success(nullptr), "The video could not be trimmed."},
  };
  for (const auto& c : cases) {
    // Toasts pile up over the cases, so each round compares with its own start. One more and no
    // other means that the failure is told without an export summary beside it.
    const size_t told = rig.notices->told.size();
    screens->answer = c.choice;
    trimAnswer = c.answer;
    rig.run(handOut()->exportFiles(&screen, {"v"}));
    EXPECT_TRUE(entriesOf(out.path()).empty());
    if (c.toast.empty()) {
      EXPECT_EQ(rig.notices->told.size(), told) << "no summary after a cancel";
    } else {
      ASSERT_EQ(rig.notices->told.size(), told + 1);
      EXPECT_EQ(lastToast(), c.toast);
      EXPECT_TRUE(rig.notices->last().error);
    }
    EXPECT_TRUE(entriesOf(openedFolder(cache.path())).empty());
    EXPECT_TRUE(fetcher->allReleased());
  }
}

}  // namespace
}  // namespace ombrel::library
