#include "features/upload/pipeline/spent_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace ombrel {

SpentCopies::SpentCopies() : closer_([this] { closeAll(); }) {}

SpentCopies::~SpentCopies() {
  closer_.stop();
  closer_.waitIdle();
  closeAll();
}

void SpentCopies::remove(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (fd < 0) return;
  {
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
  }
  closer_.request();
  // After a stop no run comes: close it here.
  if (closer_.stopped()) closeAll();
}

void SpentCopies::closeAll() {
  std::vector<int> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(open_);
  }
  for (int fd : closing)
    ::close(fd);
}

}  // namespace ombrel
