#pragma once

#include <optional>
#include <utility>

#include "core_base/src/json.h"

// What the local index needs of the photo editor until the editor itself is built: the record of an edit
// as a file's metadata holds it, and the three readings the info sheet's details take of it. The editor
// replaces the record's inside and implements PhotoEditCodec; callers pass its implementation in.
namespace ombrel::media {

// A size in pixels, not yet rounded.
struct PixelSize {
  double width = 0;
  double height = 0;
  bool operator==(const PixelSize&) const = default;
};

// One photo's edit: the "edit" value it was read from.
class PhotoEdit {
 public:
  explicit PhotoEdit(Json stored) : stored_(std::move(stored)) {}
  const Json& stored() const { return stored_; }
  bool operator==(const PhotoEdit& other) const { return stored_ == other.stored_; }

 private:
  Json stored_;
};

class PhotoEditCodec {
 public:
  virtual ~PhotoEditCodec() = default;
  // The edit of a metadata "edit" value; none without one, when it changes nothing, or when a newer
  // version wrote it.
  virtual std::optional<PhotoEdit> fromJson(const Json& value) const = 0;
  // True when the value is a JSON object whose "v" is above 1.
  virtual bool isNewerVersion(const Json& value) const = 0;
  // The size of the edited picture for a stored picture of `stored` pixels.
  virtual PixelSize outputSize(const PhotoEdit& edit, PixelSize stored) const = 0;
};

}  // namespace ombrel::media
