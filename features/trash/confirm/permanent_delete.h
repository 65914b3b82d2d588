#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/trash/only/only_in_library.h"

#include "core/container/provider_container.h"

namespace ombrel::trash {

// The question asked before files are deleted for good.
struct PermanentDeleteQuestion {
  std::string title;
  std::string text;
  std::string confirmLabel = "Delete";
  bool destructive = true;
  bool operator==(const PermanentDeleteQuestion&) const = default;
};

PermanentDeleteQuestion permanentDeleteQuestion(int64_t total, int64_t onlyInLibrary, int64_t localOriginals);

// Shows a confirmation (title, text, confirm label, destructive); true only when confirmed.
using AskConfirmation = std::function<QCoro::Task<bool>(std::string title, std::string text,
                                                        std::string confirmLabel, bool destructive)>;

QCoro::Task<bool> confirmPermanentDelete(AskConfirmation ask, int64_t total, int64_t onlyInLibrary,
                                         int64_t localOriginals);

// The check before a trash or a delete: (count, days) of the given files that are only in the library. Never
// fails: an error answers (0, 0) after a log line.
using OnlyInLibraryCheck = std::function<QCoro::Task<OnlyInLibraryCount>(std::vector<std::string> ids)>;
extern const Provider<OnlyInLibraryCheck> onlyInLibraryProvider;

// How many of the given files still have their original on this device; the cleanup work answers it, and
// until it is wired every answer is 0.
using OriginalsStillHere = std::function<QCoro::Task<int64_t>(std::vector<std::string> ids)>;
extern const Provider<OriginalsStillHere> originalsStillHereProvider;

// The question for these files, with the two counts asked first.
QCoro::Task<PermanentDeleteQuestion> permanentDeleteQuestionFor(ProviderContainer& container,
                                                                std::vector<std::string> ids);
// The whole question for these files: the two counts, then the dialog.
QCoro::Task<bool> confirmPermanentDeleteOf(ProviderContainer& container, AskConfirmation ask,
                                           std::vector<std::string> ids);

}  // namespace ombrel::trash
