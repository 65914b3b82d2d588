#pragma once

// The content-search row joined to the live app: the view follows the model files, their status, the
// stored switches and the scanner's line, and its switches and action run the row's flows over the
// container. The settings page finds the row by name ("ContentSearchRow").

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "core/container/provider_container.h"
#include "features/clip/screens/content_search_flows.h"
#include "features/clip/screens/content_search_view.h"

namespace ombrel {

inline constexpr const char* kContentSearchRowScreen = "ContentSearchRow";

// The flows' pieces over the container's entries; questions go through the view.
class ContainerContentSearchOps final : public ContentSearchOps {
 public:
  ContainerContentSearchOps(ProviderContainer& container, ContentSearchView* view)
      : container_(container), view_(view) {}

  bool hasModelFiles() override { return files() != nullptr; }
  ClipModelStatus status() override;
  int64_t bytesOf(const ClipParts& parts) override;
  bool onPhone() override;
  bool scansHere() override;
  bool rowShown() override { return view_ && view_->shown(); }
  QCoro::Task<bool> confirm(std::string title, std::string text, std::string confirmLabel) override;
  QCoro::Task<std::optional<bool>> choose(std::string title, std::string note,
                                          std::vector<ClipChoice> choices) override;
  QCoro::Task<void> setSearchOn(bool on) override;
  QCoro::Task<void> setScanHere(bool on) override;
  void startDownload(ClipParts parts) override;
  QCoro::Task<void> cancelDownload() override;
  QCoro::Task<void> remove(ClipParts parts) override;

 private:
  std::shared_ptr<ClipModelFiles> files();

  ProviderContainer& container_;
  // Gone with the row: its questions then answer nothing.
  QPointer<ContentSearchView> view_;
};

class ContentSearchScreens : public QObject {
  Q_OBJECT

 public:
  explicit ContentSearchScreens(ProviderContainer& container);
  ~ContentSearchScreens() override;

  ContentSearchView& view() { return *view_; }
  ContentSearchOps& ops() { return *ops_; }

 private:
  void follow();
  // One flow at a time: a switch flipped while a question is open answers it with nothing first.
  void run(QCoro::Task<void> (*flow)(ContentSearchOps&));

  ProviderContainer& container_;
  std::unique_ptr<ContentSearchView> view_;
  std::shared_ptr<ContainerContentSearchOps> ops_;
  Subscription files_;
  Subscription status_;
  Subscription on_;
  Subscription here_;
  Subscription scanner_;
  Subscription counts_;
  std::shared_ptr<void> scanWatch_;
  std::shared_ptr<ClipScanner> watched_;
};

}  // namespace ombrel
