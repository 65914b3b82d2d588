/*
 * Runs the card import controller from start to finish on a card laid out in a temporary folder.
 * The rig fills the controller's service table with lambdas that answer from its own fields and
 * log what they are asked, so a test sets fields, calls run() and then reads the state, toasts,
 * questions and requests. The index database and the records file are real, so a second run on the
 * same rig sees what the first one remembered. Cases that must not influence each other therefore
 * each build a rig of their own.
 */
#include "features/camera/cable/card_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/ui/size_format.h"
#include "core_base/src/base64.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/queries.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_import_test {

namespace fs = std::filesystem;

// A card on a temporary tree, the index in a real SQLCipher file and the records in their real file; the
// import controller stands in with a stager that reports each file it was given unless told it fails.
struct CardRig {
  // Declared first and so destroyed last: the database below keeps its file in this folder. The
  // controller is the last member for the same reason, since its services point back into all the
  // fields above it.
  testing::TempDir dir;
  fs::path root = dir / "EOS_DIGITAL";
  fs::path dcim = root / "DCIM";
  CardVolume volume = makeCardVolume(root.string(), "EOS", "1234-ABCD");
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 3)))};
  folder_import::FolderAccess access;
  fs::path recordsFile = dir / "support" / kCardRecordsFile;
  CardRecords records;
  // Empty stands for free space that could not be determined, which does not stop an import.
  std::optional<int64_t> free;
  std::map<std::string, std::string> models;
  std::vector<CameraConfig> cameras;
  std::vector<CameraConfig> saved;
  // Full paths the stager passes over without reporting them staged, while still counting them as
  // progress.
  std::set<std::string> unreadable;
  bool importThrows = false;
  std::vector<folder_import::SourcedRequest> requests;
  std::vector<CardToast> toasts;
  std::optional<std::string> activity;
  std::vector<std::pair<std::string, std::string>> grants;
  // The folder the permission panel hands back; empty means the user dismissed it.
  std::optional<std::string> granted;
  std::vector<std::pair<int64_t, int64_t>> questions;
  // The answer given to the question before a large copy. It has no effect on a run that asks
  // nothing.
  bool copy = true;
  bool readable = true;
  std::unique_ptr<CardImportController> controller;

  // Every service that needs the rig captures its address, so a rig has to stay where it was
  // constructed.
  CardRig() {
    fs::create_directories(dcim);
    CardImportServices s;
    // Reads the file anew on each call, so records a test writes before run() and those left by an
    // earlier run are both seen.
    s.records = [this]() -> QCoro::Task<CardRecords> { co_return readCardRecordsFile(recordsFile).records; };
    // A read, change and write of the whole file. A uuid without a record starts from one holding
    // just uuid and name, so the change function never has to deal with a missing record.
    s.updateRecord = [this](std::string uuid, std::string name,
                            std::function<CardRecord(const CardRecord&)> change) -> QCoro::Task<> {
      auto all = readCardRecordsFile(recordsFile).records;
      auto it = all.find(uuid);
      const CardRecord old = it != all.end() ? it->second : CardRecord{.uuid = uuid, .name = name};
      all.insert_or_assign(uuid, change(old));
      writeCardRecordsFile(recordsFile, all);
      co_return;
    };
    s.grant = [this](std::string path, std::string name) -> QCoro::Task<std::optional<std::string>> {
      grants.emplace_back(path, name);
      co_return granted;
    };
    s.access = &access;
    s.readable = [this](const std::string&) { return readable; };
    s.database = [this]() { return &db; };
    s.supportFolder = [this]() { return (dir / "support").string(); };
    s.freeBytes = [this](std::string) -> QCoro::Task<std::optional<int64_t>> { co_return free; };
    s.readModel = [this](std::string path) -> QCoro::Task<std::optional<std::string>> {
      auto it = models.find(path);
      if (it == models.end()) co_return std::nullopt;
      co_return it->second;
    };
    s.cameras = [this]() -> QCoro::Task<std::vector<CameraConfig>> { co_return cameras; };
    s.saveCamera = [this](CameraConfig config) -> QCoro::Task<> {
      saved.push_back(std::move(config));
      co_return;
    };
    // Stands in for staging. It handles only the first album and names the resulting collection
    // "col-" plus the album key, which lets the tests work out the expected album id from the key.
    s.importSourced =
        [this](folder_import::SourcedRequest request) -> QCoro::Task<folder_import::SourcedImport> {
      // Logged before the throw, so a failed import still shows up in the requests.
      requests.push_back(request);
      if (importThrows) throw std::runtime_error("the inbox is gone");
      folder_import::SourcedImport result;
      int64_t done = 0;
      const auto& files = request.filesByAlbum[request.albums.at(0).key];
      for (const auto& path : files) {
        // With two files of which one is unreadable, progress goes 1 of 2, 2 of 2, yet queued ends
        // at 1. Leaving out onStaged is the sign that a file was not taken.
        if (!unreadable.count(path)) {
          request.onStaged(path, path + ".staged");
          ++result.queued;
        }
        request.onProgress(++done, static_cast<int64_t>(files.size()));
      }
      result.collections[request.albums.at(0).key] = "col-" + request.albums.at(0).key;
      co_return result;
    };
    s.setActivity = [this](const std::optional<std::string>& text) { activity = text; };
    s.toast = [this](CardToast toast) { toasts.push_back(std::move(toast)); };
    s.unlocked = [] { return true; };
    // A fixed clock, so the time of the last import can be compared exactly.
    s.nowMs = [] { return int64_t(1'767'000'000'000); };
    controller = std::make_unique<CardImportController>(std::move(s));
  }

  // Creates a file below DCIM with the given length, holding at most 64 real bytes. A size of 4
  // writes "jjjj"; a size of 1000 writes 64 bytes and is then extended to 1000.
  fs::path put(const std::string& relative, int64_t size = 4) {
    const fs::path file = dcim / relative;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // resize after it depends on that, as a late flush would come after the length was set.
    std::ofstream(file, std::ios::binary)
        << std::string(static_cast<size_t>(std::min<int64_t>(size, 64)), 'j');
    if (size > 64) fs::resize_file(file, static_cast<uintmax_t>(size));  // sparse: the size is what counts
    return file;
  }

  // Blocks until the import has ended, then returns the state it left. Questions, toasts and
  // requests pile up over several runs, so tests that run twice look at the last entry or clear
  // the list.
  CardImportState run() {
    // The question callback is a temporary holding a pointer to the rig. It lives until the end of
    // this full expression, and waitFor returns only within it, so its captures outlast the
    // import.
    QCoro::waitFor(controller->importCard(volume, [this](int64_t count, int64_t bytes) -> QCoro::Task<bool> {
      questions.emplace_back(count, bytes);
      co_return copy;
    }));
    return controller->state();
  }

  // The stored list of files already imported from this card, as raw text. The key contains the
  // uuid given to makeCardVolume above, so the two have to change together.
  std::optional<std::string> known() { return sync::db::getKv(db, "cameraCard.1234-ABCD.known"); }
};

