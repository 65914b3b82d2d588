#pragma once

// A grid screen stand-in that records what the grid's commands, bars and menus ask of it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/commands/grid_commands.h"
#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel::testing_timeline {

inline std::string joined(const std::vector<std::string>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i)
    text += (i ? "," : "") + ids[i];
  return text;
}

// Ten cells: e0..e5 on one day, e6..e9 on the day before; e2 waits to upload, e4 is a favourite.
inline TimelineSnapshot::Ptr tenCells() {
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 10; ++i) {
    auto e = entry("e" + std::to_string(i), i < 6 ? utcMs(2024, 3, 6, 20 - i) : utcMs(2024, 3, 5, 20 - i));
    e.pending = i == 2;
    e.favorite = i == 4;
    entries.push_back(e);
  }
  return TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts());
}

class FakeHost : public GridCommandHost {
 public:
  explicit FakeHost(TimelineScope scope) : scope_(std::move(scope)) {}
  std::vector<std::string> log;
  TimelineScope scope_;
  TimelineSnapshot::Ptr snapshot_ = tenCells();
  // 4 columns of 100 and gaps of 2; headers 36, month titles 52: day one 88 + 202, day two 36 + 100.
  std::optional<GridGeometry> geometry_{GridGeometry(4, snapshot_, 2, 100, 36, 52, 406)};
  double offset_ = 0;
  double viewport_ = 250;
  double window_ = 1200;
  bool focus_ = true;
  bool filtersInUse_ = false;
  bool filterRowOpen_ = false;
  bool copiedLook_ = false;
  bool confirm_ = true;
  std::optional<YearMonth> pickedMonth_;

  const TimelineScope& scope() const override { return scope_; }
  TimelineSnapshot::Ptr snapshot() const override { return snapshot_; }
  const GridGeometry* layout() const override { return geometry_ ? &*geometry_ : nullptr; }
  double scrollOffset() const override { return offset_; }
  double viewportHeight() const override { return viewport_; }
  double maxScrollExtent() const override { return geometry_->totalHeight() + 24 - viewport_; }
  double windowWidth() const override { return window_; }
  bool gridHasFocus() const override { return focus_; }
  bool typing() const override { return false; }
  bool offersFilters() const override { return true; }
  bool filtersInUse() const override { return filtersInUse_; }
  bool filterRowOpen() const override { return filterRowOpen_; }
  QObject* context() override { return nullptr; }
  void stepGridLevel(int step) override { log.push_back("step " + std::to_string(step)); }
  void toggleFilters(bool byKey) override {
    log.push_back(std::string("filters ") + (byKey ? "by key" : ""));
  }
  void clearFilters() override { log.push_back("clear filters"); }
  void go(const std::string& location) override { log.push_back("go " + location); }
  void openViewer(int cell, bool inspector) override {
    log.push_back("viewer " + std::to_string(cell) + (inspector ? " inspector" : ""));
  }
  void openInfoSheet(const std::string& id) override { log.push_back("info " + id); }
  void copyFiles(const std::vector<std::string>& ids, bool smaller) override {
    log.push_back("copy " + joined(ids) + (smaller ? " smaller" : ""));
  }
  void copyLook(const std::string& id) override { log.push_back("copy look " + id); }
  bool hasCopiedLook() const override { return copiedLook_; }
  void pasteLook(const std::vector<std::string>& ids) override { log.push_back("paste look " + joined(ids)); }
  void enhance(const std::vector<std::string>& ids) override { log.push_back("enhance " + joined(ids)); }
  QCoro::Task<bool> confirmTrash(std::vector<std::string> ids) override {
    log.push_back("Move to trash? " + joined(ids));
    co_return confirm_;
  }
  QCoro::Task<bool> confirmPermanentDelete(std::vector<std::string> ids) override {
    log.push_back("Delete permanently? " + joined(ids));
    co_return confirm_;
  }
  QCoro::Task<std::optional<YearMonth>> pickMonth(std::map<int, std::map<int, std::string>> months,
                                                  std::optional<YearMonth>) override {
    log.push_back("pick month of " + std::to_string(months.size()) + " years");
    co_return pickedMonth_;
  }
  void scrollTo(double offset, bool animate) override {
    offset_ = offset;
    log.push_back("scroll " + std::to_string(static_cast<int>(offset)) + (animate ? " animated" : ""));
  }
  void showToast(const std::string& text) override { log.push_back(text); }
};

}  // namespace ombrel::testing_timeline
