/*
 * Sorts a caught failure into one that must end the round, which is thrown on, and one that
 * becomes a line in the report. `problemLine` runs the fatal check first, so a closed index never
 * turns into text.
 */
#include "core_sync/src/sync_engine/engine_util.h"

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::engine {

// The handlers are tried in order, so a store failure returns here. What is not a `std::exception`
// matches none of them and leaves the function too.
void rethrowIfFatal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
  } catch (const db::LocalIndexClosed&) {
    throw;
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception&) {
  }
}

bool isStoreFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string problemLine(const std::string& area, const std::exception_ptr& error,
                        const std::string& formatWord, const std::string& otherWord) {
  rethrowIfFatal(error);
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& failure) {
    return area + ": " + failure.brief();
  } catch (const storage::FormatError&) {
    return area + ": " + formatWord;
  } catch (const Unverified&) {
    return area + ": unverified batch";
  } catch (...) {
    return area + ": " + otherWord;
  }
}

}  // namespace ombrel::sync::engine
