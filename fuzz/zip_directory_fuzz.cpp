#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "core_chats/src/archive/zip_archive.h"

using namespace ombrel;

// A zip as a download or a hostile sender may leave it: the directory and every entry stream fail only
// with the reader's own errors, kept paths are clean, and no entry delivers more than it lists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  try {
    auto directory = chats::readZipDirectory(fd, "fuzz.zip");
    for (const auto& path : directory.paths()) {
      if (chats::cleanEntryPath(path) != path) std::abort();
      const chats::ZipEntry* entry = directory.find(path);
      if (!entry) std::abort();
      int64_t total = 0;
      try {
        chats::readZipEntry(fd, "fuzz.zip", *entry, [&](ByteView chunk) {
          total += static_cast<int64_t>(chunk.size());
          if (total > entry->size) std::abort();
          return total < (4 << 20);
        });
      } catch (const chats::ChatFormatError&) {
      }
    }
  } catch (const chats::ChatFormatError&) {
  }
  return 0;
}
