/*
 * Opens the editor for one file: loads its details, asks openVerdict whether they allow editing,
 * and then pushes the page, shows a toast or does nothing. An app-wide flag is held from before
 * the first co_await until the coroutine ends, so further calls return at once meanwhile.
 */
#include "features/edit/screens/edit_opener.h"

#include <exception>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::edit {

namespace {

// One opening at a time in the whole app.
bool& opening() {
  static bool flag = false;
  return flag;
}

}  // namespace

QCoro::Task<> openEditor(EditOpenServices services, std::string fileId) {
  if (opening()) co_return;
  opening() = true;
  // The destructor clears the flag on each way out, be it an early co_return, an exception or the
  // normal end.
  struct Clear {
    ~Clear() { opening() = false; }
  } clear;
  try {
    std::optional<sync::db::FileDetails> details;
    if (services.details) details = co_await services.details(fileId);
    // mime is a view into details, so the verdict has to be reached before details is moved into
    // the page's arguments.
    const OpenFacts facts{.found = details.has_value(),
                          .pending = details && details->pending,
                          .mime = details ? std::string_view(details->mime) : std::string_view(),
                          .hasDuration = details && details->durationMs.has_value(),
                          .metaKnown = details && details->metaWritable,
                          .editTooNew = details && details->editFromNewerVersion};
    switch (openVerdict(facts)) {
      case OpenVerdict::nothing:
        co_return;
      case OpenVerdict::tooNew:
        if (services.toast) services.toast(std::string(editText::kNewerVersion), true);
        co_return;
      case OpenVerdict::open:
        break;
    }
    if (services.push) services.push(EditArgs{fileId, std::move(*details)});
  } catch (...) {
    ScopedLog("edit").w("edit screen not opened", std::current_exception());
    if (services.toast)
      services.toast(storage::errorMessage(std::current_exception(), "open the photo"), true);
  }
}

}  // namespace ombrel::edit
