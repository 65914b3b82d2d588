#include "features/bursts/screens/burst_originals.h"

#include <QPointer>

#include <utility>

#include "features/library/fetcher/original_release.h"

namespace ombrel::bursts {

namespace {

QCoro::Task<> cancelQuietly(std::shared_ptr<MediaFetcher> fetcher, std::string id) {
  try {
    co_await fetcher->cancelOriginal(std::move(id));
  } catch (...) {
    // Its outcome does not matter to a closed screen.
  }
}

}  // namespace

BurstOriginals::BurstOriginals(std::shared_ptr<MediaFetcher> fetcher, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->fetcher = std::move(fetcher);
}

BurstOriginals::~BurstOriginals() {
  dispose();
}

void BurstOriginals::request(const std::string& id) {
  if (state_->disposed || !state_->fetcher || state_->requested.count(id)) return;
  state_->requested.insert(id);
  state_->fetcher->holdOriginal(id);
  auto task = load(state_, QPointer<BurstOriginals>(this), id);
  Q_UNUSED(task);
  // A fetcher that answers at once has stored its answer already.
  if (state_->loaded.count(id)) return;
  Q_EMIT changed();
}

QCoro::Task<> BurstOriginals::load(std::shared_ptr<State> state, QPointer<BurstOriginals> self,
                                   std::string id) {
  std::optional<std::filesystem::path> file;
  try {
    file = co_await state->fetcher->original(id);
  } catch (...) {
    file.reset();
  }
  if (state->disposed) {
    // The screen closed while the file was opened: its use is given back here, as dispose could not.
    if (file) library::releaseOpenedFileOffUi(state->fetcher, id);
    co_return;
  }
  state->loaded[id] = std::move(file);
  if (self) Q_EMIT self->changed();
}

bool BurstOriginals::isLoading(const std::string& id) const {
  return state_->requested.count(id) && !state_->loaded.count(id);
}

std::optional<std::filesystem::path> BurstOriginals::fileOf(const std::string& id) const {
  auto it = state_->loaded.find(id);
  return it == state_->loaded.end() ? std::nullopt : it->second;
}

bool BurstOriginals::failed(const std::string& id) const {
  auto it = state_->loaded.find(id);
  return it != state_->loaded.end() && !it->second;
}

bool BurstOriginals::requested(const std::string& id) const {
  return state_->requested.count(id) > 0;
}

void BurstOriginals::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  const auto& fetcher = state_->fetcher;
  for (const auto& id : state_->requested) {
    auto it = state_->loaded.find(id);
    if (it == state_->loaded.end()) {
      auto cancel = cancelQuietly(fetcher, id);
      Q_UNUSED(cancel);
    } else if (it->second) {
      library::releaseOpenedFileOffUi(fetcher, id);
    }
  }
  for (const auto& id : state_->requested)
    library::releaseOriginalOffUi(fetcher, id);
}

}  // namespace ombrel::bursts
