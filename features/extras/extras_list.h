#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <string>
#include <vector>

namespace ombrel::extras {

// One feature most owners never need, leading to its own page.
struct Extra {
  std::string icon;
  std::string title;
  std::string text;
  std::string route;
  std::string screen;  // the page's screen: the entry is offered while it is registered
};

const std::vector<Extra>& extras();

// The extras page's rows: the entries whose screen is there, in their order.
class ExtrasModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool anyAvailable READ anyAvailable NOTIFY changed)

 public:
  using Available = std::function<bool(const Extra&)>;
  using Count = std::function<int64_t()>;
  // By default an entry is offered when its screen is registered; the saved cameras count 0 until the
  // cameras' part tells.
  explicit ExtrasModel(Available available = {}, Count cameras = {}, QObject* parent = nullptr);

  QVariantList rows() const;
  bool anyAvailable() const { return !rows().isEmpty(); }
  Q_INVOKABLE void refresh() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  Available available_;
  Count cameras_;
};

void registerExtrasScreen(ExtrasModel* model);

}  // namespace ombrel::extras
