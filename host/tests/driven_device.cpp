/*
 * Runs the app as a child process inside a private D-Bus session and drives it over a local
 * socket, one JSON line out and one JSON line back. start() has to connect before requests mean
 * anything, and after quit() it must be called again. Nearly all other methods build a small
 * request for ask(), and those that wait repeat it through pollFor(). A missing reply is an empty
 * object, so the callers' lookups turn it into false, an empty value or -1.
 */
#include "host/tests/driven_device.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

namespace ombrel::testing {
namespace fs = std::filesystem;

// The condition is tested before the deadline, so it gets at least one look even with a limit of
// 0. A look already under way is not cut short, so the total can exceed the limit.
bool DrivenDevice::pollFor(const std::function<bool()>& done, int limitMs) {
  const QDeadlineTimer limit(limitMs);
  while (true) {
    if (done()) return true;
    if (limit.hasExpired()) return false;
    // Each look asks the other program over its socket: one every 50 ms, with the events handled as they
    // come meanwhile (its output, its exit) and the thread asleep between them.
    QEventLoop pause;
    QTimer::singleShot(50, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

// An existing home is accepted with its contents, which lets a device start again on the data of
// an earlier run.
DrivenDevice::DrivenDevice(fs::path home) : home_(std::move(home)) {
  fs::create_directories(home_);
}

DrivenDevice::~DrivenDevice() {
  // Without its test program the app quits by itself, and the session script ends its bus and keyring.
  socket_.abort();
  // waitForFinished() also returns false when no process runs, so running() is asked first.
  if (running() && !process_.waitForFinished(120'000)) {
    process_.kill();
    process_.waitForFinished(30'000);
  }
}

bool DrivenDevice::start() {
  const QString socketPath = QString::fromStdString((home_ / "drive.sock").string());
  // A socket file left by an earlier run in this home goes first, so that its presence cannot be
  // taken for the new program's.
  QFile::remove(socketPath);
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Days and times shown the same wherever the test runs.
  env.insert("TZ", "UTC");
  env.insert("OMBREL_DRIVE_SOCKET", socketPath);
  // The media back end's FFmpeg keeps a few bytes of its hardware probe's options; that leak is not ours.
  const QString leaks = env.value("LSAN_OPTIONS");
  // Options already set are kept in front, joined by a colon: "a=1" becomes
  // "a=1:suppressions=...".
  env.insert("LSAN_OPTIONS", (leaks.isEmpty() ? QString() : leaks + ":") +
                                 "suppressions=" + QStringLiteral(OMBREL_DRIVE_LEAKS));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // Appending keeps the output of earlier runs when the device starts again.
  process_.setStandardOutputFile(QString::fromStdString((home_ / "output.log").string()), QIODevice::Append);
  process_.start("dbus-run-session", {"--", OMBREL_DEVICE_SESSION, QString::fromStdString(home_.string()),
                                      OMBREL_DRIVEN_PROGRAM});
  if (!process_.waitForStarted(30'000)) return false;
  // An early exit of the process also ends the poll with true, to avoid waiting out the three
  // minutes. The socket state checked afterwards tells that case from a real connection.
  return pollFor(
             [&] {
               if (!running()) return true;
               socket_.connectToServer(socketPath);
               return socket_.waitForConnected(1000);
             },
             180'000) &&
         socket_.state() == QLocalSocket::ConnectedState;
}

bool DrivenDevice::quit() {
  if (!running()) return false;
  key("Ctrl+Q");
  socket_.abort();
  if (!process_.waitForFinished(120'000)) {
    process_.kill();
    process_.waitForFinished(30'000);
    return false;
  }
  // A crash or a nonzero exit code counts as a failed quit, like the forced kill above.
  return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QJsonObject DrivenDevice::ask(const QJsonObject& request, int limitMs) {
  if (socket_.state() != QLocalSocket::ConnectedState) return {};
  socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
  socket_.flush();
  const QDeadlineTimer limit(limitMs);
  while (!socket_.canReadLine()) {
    // Data may arrive without its newline, so the loop goes on until a whole line is there. The
    // wait is at least 1 ms, even if the time runs out between the two checks.
    if (limit.hasExpired() || !socket_.waitForReadyRead(std::max<qint64>(1, limit.remainingTime()))) {
      if (!socket_.canReadLine()) return {};
    }
  }
  return QJsonDocument::fromJson(socket_.readLine()).object();
}

std::string DrivenDevice::location() {
  return ask({{"do", "where"}}).value("location").toString().toStdString();
}

bool DrivenDevice::arrivesAt(const std::string& place, int limitMs) {
  return pollFor([&] { return location() == place; }, limitMs);
}

bool DrivenDevice::shows(const char* name, int limitMs) {
  // An unanswered request reads as "not shown", and the poll simply asks again.
  return pollFor([&] { return ask({{"do", "shown"}, {"name", name}}).value("shown").toBool(); }, limitMs);
}

bool DrivenDevice::hasFocus(const char* name, int limitMs) {
  return pollFor([&] { return ask({{"do", "shown"}, {"name", name}}).value("focus").toBool(); }, limitMs);
}

bool DrivenDevice::click(const char* name, int limitMs) {
  // The channel refuses a click unless the item's box equals the one it last saw for that name. A
  // first click on a name therefore only records the box, and a later poll does the clicking.
  return pollFor([&] { return ask({{"do", "click"}, {"name", name}}).value("ok").toBool(); }, limitMs);
}

bool DrivenDevice::clickTo(const char* name, const std::string& place, int limitMs) {
  return pollFor(
      [&] {
        // The place is checked before each click, so a page already reached is not clicked again.
        // A refused click is not an error: after up to 3 seconds without arrival, the next round
        // retries.
        if (location() == place) return true;
        ask({{"do", "click"}, {"name", name}});
        return pollFor([&] { return location() == place; }, 3000);
      },
      limitMs);
}

bool DrivenDevice::reveal(const char* name) {
  return shows(name) && ask({{"do", "reveal"}, {"name", name}}).value("ok").toBool();
}

void DrivenDevice::type(const std::string& text) {
  ask({{"do", "type"}, {"text", QString::fromStdString(text)}});
}

void DrivenDevice::key(const char* sequence) {
  ask({{"do", "key"}, {"key", sequence}});
}

QJsonValue DrivenDevice::read(const char* name, const char* path, const char* child) {
  QJsonObject request{{"do", "read"}, {"name", name}, {"path", path}};
  if (child) request["child"] = child;
  // The result is Undefined when the item is not shown, because that reply carries no "value".
  return ask(request).value("value");
}

QJsonObject DrivenDevice::grid() {
  return ask({{"do", "grid"}});
}

QString DrivenDevice::screenshot(const std::string& name, bool dark) {
  ask({{"do", "look"}, {"dark", dark}});
  // The counter keeps names apart within one device: a first shot called "home" becomes
  // shot_1_home.png, the next one shot_2_home.png.
  const auto file = home_ / ("shot_" + std::to_string(++shots_) + "_" + name + ".png");
  ask({{"do", "shot"}, {"file", QString::fromStdString(file.string())}});
  return QString::fromStdString(file.string());
}

int64_t DrivenDevice::peakMemoryKb() {
  // JSON numbers are doubles; -1 stands for no reply as well as for a figure the program could not
  // read.
  return static_cast<int64_t>(ask({{"do", "memory"}}).value("peakKb").toDouble(-1));
}

std::string DrivenDevice::outputTail(int bytes) const {
  QFile file(QString::fromStdString((home_ / "output.log").string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return all.right(bytes).toStdString();
}

}  // namespace ombrel::testing
