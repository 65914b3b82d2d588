#pragma once

// Whether a photo carries a short video, and of which kind: a paired clip file, or a video inside its own
// original (recorded in its metadata, or found in an original the viewer downloaded this run).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::sync::db {
class LibraryDb;
}

namespace ombrel::viewer {

struct PhotoMotion {
  enum class Kind { liveClip, embedded };
  Kind kind = Kind::embedded;
  std::string clipId;  // the paired clip's file id, for liveClip

  static PhotoMotion live(std::string clipId) { return {Kind::liveClip, std::move(clipId)}; }
  static PhotoMotion inside() { return {Kind::embedded, {}}; }
  // "Live Photo" or "Motion Photo".
  std::string label() const;
  bool operator==(const PhotoMotion&) const = default;
};

// The first that applies: a clip partner, the motion flag in the metadata, a video found this run.
std::optional<PhotoMotion> photoMotionOf(const std::optional<std::string>& clipId, bool storedFlag,
                                         bool found);

// The metadata's motion entry (the JSON text of ext.motionPhoto, or none) counts when it is an object
// whose "v" is a number of at least 1.
bool motionFlagIn(const std::optional<std::string>& entry);

// Photos whose downloaded original turned out to hold a video: the newest 400.
class FoundMotion {
 public:
  static constexpr size_t kLimit = 400;
  // False when the id was there already.
  bool add(const std::string& id);
  bool contains(const std::string& id) const { return ids_.contains(id); }
  size_t size() const { return order_.size(); }

 private:
  std::deque<std::string> order_;
  std::set<std::string> ids_;
};

// The viewer's source of photo motion: one watch per page, answers on the UI thread.
class ViewerMotions {
 public:
  virtual ~ViewerMotions() = default;
  // Calls onChanged on the UI thread whenever the id's motion may have changed, until the handle goes.
  virtual std::shared_ptr<void> watch(const std::string& id, std::function<void()> onChanged) = 0;
  virtual std::optional<PhotoMotion> motionOf(const std::string& id) const = 0;
  // A page found a video in the id's downloaded original.
  virtual void found(const std::string& id) = 0;
};

// Over the library's index: the pairing and the metadata flag, watched while a page shows the photo.
class IndexMotions final : public ViewerMotions, public std::enable_shared_from_this<IndexMotions> {
 public:
  explicit IndexMotions(std::shared_ptr<sync::db::LibraryDb> db) : db_(std::move(db)) {}
  std::shared_ptr<void> watch(const std::string& id, std::function<void()> onChanged) override;
  std::optional<PhotoMotion> motionOf(const std::string& id) const override;
  void found(const std::string& id) override;

 private:
  struct Facts {
    std::optional<std::string> clipId;
    bool stored = false;
  };
  struct Watch;
  void update(const std::string& id, const std::function<void(Facts&)>& change);
  void tell(const std::string& id);

  std::shared_ptr<sync::db::LibraryDb> db_;
  std::map<std::string, Facts> facts_;
  std::multimap<std::string, Watch*> watches_;
  FoundMotion found_;
};

}  // namespace ombrel::viewer
