/*
 * Wraps the host's FileTrash in a private Impl, so that tests can use it without seeing the host's
 * header, and copies each outcome into a TrashAnswer.
 */
#include "testing/src/desktop_trash.h"

#include "host/file_trash.h"

namespace ombrel::testing {
namespace {

// Filled by position, so this order must follow the fields of TrashAnswer.
TrashAnswer answerOf(const TrashOutcome& outcome) {
  return {outcome.moved, outcome.code, outcome.errorNumber, outcome.path, outcome.confirmed};
}

}  // namespace

struct DesktopTrash::Impl {
  FileTrash trash;
};

DesktopTrash::DesktopTrash(std::string homeTrash)
    : impl_(std::make_unique<Impl>(Impl{FileTrash(std::move(homeTrash))})) {}
DesktopTrash::~DesktopTrash() = default;

TrashAnswer DesktopTrash::trash(const std::string& path, const std::string& root) const {
  return answerOf(impl_->trash.trash(path, root));
}
TrashAnswer DesktopTrash::putBack(const std::string& from, const std::string& path,
                                  const std::string& root) const {
  // FileTrash takes `path` before `from`, the reverse of this method; both are strings, so a
  // mix-up would still compile.
  return answerOf(impl_->trash.putBack(path, from, root));
}
TrashAnswer DesktopTrash::trashEmptyFolder(const std::string& path, const std::string& root) const {
  return answerOf(impl_->trash.trashEmptyFolder(path, root));
}
bool DesktopTrash::canWrite(const std::string& path) {
  return FileTrash::canWrite(path);
}

}  // namespace ombrel::testing
