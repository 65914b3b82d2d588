#include "features/duplicates/screens/near_screen_state.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/bursts/decisions/burst_apply.h"
#include "features/calendar/days/capture_date_time.h"

namespace ombrel::duplicates {

ListedGroup ListedGroup::ofNear(const NearGroupList& list, size_t index) {
  ListedGroup out;
  out.group = std::shared_ptr<const NearGroup>(list, &(*list)[index]);
  return out;
}

ListedGroup ListedGroup::ofBurst(const bursts::BurstGroupList& list, size_t index) {
  const bursts::BurstGroup& burst = (*list)[index];
  ListedGroup out;
  out.group = std::shared_ptr<const NearGroup>(list, &burst.group);
  out.burst = true;
  out.suggested = burst.suggested;
  out.keep = burst.keep;
  out.favorites = burst.favorites;
  out.ratings = burst.ratings;
  return out;
}

std::vector<std::string> ListedGroup::ids() const {
  std::vector<std::string> out;
  for (const auto& f : group->files)
    out.push_back(f.id);
  return out;
}

const NearInput* ListedGroup::file(const std::string& id) const {
  for (const auto& f : group->files)
    if (f.id == id) return &f;
  return nullptr;
}

bool ListedGroup::isFavorite(const std::string& id) const {
  return std::find(favorites.begin(), favorites.end(), id) != favorites.end();
}

int ListedGroup::ratingOf(const std::string& id) const {
  auto it = ratings.find(id);
  return it == ratings.end() ? 0 : it->second;
}

std::optional<std::string> nearScanProgressText(const std::optional<NearScanCounts>& counts,
                                                const std::optional<std::string>& waiting) {
  if (!counts || counts->done >= counts->total) return std::nullopt;
  std::string text =
      "Checked " + formatCount(counts->done) + " of " + formatCount(counts->total) + " photos. ";
  text += waiting ? *waiting + "." : std::string("More may turn up.");
  return text;
}

std::string nearSetLabel(NearSet set) {
  switch (set) {
    case NearSet::thumbCopy:
      return "Thumbnail copies";
    case NearSet::renamedCopy:
      return "Renamed copies";
    case NearSet::smallerCopy:
      return "Smaller copies";
    case NearSet::sameSize:
      return "Same size";
    case NearSet::burst:
      return "Bursts";
  }
  return "";
}

double nearTileWidth(double innerWidth, int files) {
  const int n = std::max(1, files);
  return std::clamp((innerWidth - (n - 1) * 8.0) / n, 150.0, 360.0);
}

double nearRowExtent(NearSet set, bool narrow, double textScale) {
  const double s = 16 * textScale;
  if (set == NearSet::burst) return (narrow ? 72 : 62) * s / 16 + nearFrameTile(narrow) + 32 * s / 16;
  const int k = narrow && s > 17.6 ? 3 : 2;
  return (narrow ? 148 : 96) + k * s - 32;
}

std::string nearSizeLine(const NearInput& file) {
  const std::string size = formatBytes(file.sizeBytes);
  if (file.width == 0 || file.height == 0) return size;
  return formatCount(file.width) + " × " + formatCount(file.height) + ", " + size;
}

std::string nearWhen(const NearInput& file, bool withGuess) {
  std::string text = "No date";
  if (file.captureMs)
    text = captureDateTime(*file.captureMs, file.tzOffsetMin)
               .toString(QStringLiteral("d MMM yyyy, HH:mm"))
               .toStdString();
  if (withGuess && hasWeakDate(file)) text += ", guessed";
  return text;
}

void SetAsideKeys::restamp() {
  static std::atomic<uint64_t> last{0};
  stamp_ = ++last;
}

const std::vector<ListedGroup>& NearScreenState::groupList() const {
  if (groups_ && groupsFrom_.near == nearGroups && groupsFrom_.bursts == bursts &&
      groupsFrom_.setAside == setAside.stamp())
    return *groups_;
  groupsFrom_ = {nearGroups, bursts, setAside.stamp()};
  shown_.reset();
  std::vector<ListedGroup>& out = groups_.emplace();
  out.reserve((nearGroups ? nearGroups->size() : 0) + (bursts ? bursts->size() : 0));
  if (nearGroups)
    for (size_t i = 0; i < nearGroups->size(); ++i)
      if (setAside.empty() || !setAside.contains((*nearGroups)[i].key()))
        out.push_back(ListedGroup::ofNear(nearGroups, i));
  if (bursts)
    for (size_t i = 0; i < bursts->size(); ++i)
      if (setAside.empty() || !setAside.contains((*bursts)[i].key()))
        out.push_back(ListedGroup::ofBurst(bursts, i));
  return out;
}

std::optional<NearSet> NearScreenState::setShown() const {
  if (!chosenSet) return std::nullopt;
  for (const auto& g : groupList())
    if (g.set() == *chosenSet) return chosenSet;
  return std::nullopt;
}

const std::vector<ListedGroup>& NearScreenState::shownList() const {
  const auto& all = groupList();
  if (shown_) return *shown_;
  const auto shown = setShown();
  std::vector<ListedGroup>& out = shown_.emplace();
  for (const auto& g : all)
    if (shown ? g.set() == *shown : !g.burst) out.push_back(g);
  return out;
}

std::optional<ListedGroup> NearScreenState::focusedGroup() const {
  const auto& list = shownList();
  if (list.empty()) return std::nullopt;
  return list[std::clamp(rowIndex, 0, int(list.size()) - 1)];
}

std::optional<ListedGroup> NearScreenState::groupByKey(const std::string& key) const {
  for (const auto& g : groupList())
    if (g.key() == key) return g;
  return std::nullopt;
}

std::string NearScreenState::keptOf(const ListedGroup& group) const {
  if (group.burst) {
    bursts::BurstGroup b;
    b.group = *group.group;
    b.suggested = group.suggested;
    b.favorites = group.favorites;
    b.ratings = group.ratings;
    return bursts::pickKeptFrame(b, keepSetOf(group));
  }
  if (!keptPicks.empty())
    if (auto it = keptPicks.find(group.key()); it != keptPicks.end()) return it->second;
  return group.files().empty() ? std::string() : group.files().front().id;
}

std::set<std::string> NearScreenState::keepSetOf(const ListedGroup& group) const {
  if (!frameKeeps.empty())
    if (auto it = frameKeeps.find(group.key()); it != frameKeeps.end()) return it->second;
  return {group.keep.begin(), group.keep.end()};
}

std::vector<std::string> NearScreenState::goingOf(const ListedGroup& group) const {
  std::vector<std::string> out;
  if (group.burst) {
    const auto keep = keepSetOf(group);
    for (const auto& f : group.files())
      if (!keep.count(f.id)) out.push_back(f.id);
  } else {
    const std::string kept = keptOf(group);
    for (const auto& f : group.files())
      if (f.id != kept) out.push_back(f.id);
  }
  return out;
}

NearScreenState::Going NearScreenState::goingSumsOf(const ListedGroup& group) const {
  Going sums;
  const auto& files = group.files();
  if (group.burst) {
    const auto keep = keepSetOf(group);
    for (const auto& f : files)
      if (!keep.count(f.id)) {
        ++sums.files;
        sums.bytes += f.sizeBytes;
        if (group.isFavorite(f.id) || group.ratingOf(f.id) > 0) ++sums.marked;
      }
    return sums;
  }
  const std::string* kept = files.empty() ? nullptr : &files.front().id;
  if (!keptPicks.empty())
    if (auto it = keptPicks.find(group.key()); it != keptPicks.end()) kept = &it->second;
  for (const auto& f : files)
    if (!kept || f.id != *kept) {
      ++sums.files;
      sums.bytes += f.sizeBytes;
    }
  return sums;
}

int64_t NearScreenState::goingBytes(const ListedGroup& group) const {
  return goingSumsOf(group).bytes;
}

int64_t NearScreenState::markedGoing(const ListedGroup& group) const {
  return goingSumsOf(group).marked;
}

namespace {

bool nearTickDefault(NearSet set) {
  return set == NearSet::thumbCopy || set == NearSet::renamedCopy || set == NearSet::smallerCopy;
}

}  // namespace

bool NearScreenState::isChecked(const ListedGroup& group) const {
  return nearTickDefault(group.set()) != (!tickFlips.empty() && tickFlips.count(group.key()) > 0);
}

void NearScreenState::setChecked(const ListedGroup& group, bool value) {
  if (value == nearTickDefault(group.set()))
    tickFlips.erase(group.key());
  else
    tickFlips.insert(group.key());
}

void NearScreenState::setAllChecked(bool value) {
  for (const auto& g : shownList())
    setChecked(g, value);
}

void NearScreenState::pick(std::optional<NearSet> set) {
  chosenSet = set;
  shown_.reset();
  rowIndex = 0;
}

void NearScreenState::setPick(const ListedGroup& group, const std::string& id) {
  if (group.file(id)) keptPicks[group.key()] = id;
}

void NearScreenState::stepPick(const ListedGroup& group, int delta) {
  const auto ids = group.ids();
  if (ids.empty()) return;
  const auto at = std::find(ids.begin(), ids.end(), keptOf(group)) - ids.begin();
  const auto to = std::clamp<long>(long(at) + delta, 0, long(ids.size()) - 1);
  keptPicks[group.key()] = ids[size_t(to)];
}

void NearScreenState::cyclePick(const ListedGroup& group) {
  const auto ids = group.ids();
  if (ids.empty()) return;
  const auto at = std::find(ids.begin(), ids.end(), keptOf(group)) - ids.begin();
  keptPicks[group.key()] = ids[(size_t(at) + 1) % ids.size()];
}

std::optional<std::string> NearScreenState::toggleFrame(const ListedGroup& group, const std::string& id) {
  auto keep = keepSetOf(group);
  if (keep.count(id) && keep.size() == 1) return "One frame of a burst has to stay. Keep all moves nothing.";
  if (keep.count(id))
    keep.erase(id);
  else
    keep.insert(id);
  frameKeeps[group.key()] = std::move(keep);
  return std::nullopt;
}

std::vector<NearChip> NearScreenState::chips() const {
  const auto& list = groupList();
  const auto shown = setShown();
  std::map<NearSet, int64_t> counts;
  int64_t frames = 0;
  for (const auto& g : list) {
    counts[g.set()] += 1;
    if (g.burst) frames += int64_t(goingOf(g).size());
  }
  int64_t notBursts = 0;
  for (const auto& [set, n] : counts)
    if (set != NearSet::burst) notBursts += n;
  std::vector<NearChip> out;
  out.push_back({"All  " + formatCount(notBursts), std::nullopt, !shown});
  for (NearSet set : {NearSet::thumbCopy, NearSet::renamedCopy, NearSet::smallerCopy, NearSet::sameSize})
    if (counts[set] > 0)
      out.push_back({nearSetLabel(set) + "  " + formatCount(counts[set]), set, shown == set});
  if (counts[NearSet::burst] > 0)
    out.push_back({"Bursts  " + formatCount(counts[NearSet::burst]) + ", " + formatCount(frames) +
                       (frames == 1 ? " frame" : " frames") + " could go",
                   NearSet::burst, shown == NearSet::burst});
  return out;
}

std::string NearScreenState::introText() const {
  const auto& list = shownList();
  int64_t m = 0;
  for (const auto& g : list)
    m += std::max<int64_t>(0, int64_t(g.files().size()) - 1);
  const int64_t n = int64_t(list.size());
  return formatCount(n) + (n == 1 ? " group" : " groups") + ", " + formatCount(m) + " to trash";
}

std::string NearScreenState::headerText() const {
  std::vector<std::string> parts;
  const auto shown = setShown();
  if (shown == NearSet::sameSize)
    parts.push_back("Same resolution. Some can be edited versions, so none starts ticked.");
  if (shown == NearSet::burst)
    parts.push_back(
        "Shots up to 3 seconds apart that look alike. Tap a frame to keep or trash it. Suggested is a guess: "
        "the largest file if one stands out, else the middle frame. Favorites and rated frames start on "
        "Keep.");
  if (auto progress = nearScanProgressText(counts, waiting)) parts.push_back(*progress);
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : " ") + p;
  return out;
}