TEST(CardImport, CopiesWhatIsNewOnceAndRemembersTheRun) {
  CardRig rig;
  rig.put("100EOS/IMG_0001.JPG");
  rig.put("100EOS/IMG_0002.CR3");
  rig.put("100EOS/MVI_0003.MP4");
  // This dot file, the photo inside a dot folder and the text file must all be left out, so six
  // files on the card give a total of 3.
  rig.put("100EOS/.IMG_0004.JPG");
  rig.put(".trash/IMG_0005.JPG");
  rig.put("100EOS/notes.txt");

  const auto first = rig.run();
  EXPECT_EQ(first.cardUuid, "1234-ABCD");
  EXPECT_EQ(first.step, CardStep::done);
  EXPECT_EQ(first.total, 3);
  EXPECT_EQ(first.added, 3);
  ASSERT_EQ(rig.requests.size(), 1u);
  const auto& request = rig.requests[0];
  EXPECT_EQ(request.operationKind, "camera");
  EXPECT_EQ(request.operationName, "EOS");
  EXPECT_EQ(request.albums.at(0).key, "camera:card:1234-ABCD");
  EXPECT_EQ(request.filesByAlbum.at("camera:card:1234-ABCD").size(), 3u);
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0], (CardToast{.text = "3 photos and videos copied from EOS. The card can come out.",
                                      .openAlbumId = "col-camera:card:1234-ABCD"}));
  EXPECT_TRUE(rig.grants.empty()) << "a readable card needs no question";
  const auto record = readCardRecordsFile(rig.recordsFile).records.at("1234-ABCD");
  EXPECT_EQ(record.name, "EOS");
  EXPECT_EQ(record.lastMs, 1'767'000'000'000);
  EXPECT_EQ(record.lastCount, 3);
  ASSERT_TRUE(record.bookmark);
  EXPECT_EQ(rig.access.held("card:1234-ABCD"), 0) << "the scope is released at the end";
  EXPECT_EQ(rig.activity, std::nullopt);

  const auto second = rig.run();
  EXPECT_EQ(second.step, CardStep::done);
  EXPECT_EQ(second.added, 0);
  // Still one request: with nothing new to copy, the stager is not called at all.
  EXPECT_EQ(rig.requests.size(), 1u);
  // The comparison covers the whole toast, so it also shows that there is no album to open and no
  // error mark.
  EXPECT_EQ(rig.toasts.back(), (CardToast{.text = "Nothing new on EOS."}));
  EXPECT_EQ(readCardRecordsFile(rig.recordsFile).records.at("1234-ABCD").bookmark, record.bookmark);

  // The two files left are both known, so this run copies nothing, and still the deleted one has
  // to drop out of the stored list.
  fs::remove(rig.dcim / "100EOS" / "IMG_0001.JPG");
  rig.run();
  EXPECT_EQ(parseCardKnown(*rig.known()).count("100EOS/IMG_0001.JPG"), 0u) << "deleted files leave the list";
}

