#pragma once

// The originals the burst screen's panes ask for once the zoom needs more than their thumbnails hold: each
// at most once per screen, held while the screen is open and let go exactly once when it closes.

#include <QImage>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "features/timeline/contracts/timeline_contracts.h"
#include "features/viewer/screen/edited_picture.h"

namespace ombrel::bursts {

class BurstOriginals : public QObject {
  Q_OBJECT

 public:
  explicit BurstOriginals(std::shared_ptr<MediaFetcher> fetcher, QObject* parent = nullptr);
  ~BurstOriginals() override;

  // Starts fetching the original unless it was asked for already; it decodes within `limit` pixels on
  // its long edge and is drawn with `look` (its edit and turns), as the viewer draws it.
  void request(const std::string& id, int limit = 8192, viewer::PictureLook look = {});
  // Asked for, and neither decoded nor failed yet.
  bool isLoading(const std::string& id) const;
  // The decoded original; null while it comes, when it failed and when it does not decode.
  QImage pictureOf(const std::string& id) const;
  // The local original, or none (not asked, not there yet, or failed).
  std::optional<std::filesystem::path> fileOf(const std::string& id) const;
  bool failed(const std::string& id) const;
  bool requested(const std::string& id) const;
  // Cancels what still downloads and lets go of every hold; nothing changes after it.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  struct State {
    std::shared_ptr<MediaFetcher> fetcher;
    std::set<std::string> requested;
    std::map<std::string, std::optional<std::filesystem::path>> loaded;
    std::map<std::string, QImage> pictures;
    bool disposed = false;
  };
  static QCoro::Task<> load(std::shared_ptr<State> state, QPointer<BurstOriginals> self, std::string id,
                            int limit, viewer::PictureLook look);

  std::shared_ptr<State> state_;
};

}  // namespace ombrel::bursts
