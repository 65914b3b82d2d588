#include "features/library/cleanup/folder_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "features/upload/pipeline/content_hash.h"

namespace ombrel::library {
namespace {

struct FileStatus {
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileStatus& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStatus statusOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  return {st.st_size, st.st_mtim};
}

}  // namespace

FolderFiles::FolderFiles() : hasher_([](const std::string& path) { return hashFile(path); }) {}

std::string FolderFiles::hash(const FreeItem& item) const {
  // A file written to while read gives a hash of neither its old nor its new bytes.
  const FileStatus before = statusOf(item.path);
  std::string hash = hasher_(item.path);
  if (!(statusOf(item.path) == before)) throw FreeRefusal(FreeReason::changedLocally);
  return hash;
}

}  // namespace ombrel::library
