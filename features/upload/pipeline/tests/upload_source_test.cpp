/*
 * Checks how staged and plain files named by upload queue rows are opened, what their sidecar
 * files add, and which source object serves a kind. Most tests build a Slot, a temporary folder
 * holding photo.jpg, write JSON sidecars beside it and pass a row whose source id is the photo's
 * path. The opened result is then compared with expected overlay values, or the open must throw
 * SourceGone. The follow-up test records its callbacks in one list, so their order is checked too.
 */
#include "features/upload/pipeline/upload_source.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 1'700'000'000'000;

sync::db::UploadQueueRow rowFor(const std::string& kind, const std::string& id) {
  sync::db::UploadQueueRow::Fields fields;
  fields.id = 7;
  fields.sourceKind = kind;
  fields.sourceId = id;
  return sync::db::UploadQueueRow(fields);
}

// The folder member is declared before the path because the path is built from it; swapping the
// two would read a folder that does not exist yet.
struct Slot {
  Slot() : path(dir / "slot" / "photo.jpg") { testing::writeFile(path, toBytes("jpeg")); }
  void sidecar(const char* name, const std::string& json) {
    testing::writeFile(dir / "slot" / name, asBytes(json));
  }
  // Both callbacks are null because opening alone is exercised here; the follow-up test passes
  // real ones. The fixed clock keeps results independent of the day the test runs.
  OpenedSource open() {
    StagedFileSource source(nullptr, nullptr, [] { return kNow; });
    return source.open(rowFor("staged_file", path.string()));
  }
  testing::TempDir dir;
  fs::path path;
};

// Kept as text so the same mark can be spliced into a sidecar and into the expected JSON.
const std::string kMark = R"({"v":1,"frames":["a","b"],"ref":"a","used":2})";

TEST(StagedFileSource, TheMergeSidecarAloneMakesTheOverlay) {
  Slot slot;
  slot.sidecar(".merge",
               R"({"v":1,"ms":5000,"tz":60,"lat":1.5,"lon":2,"tags":["t"],"albums":["al"],"mark":)" + kMark +
                   R"(,"source":"exif","patch":{"caption":"c","other":1}})");
  // A valid contribution lies next to the merge on purpose: had it been used as well, a "From Ann"
  // tag and a linkUpload entry would appear below.
  slot.sidecar(".contrib", R"({"v":1,"link":"L","object":"O","from":"Ann"})");
  auto opened = slot.open();
  ASSERT_TRUE(opened.overlay);
  EXPECT_EQ(opened.name, "photo.jpg");
  EXPECT_EQ(opened.overlay->captureMs, 5000);
  EXPECT_EQ(opened.overlay->tzOffsetMin, 60);
  EXPECT_EQ(opened.overlay->captureSource, media::CaptureSource::exif);
  EXPECT_EQ(opened.overlay->lat, 1.5);
  EXPECT_EQ(opened.overlay->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(opened.overlay->extra, Json::parse(R"({"burstMerge":)" + kMark + "}"));
  // The patch is not part of the overlay and is read separately. Its unknown key "other" is
  // dropped while "caption" stays.
  auto merge = readStagedMerge(slot.path.string());
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->patch, Json::parse(R"({"caption":"c"})"));
}

