/*
 * Prints the kit in one coroutine: a worker renders the PDF, the print dialog is offered it from
 * memory, and without a dialog a picture is written to disk and opened elsewhere. wroteFile_ and
 * the timer keep track of that picture, and removeKits resets both. The object may be destroyed
 * while the coroutine waits, so a shared flag is checked before members are used again.
 */
#include "features/settings/screens/kit_printer.h"

#include <unistd.h>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/originals/opened_folder.h"

namespace ombrel::settings {
namespace {

const ScopedLog kRecoveryLog("recovery");

struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

KitPrinter::KitPrinter(KitPrintParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { removeKits(); });
}

KitPrinter::~KitPrinter() {
  *alive_ = false;
}

QCoro::Task<> KitPrinter::print(EmergencyKitFacts facts, std::function<bool()> pageOpen) {
  // Copies held by the coroutine itself: after a co_await the members may no longer exist.
  auto alive = alive_;
  KitPrintParts parts = parts_;
  try {
    Bytes pdf = co_await onWorker([render = parts.render, facts] { return render(facts); });
    std::optional<bool> printed;
    {
      // Must stay open until the dialog has answered; the scope then closes it, also on a throw.
      OwnedFd memory{kitMemoryFile(pdf)};
      printed = co_await parts.print(memory.fd);
    }
    if (!*alive) co_return;
    if (printed) co_return;  // the dialog has it; nothing of it is on disk
    const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    pdf.clear();
    const auto file = co_await onWorker([dir = parts.cacheDir, render = parts.renderPicture, facts, stamp] {
      return writeKitFile(dir, render(facts), stamp);
    });
    if (!*alive) co_return;
    // Set before the next wait, so a page closed during it finds the flag and removes the file.
    // Starting a running timer again restarts its full time.
    wroteFile_ = true;
    timer_.start(parts.fileLifetime);
    const bool opened = co_await parts.openElsewhere(file.string());
    if (!*alive) co_return;
    // A page closed while the file was being written found wroteFile_ still false and removed
    // nothing, so that case is caught here.
    if (!pageOpen()) {
      removeKits();
      co_return;
    }
    if (opened)
      parts.toast(
          "Opened as a picture. Print it from there now: the file goes from this device in 5 minutes, or "
          "when "
          "you "
          "leave this screen.",
          false);
    else
      parts.toast("No app here opens the page.", true);
  } catch (...) {
    kRecoveryLog.w("emergency kit failed", std::current_exception());
    if (*alive)
      parts.toast(storage::errorMessage(std::current_exception(), std::string("make the emergency kit")),
                  true);
  }
}

void KitPrinter::pageClosed() {
  if (wroteFile_) removeKits();
}

void KitPrinter::removeKits() {
  timer_.stop();
  wroteFile_ = false;
  library::removeEmergencyKits(parts_.cacheDir);
}

}  // namespace ombrel::settings
