#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"
#include "features/search/text_scan/find_text_view.h"
#include "features/search/text_scan/text_scanner.h"

namespace ombrel::search {

inline constexpr const char* kFindTextRowScreen = "FindTextRow";

// The row joined to the live app: it follows the scanner, its counts and the stored switch, and the
// settings page finds it by name ("FindTextRow").
class FindTextScreens : public QObject {
  Q_OBJECT

 public:
  explicit FindTextScreens(ProviderContainer& container);
  ~FindTextScreens() override;

  FindTextView& view() { return *view_; }

 private:
  void follow();

  ProviderContainer& container_;
  std::unique_ptr<FindTextView> view_;
  Subscription scanner_;
  Subscription counts_;
  Subscription enabled_;
  std::shared_ptr<void> status_;
  std::shared_ptr<TextScanner> watched_;
};

}  // namespace ombrel::search
