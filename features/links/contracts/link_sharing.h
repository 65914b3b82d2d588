#pragma once

// What the album menu and the grid's selection bar need of shared links: the store links are published
// in, and the share-link dialog. The links feature provides them; until then the app has none.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class QObject;

namespace ombrel {

// A whole album.
struct AlbumShare {
  std::string collectionId;
  std::string title;
  bool operator==(const AlbumShare&) const = default;
};
// Chosen photos.
struct SelectionShare {
  std::vector<std::string> fileIds;
  bool operator==(const SelectionShare&) const = default;
};
using ShareTarget = std::variant<AlbumShare, SelectionShare>;

class LinkSharing {
 public:
  virtual ~LinkSharing() = default;
  // The id of the store links are published in; none when the library has no such store.
  virtual QCoro::Task<std::optional<std::string>> linkHost() = 0;
  // Shows the share-link dialog for the target (not closed by a tap outside) until it closes.
  virtual QCoro::Task<> showShareLinkDialog(QObject* context, ShareTarget target) = 0;
};

}  // namespace ombrel
