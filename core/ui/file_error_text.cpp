/*
 * Turns a stored exception into a sentence by rethrowing it and letting the first matching catch
 * choose the words; a null pointer is answered before that, since it cannot be rethrown.
 */
#include "core/ui/file_error_text.h"

#include <cerrno>
#include <filesystem>

#include "core_storage/src/common/store_errors.h"

namespace ombrel {

std::string fileErrorText(const std::exception_ptr& error) {
  if (!error) return "The file could not be read.";
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& failure) {
    if (failure.code().value() == ENOSPC) return "There is not enough free disk space.";
    return "A file could not be written.";
  } catch (const PendingOriginalUnavailable&) {
    return "The file on this device could not be read.";
  } catch (...) {
    return storage::errorMessage(error, std::string("read the file"));
  }
}

}  // namespace ombrel
