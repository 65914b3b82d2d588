#include "features/onboarding/flow/home_folder_check.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"

namespace ombrel {
namespace {

TEST(CheckHomeFolder, FitsAnEmptyFolderOrALibrary) {
  const std::string noLibrary =
      "No library found in this folder. Check that it is the one your first device uses.";
  const std::string otherFiles = "This folder holds other files and no library. Use an empty one.";
  struct Case {
    std::vector<std::string> keys;
    bool joining;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {{}, false, std::nullopt},
      {{"probe/abc", "_mirror/x"}, false, std::nullopt},
      {{"holiday.jpg"}, false, otherFiles},
      {{"keys/bundle.v1", "ops/1"}, false, std::nullopt},
      {{}, true, noLibrary},
      {{"probe/abc"}, true, noLibrary},
      {{"keys/bundle.v1"}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    storage::MemoryObjectStore store;
    for (const std::string& key : c.keys)
      store.put(key, ByteView());
    EXPECT_EQ(checkHomeFolder(store, c.joining, "folder"), c.problem) << c.keys.size() << " " << c.joining;
  }
}

}  // namespace
}  // namespace ombrel