bool NearScreenState::allTicked() const {
  for (const auto& g : shownList())
    if (!isChecked(g)) return false;
  return true;
}

std::string NearScreenState::tickAllLabel() const {
  return allTicked() ? "Untick all" : "Tick all";
}

NearScreenState::BatchSums NearScreenState::batchSums() const {
  BatchSums sums;
  for (const auto& g : shownList()) {
    ++sums.total;
    if (!isChecked(g)) continue;
    ++sums.ticked;
    const Going going = goingSumsOf(g);
    sums.going += going.files;
    sums.bytes += going.bytes;
    sums.marked += going.marked;
  }
  return sums;
}

bool NearScreenState::batchOfBursts() const {
  return setShown() == NearSet::burst;
}

std::string NearScreenState::batchBarText() const {
  return batchBarText(batchSums());
}

std::string NearScreenState::batchBarText(const BatchSums& sums) const {
  const bool ofBursts = batchOfBursts();
  std::string text = formatCount(sums.ticked) + " of " + formatCount(sums.total) + " " +
                     (ofBursts ? "burst" : "group") + (sums.total == 1 ? "" : "s") + ", ";
  if (ofBursts) text += formatCount(sums.going) + (sums.going == 1 ? " frame" : " frames") + ", ";
  return text + formatBytes(sums.bytes);
}

