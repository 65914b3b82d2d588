// Feeds arbitrary text to the readers of the space freeing's kv records and to the pair list reader: a
// record may have been damaged or written by another version. The same bytes also shape a host answer of
// any form for the readers of the Trash's and the phone remover's replies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/channel/channel_reply.h"
#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/device/local_trash.h"
#include "features/cleanup/engine/free_records.h"
#include "features/cleanup/phone/native_media_remover.h"

namespace {

using ombrel::ChannelList;
using ombrel::ChannelMap;
using ombrel::ChannelReply;
using ombrel::ChannelValue;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
  std::string text() {
    // The words the replies use, or a few raw bytes.
    static const char* const words[] = {"moved",    "path",     "confirmed", "code",      "errno",
                                        "presence", "declined", "failure",   "gone",      "trashed",
                                        "present",  "ask",      "none",      "unreadable"};
    const uint8_t pick = next();
    if (pick < 200) return words[pick % (sizeof words / sizeof *words)];
    std::string raw;
    for (int n = next() % 8; n > 0; --n)
      raw.push_back(static_cast<char>(next()));
    return raw;
  }
};

ChannelValue valueFrom(Reader& r, int depth) {
  switch (r.next() % (depth >= 4 ? 6 : 8)) {
    case 0:
      return nullptr;
    case 1:
      return (r.next() & 1) != 0;
    case 2:
      return static_cast<int64_t>(r.next()) - 128;
    case 3:
      return static_cast<double>(r.next()) / 7.0;
    case 4:
      return r.text();
    case 5:
      return ombrel::Bytes(r.next() % 4, r.next());
    case 6: {
      ChannelList list;
      for (int n = r.next() % 5; n > 0; --n)
        list.push_back(valueFrom(r, depth + 1));
      return list;
    }
    default: {
      ChannelMap map;
      for (int n = r.next() % 5; n > 0; --n) {
        std::string key = r.text();
        map.insert_or_assign(std::move(key), valueFrom(r, depth + 1));
      }
      return map;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel::cleanup;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // What is read back from a written record is the record itself.
  if (auto freed = readFreedFile(text); freed && readFreedFile(freedFileJson(*freed)) != freed)
    __builtin_trap();
  if (auto verified = readVerified(text); verified && readVerified(verifiedJson(*verified)) != verified)
    __builtin_trap();
  if (auto asset = readFreedAsset(text); asset && readFreedAsset(freedAssetJson(*asset)) != asset)
    __builtin_trap();
  // A check cut off by the app's end left this marker; a damaged one gives no notice.
  interruptedCheckNotice(text);
  try {
    pairsFromJson(text);
  } catch (const PairsFormatError&) {
  }

  Reader r{data, size};
  const uint8_t kind = r.next();
  const ChannelReply reply = kind % 5 == 0   ? ChannelReply::notImplemented()
                             : kind % 5 == 1 ? ChannelReply::error(r.text(), r.text())
                                             : ChannelReply::success(valueFrom(r, 0));
  (void)trashResultOf(reply, (kind & 0x80) != 0);
  (void)putBackRefusalOf(reply);
  (void)removalModeOf(reply);
  (void)removalReplyOf(reply);
  return 0;
}
