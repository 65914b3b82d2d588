/*
 * Checks how the sidecar beside a staged file is read: which JSON makes it count as absent, and
 * what is dropped or put right in one that is accepted. The last test checks that the source
 * registry finds the staged-file source by its kind.
 */
#include <gtest/gtest.h>

#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/upload_source.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

// The ".merge" sidecar as the burst merge writes it and the staged-file source reads it back.
TEST(StagedMergeSidecar, ReadsWhatTheMergeWroteAndSkipsWhatItCannotUse) {
  // A valid mark shared by the cases, so that a rejected sidecar using it fails for the one thing
  // its case names.
  const std::string mark = R"("mark":{"v":1,"ref":"r","frames":["a","b"],"used":2})";
  struct Case {
    const char* name;
    std::string json;
    std::optional<Json> expected;  // tags, albums, patch and mark; none when the sidecar counts as absent
  };
  // Bad entries inside lists are dropped, not fatal: frames `["a",7,"","a","b"]` become
  // `["a","b"]`, without the number, the empty text and the repeat, and `used` 0 comes out as 2.
  // In the patch the numeric rating goes while the edit and the caption stay.
  std::vector<Case> cases{
      {"version 2", R"({"v":2,"ms":1,)" + mark + "}", std::nullopt},
      {"no mark", R"({"v":1,"ms":1})", std::nullopt},
      {"no ms", R"({"v":1,)" + mark + "}", std::nullopt},
      {"ms not an integer", R"({"v":1,"ms":1.5,)" + mark + "}", std::nullopt},
      {"source a number", R"({"v":1,"ms":1,"source":3,)" + mark + "}", std::nullopt},
      {"mark without ref", R"({"v":1,"ms":1,"mark":{"v":1,"frames":["a"]}})", std::nullopt},
      {"mark without usable frames", R"({"v":1,"ms":1,"mark":{"v":1,"ref":"r","frames":["",4]}})",
       std::nullopt},
      {"lists keep their texts",
       R"({"v":1,"ms":1,"tags":["t",2],"albums":[null,"al"],"patch":{"edit":{"e":1},"rating":5,"caption":"c"},)" +
           mark + "}",
       Json::parse(R"({"tags":["t"],"albums":["al"],"patch":{"edit":{"e":1},"caption":"c"},
                       "mark":{"v":1,"frames":["a","b"],"ref":"r","used":2}})")},
      {"a mark read as its writer reads it",
       R"({"v":1,"ms":1,"tags":"t","mark":{"v":3,"ref":"r","frames":["a",7,"","a","b"],"used":0,"fused":true}})",
       Json::parse(R"({"tags":[],"albums":[],"patch":{},
                       "mark":{"v":1,"frames":["a","b"],"ref":"r","used":2,"fused":true}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::path staged = dir / "slot" / "p.jpg";
    testing::writeFile(staged, toBytes("jpeg"));
    // The sidecar lies in the slot folder next to the file, so the reader needs only the staged
    // file's path.
    testing::writeFile(dir / "slot" / ".merge", asBytes(c.json));
    auto merge = readStagedMerge(staged.string());
    ASSERT_EQ(merge.has_value(), c.expected.has_value());
    // Both are absent here, so there is nothing to compare.
    if (!merge) continue;
    Json got = {
        {"tags", merge->tags}, {"albums", merge->albums}, {"patch", merge->patch}, {"mark", merge->mark}};
    EXPECT_EQ(got, *c.expected);
  }
}

TEST(StagedMergeSidecar, TheRegistryServesStagedFilesUnderTheirKind) {
  // Built with empty and null arguments: serving staged files needs none of them.
  auto registry = buildSourceRegistry({}, nullptr, nullptr);
  auto source = registry->lookup("staged_file");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->kind(), "staged_file");
  EXPECT_TRUE(dynamic_cast<FollowUpSource*>(source.get()));
}

}  // namespace
}  // namespace ombrel
