/*
 * Keeps, for a watched photo id, the clip partner and metadata flag last reported by the index,
 * and derives the photo's motion from those two plus the ids found this run. Query results hop to
 * the UI thread as queued calls, enter through update, and reach listeners through tell when the
 * derived motion changes. The maps carry no lock, so callers belong on the UI thread as well. The
 * object must be owned by a shared_ptr, because queued results find it through weak_from_this.
 */
#include "features/viewer/motion/photo_motion.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core_base/src/json.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::viewer {

std::string PhotoMotion::label() const {
  return kind == Kind::liveClip ? "Live Photo" : "Motion Photo";
}

std::optional<PhotoMotion> photoMotionOf(const std::optional<std::string>& clipId, bool storedFlag,
                                         bool found) {
  if (clipId) return PhotoMotion::live(*clipId);
  if (storedFlag || found) return PhotoMotion::inside();
  return std::nullopt;
}

bool motionFlagIn(const std::optional<std::string>& entry) {
  if (!entry) return false;
  // With exceptions off, malformed text comes back as a discarded value, which the next line turns
  // into false.
  const Json value = Json::parse(*entry, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return false;
  const auto version = value.find("v");
  return version != value.end() && version->is_number() && version->get<double>() >= 1;
}

bool FoundMotion::add(const std::string& id) {
  // A repeated id leaves before order_ is touched, so both containers hold the same ids and a
  // repeat does not count as newer.
  if (!ids_.insert(id).second) return false;
  order_.push_back(id);
  // With 400 ids held, adding one more drops the oldest from both containers.
  while (order_.size() > kLimit) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

// One page's watch: the two query streams of its id, answered on the UI thread.
struct IndexMotions::Watch {
  std::string id;
  std::function<void()> onChanged;
  sync::db::Subscription clip;
  sync::db::Subscription flag;
  std::weak_ptr<IndexMotions> owner;
  // watches_ holds raw pointers, so the entry must go before this memory does. The facts go with
  // the id's last watch.
  ~Watch() {
    clip.cancel();
    flag.cancel();
    if (auto motions = owner.lock()) {
      auto [from, to] = motions->watches_.equal_range(id);
      for (auto it = from; it != to; ++it) {
        // Several pages may watch one id, so the entry is matched by address.
        if (it->second != this) continue;
        motions->watches_.erase(it);
        break;
      }
      if (!motions->watches_.contains(id)) motions->facts_.erase(id);
    }
  }
};

namespace {

constexpr const char* kMotionFlagSql =
    "SELECT CASE WHEN json_valid(meta_json) THEN json_extract(meta_json, '$.ext.motionPhoto') END AS m "
    "FROM files WHERE id = ? AND deleted_hlc IS NULL";

// Runs on the UI thread, unless the watch went meanwhile.
void motionOnUiThread(std::weak_ptr<void> alive, std::function<void()> work) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alive = std::move(alive), work = std::move(work)] {
        if (alive.lock()) work();
      },
      Qt::QueuedConnection);
}

}  // namespace

std::shared_ptr<void> IndexMotions::watch(const std::string& id, std::function<void()> onChanged) {
  auto watch = std::make_shared<Watch>();
  watch->id = id;
  watch->onChanged = std::move(onChanged);
  watch->owner = weak_from_this();
  watches_.emplace(id, watch.get());
  // Keeps the facts a running watch of the same id has already gathered.
  facts_.try_emplace(id);
  std::weak_ptr<void> alive = watch;
  std::weak_ptr<IndexMotions> self = weak_from_this();
  watch->clip =
      sync::db::watchPartnerId(*db_, id, "clip", [alive, self, id](const std::optional<std::string>& clip) {
        motionOnUiThread(alive, [self, id, clip] {
          if (auto motions = self.lock()) motions->update(id, [&](Facts& facts) { facts.clipId = clip; });
        });
      });
  watch->flag = db_->database().watch<bool>(
      {"files"},
      [id](sync::db::DbContext& context) {
        auto rows = context.select(kMotionFlagSql, {sync::db::DbValue(id)});
        if (rows.empty()) return false;
        // A missing entry or invalid JSON gives SQL NULL, which holds no string, so the flag is
        // false.
        const auto* text = std::get_if<std::string>(&rows.front()["m"]);
        return text && motionFlagIn(*text);
      },
      [alive, self, id](const bool& stored) {
        motionOnUiThread(alive, [self, id, stored] {
          if (auto motions = self.lock()) motions->update(id, [&](Facts& facts) { facts.stored = stored; });
        });
      });
  return watch;
}

void IndexMotions::update(const std::string& id, const std::function<void(Facts&)>& change) {
  auto facts = facts_.find(id);
  if (facts == facts_.end()) return;
  // Compares the derived motion, not the facts: a flag arriving while a clip partner is set
  // changes nothing for listeners.
  const auto before = motionOf(id);
  change(facts->second);
  if (motionOf(id) != before) tell(id);
}

void IndexMotions::tell(const std::string& id) {
  // Callbacks are copied first, since a listener may drop or add a watch and so change watches_
  // during the loop.
  std::vector<std::function<void()>> listeners;
  auto [from, to] = watches_.equal_range(id);
  for (auto it = from; it != to; ++it)
    listeners.push_back(it->second->onChanged);
  for (auto& listener : listeners)
    if (listener) listener();
}

std::optional<PhotoMotion> IndexMotions::motionOf(const std::string& id) const {
  auto facts = facts_.find(id);
  if (facts == facts_.end()) return photoMotionOf(std::nullopt, false, found_.contains(id));
  return photoMotionOf(facts->second.clipId, facts->second.stored, found_.contains(id));
}

void IndexMotions::found(const std::string& id) {
  const auto before = motionOf(id);
  if (found_.add(id) && motionOf(id) != before) tell(id);
}

}  // namespace ombrel::viewer
