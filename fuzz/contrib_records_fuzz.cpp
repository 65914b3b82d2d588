#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "features/links/contrib/auto_batch.h"
#include "features/links/contrib/contrib_inbox.h"

using namespace ombrel;

namespace {

// One upload folder holding one file, made once per run.
const std::filesystem::path& folder() {
  static const std::filesystem::path made = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("contrib_records_fuzz_" + std::to_string(::getpid())) / "00112233445566778899aabbccddeeff";
    std::filesystem::create_directories(path);
    std::ofstream(path / "a.jpg") << "x";
    return path;
  }();
  return made;
}

}  // namespace

// What this device reads back of the uploads it keeps and of its automatic batches: the readers never
// fail on bad text, take only a file that lies in the upload's own folder, and what they read writes back
// to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto batch = AutoBatch::fromText(text)) {
    if (AutoBatch::fromText(compactJson(batch->toJson())) != batch) std::abort();
  }
  (void)autoAddedHistory(text);
  auto json = parseJson(text, JsonLimits{});
  if (!json) return 0;
  if (auto item = ContribItem::fromJson(*json, "00112233445566778899aabbccddeeff", folder())) {
    if (item->path.parent_path() != folder()) std::abort();
    if (ContribItem::fromJson(item->toJson(), item->linkId, folder()) != item) std::abort();
  }
  return 0;
}