std::string NearScreenState::emptyKind() const {
  if ((nearFailed && !nearGroups) || (burstsFailed && !bursts) || (countsFailed && !counts)) return "error";
  if (!nearGroups || !bursts || !counts) return "none";
  if (counts->done < counts->total) return "scanning";
  return "done";
}

std::string NearScreenState::emptyTitle() const {
  const std::string kind = emptyKind();
  if (kind == "error") return "Could not load near duplicates";
  if (kind == "scanning") return counts->done >= 1 ? "None so far" : "Not checked yet";
  if (kind == "done") return "No near duplicates";
  return "";
}

NearKeyResult NearScreenState::onKey(const KeyPress& press, bool screenFocused) {
  using A = NearKeyAction;
  NearKeyResult out;
  const bool arrow = press.key == Qt::Key_Up || press.key == Qt::Key_Down || press.key == Qt::Key_Left ||
                     press.key == Qt::Key_Right;
  if (press.type == KeyPress::Type::up || (press.type == KeyPress::Type::repeat && !arrow)) return out;
  // A copy: the digits change the list shown.
  const auto& list = shownList();
  if (list.empty()) return out;
  const int row = std::clamp(rowIndex, 0, int(list.size()) - 1);
  const ListedGroup group = list[size_t(row)];
  const int rows = int(list.size());
  out.groupKey = group.key();
  const bool plain = !press.ctrl && !press.alt;
  const bool inSet = setShown().has_value();
  const int frames = int(group.files().size());
  auto frameAt = [&] { return group.files()[size_t(std::clamp(frameIndex, 0, frames - 1))].id; };
  switch (press.key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
      showFocus = true;
      rowIndex = std::clamp(row + (press.key == Qt::Key_Down ? 1 : -1), 0, rows - 1);
      frameIndex = 0;
      out.action = A::consumed;
      out.scroll = true;
      return out;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      showFocus = true;
      const int delta = press.key == Qt::Key_Right ? 1 : -1;
      if (group.burst)
        frameIndex = std::clamp(std::clamp(frameIndex, 0, frames - 1) + delta, 0, frames - 1);
      else
        stepPick(group, delta);
      out.action = A::consumed;
      return out;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!screenFocused) return out;
      out.action = A::open;
      out.fileId = group.burst ? frameAt() : keptOf(group);
      return out;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      out.action = press.shift && inSet ? A::trashChecked : A::trashGroup;
      return out;
    case Qt::Key_N:
      if (!plain) return out;
      out.action = A::keepApart;
      return out;
    case Qt::Key_Space:
      if (!screenFocused) return out;
      if (group.burst) {
        showFocus = true;
        out.action = A::toggleFrame;
        out.fileId = frameAt();
        return out;
      }
      if (!inSet) return out;
      showFocus = true;
      cyclePick(group);
      out.action = A::consumed;
      return out;
    case Qt::Key_X:
      if (!inSet || !plain) return out;
      showFocus = true;
      setChecked(group, !isChecked(group));
      out.action = A::consumed;
      return out;
    default:
      break;
  }
  const int digit = unshiftedDigitKey(press.key);
  if (plain && digit >= Qt::Key_1 && digit <= Qt::Key_6) {
    out.action = A::consumed;
    if (digit == Qt::Key_1) {
      pick(std::nullopt);
      return out;
    }
    const NearSet set = NearSet(digit - Qt::Key_2);
    for (const auto& g : groupList())
      if (g.set() == set) {
        pick(set);
        break;
      }
    return out;
  }
  return out;
}

}  // namespace ombrel::duplicates
