#include <cstdlib>
#include <set>
#include <string>

#include "core_chats/src/readers/telegram_export.h"

using namespace ombrel;

// A result.json as a hostile export may hold it: only the reader's problems and format errors come out,
// and every kept file is one the archive holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::set<std::string> paths = {"e/photos/a.jpg", "e/video/v.mp4", "e/result.json"};
  try {
    for (const auto& thread : chats::readTelegramExport("e", paths, "Fuzz", text, 1'767'225'600'000)) {
      if (thread.title.empty() || thread.id.rfind("telegram:", 0) != 0) std::abort();
      for (size_t i = 0; i < thread.media.size(); ++i)
        if (!paths.count(thread.media[i].path) || thread.media[i].index != static_cast<int>(i)) std::abort();
    }
  } catch (const chats::ChatExportProblem&) {
  } catch (const chats::ChatFormatError&) {
  }
  return 0;
}
