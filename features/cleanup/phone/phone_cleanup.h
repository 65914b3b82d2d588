#pragma once

// Removing camera-roll photos and videos that are safely in the library, or whose library file was
// removed, from a phone: checked batch by batch with the engine, removed through the phone's media store,
// and recorded under freedAsset:. Only the phone builds run it; on this system it is logic on a fake
// channel, never registered. Blocking: run it off the UI thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/cleanup/engine/free_space_engine.h"

namespace ombrel::cleanup {

enum class RemovalMode { systemTrash, oneByOne, unavailable };
enum class AssetPresence { present, trashed, gone };

struct RemovalReply {
  std::map<std::string, AssetPresence> presence;
  bool declined = false;
  std::optional<std::string> failure;
  bool operator==(const RemovalReply&) const = default;
};

// The phone's media store; blocking.
class MediaRemover {
 public:
  virtual ~MediaRemover() = default;
  virtual RemovalMode mode() = 0;
  // Errors reach the caller.
  virtual std::map<std::string, AssetPresence> presence(const std::vector<std::string>& ids) = 0;
  virtual RemovalReply remove(const std::vector<std::string>& ids) = 0;
};

enum class PhoneFlow { removed, backedUp };

inline const std::string kNeedsAndroid10 = "Removing photos from this phone needs Android 10 or newer.";

class PhoneCleanup {
 public:
  struct Parts {
    const FreeSpaceEngine* engine = nullptr;
    MediaRemover* remover = nullptr;
    // Waits until the app is in front or the stop test turns true; none: no wait.
    std::function<void(const ShouldStop&)> untilInFront;
    // An asset's change stamp; none when not known.
    std::function<std::optional<std::string>(const std::string& assetId)> assetStamp;
  };
  explicit PhoneCleanup(Parts parts) : parts_(std::move(parts)) {}

  FreeRunResult run(const std::vector<FreeItem>& items, PhoneFlow flow, const OnProgress& onProgress,
                    const ShouldStop& shouldStop);
  void settleRecords();
  void writeRecord(const FreeItem& item, bool moving, const std::optional<std::string>& state);
  void dropRecord(const FreeItem& item);

 private:
  // The reason an item that passed its check has now, or none.
  std::optional<FreeReason> recheck(const FreeItem& item, PhoneFlow flow);

  Parts parts_;
};

std::string presenceName(AssetPresence presence);

}  // namespace ombrel::cleanup
