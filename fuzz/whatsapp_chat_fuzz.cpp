#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_chats/src/readers/whatsapp_export.h"

using namespace ombrel;

// A chat text as any phone may write it: the reader never fails, keeps only files it was given (a voice note
// only when a message names it), numbers its media in time order and keeps no empty text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> paths = {"IMG-20210601-WA0001.jpg", "00000012-PHOTO-2021-06-01-10-00-00.jpg",
                                          "clip.mp4", "note.opus"};
  auto thread = chats::readWhatsAppChat(paths, text, "Fuzz", 1'767'225'600'000);
  for (size_t i = 0; i < thread.media.size(); ++i) {
    const auto& m = thread.media[i];
    if (m.index != static_cast<int>(i)) std::abort();
    if (m.path == "note.opus" && m.kind != chats::ChatMediaKind::other) std::abort();
    if (std::find(paths.begin(), paths.end(), m.path) == paths.end()) std::abort();
    if (i > 0 && thread.media[i - 1].sentMs > m.sentMs) std::abort();
    if (m.caption && m.caption->empty()) std::abort();
  }
  for (const auto& t : thread.texts)
    if (t.text.empty() || !t.from) std::abort();
  return 0;
}
