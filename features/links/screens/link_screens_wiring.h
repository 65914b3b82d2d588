#pragma once
// The link screens in the app: the share-link dialog opened for an album or a selection, over the link
// service and the watched bucket state of the container.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/container/provider_container.h"
#include "core_links/src/formats/link_trouble.h"
#include "features/links/actions/link_actions.h"
#include "features/links/contracts/link_sharing.h"

namespace ombrel {

// The bucket test dialog over the context's window, testing at once, or starting from a known problem.
QCoro::Task<> showBucketTest(QObject* context, ProviderContainer& container,
                             std::optional<links::LinkProblem> problem = std::nullopt,
                             std::optional<std::string> detail = std::nullopt);

class AppLinkSharing final : public LinkSharing {
 public:
  AppLinkSharing(ProviderContainer& container, std::shared_ptr<MethodChannel> handoff)
      : container_(container), handoff_(std::move(handoff)) {}
  QCoro::Task<std::optional<std::string>> linkHost() override;
  QCoro::Task<> showShareLinkDialog(QObject* context, ShareTarget target) override;

 private:
  ProviderContainer& container_;
  std::shared_ptr<MethodChannel> handoff_;
};

class SharedLinksModel;
class LinkDetailModel;
class ContribActivityModel;
class LinkService;

class LinkScreensWiring {
 public:
  LinkScreensWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~LinkScreensWiring();
  const std::shared_ptr<AppLinkSharing>& sharing() const { return sharing_; }
  // The album picker of the albums' screens, for adding what visitors sent.
  using AlbumPicker =
      std::function<QCoro::Task<std::optional<std::string>>(QObject* context, std::string title)>;
  void setAlbumPicker(AlbumPicker picker) { pickAlbum_ = std::move(picker); }
  // The review sheet of what waits under the link.
  void showReviewSheet(QObject* context, const std::string& linkId);
  // The sheet of the link's files that joined without asking and are still marked new.
  void showUnreviewedSheet(QObject* context, const links::LinkRecord& record);

 private:
  void watch(bool on);
  LinkActions actionsFor(const links::LinkRecord& record) const;

  ProviderContainer& container_;
  std::shared_ptr<MethodChannel> handoff_;
  std::shared_ptr<AppLinkSharing> sharing_;
  std::unique_ptr<SharedLinksModel> linksModel_;
  std::unique_ptr<LinkDetailModel> detailModel_;
  std::unique_ptr<ContribActivityModel> activityModel_;
  int watchers_ = 0;
  std::vector<Subscription> watched_;
  std::shared_ptr<LinkService> service_;
  AlbumPicker pickAlbum_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void reloadPending();
};

}  // namespace ombrel
