#pragma once

#include <QCameraDevice>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVideoFrame>
#include <atomic>
#include <functional>
#include <memory>

#include "core/channel/channel_reply.h"
#include "core/channel/work_queue.h"
#include "host/qr_reader.h"

class QCamera;
class QMediaCaptureSession;

namespace ombrel {

// Serves "scanCode": a sheet over the window with the camera's mirrored picture, the app's prompt and
// Cancel; every frame goes, grey, to the QR reader on one worker (frames that arrive while it reads are
// dropped), and the first code's text answers the call. Cancel or Escape answers null; a newer call ends
// the older one with "replaced"; no camera answers "no_camera", a camera whose device may not be opened
// "denied", one that does not start "failed".
class CodeScan : public QObject {
  Q_OBJECT

 public:
  using Reply = std::function<void(ChannelReply)>;
  using Inputs = std::function<QList<QCameraDevice>()>;

  // `over`: the item the sheet covers (the window's content).
  CodeScan(QQuickItem* over, QQmlEngine* engine, Inputs inputs = defaultInputs());
  ~CodeScan() override;

  static Inputs defaultInputs();

  void scan(const std::string& prompt, Reply reply);
  // Closes the sheet, stops the camera and answers the waiting call, if any.
  void finish(ChannelReply result);

 private Q_SLOTS:
  void sheetClosed();

 private:
  void startCapture(const QCameraDevice& device, const std::string& prompt);
  void takeFrame(const QVideoFrame& frame);

  QPointer<QQuickItem> over_;
  QQmlEngine* engine_;
  Inputs inputs_;
  Reply pending_;
  QPointer<QObject> sheet_;
  std::unique_ptr<QCamera> camera_;
  std::unique_ptr<QMediaCaptureSession> session_;
  std::shared_ptr<QrReader> reader_ = std::make_shared<QrReader>();
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int64_t>> capture_ = std::make_shared<std::atomic<int64_t>>(0);
  WorkQueue frames_{"code_scan"};
};

}  // namespace ombrel
