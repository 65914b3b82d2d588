/*
 * Turns a count of files into the question asked before they are deleted for good, and passes it
 * to a dialog the caller supplies. The counts come from two checks read out of the provider
 * container, one awaited after the other. They then meet in a plain text builder that does no
 * lookup of its own, and the dialog's answer goes back to the caller unchanged. A check that fails
 * counts as 0, so the question is still asked, with fewer paragraphs.
 */
#include "features/trash/confirm/permanent_delete.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/db_errors.h"

namespace ombrel::trash {

namespace {

const ScopedLog kOnlyLog("trash.only");

}  // namespace

PermanentDeleteQuestion permanentDeleteQuestion(int64_t total, int64_t onlyInLibrary,
                                                int64_t localOriginals) {
  PermanentDeleteQuestion q;
  q.title = total == 1 ? "Delete permanently?" : "Delete " + std::to_string(total) + " items permanently?";
  std::vector<std::string> paragraphs{
      "This removes them from the library on every device and from the bucket. There is no undo."};
  // With 0 originals here neither branch adds a paragraph, so a failed check leaves the same text
  // as a check that found none.
  if (localOriginals == 1)
    paragraphs.push_back(
        "The original of 1 of them is still on this device. It stays there and then is the only copy.");
  else if (localOriginals > 1)
    paragraphs.push_back("The originals of " + std::to_string(localOriginals) +
                         " of them are still on this device. They stay there and then are the only copies.");
  if (auto note = onlyInLibraryDeleteNote(onlyInLibrary, total)) paragraphs.push_back(*note);
  // Left out when every file is only in the library, since it would contradict the note above:
  // with total 1 and onlyInLibrary 1 no other device has a copy to keep.
  if (onlyInLibrary < total)
    paragraphs.push_back("Files on other devices stay too. This device cannot see those.");
  for (size_t i = 0; i < paragraphs.size(); ++i)
    q.text += (i ? "\n\n" : "") + paragraphs[i];
  return q;
}

// `ask` is taken by value so that the callable lives in the coroutine's frame while the dialog is
// open.
QCoro::Task<bool> confirmPermanentDelete(AskConfirmation ask, int64_t total, int64_t onlyInLibrary,
                                         int64_t localOriginals) {
  auto q = permanentDeleteQuestion(total, onlyInLibrary, localOriginals);
  // The title first, the confirm button's label third.
  co_return co_await ask(q.title, q.text, q.confirmLabel, q.destructive);
}

const Provider<OnlyInLibraryCheck> onlyInLibraryProvider(
    "onlyInLibraryProvider", [](Ref& ref) -> OnlyInLibraryCheck {
      // The returned check keeps this pointer, not the Ref, and reads the providers at each call.
      // It must not be called after the container is gone.
      ProviderContainer* container = &ref.container();
      return [container](std::vector<std::string> ids) -> QCoro::Task<OnlyInLibraryCount> {
        if (ids.empty()) co_return OnlyInLibraryCount{};
        // The locked case below throws into the same catch as a real failure, so both end in one
        // log line and an empty count.
        try {
          auto index = container->read(databaseProvider);
          // A locked library answers nothing: the keychain is not asked for the device's id in vain.
          if (index->database().isClosed()) throw sync::db::LocalIndexClosed();
          auto deviceId = co_await container->future(deviceIdProvider);
          // The count blocks on the database, so it runs on a worker, with its own copies of the
          // ids, the device id and the index pointer.
          co_return co_await onWorker(
              [index, ids, deviceId] { return countOnlyInLibrary(*index, ids, deviceId); });
        } catch (...) {
          kOnlyLog.w("looking for files only in the library failed (" +
                     LogError::of(std::current_exception()).typeName + ")");
          co_return OnlyInLibraryCount{};
        }
      };
    });

const Provider<OriginalsStillHere> originalsStillHereProvider(
    "originalsStillHereProvider", [](Ref&) -> OriginalsStillHere {
      return [](std::vector<std::string>) -> QCoro::Task<int64_t> { co_return 0; };
    });

QCoro::Task<PermanentDeleteQuestion> permanentDeleteQuestionFor(ProviderContainer& container,
                                                                std::vector<std::string> ids) {
  // Each check has its own try: when one fails, the other's count still reaches the question.
  int64_t local = 0;
  OnlyInLibraryCount only;
  try {
    local = co_await container.read(originalsStillHereProvider)(ids);
  } catch (...) {
    local = 0;
  }
  try {
    only = co_await container.read(onlyInLibraryProvider)(ids);
  } catch (...) {
    only = {};
  }
  // The total is the length of the list as given, while the only-in-library count takes each id
  // once; the two agree for a list without duplicates.
  co_return permanentDeleteQuestion(static_cast<int64_t>(ids.size()), only.count, local);
}

QCoro::Task<bool> confirmPermanentDeleteOf(ProviderContainer& container, AskConfirmation ask,
                                           std::vector<std::string> ids) {
  auto q = co_await permanentDeleteQuestionFor(container, std::move(ids));
  // The title first, the confirm button's label third.
  co_return co_await ask(q.title, q.text, q.confirmLabel, q.destructive);
}

}  // namespace ombrel::trash