TEST(StagedFileSource, ContributionCaptureAndChatSidecars) {
  // With overlay false the sidecars must yield no overlay at all, and the other expected values
  // are not looked at.
  struct Case {
    std::map<std::string, std::string> sidecars;
    std::optional<int64_t> captureMs;
    std::vector<std::string> tags;
    Json extra;
    bool overlay = true;
  };
  // 631152000000 ms is 1990-01-01 00:00 UTC, the earliest capture time taken from source
  // "message"; one millisecond less gives no overlay. The floor does not hold without a source,
  // where 5 is accepted. A version of 2, a source that is not text and a chat without sentMs are
  // refused as well. An empty "from" leaves out the "From" tag, and a missing "id" gives an empty
  // "ids" list.
  std::vector<Case> cases{
      {{{".contrib", R"({"v":1,"link":"L","object":"O","id":"i","from":"Ann","new":true})"}},
       std::nullopt,
       {"From Ann", "New from a link"},
       Json::parse(R"({"linkUpload":{"link":"L","object":"O","ids":["i"],"new":true}})")},
      {{{".contrib", R"({"v":1,"link":"L","object":"O","from":"","new":true})"}},
       std::nullopt,
       {"New from a link"},
       Json::parse(R"({"linkUpload":{"link":"L","object":"O","ids":[],"new":true}})")},
      {{{".capture", R"({"v":1,"ms":631152000000,"source":"message"})"}}, 631152000000, {}, Json::object()},
      {{{".capture", R"({"v":1,"ms":631151999999,"source":"message"})"}}, std::nullopt, {}, {}, false},
      {{{".capture", R"({"v":2,"ms":5})"}}, std::nullopt, {}, {}, false},
      {{{".capture", R"({"v":1,"ms":5,"source":7})"}}, std::nullopt, {}, {}, false},
      // An invalid mark makes the merge absent, so the capture applies.
      {{{".merge", R"({"v":1,"ms":9,"mark":{"v":1,"ref":"","frames":["a"]}})"},
        {".capture", R"({"v":1,"ms":5})"}},
       5,
       {},
       Json::object()},
      {{{".chat", R"({"v":1,"app":"wa","chat":"Family","sentMs":3,"from":"Bo","forwarded":true})"}},
       std::nullopt,
       {},
       Json::parse(R"({"chat":{"app":"wa","chat":"Family","sentMs":3,"from":"Bo","forwarded":true}})")},
      {{{".chat", R"({"v":1,"app":"wa","chat":"x"})"}}, std::nullopt, {}, {}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The table rows have no names, so the index tells which one failed.
    SCOPED_TRACE(i);
    // A new folder for each case keeps one case's sidecars from reaching the next.
    Slot slot;
    for (const auto& [name, json] : cases[i].sidecars)
      slot.sidecar(name.c_str(), json);
    auto opened = slot.open();
    ASSERT_EQ(opened.overlay.has_value(), cases[i].overlay);
    if (!opened.overlay) continue;
    EXPECT_EQ(opened.overlay->captureMs, cases[i].captureMs);
    EXPECT_EQ(opened.overlay->tags, cases[i].tags);
    EXPECT_EQ(opened.overlay->extra, cases[i].extra);
  }
}

// A chat name of 250 letters comes back as its first 200, while the short caption is unchanged.
TEST(StagedFileSource, LongChatTextsAreCut) {
  Slot slot;
  std::string longName(250, 'a');
  slot.sidecar(".chat", R"({"v":1,"app":"wa","chat":")" + longName + R"(","sentMs":1,"caption":"hi"})");
  auto opened = slot.open();
  EXPECT_EQ(opened.overlay->extra["chat"]["chat"], std::string(200, 'a'));
  EXPECT_EQ(opened.overlay->extra["chat"]["caption"], "hi");
}

TEST(StagedFileSource, FollowUpAppliesTheMergeOrTheContribution) {
  struct Case {
    bool merge;
    bool contrib;
    bool duplicate;
    std::vector<std::string> expected;
  };
  // A merge hides the contribution. Its albums are added even for a duplicate, but its patch is
  // applied only to a new file. A contribution alone is the other way round: it is reported for a
  // duplicate and not for a new file.
  std::vector<Case> cases{
      {true, true, false, {"album:al1", "album:al2", "patch"}},
      {true, true, true, {"album:al1", "album:al2"}},
      {false, true, true, {"contrib:L"}},
      {false, true, false, {}},
  };
  for (const auto& c : cases) {
    Slot slot;
    if (c.merge)
      slot.sidecar(".merge", R"({"v":1,"ms":1,"albums":["al1","al2"],"patch":{"quarterTurns":1},"mark":)" +
                                 kMark + "}");
    if (c.contrib) slot.sidecar(".contrib", R"({"v":1,"link":"L","object":"O"})");
    std::vector<std::string> calls;
    StagedFileSource source(
        [&](const std::string&, const StagedContrib& contrib) { calls.push_back("contrib:" + contrib.link); },
        [&](const std::string&, const Json&) { calls.push_back("patch"); });
    FinishedUpload finished;
    finished.fileId = "f";
    finished.duplicate = c.duplicate;
    finished.addToCollection = [&](const std::string& id) { calls.push_back("album:" + id); };
    // No open comes first: the follow-up reads the sidecars by itself from the row's path.
    source.followUp(rowFor("staged_file", slot.path.string()), finished);
    EXPECT_EQ(calls, c.expected);
  }
}

TEST(UploadSources, PlainFilesAndPathsThatCannotBeOpened) {
  Slot slot;
  StagedPlainFileSource plain;
  auto opened = plain.open(rowFor("plain_file", slot.path.string()));
  EXPECT_EQ(opened.path, slot.path.string());
  EXPECT_TRUE(opened.modifiedMs);
  EXPECT_FALSE(opened.overlay);
  // The second path does lead to the photo and is refused for its ".." alone. The one with a zero
  // byte would name the real photo to any C call that stops reading there.
  for (std::string bad :
       {std::string("relative.jpg"), (slot.dir / "slot" / ".." / "slot" / "photo.jpg").string(),
        (slot.dir / "missing.jpg").string(), (slot.dir / "slot").string(),
        slot.path.string() + std::string(1, '\0') + "x", std::string()}) {
    StagedFileSource staged(nullptr, nullptr);
    EXPECT_THROW(plain.open(rowFor("plain_file", bad)), SourceGone) << bad;
    EXPECT_THROW(staged.open(rowFor("staged_file", bad)), SourceGone) << bad;
  }
}

TEST(StagedFileSource, WithAnInboxOnlyFilesInsideItOpen) {
  Slot slot;
  auto outside = slot.dir / "elsewhere" / "x.jpg";
  testing::writeFile(outside, toBytes("x"));
  // The link lies inside the inbox by name but leads out of it, so comparing path prefixes alone
  // would let it through.
  std::filesystem::create_symlink(outside, slot.dir / "slot" / "link.jpg");
  StagedFileSource source(nullptr, nullptr, nullptr, (slot.dir / "slot").string());
  EXPECT_EQ(source.open(rowFor("staged_file", slot.path.string())).path, slot.path.string());
  EXPECT_THROW(source.open(rowFor("staged_file", outside.string())), SourceGone);
  EXPECT_THROW(source.open(rowFor("staged_file", (slot.dir / "slot" / "link.jpg").string())), SourceGone);
}

TEST(UploadSourceRegistry, RegisteringReplacesAndExtraEntriesWin) {
  // Stands in for a real source; the test compares pointers, so its open is not meant to be
  // reached.
  class Other : public UploadSource {
   public:
    explicit Other(std::string kind) : kind_(std::move(kind)) {}
    std::string kind() const override { return kind_; }
    OpenedSource open(const UploadQueueRow&) override { throw SourceGone(); }

   private:
    std::string kind_;
  };
  auto staged = std::make_shared<Other>("staged_file");
  // The given entry takes the place of the built-in source of the same kind, while plain_file
  // keeps its built-in one. A kind nobody registered looks up as null.
  auto registry = buildSourceRegistry({{"staged_file", staged}}, nullptr, nullptr);
  EXPECT_EQ(registry->lookup("staged_file"), staged);
  EXPECT_TRUE(dynamic_cast<StagedPlainFileSource*>(registry->lookup("plain_file").get()));
  EXPECT_FALSE(registry->lookup("apple_photo"));
  auto first = std::make_shared<Other>("macos_file");
  auto second = std::make_shared<Other>("macos_file");
  // The result tells whether the source was taken; a refused one leaves the earlier entry in
  // place, whereas registerSource replaces it.
  EXPECT_TRUE(registry->registerIfMissing(first));
  EXPECT_FALSE(registry->registerIfMissing(second));
  EXPECT_EQ(registry->lookup("macos_file"), first);
  registry->registerSource(second);
  EXPECT_EQ(registry->lookup("macos_file"), second);
}

}  // namespace
}  // namespace ombrel
