#pragma once

#include <optional>

#include "core_media/src/edit/photo_edit.h"
#include "features/edit/looks/edit_look.h"
#include "features/edit/model/crop_rules.h"

namespace ombrel::edit {

// The edit being made and the context its tone controls need: one step of the editor's own history.
struct EditStep {
  double angle = 0;
  // The automatic tone at full strength, kept while the tone is automatic.
  std::optional<media::PhotoTone> autoFull;
  double brightness = 0;
  // In the turned picture, fractions of the straightened frame.
  EditCrop crop;
  std::optional<EditLook> look;
  // The tone under the chosen look.
  media::PhotoTone lookBase;
  double lookStrength = 1;
  // A two-way shape (4:3, 16:9) taken upright.
  bool portrait = false;
  CropShape shape = CropShape::free;
  // The tone as it will be stored.
  media::PhotoTone tone;
  // Clockwise quarter turns, 0..3.
  int turns = 0;
  bool operator==(const EditStep&) const = default;
};

}  // namespace ombrel::edit
