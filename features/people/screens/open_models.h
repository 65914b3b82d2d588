#pragma once

#include <QObject>
#include <QQmlEngine>
#include <algorithm>
#include <memory>
#include <vector>

namespace ombrel {

// The models of the screens open now. The holder owns them, never the script engine, and deletes one
// only after its screen's own teardown is over, since the screen's bindings may still read it.
template <class Model>
class OpenModels {
 public:
  QObject* hold(std::unique_ptr<Model> model) {
    QObject* raw = model.get();
    QQmlEngine::setObjectOwnership(raw, QQmlEngine::CppOwnership);
    models_.push_back(std::move(model));
    return raw;
  }
  void release(QObject* model) {
    auto found = std::find_if(models_.begin(), models_.end(),
                              [model](const auto& each) { return each.get() == model; });
    if (found == models_.end()) return;
    found->release()->deleteLater();
    models_.erase(found);
  }
  size_t size() const { return models_.size(); }

 private:
  std::vector<std::unique_ptr<Model>> models_;
};

}  // namespace ombrel
