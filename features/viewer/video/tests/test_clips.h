#pragma once

// Short MP4 clips made with ffmpeg for the tests that play real video.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <filesystem>
#include <optional>

namespace ombrel::viewer::fixtures {

// A test pattern of `seconds` at 160 × 120 and 10 frames a second, with the index up front; none
// without ffmpeg.
inline std::optional<std::filesystem::path> makeClip(const std::filesystem::path& dir, int seconds = 2,
                                                     const char* name = "clip.mp4") {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) return std::nullopt;
  const auto out = dir / name;
  QProcess run;
  run.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=duration=%1:size=160x120:rate=10").arg(seconds), "-pix_fmt",
                     "yuv420p", "-movflags", "+faststart", "-y", QString::fromStdString(out.string())});
  if (!run.waitForFinished(60'000) || run.exitCode() != 0) return std::nullopt;
  return out;
}

}  // namespace ombrel::viewer::fixtures