TEST(CardImport, AClockShiftOfWholeQuarterHoursIsTheSameFile) {
  // Shifts in seconds, each with whether the file counts as new. Up to 2 seconds either side of a
  // multiple of 900 is the same file: 3598 is 4 x 900 - 2 and 50402 is 56 x 900 + 2. With 3
  // seconds over, as in 3603, it is copied again, and 450 lies midway between two multiples.
  const std::pair<int64_t, bool> cases[] = {{2, false},      {-2, false},    {3'598, false}, {3'603, true},
                                            {50'402, false}, {50'403, true}, {450, true}};
  for (const auto& [shift, copied] : cases) {
    CardRig rig;
    const fs::path file = rig.put("100EOS/IMG_0001.JPG");
    const auto taken = fs::last_write_time(file);
    ASSERT_EQ(rig.run().added, 1);
    // Only the modification time moves; name and size stay equal, so the time alone decides the
    // outcome.
    fs::last_write_time(file, taken + std::chrono::seconds(shift));
    EXPECT_EQ(rig.run().added, copied ? 1 : 0) << shift;
  }
}

TEST(CardImport, AsksBeforeMoreThanTwoHundredFilesOrOneGibibyte) {
  struct Case {
    int files;
    int64_t bytesEach;
    bool asks;
  };
  // Either limit is enough to ask: 201 files of 4 bytes are just 804 bytes, and a single file can
  // pass the byte limit alone. Reaching a limit exactly does not ask.
  const Case cases[] = {
      {200, kCardConfirmBytes / 200, true},  // the first file tops the 200 up to 1 GiB + 1
      {201, 4, true},
      {1, kCardConfirmBytes + 1, true},
      {1, kCardConfirmBytes, false},
      {200, 4, false},
  };
  for (const auto& c : cases) {
    CardRig rig;
    int64_t total = 0;
    for (int i = 0; i < c.files; ++i) {
      int64_t size = c.bytesEach;
      // Dividing by 200 rounds down. For 1 GiB each file gets 5368709 bytes, 24 short in total, so
      // the first one gets 25 more and the sum is 1073741825. The test on bytesEach keeps the case
      // of 200 small files out of this.
      if (c.files == 200 && c.bytesEach > 4 && i == 0) size += kCardConfirmBytes - c.bytesEach * 200 + 1;
      rig.put("100EOS/IMG_" + std::to_string(1000 + i) + ".JPG", size);
      total += size;
    }
    // Refusing in every case makes the quiet ones stricter: they can only report all files added
    // if the answer was never used.
    rig.copy = false;
    const auto state = rig.run();
    if (c.asks) {
      EXPECT_EQ(rig.questions, (std::vector<std::pair<int64_t, int64_t>>{{c.files, total}})) << c.files;
      EXPECT_EQ(state, CardImportState::idle()) << "a refused copy goes back to idle";
      EXPECT_TRUE(rig.requests.empty());
      EXPECT_FALSE(rig.known()) << "nor is the known list touched";
      EXPECT_TRUE(rig.toasts.empty());
    } else {
      EXPECT_TRUE(rig.questions.empty()) << c.files;
      EXPECT_EQ(state.added, c.files);
    }
  }
}

