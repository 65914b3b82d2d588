#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

// A camera as the metadata names it; "" where it names no make or no model. The count is how many items
// a grid holds of it (0 when read back from a saved search) and takes no part in equality.
struct CameraOption {
  std::string make;
  std::string model;
  int64_t count = 0;

  bool operator==(const CameraOption& other) const { return make == other.make && model == other.model; }
  // "Apple iPhone 15"; the model alone where it already starts with the make ("Canon EOS R5").
  std::string label() const;
};

enum class OriginKind { device, shared, link, chat };

// How items came into the library. Equal by kind, device and chat app; the name, self flag and count are
// what the sheets show.
struct OriginOption {
  OriginKind kind = OriginKind::device;
  std::optional<std::string> deviceId;
  std::optional<std::string> chatApp;
  // The device's row name; none when the library has no row for it.
  std::optional<std::string> deviceName;
  bool isSelf = false;
  int64_t count = 0;

  bool operator==(const OriginOption& other) const {
    return kind == other.kind && deviceId == other.deviceId && chatApp == other.chatApp;
  }
  std::string label() const;
};

// A store that keeps items; the home store counts as keeping all but those marked absent from it.
struct KeptInOption {
  std::string storeId;
  bool isHome = false;
  bool operator==(const KeptInOption&) const = default;
};

}  // namespace ombrel
