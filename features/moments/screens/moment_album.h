#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <exception>
#include <string>

#include "core/container/provider_container.h"
#include "features/moments/clustering/moment_views.h"

namespace ombrel {

// What one save of a moment as an album came to.
struct SavedAlbum {
  std::string collectionId;
  std::string name;
  int64_t added = 0;
  int64_t missing = 0;
  bool operator==(const SavedAlbum&) const = default;
};

// "12 items saved to "Lyon"." or "9 of 12 items saved to "Lyon"; 3 could not be opened on this device."
std::string savedAlbumText(const SavedAlbum& saved);
// The error's own text for a person when it has one, else "Could not <action>.".
std::string saveErrorText(const std::exception_ptr& error, const std::string& action);

// Creates the album through the album writer and adds the moment's files in order; files whose key this
// device cannot open stay out and are counted as missing.
QCoro::Task<SavedAlbum> createMomentAlbum(ProviderContainer& container, MomentView view, std::string name);

// Asks for the name, saves, and reports with a toast whose "Open" shows the album; cancelled or blank
// names end it quietly.
QCoro::Task<> saveMomentAsAlbum(QObject* context, ProviderContainer& container, MomentView view);

}  // namespace ombrel