TEST(CardImport, ExactlyTwoHundredFilesOfOneGibibyteCopyWithoutAQuestion) {
  CardRig rig;
  for (int i = 0; i < 200; ++i)
    rig.put("100EOS/IMG_" + std::to_string(1000 + i) + ".JPG",
            i == 0 ? kCardConfirmBytes - 199 * (kCardConfirmBytes / 200) : kCardConfirmBytes / 200);
  EXPECT_EQ(rig.run().added, 200);
  EXPECT_TRUE(rig.questions.empty());
}

TEST(CardImport, FreeSpaceEqualToTheFilesPassesAndOneByteLessFails) {
  // The two files below add up to 10 bytes, so 10 free is just enough, 9 is one short, and an
  // unknown amount lets the copy go ahead.
  for (const auto& [free, fails] :
       std::vector<std::pair<std::optional<int64_t>, bool>>{{10, false}, {9, true}, {std::nullopt, false}}) {
    CardRig rig;
    rig.put("100EOS/A.JPG", 6);
    rig.put("100EOS/B.JPG", 4);
    rig.free = free;
    const auto state = rig.run();
    if (!fails) {
      EXPECT_EQ(state.added, 2);
      continue;
    }
    EXPECT_EQ(state.step, CardStep::failed);
    EXPECT_EQ(state.message, "That is " + formatBytes(10) + " and this computer has " + formatBytes(9) +
                                 " free. Make room, then import again.");
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_TRUE(rig.toasts[0].error);
    EXPECT_FALSE(rig.known());
    // The failure path has to let go of the folder access as well, or the card would stay held
    // after the import.
    EXPECT_EQ(rig.access.held("card:1234-ABCD"), 0);
  }
}

TEST(CardImport, FilesThePhotosInTheAlbumOfTheCameraThatTookThem) {
  CameraConfig known = CameraConfig::create(CameraKind::om, "pw", "OM-5-P-1");
  known.name = "OM-5";
  known.albumId = "col-old";
  struct Case {
    std::optional<std::string> model;
    std::string key;
    std::string name;
    bool savesCamera;
  };
  // A model that matches a known camera despite spaces and letter case uses that camera's album
  // and display name. An unknown model gets a key from its lower-case form but keeps its spelling
  // as the name. Without a model, the card itself supplies both.
  const Case cases[] = {
      {"  om-5 ", "camera:" + known.id, known.displayName(), true},
      {"E-M1MarkIII", "camera:model:e-m1markiii", "E-M1MarkIII", false},
      {std::nullopt, "camera:card:1234-ABCD", "EOS", false},
  };
  for (const auto& c : cases) {
    CardRig rig;
    rig.cameras = {known};
    // Sorts first but is a movie. Only B.JPG has a model in the rig, so the import has to get past
    // this file to find one.
    rig.put("100OLYMP/A.MOV");
    const fs::path photo = rig.put("100OLYMP/B.JPG");
    rig.put("100OLYMP/C.JPG");
    if (c.model) rig.models[photo.string()] = *c.model;
    rig.run();
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_EQ(rig.requests[0].albums.at(0).key, c.key);
    EXPECT_EQ(rig.requests[0].albums.at(0).name, c.name);
    EXPECT_EQ(rig.requests[0].operationName, c.name);
    if (c.savesCamera) {
      ASSERT_EQ(rig.saved.size(), 1u);
      // The camera started with "col-old"; after the import it has to be saved with the collection
      // the stager returned.
      EXPECT_EQ(rig.saved[0].albumId, "col-" + c.key);
    } else {
      EXPECT_TRUE(rig.saved.empty());
    }
  }
}

TEST(CardImport, FilesThatCouldNotBeReadAreTriedAgainNextTime) {
  CardRig rig;
  rig.unreadable = {rig.put("100EOS/A.JPG").string(), rig.put("100EOS/B.JPG").string()};
  const auto state = rig.run();
  // Reading none of the files is still a finished run, not a failed one; the toast carries the
  // error mark instead.
  EXPECT_EQ(state.step, CardStep::done);
  EXPECT_EQ(state.added, 0);
  EXPECT_EQ(rig.toasts.back(),
            (CardToast{.text = "Nothing new on EOS. 2 could not be read; the next import tries again.",
                       .error = true}));
  // Neither file may have entered the known list, otherwise this second run would pass over them
  // and add 0.
  rig.unreadable.clear();
  EXPECT_EQ(rig.run().added, 2);
}

