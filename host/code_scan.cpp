/*
 * Runs one camera capture at a time and answers its caller with the first text the reader finds.
 * scan ends whatever was running, picks a device and calls startCapture, which opens the sheet and
 * passes frames from its video sink to takeFrame. Reading happens on the frames_ worker; a hit is
 * queued back to this object's thread. Success, cancelling, camera errors and replacement meet in
 * finish, and the counter capture_ tells leftovers of an ended capture from work of the current
 * one.
 */
#include "host/code_scan.h"

#include <unistd.h>

#include <QCamera>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QQmlComponent>
#include <QVideoSink>
#include <cerrno>

namespace ombrel {

namespace {

const QUrl kSheet(QStringLiteral("qrc:/Ombrel/Host/qml/CodeScanSheet.qml"));

// A camera whose device node this user may not open: the desktop's permission said no.
bool deviceRefused(const QCameraDevice& device) {
  // Ids that are no path under /dev/ cannot be tested with access and count as not refused. Of the
  // errors only EACCES is a refusal; a node that has vanished (ENOENT) passes here.
  const QByteArray id = device.id();
  if (!id.startsWith("/dev/")) return false;
  return ::access(id.constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace

CodeScan::Inputs CodeScan::defaultInputs() {
  return [] { return QMediaDevices::videoInputs(); };
}

CodeScan::CodeScan(QQuickItem* over, QQmlEngine* engine, Inputs inputs)
    : over_(over), engine_(engine), inputs_(std::move(inputs)) {}

CodeScan::~CodeScan() {
  finish(ChannelReply::error("replaced"));
}

void CodeScan::scan(const std::string& prompt, Reply reply) {
  finish(ChannelReply::error("replaced"));
  // Stored before the checks below, because finish answers through pending_.
  pending_ = std::move(reply);
  const QList<QCameraDevice> devices = inputs_();
  if (devices.isEmpty()) return finish(ChannelReply::error("no_camera"));
  QCameraDevice device = QMediaDevices::defaultVideoInput();
  // inputs_ has the last word: the system's default is taken only if that list holds it too.
  if (device.isNull() || !devices.contains(device)) device = devices.first();
  if (deviceRefused(device)) return finish(ChannelReply::error("denied"));
  startCapture(device, prompt);
}

void CodeScan::startCapture(const QCameraDevice& device, const std::string& prompt) {
  QQmlComponent component(engine_, kSheet);
  QObject* sheet = over_ ? component.createWithInitialProperties(
                               {{QStringLiteral("prompt"), QString::fromStdString(prompt)},
                                {QStringLiteral("parent"), QVariant::fromValue<QObject*>(over_.data())}})
                         : nullptr;
  if (!sheet) return finish(ChannelReply::error("failed"));
  sheet_ = sheet;
  // Cancel and Escape close the sheet with no value: the call answers null.
  QObject::connect(sheet, SIGNAL(finished(QVariant)), this, SLOT(sheetClosed()));

  camera_ = std::make_unique<QCamera>(device);
  session_ = std::make_unique<QMediaCaptureSession>();
  session_->setCamera(camera_.get());
  auto* sink = sheet->property("videoSink").value<QVideoSink*>();
  if (sink) {
    session_->setVideoSink(sink);
    // On a fresh object scan's finish raises the counter to 1 and this line to 2; ending the
    // capture makes it 3, so frames tagged 2 no longer match.
    const int64_t capture = ++*capture_;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, this, [this, capture](const QVideoFrame& frame) {
      // finish disconnects the sheet's signals, not the sink's, and the sheet is deleted later, so
      // a late frame can still get here.
      if (*capture_ == capture) takeFrame(frame);
    });
  }
  QObject::connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
    if (error != QCamera::NoError) finish(ChannelReply::error("failed"));
  });
  QMetaObject::invokeMethod(sheet, "open");
  camera_->start();
}

void CodeScan::takeFrame(const QVideoFrame& frame) {
  // One frame at a time: frames that come while the reader works are dropped.
  if (busy_->exchange(true)) return;
  const int64_t capture = *capture_;
  frames_.post(
      [self = QPointer<CodeScan>(this), frame, reader = reader_, busy = busy_, current = capture_, capture] {
        const QImage grey = QVideoFrame(frame).toImage().convertToFormat(QImage::Format_Grayscale8);
        std::optional<std::string> text;
        // The row length is passed separately because QImage pads rows to four bytes: a grey
        // picture 641 wide has rows of 644.
        if (!grey.isNull())
          text = reader->read(grey.constBits(), static_cast<size_t>(grey.width()),
                              static_cast<size_t>(grey.height()), static_cast<size_t>(grey.bytesPerLine()));
        *busy = false;
        if (!text || *current != capture) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, text = *text, current, capture] {
              // Compared again on arrival, since the capture may have ended while the answer was
              // queued.
              if (self && *current == capture) self->finish(ChannelReply::success(text));
            },
            Qt::QueuedConnection);
      });
}

void CodeScan::sheetClosed() {
  finish(ChannelReply::success());
}

void CodeScan::finish(ChannelReply result) {
  ++*capture_;  // frames still in flight belong to a capture that is over
  // Taken out before anything else, so a finish that comes again finds nothing to answer and the
  // callback may start a new scan.
  Reply reply = std::move(pending_);
  pending_ = nullptr;
  if (QObject* sheet = sheet_.data()) {
    // Forgotten and disconnected before closing; otherwise the sheet's finished signal could lead
    // back here through sheetClosed.
    sheet_.clear();
    QObject::disconnect(sheet, nullptr, this, nullptr);
    QMetaObject::invokeMethod(sheet, "close");
    sheet->deleteLater();
  }
  if (camera_) camera_->stop();
  // The session refers to the camera, so it goes first.
  session_.reset();
  camera_.reset();
  if (reply) reply(std::move(result));
}

}  // namespace ombrel
