/*
 * Keeps the control's displayed position in step with its three inputs. Each setter stores its
 * value, announces it and recomputes the position, which is announced only if it differs.
 */
#include "features/bursts/position/burst_position_model.h"

namespace ombrel::bursts {
namespace {

std::vector<std::string> stdList(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list.size()));
  for (const auto& s : list)
    out.push_back(s.toStdString());
  return out;
}

}  // namespace

void BurstPositionModel::setFrames(const QStringList& frames) {
  if (frames == frames_) return;
  frames_ = frames;
  // Sent before the recompute, so a handler of this signal still reads the old position.
  Q_EMIT inputChanged();
  update();
}

void BurstPositionModel::setFileId(const QString& id) {
  if (id == fileId_) return;
  fileId_ = id;
  Q_EMIT inputChanged();
  update();
}

void BurstPositionModel::setMergedIds(const QStringList& ids) {
  if (ids == merged_) return;
  merged_ = ids;
  Q_EMIT inputChanged();
  update();
}

void BurstPositionModel::update() {
  auto next = burstPositionOf(stdList(frames_), fileId_.toStdString(), stdList(merged_));
  // Compares the whole struct, so a changed frame count counts even where the text stays the same.
  if (next == position_) return;
  position_ = std::move(next);
  Q_EMIT positionChanged();
}

}  // namespace ombrel::bursts