TEST(CardImport, AFailedCopyLeavesTheKnownListAsItWas) {
  CardRig rig;
  rig.put("100EOS/A.JPG");
  rig.run();
  // Holds A.JPG from the good run, so the comparison further down would notice both a lost entry
  // and an added B.JPG.
  const auto before = rig.known();
  rig.put("100EOS/B.JPG");
  rig.importThrows = true;
  const auto state = rig.run();
  EXPECT_EQ(state.step, CardStep::failed);
  // The text of the exception does not reach the user; the message is a general one that points to
  // the log.
  EXPECT_EQ(state.message, "The import from EOS did not work. The log has why.");
  EXPECT_EQ(rig.known(), before);
  EXPECT_EQ(rig.access.held("card:1234-ABCD"), 0);
}

TEST(CardImport, AnUnreadableCardAsksAndChecksTheChosenFolder) {
  struct Case {
    std::optional<std::string> chosen;
    CardStep step;
  };
  // Paths relative to the card, where the empty string is its root. DCIM or the folder holding it
  // is accepted, a folder inside DCIM or beside it fails, and a dismissed panel ends in idle
  // without a message.
  const Case cases[] = {
      {std::nullopt, CardStep::idle}, {"DCIM/100EOS", CardStep::failed}, {"other", CardStep::failed},
      {"", CardStep::done},           {"DCIM", CardStep::done},
  };
  for (const auto& c : cases) {
    CardRig rig;
    rig.put("100EOS/A.JPG");
    // A stored bookmark of a folder that is gone is dropped before the question.
    fs::create_directory(rig.dir / "gone");
    const std::string stale = base64Encode(folder_import::mintFolderBookmark((rig.dir / "gone").string()));
    fs::remove(rig.dir / "gone");
    writeCardRecordsFile(rig.recordsFile,
                         {{"1234-ABCD", CardRecord{.uuid = "1234-ABCD", .name = "EOS", .bookmark = stale}}});
    if (c.chosen) rig.granted = c.chosen->empty() ? rig.root.string() : (rig.root / *c.chosen).string();
    // Stays false for the entire run, so the accepted cases show that a fitting grant is enough to
    // go on.
    rig.readable = false;
    const auto state = rig.run();
    EXPECT_EQ(state.step, c.step) << c.chosen.value_or("dismissed");
    ASSERT_EQ(rig.grants.size(), 1u);
    // The panel is asked for DCIM itself, not for the root of the card.
    EXPECT_EQ(rig.grants[0], std::make_pair(rig.dcim.string(), std::string("EOS")));
    if (!c.chosen) EXPECT_TRUE(rig.toasts.empty()) << "a dismissed panel shows nothing";
    if (c.step == CardStep::failed)
      EXPECT_EQ(state.message,
                "That folder is not the DCIM folder of EOS. Import again and choose Allow with DCIM open.");
    if (c.step != CardStep::done)
      EXPECT_EQ(readCardRecordsFile(rig.recordsFile).records.at("1234-ABCD").bookmark, std::nullopt);
  }
}

TEST(CardImport, AGoneCardReturnsToIdleAndAnArrivalIsAnnounced) {
  CardRig rig;
  rig.put("100EOS/A.JPG");
  rig.run();
  // Receives the uuids of all cards now present. The finished state stays while the imported card
  // is among them and is cleared once it is missing.
  rig.controller->volumesNow({"1234-ABCD", "other"});
  EXPECT_EQ(rig.controller->state().step, CardStep::done);
  rig.controller->volumesNow({"other"});
  EXPECT_EQ(rig.controller->state(), CardImportState::idle());

  // The run above left its own toast, which would spoil the comparison of the full list.
  rig.toasts.clear();
  rig.controller->announceCard(rig.volume);
  EXPECT_EQ(rig.toasts, (std::vector<CardToast>{{.text = "EOS is connected.", .importVolume = rig.volume}}));
}

TEST(CardFinishText, CountsAreGroupedAndOneIsSingular) {
  // The arguments are the card's name, the number copied and the number that could not be read.
  // The second sentence about unread files appears only when that last number is not 0.
  EXPECT_EQ(cardFinishText("X", 1, 0), "1 photo or video copied from X. The card can come out.");
  EXPECT_EQ(cardFinishText("X", 1234, 1),
            "1,234 photos and videos copied from X. The card can come out. 1 could not be read; the next "
            "import tries again.");
}

}  // namespace ombrel::camera::card_import_test
