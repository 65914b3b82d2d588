#pragma once

// The live prompts of the hand-out: the desktop portal's folder chooser (through the host's file_trash
// channel, which owns it) or Qt's own where no portal runs, and the app's own choice dialog for "Open with".

#include <QObject>
#include <QVariant>

#include "core/channel/method_channel.h"
#include "features/library/actions/bulk_edit.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/photo_handoff.h"
#include "features/library/actions/video_trim.h"
#include "features/viewer/video/video_player.h"

namespace ombrel::library {

class DesktopHandOutPrompts final : public HandOutPrompts {
 public:
  explicit DesktopHandOutPrompts(ChannelRegistry& registry);

  // The host's answer must be a list of absolute folder paths; anything else is no choice. Without a desktop
  // portal, Qt's own folder dialog over the focused (else the first) window; FolderChooserUnavailable when
  // neither can be shown.
  QCoro::Task<std::optional<std::filesystem::path>> pickFolder(QObject* context, std::string title) override;
  // Over the focused (else the first) window of the app; none without one.
  QCoro::Task<std::optional<std::string>> chooseApp(QObject* context, std::string title,
                                                    std::vector<AppOption> options) override;

 private:
  MethodChannel files_;
};

// The kit's confirm dialog over the focused (else the first) window; no window answers no.
class DesktopHandoffQuestion final : public HandoffQuestion {
 public:
  QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) override;
};

// The bulk edit sheet over the focused (else the first) window; no window answers none.
class DesktopBulkEditPrompt final : public BulkEditPrompt {
 public:
  explicit DesktopBulkEditPrompt(std::shared_ptr<TagSuggester> suggester = nullptr)
      : suggester_(std::move(suggester)) {}
  QCoro::Task<std::optional<BulkEdit>> showBulkEditSheet(QObject* context, int count,
                                                         TagCounts tagCounts) override;

 private:
  std::shared_ptr<TagSuggester> suggester_;
};

// The trim screen over the whole of the focused (else the first) window; no window (or no player) answers
// none.
class DesktopTrimScreens final : public TrimScreens {
 public:
  // Without players of its own it plays through those the app set with usePlayers.
  explicit DesktopTrimScreens(ChannelRegistry& channels,
                              std::shared_ptr<viewer::VideoPlayers> players = nullptr)
      : channels_(channels), players_(std::move(players)) {}
  // The platform's players, set once by the app's wiring (the library itself links no multimedia).
  static void usePlayers(std::shared_ptr<viewer::VideoPlayers> players);
  QCoro::Task<std::optional<TrimChoice>> showTrimScreen(QObject* context, std::string actionLabel,
                                                        std::filesystem::path file) override;

 private:
  ChannelRegistry& channels_;
  std::shared_ptr<viewer::VideoPlayers> players_;
};

}  // namespace ombrel::library
