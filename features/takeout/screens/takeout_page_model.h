#pragma once

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/takeout/screens/takeout_review_model.h"
#include "features/takeout/screens/takeout_texts.h"

namespace ombrel::takeout {

// What the Google Photos page needs from the rest of the app; each part may be left out.
struct TakeoutPageParts {
  // The exports in Downloads; blocking, run on a worker.
  std::function<std::vector<FoundTakeout>()> find;
  // The review of the paths; `close` takes it off the page.
  std::function<std::unique_ptr<TakeoutReviewModel>(std::vector<std::string> paths,
                                                    std::function<void()> close)>
      makeReview;
  // Asks the user for zips (folders false) or one folder (true) and gives the chosen paths.
  std::function<void(bool folders, std::function<void(std::vector<std::string>)> chosen)> choose;
  // Run when the page opens: the inbox sweep.
  std::function<void()> opened;
  std::function<int64_t()> nowMs;
  std::function<std::string(int64_t ms, int64_t nowMs)> timeLabel;
};

// The Google Photos page: Takeout exports found in Downloads, each opening its review, and ways to open one
// from elsewhere.
class TakeoutPageModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // The review shown over the page, or null.
  Q_PROPERTY(QObject* review READ review NOTIFY changed)

 public:
  explicit TakeoutPageModel(TakeoutPageParts parts, QObject* parent = nullptr);
  ~TakeoutPageModel() override;

  QVariantList rows() const;
  bool loading() const { return loading_; }
  QObject* review() const { return review_.get(); }
  TakeoutReviewModel* reviewModel() const { return review_.get(); }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void open(int row);
  Q_INVOKABLE void openZips();
  Q_INVOKABLE void openFolder();
  Q_INVOKABLE void pageOpened();
  // Leaves the review when it can be left; false while it imports.
  Q_INVOKABLE bool closeReview();

 Q_SIGNALS:
  void changed();

 private:
  void show(std::vector<FoundTakeout> found);
  void choose(bool folders);
  void review(std::vector<std::string> paths);

  TakeoutPageParts parts_;
  std::vector<FoundTakeout> found_;
  bool loading_ = true;
  std::unique_ptr<TakeoutReviewModel> review_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page under the name the router asks for.
void registerTakeoutScreen(TakeoutPageModel* model);

}  // namespace ombrel::takeout
